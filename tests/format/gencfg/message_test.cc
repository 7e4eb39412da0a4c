/*
 * Checks the texts for gencfg blobs of many major types, in two ways. The `BlobTraces` tests
 * describe rows with `Blobs` objects, which pair a major type with its name, and compare whole
 * traces through `expect_traces`. The `BlobDescriptions` and `BlobPieces` tests call the
 * formatting functions directly with a message and a buffer of their own. The pieces share one
 * cursor, a pointer and a remaining count passed by address, so their texts follow each other in
 * call order.
 */
#include <kmchan/records.h>

#include "format/gencfg/blob_test.h"

namespace test {
namespace {

using BlobTraces = TraceTest;

// One byte makes a blob non-empty, which is enough where the type alone decides the text, and too
// short for a whole record where a cut one is wanted.
const Bytes kAny = hex("ff");

TEST_F(BlobTraces, MessagesWithNothingToSay) {
  // Type 72 does print for a one-byte blob in the Telemetry test, so here it is the emptiness that
  // silences it. Type 0x8002 has 2 in its low bits, and minor type 2 of major type 2 is a zone;
  // the full value must be compared, or a zone text would appear.
  expect_traces({
      Blobs{72, "LLDPD blob"}("an empty blob", 5, {}, ""),
      Blobs{1, "Proxy gencfg "}("a type without a text", 5, kAny, ""),
      Blobs{78, "Unknown"}("a type without a name", 5, kAny, ""),
      Blobs{96, "IPsec VPN"}("the last name", 5, kAny, ""),
      Blobs{97, "Unknown"}("beyond the last name", 5, kAny, ""),
      Blobs{0x8002, "SDK"}("a third party's type whose low bits have a text", 2, kAny, ""),
  });
}

TEST_F(BlobTraces, SecurityPlatform) {
  const Blobs usp{2, "USP Blob"};
  // With 32 characters the name fills bytes 4 to 35 and leaves no room for a terminator. The id
  // 0x4141 right behind it reads "AA" as text, so running past the field would lengthen the name.
  const std::string full_name(32, 'z');
  // The name starts at 168 and its three letters end the 171-byte blob, so reading has to stop at
  // the blob's end.
  const Bytes profile = zeros(171).put(8, 7).put_text(168, "web");
  // A four-byte key is shown as 6, but the same key with a fifth byte as 0. The certificate has
  // 368 characters; "cert " takes 5 of the 256 allowed, which leaves 251. For power mode the first
  // two bytes do not count: ffff there still gives Disabled.
  expect_traces({
      usp("no description", 3, kAny, " Type NAT_MIP "),
      usp("no name", 154, kAny, " Type Unknown "),
      usp("beyond the table", 155, kAny, " kernel id=902"),
      usp("a zone whose name fills its field", 2, zeros(38).put_text(4, full_name).put<uint16_t>(36, 0x4141),
          " Type ZONE name " + full_name + ", id 16705"),
      usp("a screen", 7, zeros(164).put(0, 1).put_text(4, "s").put(160, 2), " Type IDS name s, id 1, lsys id 2"),
      usp("an interface", 26, zeros(24).put(8, 1).put<uint16_t>(12, 2).put_text(20, "ge-0"),
          " Type IFL_EXT name ge-0, id 1, zone_id 2"),
      usp("all interfaces", 27, hex("ffffffff [0003]"), " Type IFL_EXT_ALL zone_id 3"),
      usp("a profile", 88, profile, " Type SSL_TERM_PROFILE key 6, profile web, id 7", hex("[00000006]")),
      usp("a profile with a long key", 89, profile, " Type SSL_INIT_PROFILE key 0, profile web, id 7",
          hex("[00000006] 00")),
      usp("a cut profile", 102, kAny, " Type SSL_PROXY_PROFILE key 0, profile , id 0"),
      usp("a description is cut at 256 characters", 91, zeros(400).put_text(32, std::string(368, 'c')),
          " Type SSL_CERT cert " + std::string(251, 'c')),
      usp("a logical system", 95, zeros(76).put_text(8, "red").put(72, 4), " Type LSYS name red, id 4"),
      usp("acceleration", 112, kAny, " Type IPSEC_PERF_ACCELERATION on"),
      usp("power mode", 153, hex("0000 0100"), " Type POWER_MODE_IPSEC Enabled"),
      usp("power mode off", 153, hex("ffff 0000"), " Type POWER_MODE_IPSEC Disabled"),
  });
}

TEST(BlobDescriptions, WithoutABlob) {
  // Zero initialization leaves the blob pointer null, so the types with a description have to say
  // what is missing.
  const gencfg_msg message{};
  // The argument is 32 bits wide: 0x10002 would pass for the zone type 2 if it were cut to 16
  // bits.
  const std::pair<uint32_t, std::string> rows[] = {
      {2, "No zone data."},
      {7, "No screen data."},
      {26, "No Ifl ext data."},
      {27, "No Ifl ext all data."},
      {88, "key 0, no profile data."},
      {91, "No cert data."},
      {95, "No lsys data."},
      {112, "No flow_ipa data."},
      {153, "No flow_pmi data."},
      {3, "untouched"},
      {0x10002, "untouched"},
  };
  for (const auto& [minor_type, expected] : rows) {
    // The starting text doubles as the marker for "nothing written", so rows that expect it also
    // expect the return value 0.
    char text[KMLIB_FORMAT_BLOBINFO_SIZE] = "untouched";
    EXPECT_EQ(kmlib_gencfg_format_usptype_blobinfo(minor_type, &message, text), expected != "untouched" ? 1 : 0);
    EXPECT_EQ(text, expected);
  }
}

// Called directly, the LLDPD piece prints even without a blob, whereas a trace of an empty blob
// shows nothing. The MACsec piece reports the failed decode, and a null message adds no text.
TEST(BlobPieces, AppendAtTheCallersCursorEvenForAnEmptyBlob) {
  char buffer[200] = "";
  char* position = buffer;
  int remaining = sizeof buffer;
  const gencfg_msg message{.minor_type = 4};
  format_lldpd_gencfg_output(&message, &position, &remaining);
  kmlib_format_gencfg_macsec(&message, &position, &remaining);
  kmlib_format_gencfg(nullptr, &position, &remaining);
  EXPECT_STREQ(buffer, "format_lldpd_gencfg_output minor 4  minor-type: MACSEC_SC_ENABLE_MSG unable to IDL DECODE \n");
  // An append moves the pointer forward and lowers the count by the same amount, so their sum
  // stays at the end of the buffer.
  EXPECT_EQ(position + remaining, std::end(buffer));
}

TEST(BlobPieces, EachPrintsTheBlobOfItsOwnMajorType) {
  struct Row {
    void (*append)(const gencfg_msg*, char**, int*);
    uint16_t minor_type;
    Bytes blob;
    const char* piece;
  };
  Row rows[] = {
      {kmlib_format_gencfg_fpdl_definition, 0, encoded(tlv_encode_fpdl_definition_msg_0, {}), "fpdl name = "},
      {kmlib_format_gencfg_fpdl_fpb, 0, encoded(tlv_encode_fpdl_fpb_msg_0, {}), "fpdl-num-args = 0"},
      {kmlib_format_gencfg_fpdl_api, KMLIB_FPDL_API_MINOR_ACTION,
       encoded(tlv_encode_fpdl_fpb_api_item_action_msg_0, {}), "fpb item action tag = "},
      {kmlib_format_gencfg_fpdl_bind, 0, encoded(tlv_encode_fpdl_fpb_bind_msg_0, {}), "fpdl-bind-type = 0"},
      {kmlib_format_gencfg_agentd, 0, encoded(tlv_encode_agentd_msg_sensor_counter_cfg_0, {}), " type=counter_cfg"},
      {kmlib_format_gencfg_analytics, KMLIB_ANALYTICS_MINOR_IFD_CFG, encoded(tlv_encode_analytics_msg_ifd_cfg_0, {}),
       " type=ifd_cfg"},
  };
  for (Row& row : rows) {
    // No major type is set: a piece called directly must rely on the minor type and the blob.
    gencfg_msg message{.minor_type = row.minor_type};
    message.blob = row.blob.data(), message.blob_len = row.blob.length();
    char buffer[200] = "";
    char* position = buffer;
    int remaining = sizeof buffer;
    row.append(&message, &position, &remaining);
    EXPECT_NE(std::strstr(buffer, row.piece), nullptr) << buffer;
  }
}

TEST_F(BlobTraces, ForwardingState) {
  const Blobs ipsec{6, "Drifter IPSEC SA"}, set{10, "IFLSET Blob"}, token{13, "L2 token"}, rule{69, "PPM Rules blob"};
  const Blobs evpn{83, "RPD EVPN blob"}, binding{90, "MAC+IP blob"};
  // The index is the second word; the ffffffff before it must not show.
  const Bytes next_hop = hex("ffffffff [00000009]");
  const Bytes leaf = encoded(tlv_encode_rpd_evpn_etree_leaf_gencfg_0, {1, 2, 3});
  const Bytes addresses = encoded(tlv_encode_gencfg_mac_ip_0, {9, {32, 1, 13, 184}, {0, 1, 2, 0xa3, 4, 5}, 6, 7});
  const std::string rest = ", MAC: 0:1:2:a3:4:5 BD 6 IFL index 7";
  // Short keys are treated in two ways: the tunnel shows 0 for both numbers unless the size fits,
  // while VRRP keeps the whole words it has, so 1 stays and the stray ffff is dropped. An
  // undecodable set still prints its labels, but a malformed binding prints nothing.
  expect_traces({
      ipsec("a tunnel", 1, kAny, " Type sa_pair tunnel id a spi b", hex("[0000000a] [0000000b]")),
      ipsec("a key of another size", 9, kAny, " Type not_support tunnel id 0 spi 0", hex("[0000000a]")),
      set("a set", 0,
          encoded(tlv_encode_iflset_blob_0,
                  {.index = 1, .devindex = 2, .iflset_name = {'s'}, .ifname = {'g', 'e'}, .dynamic = 3}),
          " iflset name: s, index: 1, interface name: ge, devindex 2, dynamic: yes"),
      set("an undecodable set", 0, undecodable(),
          " iflset name: , index: 0, interface name: , devindex 0, dynamic: no"),
      token("a token", 0, hex("[000000ab] [0002] ffff [00000003] [0004]"),
            " token: 0xab, type: ethoam, iflidx: 3, rtt: 4"),
      token("a cut token of no known type", 0, hex("[000000ab] [0007]"),
            " token: 0xab, type: Invalid, iflidx: 0, rtt: 0"),
      rule("BFD", 0, next_hop, " PPM minor type = BFD, Key(discriminator) 8, NH-Index 9", hex("[00000008]")),
      rule("VRRP", 1, next_hop, " PPM minor type = VRRP, Key(IFL:Group:IP-Ver) 1::2::4, NH-Index 9",
           hex("[00000001] [00000002] [00000004]")),
      rule("a cut key", 1, next_hop, " PPM minor type = VRRP, Key(IFL:Group:IP-Ver) 1::0::0, NH-Index 9",
           hex("[00000001] ffff")),
      rule("another protocol", 5, next_hop, "\nPPM minor type 5 [UNKNOWN ?!]"),
      evpn("a leaf", 1, leaf, " version 1 lsys_id 2 label 3"),
      evpn("no leaf", 0, leaf, " version 0 lsys_id 0 label 0"),
      binding("IPv4", 1, addresses, "IP: 32.1.13.184" + rest),
      binding("IPv6", 2, addresses, "IP: 2001:db8::" + rest),
      binding("no family", 3, addresses, "IP: " + rest),
      binding("a malformed binding", 1, hex("[0001] [0001] 00000000"), ""),
  });
}

TEST_F(BlobTraces, Telemetry) {
  const Blobs agent{70, "Agentd blob"}, analytics{67, "Analytics blob"};
  // 1 << 40 is 1099511627776; an id cut to 32 bits would print as 0.
  const Bytes counter = encoded(tlv_encode_agentd_msg_sensor_counter_cfg_0, {uint64_t{1} << 40, 0x1f});
  // A valid counter under the wrong minor type gives no text. The device record's second value, 2,
  // is not shown, so ts is 3 there.
  expect_traces({
      Blobs{72, "LLDPD blob"}("LLDP", 5, kAny, "format_lldpd_gencfg_output minor 5 "),
      agent("a counter", 1, counter, " type=counter_cfg: id=1099511627776, flags=0x1f"),
      agent("no counter", 2, counter, ""),
      agent("an undecodable counter", 0, undecodable(), ""),
      analytics("global", 1, encoded(tlv_encode_analytics_msg_global_cfg_0, {1, 2, 3, 4, 5, 6, 7, 8}),
                " type=gbl_cfg: ts=1 tsint=2sec qs=3 qsint=4msec lth=5 ltl=6 dth=7 dtl=8"),
      analytics("a device", 2, encoded(tlv_encode_analytics_msg_ifd_cfg_0, {1, 2, 3, 4, 5, 6, 7, 8}),
                " type=ifd_cfg: ifd_idx=1 ts=3 qm=4 lth=5 ltl=6 dth=7 dtl=8"),
      analytics("neither", 0, counter, ""),
  });
}

}  // namespace
}  // namespace test
