/*
 * Checks the texts for platform blobs: upgrades, the LED, multicast filters, satellites, MACsec
 * and packet flow programming. Small builders encode the records, and the trace tests put them
 * into rows with a blob, sometimes a key or an operation, and the exact text expected. The MACsec
 * and flow builders are used twice: once for whole traces, and again in the last test, which calls
 * the formatters directly with buffers that are too small. Changing a value in such a builder
 * therefore means changing the expected text in both places.
 */
#include <kmchan/records.h>

#include "format/gencfg/blob_test.h"

namespace test {
namespace {

using PlatformBlobTraces = TraceTest;

TEST_F(PlatformBlobTraces, UpgradesAndTheLed) {
  const Blobs upgrade{16, "ISSU"}, led{94, "Blob for phone-home LED control"};
  // The four letters end the blob without a terminator, so their length has to come from the
  // blob's size.
  const Bytes failed = hex("[00000002] [0000001e] [00000001]") + Bytes("late", 4);
  const Bytes state = encoded(tlv_encode_phcd_msg_led_state_0, {3});
  // The word at offset 8 decides whether the error text is shown: with 0 there, "late" is still in
  // the blob but not printed. A delete prints the heading alone, even though the blob holds a
  // state.
  expect_traces({
      upgrade("a daemon", 0, failed, " ISSU Daemon state  <READY> wait 30 errstr late"),
      upgrade("no error", 0, Bytes(failed).put(8, 0), " ISSU Daemon state  <READY> wait 30 errstr "),
      upgrade("a deleted daemon", 0, failed, " ISSU Daemon state ", {}, KMLIB_OP_DELETE),
      upgrade("the chassis", 1, hex("[00000003]"), " ISSU Chassisd state  Chassisd State <FRU_ISSU>"),
      upgrade("the deleted chassis", 1, failed, " ISSU Chassisd state ", {}, KMLIB_OP_DELETE),
      upgrade("neither", 2, failed, ""),
      led("a state", 0, state, "\n phone-home led_state: 3"),
      led("an undecodable state", 0, undecodable(), "\n phone-home minor-type 0 unable to IDL DECODE"),
      led("no state", 1, state, ""),
  });
}

TEST_F(PlatformBlobTraces, MulticastFilters) {
  const Blobs filter{40, "Multicast filter blob"};
  uint32_t interfaces[] = {7, 8, 9};
  // These filters' keys are encoded alike, and so are their lists.
  const Bytes key = encoded(tlv_encode_mcf_src_mod_filter_key_0, {1, 2});
  // The list carries three interfaces, and its text ends with a separator after the last one: "7,
  // 8, 9, ".
  const Bytes list = encoded(tlv_encode_mcf_src_mod_filter_data_0, {interfaces, 3});
  const Bytes number = encoded(tlv_encode_mcf_idx_filter_data_0, {4});
  // The minor type names the key's two numbers: 1 and 2 are a chip and a module for type 2, while
  // type 3 shows just the second as rep_key. For type 2, a missing key or an undecodable blob
  // leaves the heading alone. Type 7 takes its whole text from the key, so its undecodable blob
  // does no harm.
  expect_traces({
      filter("by index", 1, number, " mc_idx filter chipid=1 coremcindex=2 internalmcindex=4 ", key),
      filter("by module", 2, list, " srcmod filter chipid=1 srcmod=2, iflidx=7, 8, 9, ", key),
      filter("an undecodable blob", 2, undecodable(), " srcmod filter ", key),
      filter("no key", 2, list, " srcmod filter "),
      filter("by replication key", 3, list, " rep-key filter rep_key=2, iflidx=7, 8, 9, ", key),
      filter("by edge module", 4, number, " edge srcmod filter chipid=1 srcmod=2 chosenineid=4 ", key),
      filter("by element", 5, list, " edge ine-to-ifls filter chipid=1 ine_id=2 iflcnt=3, iflidx=7, 8, 9, ", key),
      filter("by chassis", 6, list, " edge ck-to-ifls filter chipid=1 ck=2, ifl_cnt=3, iflidx=7, 8, 9, ", key),
      filter("by trunk", 7, undecodable(), " lag filter pfeid=1 trunkid=2 ", key),
      filter("no filter", 8, list, "", key),
  });
}

TEST_F(PlatformBlobTraces, Satellites) {
  const Blobs satellite{76, "SPMD blob"}, group{80, "Satellite global info"};
  ep_device_uplink uplinks[] = {{"up0"}};
  // The operational list below starts at the second entry and has one element, so it must print
  // xe1 alone, while the configured list prints both. Mixing up the two lists or their counts
  // would show.
  ep_device_cascade cascades[] = {{"xe0"}, {"xe1"}};
  uint32_t addresses[] = {0x0a000001}, chassis[] = {0xc, 0xd};
  ep_interface_attr ports[2] = {};
  // The numeric fields mostly differ from one another, so that a swapped pair changes the text.
  // Text lengths count the terminating null, which is why "m" has length 2. The pointers refer to
  // the local arrays above, which must live until the device is encoded.
  const ep_device device = {.ep_connectivity = 1,
                            .model = chars("m"),
                            .model_len = 2,
                            .alias = chars("a"),
                            .alias_len = 2,
                            .uplinks = uplinks,
                            .uplinks_count = 1,
                            .mcast_replication = 2,
                            .slot = 3,
                            .stat_port_number = 4,
                            .amd_port_number = 5,
                            .cpd_port_number = 6,
                            .inband_lb_addr = 0xc0a80102,
                            .redundancy_group_id = 7,
                            .system_id = {0, 1, 2, 3, 4, 0xab},
                            .serial_number = chars("s"),
                            .serial_number_len = 2,
                            .state = 8,
                            .cascade_operational = cascades + 1,
                            .cascade_operational_count = 1,
                            .cascade_configured = cascades,
                            .cascade_configured_count = 2,
                            .evpn_member_ips = addresses,
                            .evpn_member_ips_count = 1,
                            .evpn_member_chassis_ids = chassis,
                            .evpn_member_chassis_ids_count = 2,
                            .target_mode_enable = 1};
  expect_traces({
      satellite("a device", 0, encoded(tlv_encode_ep_device_0, device), R"(
SPMD minor type:      0
slot:                 3
model:                m
serial number:        s
alias:                a
state:                8
system id:            00:01:02:03:04:ab
redundancy group id:  7
mcast replication:    2
stat port number:     4
amd port number:      5
cpd port number:      6
ep connectivity:      1
inband lb addr:       192.168.1.2
number of cascade interfaces configured:  2
list of cascade interfaces configured
-------------------------
xe0
xe1
number of cascade interfaces operational:  1
list of cascade interfaces operational
-------------------------
xe1
number of uplink interfaces:  1
list of uplink interfaces
-------------------------
up0
List of EVPN Member IPs
-------------------------
a000001
List of EVPN Member Chassis IDs
-------------------------
c
d
 Target-mode enable)"),
      satellite("an undecodable device", 0, undecodable(),
                "\nnumber of cascade interfaces configured:  0\nnumber of cascade interfaces operational:  0"
                "\nnumber of uplink interfaces:  0"),
      satellite("a slot", 1, encoded(tlv_encode_ep_interface_0, {9, ports, 2}),
                "\nSPMD minor type:      1\nslot:                 9\nnumber of interfaces: 2"),
      satellite("neither", 2, undecodable(), "\nSPMD minor type = [UNKNOWN]"),
      group("a group", 0, encoded(tlv_encode_satellite_global_info_0, {"rg", 4, {0, 1, 2, 3, 4, 0xab}}),
            "\nRedundancy Group Name:    rg\nRedundancy Group ID:      4\nSystem MAC address:       00:01:02:03:04:ab"),
      group("an undecodable group", 0, undecodable(), ""),
  });
}

// `field7` and `field10` start with 0xee, and no ee occurs in the expected texts, so printing
// either of them would fail the tests. The salt sets just two bytes; the others are zero and print
// as 00.
Bytes macsec_association() {
  return encoded(tlv_encode_gencfg_interface_macsec_0, {.ifd_index = 4,
                                                        .next_pn = 5,
                                                        .sci = {0, 0x11, 0x22, 0x33, 0x44, 0x55, 0, 1},
                                                        .an = 6,
                                                        .field7 = {0xee},
                                                        .field10 = {0xee},
                                                        .ssci = {1, 2, 3, 4},
                                                        .salt = {5, 6}});
}

// In order, the values after the channel id are flags 1f, cipher 5, window 6, frame size 7,
// encryption off, direction 2 (transmit) and offset 8.
Bytes macsec_channel() { return encoded(tlv_encode_gencfg_secy_params_0, {4, {1}, 0x1f, 5, 6, 7, 0, 2, 8}); }

// Builds a filter for device 4 with priority 9. The meaning of `value` depends on `type`: an
// address for 1 and 2, a number for 3 and 4.
Bytes macsec_filter(const Bytes& value, uint8_t direction, uint8_t type, uint8_t action) {
  gencfg_macsec_filter record{{}, 4, direction, type, 9, action};
  // The bytes go to the front of the field and the rest stays zero. `value` must not be longer
  // than the field, since the copy does not check the room.
  std::ranges::copy(value, record.value);
  return encoded(tlv_encode_gencfg_macsec_filter_0, record);
}

// Status 0 reads as disable and fail-action 1 as accept. The flags have bits in both 32-bit
// halves, so losing the upper half would turn 0x0000000100000002 into 2.
Bytes macsec_device() { return encoded(tlv_encode_gencfg_macsec_config_status_0, {4, 0, 1, 0x100000002}); }

/// A flow item of instance 1 and table "t" whose action is "drop", with a field for each value.
Bytes fpdl_flow(std::vector<Bytes> values) {
  std::vector<fpdl_fpb_flow_field> fields;
  // Each field points into `values`, which this function owns as its by-value parameter, so the
  // pointers hold until the encoding is done. The loop takes references, because pointers into a
  // copy would dangle after each round.
  for (Bytes& value : values) fields.push_back({0, value.data(), value.length(), 0});
  return encoded(tlv_encode_fpdl_fpb_api_item_flow_msg_0,
                 {1, chars("t"), 2, fields.data(), static_cast<uint32_t>(fields.size()), chars("drop"), 5});
}

// The values are told apart by position: item index, two addresses, two ports, protocol and tos.
// They are read high byte first, so 00000102 is 258 and 01bb is 443. Two are longer than needed,
// and the surplus must be ignored: 0050 ffff gives port 80 and 06 ff gives protocol 6.
Bytes fpdl_full_flow() {
  return fpdl_flow(
      {hex("00000102"), hex("0a000001"), hex("0a000002"), hex("0050 ffff"), hex("01bb"), hex("06 ff"), hex("10")});
}

TEST_F(PlatformBlobTraces, Macsec) {
  const Blobs macsec{57, "MACSEC blob"};
  const std::string filter_start = "\n minor-type: MACSEC_FILTER_MSG\n ifd_index: 4\n filter direction: ";
  const auto filter = macsec_filter;
  // Differs from `macsec_channel` in having encryption on and flags 0, and leaves the direction to
  // the caller.
  const auto channel = [](uint8_t direction) {
    return encoded(tlv_encode_gencfg_secy_params_0, {4, {1}, 0, 5, 6, 7, 1, direction, 8});
  };
  // Everything but the direction is fixed to match what `channel` encodes, so the two must be
  // changed together.
  const auto channel_text = [](const std::string& direction) {
    return "\n minor-type: MACSEC_SC_MSG\n ifd_index: 4\n secure channel id: 1:0:0:0:0:0/00\n direction: " + direction +
           "\n encryption: enabled\n flags: 0\n cipher: 5\n replay_protect_window_size: 6\n max_frame_size: 7\n"
           " offset: 8\n";
  };
  // Directions 0 and 3 lie on either side of the channel's known values 1 and 2; filters also know
  // 3, "both", so their first unknown one is 4. Filter addresses print without padding or
  // separators: 00 1b 2c 00 00 01 becomes 0, 1b, 2c, 0, 0, 1, that is 01b2c001. Type 3 prints its
  // value in hex and type 4 in decimal, 0x64 being 100; an unknown type leaves it empty. Minor
  // type 0x101 must not be taken for 1, so it lacks even the decoding message.
  expect_traces({
      macsec("an association, without its key", 1, macsec_association(),
             "\n minor-type: MACSEC_SA_MSG\n ifd_index: 4\n  secure channel id: 0:11:22:33:44:55/01\n"
             " association number: 6\n next pn: 5\n ssci: 01:02:03:04\n salt: 05:06:00:00:00:00:00:00:00:00:00:00\n"
             " sak: <encrypted>\n"),
      macsec("a channel", 2, macsec_channel(),
             "\n minor-type: MACSEC_SC_MSG\n ifd_index: 4\n secure channel id: 1:0:0:0:0:0/00\n direction: transmit\n"
             " encryption: disabled\n flags: 1f\n cipher: 5\n replay_protect_window_size: 6\n max_frame_size: 7\n"
             " offset: 8\n"),
      macsec("a receiving channel", 2, channel(1), channel_text("receive")),
      macsec("a channel of no direction", 2, channel(0), channel_text("unknown")),
      macsec("a channel of the first unknown direction", 2, channel(3), channel_text("unknown")),
      macsec("a pair", 3, encoded(tlv_encode_gencfg_sc_params_0, {4, {1}, {2}}),
             "\n minor-type: MACSEC_SC_ASSOCIATION_MSG\n ifd_index: 4\n tx secure channel id: 1:0:0:0:0:0/00\n"
             " rx secure channel id: 2:0:0:0:0:0/00\n"),
      macsec("an enabled channel", 4, encoded(tlv_encode_gencfg_sc_enable_0, {4, {1}, 2}),
             "\n minor-type: MACSEC_SC_ENABLE_MSG\n ifd_index: 4\n secure channel id: 1:0:0:0:0:0/00\n"
             " status: enable\n"),
      macsec("an address filter", 5, filter(hex("00 1b 2c 00 00 01"), 2, 1, 3),
             filter_start + "egress\n filter type: src_mac\n value: 01b2c001\n priority: 9\n action: port_down\n"),
      macsec("a destination filter", 5, filter(hex("0a 0b 0c 0d 0e 0f"), 2, 2, 1),
             filter_start + "egress\n filter type: dst_mac\n value: abcdef\n priority: 9\n action: allow\n"),
      macsec("a protocol filter", 5, filter(hex("[0000888e]"), 1, 3, 2),
             filter_start + "ingress\n filter type: ether_type\n value: 0x888e\n priority: 9\n action: drop\n"),
      macsec("a VLAN filter", 5, filter(hex("[00000064]"), 3, 4, 1),
             filter_start + "both\n filter type: vlan_tag\n value: 100\n priority: 9\n action: allow\n"),
      macsec("an unknown filter", 5, filter(hex("ff"), 0, 7, 4),
             filter_start + "unknown\n filter type: unknown\n value: \n priority: 9\n action: unknown\n"),
      macsec("a filter of the first unknown direction, and of no type or action", 5, filter(hex("ff"), 4, 0, 0),
             filter_start + "unknown\n filter type: unknown\n value: \n priority: 9\n action: unknown\n"),
      macsec("the switch", 6, encoded(tlv_encode_gencfg_global_disable_0, {0}),
             "\n minor-type: MACSEC_GLOBAL_DISABLE_STATUS_MSG\n status: disable\n"),
      macsec("a device", 7, macsec_device(),
             "\n minor-type: MACSEC_CONFIG_STATUS_MSG\n ifd_index: 4\n status: disable\n fail-action: accept\n"
             " feature-flags: 0x0000000100000002\n"),
      macsec("undecodable", 2, undecodable(), " minor-type: MACSEC_SC_MSG unable to IDL DECODE \n"),
      macsec("a type whose low byte has a record", 0x101, undecodable(), ""),
  });
  // The last two bytes follow the slash without a separator or padding: 0 and 1 give /01 in the
  // traces above, and two bytes of ab give /abab.
  EXPECT_STREQ(kmlib_format_macsec_sci(Bytes(8, 0xab).data()), "ab:ab:ab:ab:ab:ab/abab");
}

TEST_F(PlatformBlobTraces, PacketFlowProgramming) {
  const Blobs instance{44, "FPDL FPB blob"}, item{45, "FPDL FPB API blob"}, binding{46, "FPDL FPB bind blob"};
  // The second value has all bits set and is expected as -1, so argument values print as signed
  // numbers.
  fpdl_fpb_args arguments[] = {{chars("a"), 2, 3}, {chars("b"), 2, 0xffffffff}};
  const Bytes two_arguments = encoded(tlv_encode_fpdl_fpb_msg_0, {1, 4, arguments, 2});
  const std::string argument_lines = "arg-name a, arg-val 3\narg-name b, arg-val -1\n";
  const auto flow = fpdl_flow;
  const auto flow_lines = [](const std::string& fields) {
    return "minor type = fpdl fpb flow api item actionfpdl-instance id = 1 fpb flow table name = t \n"
           "flow match fields " +
           fields + "\nfpdl flow item action drop\n";
  };
  // An instance with a malformed tail loses its heading but keeps the argument lines, so these do
  // not wait for the whole blob to decode. A valid flow is shown under minor type 2 alone; 1, 3
  // and 1000 give nothing. Short fields are filled with zeros at the end: 0a01 becomes 0a010000
  // and prints as a010000, while empty and absent fields print as 0.
  expect_traces({
      Blobs{43, "FPDL blob"}("a definition", 0,
                             encoded(tlv_encode_fpdl_definition_msg_0, {1, chars("n"), 2, chars("d"), 1}),
                             "fpdl id = 1 fpdl name = nfpdl data= d\n"),
      instance("an instance", 0, two_arguments,
               "fpdl-instance id = 1 fpdl-id = 4fpdl-num-args = 2\n " + argument_lines),
      instance("malformed after its arguments", 0, two_arguments + hex("[0001] [0001] 00000000"), argument_lines),
      item("an action", 0,
           encoded(tlv_encode_fpdl_fpb_api_item_action_msg_0, {1, chars("t"), 2, chars("i"), 2, chars("a"), 2}),
           "fpdl-instance id = 1 fpb table/tree name = t fpb item index = ifpb item action tag = a\n"),
      item("an item without a text", 1, two_arguments, ""),
      item("a flow", 2, fpdl_full_flow(),
           flow_lines("item-index 258 src-addr a000001 dst-addr a000002 src-port 80 dst-port 443 protocol 6  tos 16")),
      item("a flow under the name of an item", 1, fpdl_full_flow(), ""),
      item("a flow under the last name", 3, fpdl_full_flow(), ""),
      item("a flow beyond the names", 1000, fpdl_full_flow(), ""),
      item("a flow with few and short fields", 2, flow({{}, hex("0a01")}),
           flow_lines("item-index 0 src-addr a010000 dst-addr 0 src-port 0 dst-port 0 protocol 0  tos 0")),
      binding("a binding", 0, encoded(tlv_encode_fpdl_fpb_bind_msg_0, {1, 2, 3, 4}),
              "fpdl-instance id = 1 fpdl-bind-type = 2 fpdl-bind-index = 3 fpdl-bind-direction = 4\n"),
      binding("an undecodable binding", 0, undecodable(), ""),
  });
}

// Each piece of these texts is one append, so the count of a line that does not fit tells how far it got: by the
// whole length of the piece that first did not fit, and nothing after it.
TEST(BlobPieces, MacsecAndFlowLinesAreAppendedPieceByPiece) {
  struct Row {
    void (*append)(const gencfg_msg*, char**, int*);
    uint16_t minor_type;
    Bytes blob;
    // These strings, joined in order, make up the record's whole text. Where one ends and the next
    // begins is part of the test.
    std::vector<std::string> pieces;
  };
  // Moving a line break from one append to the next would leave the traces unchanged but fail
  // here, because the piece lengths change. The switch holds 1 here and reads "enable", the
  // counterpart of the 0 in the trace test.
  const Row rows[] = {
      {kmlib_format_gencfg_macsec,
       1,
       macsec_association(),
       {"\n minor-type: MACSEC_SA_MSG\n ifd_index: 4\n ", " secure channel id: 0:11:22:33:44:55/01\n",
        " association number: 6\n", " next pn: 5\n", " ssci: 01:02:03:04\n",
        " salt: 05:06:00:00:00:00:00:00:00:00:00:00\n", " sak: <encrypted>\n"}},
      {kmlib_format_gencfg_macsec,
       2,
       macsec_channel(),
       {"\n minor-type: MACSEC_SC_MSG\n ifd_index: 4\n", " secure channel id: 1:0:0:0:0:0/00\n",
        " direction: transmit\n", " encryption: disabled\n", " flags: 1f\n", " cipher: 5\n",
        " replay_protect_window_size: 6\n", " max_frame_size: 7\n", " offset: 8\n"}},
      {kmlib_format_gencfg_macsec,
       5,
       macsec_filter(hex("00 1b 2c 00 00 01"), 2, 1, 3),
       {"\n minor-type: MACSEC_FILTER_MSG\n ifd_index: 4\n", " filter direction: egress\n", " filter type: src_mac\n",
        " value: 01b2c001\n", " priority: 9\n", " action: port_down\n"}},
      {kmlib_format_gencfg_macsec,
       6,
       encoded(tlv_encode_gencfg_global_disable_0, {1}),
       {"\n minor-type: MACSEC_GLOBAL_DISABLE_STATUS_MSG\n status: enable\n"}},
      {kmlib_format_gencfg_macsec,
       7,
       macsec_device(),
       {"\n minor-type: MACSEC_CONFIG_STATUS_MSG\n ifd_index: 4\n", " status: disable\n", " fail-action: accept\n",
        " feature-flags: 0x0000000100000002\n"}},
      {kmlib_format_gencfg_fpdl_api,
       2,
       fpdl_full_flow(),
       {"minor type = fpdl fpb flow api item actionfpdl-instance id = 1 fpb flow table name = t \n",
        "flow match fields item-index 258 src-addr a000001 dst-addr a000002 src-port 80 dst-port 443 protocol 6  "
        "tos 16\n",
        "fpdl flow item action drop\n"}},
  };
  for (const Row& row : rows) {
    gencfg_msg message{.minor_type = row.minor_type};
    // The rows are const but the message's blob pointer is not, hence the cast.
    message.blob = const_cast<uint8_t*>(row.blob.data()), message.blob_len = row.blob.length();
    // Holds the pieces before the current one, so it is also the text that a cut buffer must still
    // contain.
    std::string fitted;
    for (const std::string& piece : row.pieces) {
      // Room for what came before and one byte more: this piece is the first that does not fit.
      std::string buffer(fitted.size() + 1, '?');
      // The cursor starts afresh for each piece, and the formatter runs again from its first
      // append.
      char* position = buffer.data();
      int remaining = static_cast<int>(buffer.size());
      row.append(&message, &position, &remaining);
      // A null pointer marks the overflow. It also has to stop the appends that follow, or they
      // would change the count checked next.
      EXPECT_EQ(position, nullptr) << piece;
      // One byte was left, and the full length of the piece is taken off. For " next pn: 5\n",
      // with 12 characters, the count ends at 1 - 12 = -11.
      EXPECT_EQ(remaining, 1 - static_cast<int>(piece.size())) << piece;
      // The spare byte has room for the terminator alone. The buffer was filled with '?', so a
      // missing terminator, or any character of the cut piece, would make the strings differ.
      EXPECT_STREQ(buffer.c_str(), fitted.c_str()) << piece;
      fitted += piece;
    }
  }
}

}  // namespace
}  // namespace test
