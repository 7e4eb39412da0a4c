/*
 * Checks the printed text of COS messages that carry tables, global settings and bindings of
 * tables to interfaces. Records are encoded into blobs, or bytes are given directly where a kind
 * has no record or the blob must fail to decode, and kCos pairs them with the text expected after
 * the common start of the line. One test runs through the name tables by building a row per
 * number, the others give their rows in full. Spaces, tabs and rules are compared too, so a change
 * of layout in the formatter shows up here.
 */
#include <kmchan/records.h>

#include "format/gencfg/blob_test.h"

namespace test {
namespace {

using CosBlobTraces = TraceTest;

const Blobs kCos{8, "COS BLOB"};
// The rules begin with a newline and a tab, so an expected text appends them directly to the row
// before. The short one frames traffic-class maps and the long one policy maps.
const std::string kShortRule = "\n\t-------------------------------";
const std::string kLongRule = "\n\t---------------------------------------------------";

// Joins the given number of copies. Zero or a negative number gives an empty string.
std::string repeated(const std::string& text, int times) {
  std::string all;
  while (times-- > 0) all += text;
  return all;
}

// A kind still prints its name when its record is absent, not shown or undecodable. The number 45
// lies past the known kinds and gives the invalid name. The refusal is written out as bytes: local
// tunnel 1, local session 2, ifl 3 and group index 4 are printed in another order, and the final 5
// is not printed.
TEST_F(CosBlobTraces, KindsWithoutAText) {
  expect_traces({
      kCos("no record", 10, hex("ff"), " minor type=<test message>"),
      kCos("a record that is not shown", 19, encoded(tlv_encode_cos_msg_if_fc_table_0, {1}),
           " minor type=<COS_IF_FC_TABLE_UPDATE>"),
      kCos("beyond the last kind", 45, hex("ff"), " minor type=<Invalid message type>"),
      kCos("an undecodable binding", 6, undecodable(), " minor type=<classifier to ifl>"),
      kCos("an undecodable table", 34, undecodable(), " minor type=<traffic-class-map table>"),
      kCos("a refusal", 2, hex("[0001] [0002] [00000003] [0004] [0005]"),
           "ifl 3 Tunnel group idx 4 local tunnel id 1 local session id 2 minor type=<l2tp nack>"),
  });
}

// The action is read from its low 16 bits, so 0x10002 is 2 and prints as "change". The copy
// setting is tested as a whole, so 0x100 counts as enabled although its low byte is zero. The
// number of classes bounds the rows: 2 leaves out the third filled slot, 0 drops the heading as
// well, and 17 is printed as given but lists just the 16 slots there are.
TEST_F(CosBlobTraces, GlobalSettings) {
  // A row below this heading shows class, queue and restricted queue as numbers. The policing
  // priority is normal for 0 and premium for 7, and the SPU priority is high for 1 and low for 0.
  const std::string heading = "\n\tForw-class-id\tQueue\tRestricted Queue\tPolicing Priority\tSPU Priority";
  expect_traces({
      kCos("two classes, and only the low half of the action", 4,
           encoded(tlv_encode_cos_msg_global_table_0, {.action = 0x10002,
                                                       .forw_classes = 2,
                                                       .plp_copy = 0x100,
                                                       .cos_msg_global_flag = 0xab,
                                                       .rate_limit_burst = 9,
                                                       .strict_prio_sched = 1,
                                                       .fc_to_queue_map = {{1, 2, 3, 0, 1}, {4, 5, 6, 7, 0}, {8}}}),
           " minor type=<Global message>: action=change forw-classes=2 plp-copy=enabled plp-copy-all=disabled "
           "tri-color=disabled strict-prio-sched=strict rate-limit-burst=9 cos_msg_global_flag = ab" +
               heading + "\n\t1\t\t2\t\t3\t\tnormal\t\thigh\n\t4\t\t5\t\t6\t\tpremium\t\tlow"),
      kCos("no classes", 4, encoded(tlv_encode_cos_msg_global_table_0, {.action = 3, .tri_color = 1}),
           " minor type=<Global message>: action=illegal forw-classes=0 plp-copy=disabled plp-copy-all=disabled "
           "tri-color=enabled strict-prio-sched=non-strict rate-limit-burst=0 cos_msg_global_flag = 0"),
      kCos("more classes than slots", 4,
           encoded(tlv_encode_cos_msg_global_table_0, {.forw_classes = 17, .plp_copy_all = 1}),
           " minor type=<Global message>: action=add forw-classes=17 plp-copy=disabled plp-copy-all=enabled "
           "tri-color=disabled strict-prio-sched=non-strict rate-limit-burst=0 cos_msg_global_flag = 0" +
               heading + repeated("\n\t0\t\t0\t\t0\t\tnormal\t\tlow", 16)),
      kCos("the host's traffic", 28, encoded(tlv_encode_cos_msg_global_host_out_fc_table_0, {1, 2, 3, 4, 0, 0x1a}),
           "minor type=<Host outbound FC>: host_out_id 1 fc 2 queue 3 rewrite_802dot1p TRUE default_802dot1p FALSE "
           "default_802dot1p_val 0x1a"),
      kCos("fabric priorities", 11, encoded(tlv_encode_cos_msg_fabric_table_update_0, {1, 2, {}, {{3, 4}, {5, 6}}}),
           " minor type=<fabric table update>: action=delete table-entries=2"
           "\n\tForwarding-class\tPriority\n\t3\t\t\t4\n\t5\t\t\t6"),
      kCos("no fabric priorities", 11, encoded(tlv_encode_cos_msg_fabric_table_update_0, {2}),
           " minor type=<fabric table update>: action=change table-entries=0"),
  });
}

// Tables print as many entries as they count, and no more than they hold. Names end at their
// length or their NUL: "reddish" with a length of 3 prints as "red", and an empty or absent name
// prints as "null". In the rewrite table a zero in hexadecimal has no prefix, hence "<1, 0, 0xb>".
TEST_F(CosBlobTraces, Tables) {
  // Counts two entries while three are filled, so the one with 9 must not appear. The name length
  // of 5 includes the NUL of "gold".
  const Bytes classifier = encoded(tlv_encode_cos_msg_class_table_update_0, {.table_id = 7,
                                                                             .table_type = 8,
                                                                             .num_entries = 2,
                                                                             .entries = {{1, 2, 3}, {4, 5, 6}, {9}},
                                                                             .name = chars("gold"),
                                                                             .name_len = 5});
  // Kept apart because two rows use it differently. The complete classifier prints its summary and
  // then these rows. With the short value appended, decoding stops after the entries, so these
  // rows come first, followed by the kind's name without id, type or count.
  const std::string classifier_rows = "\n\tForw-class\tCode-bit-point\tPLP\n\t1\t\t2\t\t3\n\t4\t\t5\t\t6";
  // An entry is type, code point and option. {5, 46, 2} reads as 46, DSCPv6 and (proto-mpls). In
  // {10, 200, 7} both type and option are out of range, which gives "Invalid" and an empty option
  // with the space before it kept. The policy map below claims 5 entries but has these 3: the head
  // shows 5 and three rows follow.
  pm_table_entry code_points[] = {{5, 46, 2}, {9, 7, 6}, {10, 200, 7}};
  expect_traces({
      kCos("a classifier", 5, classifier,
           " minor type=<classifier table update>: table id = 7, name gold, type = DSCP IPv6, num entries = 2, " +
               classifier_rows),
      kCos("a classifier that ends in a value too short for its field", 5,
           classifier + hex("[0009] [0001] 00 00 00 00"), classifier_rows + " minor type=<classifier table update>"),
      kCos("an empty classifier with an empty name", 5,
           encoded(tlv_encode_cos_msg_class_table_update_0, {7, 16}) + hex("[0008] [0000]"),
           " minor type=<classifier table update>: table id = 7, name null, type = illegal, num entries = 0, "),
      kCos("a drop profile with an unterminated name", 9,
           encoded(tlv_encode_cos_red_drop_profile_msg_0, {7, 8, 2, 9, {{50, 10}, {90, 100}}, chars("reddish"), 3}),
           " minor type=<RED policy>: profile id = 7, name red num entries = 2"
           "\n\tDrop-prof-id\tPercent-full\tDrop-Prob\n\t0\t\t 50\t\t10\n\t1\t\t 90\t\t100"),
      kCos("a fragmentation map", 12,
           encoded(tlv_encode_cos_msg_fragmap_table_update_0, {7, 2, 1, 9, {{3, 4, 5, 6, 8, 0x1f}}}),
           " minor type=<fragmap table update>: action=change table-id=7 entries=1\n Fragmap Table"
           "\n\t fc=3 qnum=4 mlink-class-id=6 frag-thresh=5 drop-timeout=8 flag=0x1f"),
      kCos("a fragmentation map in use", 33, encoded(tlv_encode_cos_fragmap_oiu_0, {7, {}, chars("fm"), 3}),
           " minor type=<frag map in use>: name=fm table-id=7"),
      kCos("a rewrite table", 14,
           encoded(tlv_encode_cos_msg_rewrite_table_0,
                   {7, 15, 2, 1, 9, {{5, {1, 0, 2, 3}, {0xa, 0xb, 0, 0xd}}}, 0, chars("rw"), 3}),
           " minor type=<rewrite table update>: action=change table-id=7 name rw type=IPv6 precedence entries=1"
           "\n\t forw-class \t <loss-priority, rw_enable, rw_bits>"
           "\n\t 5 \t\t <0, 0x1, 0xa>  <1, 0, 0xb>  <2, 0x2, 0>  <3, 0x3, 0xd>  "),
      kCos("a translation table", 17, encoded(tlv_encode_cos_translation_table_msg_0, {70000, 6}),
           " minor type=<translation table>: table type = EXP_TO_EXP, table id = 70000"),
      kCos("a set of classes", 22, encoded(tlv_encode_cos_msg_fc_set_table_0, {7, {}, 18}),
           " minor type=<fc-set messages>: fc_set_table_id = 7, fc_set_flags = 18 "),
      kCos("a traffic-class map", 34,
           encoded(tlv_encode_cos_msg_tcm_table_msg_0, {7, 5, 9, 3, 8, {{10, 1}, {11, 3}, {12, 4}}}),
           " minor type=<traffic-class-map table>: table id = 7, type = IEEE-802.1AD, num entries = 3, "
           "\n\tCode-point\tTraffic-class" +
               kShortRule + "\n\t10\t\treal-time\n\t11\t\tbest-effort\n\t12\t\tinvalid" + kShortRule),
      kCos("a policy map that counts more than it has", 37,
           encoded(tlv_encode_cos_msg_pm_table_msg_0, {7, chars("pm"), 3, 8, 5, 9, code_points, 3}),
           " Minor Type <Policy-map table>: ID[7], Name[pm] No. of Entries[5]\n\tCode-point\t\t   Type (Option)" +
               kLongRule +
               "\n\t  46                     DSCPv6 (proto-mpls)"
               "\n\t   7               IEEE-802.1AD (outer-and-inner)"
               "\n\t 200                    Invalid " +
               kLongRule),
      kCos("an empty policy map", 37, encoded(tlv_encode_cos_msg_pm_table_msg_0, {7}),
           " Minor Type <Policy-map table>: ID[7], Name[null] No. of Entries[0]"),
  });
}

// Each table holds the known numbers, and values beyond them up to the largest of the type, to pin
// the fallback. Fallbacks differ between tables: classifier types have "unknown" for 0 but
// "illegal" from 16 on, and options print nothing at all.
TEST_F(CosBlobTraces, NamesOfTableTypesClassesAndOptions) {
  // Types 3 and 14 share the name "IEEE 802.1", so the text alone does not tell them apart.
  const std::pair<uint16_t, const char*> classifier_types[] = {
      {0, "unknown"},
      {1, "DSCP"},
      {2, "EXP"},
      {3, "IEEE 802.1"},
      {4, "IP precedence"},
      {5, "Fixed"},
      {6, "EXP-SWAP-PUSH-2"},
      {7, "EXP-PUSH-3"},
      {8, "DSCP IPv6"},
      {9, "Frame-Relay DE"},
      {10, "IEEE 802.1 Untrust"},
      {11, "IEEE 802.1ad"},
      {12, "MPLS DSCP"},
      {13, "MPLS DSCP_IPv6"},
      {14, "IEEE 802.1"},
      {15, "IPv6 precedence"},
      {16, "illegal"},
      {UINT16_MAX, "illegal"},
  };
  const std::pair<uint16_t, const char*> translation_types[] = {
      {0, "Invalid"},      {1, "DSCP_TO_802_1"}, {2, "802_1_TO_DSCP"},
      {3, "INET_TO_INET"}, {4, "DSCP_TO_DSCP"},  {5, "DSCP_IPV6_TO_DSCP_IPV6"},
      {6, "EXP_TO_EXP"},   {7, "Invalid"},       {UINT16_MAX, "Invalid"},
  };
  const std::pair<uint16_t, const char*> code_point_types[] = {
      {0, "Invalid"},    {1, "INET-Precedence"}, {2, "DSCP"},    {3, "MPLS EXP"},
      {4, "IEEE-802.1"}, {5, "IEEE-802.1AD"},    {6, "Invalid"}, {UINT16_MAX, "Invalid"},
  };
  const std::pair<uint8_t, const char*> traffic_classes[] = {
      {0, "invalid"},     {1, "real-time"}, {2, "network-control"},
      {3, "best-effort"}, {4, "invalid"},   {UINT8_MAX, "invalid"},
  };
  // The numbers 0 to 7 share a name in pairs, such as 2 and 3 for DSCP, but 8 and 9 are names of
  // their own.
  const std::pair<uint8_t, const char*> policy_map_types[] = {
      {0, "INET-Precedence"}, {1, "INET-Precedence"}, {2, "DSCP"},     {3, "DSCP"},
      {4, "DSCPv6"},          {5, "DSCPv6"},          {6, "MPLS EXP"}, {7, "MPLS EXP"},
      {8, "IEEE-802.1P"},     {9, "IEEE-802.1AD"},    {10, "Invalid"}, {UINT8_MAX, "Invalid"},
  };
  const std::pair<uint8_t, const char*> policy_map_options[] = {
      {0, ""},
      {1, "(proto-ip)"},
      {2, "(proto-mpls)"},
      {3, "(all-label)"},
      {4, "(outer-label)"},
      {5, "(outer)"},
      {6, "(outer-and-inner)"},
      {7, ""},
      {UINT8_MAX, ""},
  };
  // Builds a map of one entry with code point 7. The entry is a local whose address goes into the
  // record, which works because the encoding is finished before the lambda returns.
  const auto policy_map = [](uint8_t type, uint8_t option) {
    pm_table_entry entry{type, 7, option};
    return encoded(tlv_encode_cos_msg_pm_table_msg_0,
                   {.id = 7, .num_entries = 1, .entries = &entry, .entries_count = 1});
  };
  // The type stands right-aligned in 27 columns.
  const auto policy_map_text = [](const std::string& type, const std::string& option) {
    // The padding is 27 less the length of the name, so "INET-Precedence" with 15 characters gets
    // 12 spaces. A name longer than 27 would make the unsigned difference wrap, so a new one must
    // stay within the column. The space before the option remains even when the option is empty.
    return " Minor Type <Policy-map table>: ID[7], Name[null] No. of Entries[1]\n\tCode-point\t\t   Type (Option)" +
           kLongRule + "\n\t   7" + std::string(27 - type.size(), ' ') + type + " " + option + kLongRule;
  };

  // The rows are gathered across the tables and checked in one call. A row is titled with the name
  // it expects, so several rows can carry the same title.
  std::vector<TraceRow> rows;
  for (const auto& [type, name] : classifier_types) {
    rows.push_back(kCos(name, 6,
                        encoded(tlv_encode_cos_msg_class_to_ifl_0, {.ifl = 1, .table_type = type, .table_id = 3}),
                        " minor type=<classifier to ifl>: ifl = 1, table type = " + std::string(name) +
                            ", table id = 3, cos_flags 0x0"));
  }
  for (const auto& [type, name] : translation_types) {
    rows.push_back(kCos(name, 17, encoded(tlv_encode_cos_translation_table_msg_0, {.table_id = 3, .table_type = type}),
                        " minor type=<translation table>: table type = " + std::string(name) + ", table id = 3"));
  }
  for (const auto& [type, name] : code_point_types) {
    rows.push_back(kCos(name, 35, encoded(tlv_encode_cos_msg_tcm_to_ifd_0, {.ifd = 1, .type = type, .table_id = 2}),
                        " minor type=<traffic-class-map to ifd>: ifd = 1, table id = 2, type = " + std::string(name) +
                            ", cos_flags 0x0"));
  }
  for (const auto& [traffic_class, name] : traffic_classes) {
    // The count of 1 makes the formatter list just the first entry, code point 10 with the varied
    // class. The table's own type stays 0 and prints as "Invalid" in all of these rows.
    rows.push_back(kCos(name, 34,
                        encoded(tlv_encode_cos_msg_tcm_table_msg_0,
                                {.table_id = 7, .num_entries = 1, .entries = {{10, traffic_class}}}),
                        " minor type=<traffic-class-map table>: table id = 7, type = Invalid, num entries = 1, "
                        "\n\tCode-point\tTraffic-class" +
                            kShortRule + "\n\t10\t\t" + name + kShortRule));
  }
  // Types are varied with option 0 and options with type 0, so a wrong row points to one of the
  // two lookups.
  for (const auto& [type, name] : policy_map_types)
    rows.push_back(kCos(name, 37, policy_map(type, 0), policy_map_text(name, "")));
  for (const auto& [option, name] : policy_map_options) {
    rows.push_back(kCos(name, 37, policy_map(0, option), policy_map_text("INET-Precedence", name)));
  }
  expect_traces(rows);
}

// The positional values are mostly distinct, so the text reveals which member is printed where.
// For the rewrite table, {8, 9, 3, 4, 5, 6, 0x1c, 1} gives ifd 8, ifl 9, type 3 as "IEEE 802.1",
// table 4, protocol 5 and action 1 as "delete", while 6 is not shown. The translation binding uses
// type 7, the first number without a name, and prints "Invalid".
TEST_F(CosBlobTraces, Bindings) {
  expect_traces({
      kCos("a classifier", 6, encoded(tlv_encode_cos_msg_class_to_ifl_0, {1, 2, 3, 4, 5, 6, 7, 0x1c, 9}),
           " minor type=<classifier to ifl>: ifl = 1, table type = EXP, table id = 3, cos_flags 0x1c"),
      kCos("a fixed class", 7, encoded(tlv_encode_cos_msg_fixed_class_0, {3, 4, 5, 6, 1}),
           " minor-type=<fixed classification>: action=delete ifl=4 queue=6 "),
      kCos("a fragmentation map", 13, encoded(tlv_encode_cos_msg_fragmap_to_ifl_0, {4, 3, 2, 1}),
           " minor type=<fragmap table to ifl>: msg_action=change ifl=4 table-id=3"),
      kCos("a rewrite table", 15, encoded(tlv_encode_cos_msg_rewrite_table_assign_0, {8, 9, 3, 4, 5, 6, 0x1c, 1}),
           " minor type=<rewrite to ifl>: action=delete ifd=8 ifl=9 -> table-id=4 type=IEEE 802.1 proto=5 "
           "cos-flags=0x1c"),
      kCos("a translation table", 18, encoded(tlv_encode_cos_translation_table_to_ifl_msg_0, {1, 2, 3, 7}),
           " minor type=<translation table bind>: ifl = 2, ifd = 1 table type = Invalid, table id = 3"),
      kCos("a set of classes", 21,
           encoded(tlv_encode_cos_if_fc_set_params_msg_0, {.fc_set_table_id = 1, .smap_id = 2, .tcp_id = 3}),
           " minor type=<fc-set bound to IFD>: fc_set_table_id = 1, smap_id = 2,tcp id = 3"),
      kCos("a traffic-class map", 35, encoded(tlv_encode_cos_msg_tcm_to_ifd_0, {1, 3, 2, 0x1c}),
           " minor type=<traffic-class-map to ifd>: ifd = 1, table id = 2, type = MPLS EXP, cos_flags 0x1c"),
      kCos("a policy map", 38, encoded(tlv_encode_cos_msg_pm_to_ifl_bind_0, {1, 2, 3, 4, 0x1c, 6, chars("pm"), 3}),
           " Minor Type <Policy-map bind to ifl>: ID[2], Name[pm], IFL-Index[1], Flags[0x1c]"),
  });
}

}  // namespace
}  // namespace test
