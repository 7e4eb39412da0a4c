#include <kmchan/format_nexthop.h>
#include <kmchan/records.h>

#include "format/trace_test.h"

namespace test {
namespace {

using NexthopTraces = TraceTest;

/// The line of a next hop that has nothing but a type.
std::string plain(const std::string& type) {
  return "unspec nh=" + type + " flags=0x0 uflags=0x0 idx=0 ifidx=0 filteridx=0 tid=0 lr_id=0  ";
}

const std::string kPlainComposite = "nh=comp idx=0 refcnt=0, af=unspec, tid=0 hw_token=0 ";

Bytes composite_with(std::vector<rts_msg_info> options) {
  std::vector<rts_msg_info*> list;
  for (rts_msg_info& option : options) list.push_back(&option);
  return traced<rnhc_msg>(83, [&](auto& m) {
    m.rnhcm_hdr.rtsh_info = list.data(), m.rnhcm_hdr.rtsh_info_len = static_cast<uint32_t>(list.size());
  });
}

const Bytes kServiceItem =
    hex("[000a] [0021] [00000005] 0000 [000b] [0a000102] 00112233445566778899 0000 02 00010002 000000");
const Bytes kVlanItem =
    hex("[000c] [0024] [00000006] 0000 [000c] [0a000103] a0a1a2a3a4a5a6a7a8a9 0000 01 00000064 000000");
const std::string kServiceText =
    "rpd-tlv: indr for BUM traffic, rtb-id 5, esi 00:11:22:33:44:55:66:77:88:99, isid 65538, peer-id 10.0.1.2 ";
const std::string kVlanText =
    "rpd-tlv: indr for BUM Traffic with SH Label, rtb-id 6, esi a0:a1:a2:a3:a4:a5:a6:a7:a8:a9, vlan 100, "
    "peer-id 10.0.1.3 ";

TEST_F(NexthopTraces, Nexthops) {
  sockaddr_idl gateway{};
  Bytes native = hex("10 02 0000 0a000001 0000000000000000");
  gateway.saidl_int.sai_kind = SAI_KIND_GENERIC;
  gateway.saidl_int.sai_gen.isg_bytes = native.data(), gateway.saidl_int.sai_gen.isg_len = native.length();
  const Bytes with_gateway = traced<rnh_msg>(10, [&](auto& m) {
    m.rnhm_hdr.rtsh_flags = 0x02, m.rnhm_af = 2, m.rnhm_addr = &gateway, m.rnhm_addr_count = 1, m.rnhm_type = 2;
    m.rnhm_flags = 0x10, m.rnhm_uflags = 0x20, m.rnhm_idx = {1}, m.rnhm_ifidx = {2}, m.rnhm_filteridx = 0xffffffff;
    m.rnhm_tid = 3, m.rnhm_lr_id = 5, m.rnhm_mcrtc[0] = {4}, m.rnhm_mcrtc[2] = {9}, m.rnhm_mcrtc[3] = {7};
    m.rnhm_mcrtc_count = 3;
  });
  const std::string after_gateway =
      " nh=ucst flags=0x10 uflags=0x20 idx=1 ifidx=2 filteridx=-1 tid=3 lr_id=5  req_ack mcrtc=4 mcrtc=9";

  mcast_rpf_element_info element{.ifidx = {1},
                                 .elem_info = {.choice = 1, .mpls = {.olbl = 3, .ilbl = 2}},
                                 .wt = 4,
                                 .flags = 0x50,
                                 .session_id = 6,
                                 .type = 7,
                                 .status = 9,
                                 .session_params = {.choice = 1, .policer = {11}},
                                 .ref = 10,
                                 .gen_num = 8};
  const auto reverse_path = [&](uint8_t type, uint32_t rpf_type, uint32_t length) {
    return traced<rnh_msg>(10, [&](auto& m) {
      m.rnhm_type = type, m.rnhm_info = {.choice = 16, .rpf = {rpf_type, &element, 1}}, m.rnhm_info_len = length;
    });
  };

  msg_tag_label labels[] = {{100, 1 << 24 | 2 << 19}, {200, 3 << 24}};
  msg_tag_nh_auto_policer policer{};
  const auto labelled = [&](uint8_t type, uint8_t opcode) {
    msg_tagp operation{{0x10, 3, 4, 1500, labels, 2, opcode, 0}, &policer, 1};
    return traced<rnh_msg>(
        10, [&](auto& m) { m.rnhm_type = type, m.rnhm_msg_tags = &operation, m.rnhm_msg_tags_count = 1; });
  };

  idx children[] = {{5}, {0}, {6}};
  Bytes first = kServiceItem, second = kVlanItem;
  rts_msg_info options[] = {
      {0x2000001, {.opaque_data = {first.data(), first.length()}}},
      {0x2000006, {.opaque_data = {first.data(), first.length()}}},
      {0x2000022, {.opaque_data = {second.data(), second.length()}}},
      {0x2000003, {.af_fixup = {28}}},
      {0x5000001, {.af_fixup = {2}}},
      {0x2000004, {.iflidx_fixup = 70}},
      {0x2000005, {.rnhtlv_adders = {0x100000002}}},
      {0x2000008, {.rnhtlv_cont_cnh_indices = {children, 3}}},
      {0x2000009, {.rnhtlv_cont_cifl_indices = {children, 1}}},
      {0x2000014, {.rnhtlv_oam_session_id = {0}}},
      {0x2000014, {.rnhtlv_oam_session_id = {7}}},
      {0x2000019, {.rnhtlv_version_id = {8}}},
      {0x200001c, {.rnhtlv_stats_id_group_id = {9}}},
  };
  std::vector<rts_msg_info*> list;
  for (rts_msg_info& option : options) list.push_back(&option);

  expect_traces({
      {"a gateway by name", with_gateway, "inet gateway" + after_gateway},
      {"a gateway by number", with_gateway, "inet 10.0.0.1" + after_gateway, KMLIB_FORMAT_NUMERIC},
      {"more route counts than there is room for", traced<rnh_msg>(10, [](auto& m) { m.rnhm_mcrtc_count = 1000; }),
       plain("dscd") + std::string(128, ' ')},
      {"a reverse path", reverse_path(19, 2, 56),
       plain("iflist") +
           " RPF info  type=2 len=56 num-elems=1\n"
           "{ifidx=1 ilbl=2 olbl=3 wt=4 flags=0x50 session id=6 type=7 gen_num=8 status=9 ref=10 minrate=11}\n"},
      {"a reverse path without a type", reverse_path(19, 0, 56), plain("iflist")},
      {"a reverse path without a length", reverse_path(19, 2, 0), plain("iflist")},
      {"a reverse path on another type", reverse_path(2, 2, 56), plain("ucst")},
      {"labels", labelled(2, 13),
       plain("ucst") +
           "MPLS Data: opcode=13, flags=0x10, selfid=3, parentid=4, mtu=1500, lbl_count=2, policer_count=1 "
           "label[0]: label=100, proto=1, lb_attr=Entropy label label[1]: label=200, proto=3, lb_attr=None "},
      {"labels without an operation", labelled(2, 0), plain("ucst")},
      {"labels with an unknown operation", labelled(2, 14), plain("ucst")},
      {"labels of an indirect next hop", labelled(5, 1), plain("indr")},
      {"options",
       traced<rnh_msg>(10,
                       [&](auto& m) {
                         m.rnhm_type = 5, m.rnhm_hdr.rtsh_info = list.data(),
                         m.rnhm_hdr.rtsh_info_len = std::size(options);
                       }),
       plain("indr") + kServiceText + kVlanText +
           " af_fixup=inet6 iflidx_fixup = 70 nh_adders=0x0000000100000002child_nh=5 6 child_ifl=5  oam-id = 7"
           " nh-version id = 8\n sgid = 9\n"},
  });
}

TEST_F(NexthopTraces, RouteCountsBeyondTheirRoomOverflowAnyBuffer) {
  rnh_msg nexthop = record_with<rnh_msg>({.type = 10});
  std::ranges::fill(nexthop.rnhm_mcrtc, idx{2000000000});
  std::vector<char> text(8192);
  nexthop.rnhm_mcrtc_count = 127;
  EXPECT_EQ(kmlib_format_output(handle, text.data(), std::ssize(text), 0, &nexthop), 0);
  nexthop.rnhm_mcrtc_count = 128;
  EXPECT_EQ(kmlib_format_output(handle, text.data(), std::ssize(text), 0, &nexthop), -1);
  EXPECT_THAT(text.data(), testing::EndsWith("unspec"));
  EXPECT_THAT(reports, testing::ElementsAre("WARNING output brief buffer too small for format!\n"));
}

TEST_F(NexthopTraces, OpaqueData) {
  const struct {
    const char* what;
    Bytes data;
    uint32_t nexthop_type;
    std::string text;
  } rows[] = {
      {"the last EVPN item", kServiceItem + hex("[0009] [0005] ff000000") + kVlanItem + hex("[000d] [0004]"), 5,
       kVlanText},
      {"the low byte of the type", kServiceItem, 0x103, kServiceText},
      {"another type of next hop", kServiceItem, 2, ""},
      {"no data", {}, 5, ""},
      {"no padding after the last item", Bytes(kServiceItem.data(), 33), 5, kServiceText},
      {"an item of length 0", kServiceItem + hex("[000a] [0000]") + kVlanItem, 5, kServiceText},
      {"an item that is cut", kServiceItem + Bytes(kVlanItem.data(), 35), 5, kServiceText},
      {"a short item does not borrow from the next", hex("[000a] [0008] [00000007] [0001] [000c] ffffffff ffffffff"), 5,
       "rpd-tlv: Error: indr for Unknown TLV type =0, rtb-id 7, esi 00:00:00:00:00:00:00:00:00:00, vlan 0, peer-id "
       "0.0.0.0 "},
  };
  for (const auto& row : rows) {
    Bytes bytes(row.data.data(), row.data.size());
    const opaque_data data{bytes.data(), bytes.length()};
    char text[KMLIB_FORMAT_FULL_SIZE] = "stale";
    rnh_decode_opaque_tlv(&data, text, row.nexthop_type);
    EXPECT_EQ(text, row.text) << row.what;
  }
  EXPECT_STREQ(get_indr_nh_evpn_tlv_str(65546), "indr for Control Plane learned MAC");
  EXPECT_STREQ(get_indr_nh_evpn_tlv_str(13), "Error: indr for Unknown TLV type =13");
}

TEST_F(NexthopTraces, Composites) {
  Bytes addresses = hex("[00000010] [0a000002] [0a000001]");
  const auto tunnel = [&](uint16_t function, uint8_t type, uint32_t flags, uint32_t length) {
    return composite_with({{0x400001b,
                            {.nh_comp_tunnel_params_idl = {.tuntype = type,
                                                           .encapid = 1,
                                                           .decapid = 2,
                                                           .flags = flags,
                                                           .tundata = addresses.data(),
                                                           .tundata_len = length,
                                                           .tunid = 3,
                                                           .anchor_id = 5}}},
                           {0x4000002, {.nh_comp_func = {function}}}});
  };
  const auto tunnel_text = [](const std::string& type, const std::string& flags) {
    return kPlainComposite + "fn=Tunnel tuntype " + type + " encapid 1  decapid 2 tunid 3  flags " + flags +
           " anchor_id 5 ";
  };
  idx members[] = {{1}, {0}, {3}};
  std::vector<idx> many(40, idx{1234});
  std::string cut_list;
  while (cut_list.size() < 125) cut_list += "1234,";
  uint16_t downstream[] = {7, 8};
  msg_tag_label labels[2] = {{1 << 28 | 2 << 20 | 3, 4U << 29 | 5 << 24}};

  expect_traces({
      {"no options",
       traced<rnhc_msg>(83,
                        [](auto& m) {
                          m.rnhcm_idx = {1}, m.rnhcm_refcnt = 3, m.rnhcm_af = 2, m.rnhcm_tid = 4, m.rnhcm_hw_token = 5;
                        }),
       "nh=comp idx=1 refcnt=3, af=inet, tid=4 hw_token=5 "},
      {"a second family", traced<rnhc_msg>(83, [](auto& m) { m.rnhcm_af = 2, m.rnhcm_alt_af = 28; }),
       "nh=comp idx=0 refcnt=0, af=inet6, tid=0 hw_token=0 "},
      {"the first option of each code, in a fixed order",
       composite_with({{0x4000005, {.nh_comp_filter_idx = {9}}},
                       {0x4000003, {.nh_comp_derived_nh_list_idl = {members, 1}}},
                       {0x4000001, {.nh_comp_nh_list_idl = {members, 3}}},
                       {0x400001d, {.nh_comp_dlnh_params_idl = {0x10, downstream, 2}}},
                       {0x4000002, {.nh_comp_func = {7}}},
                       {0x4000002, {.nh_comp_func = {1}}}}),
       kPlainComposite + "fn=??? dlnh_flags 0x10 dlnh_list_len 2 dlnh-list=7 8  comp=1,0,3, derv=1, filter 9 "},
      {"a long list is cut", composite_with({{0x4000001, {.nh_comp_nh_list_idl = {many.data(), 40}}}}),
       kPlainComposite + "comp=" + cut_list + "12 "},
      {"labels are cut", composite_with({{0x4000008, {.msg_tagp = {{1, 2, 3, 4, labels, 2, 5, -1}}}}}),
       kPlainComposite +
           "comp label: opcode=5, offset=4294967295, flags=0x1, selfid=2, parentid=3, mtu=4, label_count=2, "
           "policer_count=0 label_proto=5, label_cos_action=1, label_cos_value=2, label=3, label_ttl_action=4, "
           "lb_attr=None lab "},
      {"GRE with a key", tunnel(19, 1, 4, 12),
       tunnel_text("GRE-V4", "0x4") + "srcip 0xa000001 destip 0xa000002 grekey 16 antispoof 0x10 "},
      {"GRE without a key, and cut", tunnel(19, 1, 0, 8),
       tunnel_text("GRE-V4", "0x0") + "srcip 0x0 destip 0xa000002 antispoof 0x10 "},
      {"GRE without addresses", tunnel(19, 1, 4, 0), tunnel_text("GRE-V4", "0x4")},
      {"IPv4 over IPv6", tunnel(19, 5, 4, 12), tunnel_text("IPv4-over-IPv6", "0x4") + "antispoof 0x10 "},
      {"an unknown tunnel", tunnel(19, 7, 4, 12), tunnel_text("?", "0x4")},
      {"a tunnel on another function", tunnel(18, 1, 4, 12), kPlainComposite + "fn=Anchor "},
  });
}

TEST_F(NexthopTraces, CompositeFunctionsAndTunnelTypesByName) {
  const std::pair<uint16_t, const char*> functions[] = {
      {0, "???"},
      {1, "Flood"},
      {2, "SH"},
      {3, "D-fdist"},
      {4, "D-SH"},
      {5, "Chain"},
      {6, "???"},
      {7, "???"},
      {8, "???"},
      {9, "multicast"},
      {10, "DCF Flabel"},
      {11, "Protection"},
      {12, "P2MP"},
      {13, "Load Balance"},
      {14, "Vxlan Unicast Encapsulation NH"},
      {15, "Vxlan Multicast Encapsulation NH"},
      {16, "Vxlan Decapsulation NH"},
      {17, "Packet Rewrite"},
      {18, "Anchor"},
      {19, "Tunnel"},
      {20, "EVPN MCNH selector"},
      {21, "VIP Load Balance"},
      {22, "VIP Load Balance Demux"},
      {23, "PBB Unicast Encapsulation NH"},
      {24, "PBB Multicast Encapsulation NH"},
      {25, "???"},
      {UINT16_MAX, "???"},
  };
  const std::pair<uint8_t, const char*> tunnels[] = {
      {0, "?"},      {1, "GRE-V4"}, {2, "GRE-V6"},    {3, "VXLAN"}, {4, "SR-V6"}, {5, "IPv4-over-IPv6"},
      {6, "UDP-V4"}, {7, "?"},      {UINT8_MAX, "?"},
  };
  std::vector<TraceRow> rows;
  for (const auto& [function, name] : functions) {
    rows.push_back(
        {name, composite_with({{0x4000002, {.nh_comp_func = {function}}}}), kPlainComposite + "fn=" + name + " "});
  }
  for (const auto& [type, name] : tunnels) {
    rows.push_back(
        {name,
         composite_with(
             {{0x4000002, {.nh_comp_func = {19}}}, {0x400001b, {.nh_comp_tunnel_params_idl = {.tuntype = type}}}}),
         kPlainComposite + "fn=Tunnel tuntype " + name + " encapid 0  decapid 0 tunid 0  flags 0x0 anchor_id 0 "});
  }
  expect_traces(rows);
}

TEST_F(NexthopTraces, CompositeWhoseOptionCountWrapsToZeroFails) {
  rts_msg_info filter{0x4000005, {.nh_comp_filter_idx = {9}}};
  std::vector<rts_msg_info*> list(65536, &filter);
  rnhc_msg composite = record_with<rnhc_msg>({.type = 83});
  composite.rnhcm_hdr.rtsh_info = list.data(), composite.rnhcm_hdr.rtsh_info_len = 65536;
  char text[KMLIB_FORMAT_BRIEF_SIZE];
  EXPECT_EQ(kmlib_format_brief_output(handle, text, &composite), -1);
  EXPECT_THAT(text, testing::EndsWith(kPlainComposite));
  EXPECT_THAT(reports, testing::ElementsAre("ERROR Failed to parse TLVs on composite-NH msg: Invalid argument\n"));
}

TEST_F(NexthopTraces, Notifications) {
  notify_nh_sid_content session{{1}, 2};
  notify_nh_vid_content version{{3}, 4};
  notify_nh_keyid_content key{};
  notify_nh_hfrr_force_ifl_selector_content selectors[] = {{{5}, 6}, {{7}, 8}};
  const auto notifying = [](const notify_msg_type_index& content) {
    return traced<notify_msg>(98, [&](auto& m) { m.ntf_type_index = content; });
  };
  expect_traces({
      {"sessions", notifying({.nti_type = 2, .nti_nh_sid_change = {&session, 1}}),
       "nh entries = 1\nnh_idx = 1 oam id = 2\n"},
      {"versions", notifying({.nti_type = 3, .nti_nh_vid = {&version, 1}}),
       "nh entries = 1\nnh_idx = 3 version-id = 4\n"},
      {"keys", notifying({.nti_type = 4, .nti_nh_keyid_change = {&key, 1}}), ""},
      {"selectors", notifying({.nti_type = 5, .nti_nh_hfrr_force_ifl_selector = {selectors, 2}}),
       "nh entries = 2\nnh_idx = 5 hfrr-force-ifl-selector = 6\nnh_idx = 7 hfrr-force-ifl-selector = 8\n"},
  });
}

}  // namespace
}  // namespace test
