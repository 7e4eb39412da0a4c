#include <kmchan/records.h>

#include "format/gencfg/blob_test.h"

namespace test {
namespace {

using AccessBlobTraces = TraceTest;

const Bytes kAny = hex("ff");

TEST_F(AccessBlobTraces, SessionsAndObjects) {
  const Blobs ancp{26, "Access Node Ctl Proto"}, edge{73, "VBF blob"}, in_use{74, "OIU blob"};
  Bytes cos = hex("[0001] [0002]") + zeros(20) +
              hex("[00000003] [00000004] [00000005] [00000006] [00000007] [0008] [0009] fa fe") + zeros(388);
  cos.put_text(306, "gold").put_text(371, "in").put_text(436, "si");
  const Bytes policer = hex("[0001] [0002]") + zeros(28) +
                        hex("[0000000100000000] [00000003] [00000004] [00000005] 0000 fe ff") + Bytes("f1", 2);
  expect_traces({
      Blobs{7, "L2TP CoS info"}("a session's class of service", 0, cos,
                                ", Ses 1/2 tnl grp 9, ifl si.4 3 devindex 8, cos gold 5 6 7 in encap -2 cell 250"),
      Blobs{11, "L2TP Policer info"}(
          "a session's policer", 0, policer,
          ", Ses 1/2, ifl 3 , filter f1, rate 4294967296, exclude rate 4, burst-size 5, encap -2, cell 4294967295"),
      ancp("an instance", 9, encoded(tlv_encode_ancp_msg_global_cfg_0, {3}), " instance: 3"),
      ancp("an undecodable instance", 9, undecodable(), ""),
      Blobs{54, "SDB blob"}("an unterminated name", 0, kAny, " interface name pp0", Bytes("pp0", 3)),
      Blobs{54, "SDB blob"}("no name", 0, kAny, " interface name "),
      edge("a container", 2, kAny, " container  bbe_index 1 gen_num 2 seq_num 904 flags 0x905",
           hex("[00000001] [00000002]")),
      edge("no kind and no key", 6, kAny, " bbe_index 0 gen_num 0 seq_num 904 flags 0x905"),
      in_use("an object", 4, kAny, " app: adv-svc producer instance 1 type AdvSvc Service-set name x ",
             hex("[00000001] [00000021] 78")),
      in_use("an unknown object with a long name", 3, kAny,
             " producer instance 1 type OIU type unkown name " + std::string(199, 'n') + " ",
             hex("[00000001] [00000028]") + Bytes(220, 'n')),
  });
}

TEST_F(AccessBlobTraces, BroadbandEdgeKinds) {
  const std::pair<uint16_t, std::string> kinds[] = {
      {0, ""},      {1, " flow "}, {2, " container "}, {3, " service "}, {4, " var "},
      {5, " ifd "}, {6, ""},       {UINT16_MAX, ""},
  };
  const Blobs edge{73, "VBF blob"};
  std::vector<TraceRow> rows;
  for (const auto& [minor_type, kind] : kinds) {
    rows.push_back(edge(kind.c_str(), minor_type, kAny, kind + " bbe_index 1 gen_num 2 seq_num 904 flags 0x905",
                        hex("[00000001] [00000002]")));
  }
  expect_traces(rows);
}

TEST_F(AccessBlobTraces, MobileEdge) {
  const Blobs edge{56, "MEDGE Blob"};
  uint32_t times[] = {30, 40};
  const std::string row = "\n  " + std::string(49, ' ') + "tariff_time:";
  const std::string domain = " TDF Domain info: v4_rtt=1 v6_rtt=2 mif_ifl_idx=3 access_ifl_cnt=";
  std::string all_slots;
  for (int slot = 0; slot < 512; ++slot) all_slots += "access_ifl_index[" + std::to_string(slot) + "]=0 ";
  expect_traces({
      edge("a tariff", 0, encoded(tlv_encode_medge_tariff_prof_0, {1, 2, times, 2}),
           "Tariff Prof: id=2, gw_id=1, num_tariff_entries=2" + row + "0=30" + row + "1=40"),
      edge("an empty tariff", 0, encoded(tlv_encode_medge_tariff_prof_0, {1, 2}), ""),
      edge("a quota", 2, encoded(tlv_encode_medge_quota_prof_0, {1, 2, 3, 4, {5, 6}}),
           " Quota Prof: id=1, tariff_prof_id=2, gw_id: 3, time=4, vol=5"),
      edge("an undecodable quota", 2, undecodable(), ""),
      edge("an engine", 6, encoded(tlv_encode_medge_pfe_gw_mapping_0, {1, 2}), " PFE<->GW Mapping: id=1,gw_id=2"),
      edge("an access point", 7, encoded(tlv_encode_medge_apn_mif_gw_mapping_0, {1, 2, 3}),
           " APN MIF<->GW Mapping: apn_id=1, mif_ifl_idx = 2, gw_mif_subunit=3"),
      edge("a domain", 9, encoded(tlv_encode_medge_tdf_domain_info_0, {1, 2, 3, 2, {7, 8, 9}, 4, 5}),
           domain + "2 subs_type = 4access_vrf=5access_ifl_index[0]=7 access_ifl_index[1]=8 "),
      edge("a miscounted domain", 9, encoded(tlv_encode_medge_tdf_domain_info_0, {1, 2, 3, 513, {}, 4, 5}),
           domain + "513 subs_type = 4access_vrf=5" + all_slots),
      edge("no record", 1, kAny, "GENCFG_MEDGE: wrong minor type: 1"),
  });
}

const Blobs kDhcp{59, "XDHCPD blob"};

TEST_F(AccessBlobTraces, DhcpSnoopingAndRelay) {
  const auto domain = [](uint32_t flags, uint32_t flags2) {
    return encoded(tlv_encode_xdhcp_msg_bd_cfg_0,
                   {5, flags, chars("rem"), 4, chars("ven"), 4, chars("lr"), 3, chars("ri"), 2, flags2, chars("a"), 2,
                    chars("b"), 2, chars("c"), 2});
  };
  const std::string everything =
      "host-name lr-name ri-name vlan-name vlan-id ifd-mac ifd-name ifl-name ifd-index ifl-index ifd-descr ifl-descr ";
  const Bytes relay = encoded(tlv_encode_xdhcp_msg_rt_relay_server_cfg_0, {8});
  expect_traces({
      kDhcp("a domain with everything", 0, domain(0x7bfff7, 0x7ffffff),
            " minor-type: 0 bd_index: 5\n config_flags: 7bfff7 config_flags2:7ffffff no-dhcp-snoop arp-inspection "
            "ip-source-guard no-dhcpv6-snoop nd-inspection ipv6-source-guard "
            "circuit-id { lr-name >lr< ri-name >ri< host-name  ifd-name  ifl-name  use-vlan-id } "
            "remote-id { host-name  mac  ifd-name  ifl-name  rem }  vendor-id { ven  lr  ri }\n"
            "dhcpv6-options { --37-- " +
                everything + "use-string >a<  --18-- " + everything + "use-string >b<  --16-- use-string >c<  } "),
      kDhcp("a domain with a little of each", 0, domain(0x280022, 0x4001),
            " minor-type: 0 bd_index: 5\n config_flags: 280022 config_flags2:4001 arp-inspection "
            "circuit-id { ri-name >ri<} remote-id { mac }  vendor-id { lr  ri }\n"
            "dhcpv6-options {host-name  --18-- lr-name  } "),
      kDhcp("a domain without its texts", 0,
            encoded(tlv_encode_xdhcp_msg_bd_cfg_0, {.config_flags = 0x2010, .config_flags2 = 0x1000}),
            " minor-type: 0 bd_index: 0\n config_flags: 2010 config_flags2:1000 circuit-id { lr-name } "
            "remote-id {  }  vendor-id {}\ndhcpv6-options {use-string ><  } "),
      kDhcp("an interface", 1, encoded(tlv_encode_xdhcp_msg_ifbd_cfg_0, {2, 3, 0x7f, chars("d"), 2, chars("l"), 2}),
            " minor-type: 1 bd_index: 2\n ifl_index: 3 config_flags:  trusted  untrusted  no-option82 "
            " no-dhcpv6_options  no-option16 no-option18 no-option37 ifd-desc :>d< ifl-desc :>l<"),
      kDhcp("an undecodable interface", 1, undecodable(), " minor-type: 1 unable to IDL DECODE \n"),
      kDhcp("a host", 2, encoded(tlv_encode_xdhcp_msg_host_name_cfg_0, {chars("r1"), 3}), " host-name :>r1<"),
      kDhcp("no host", 2, encoded(tlv_encode_xdhcp_msg_host_name_cfg_0, {}), ""),
      kDhcp("the IPv4 relay", 3, kAny, "\n minor-type: global_v4_relay \n"),
      kDhcp("an IPv4 relay", 4, relay, "\n minor-type: rt_v4_relay rt_index: 8 \n"),
      kDhcp("the IPv6 relay", 5, kAny, "\n minor-type: global_v6_relay \n"),
      kDhcp("an IPv6 relay", 6, relay, "\n minor-type: rt_v6_relay rt_index: 8 \n"),
      kDhcp("the chassis", 7, encoded(tlv_encode_xdhcp_msg_chassis_mac_cfg_0, {{0, 1, 2, 3, 4, 0xab}}),
            " chassis-mac :00:01:02:03:04:ab"),
      kDhcp("no record", 8, kAny, ""),
  });
}

TEST_F(AccessBlobTraces, RouterAdvertisementGuard) {
  char *lr = chars("lr"), *ri = chars("ri"), *name = chars("p");
  xdhcp_in6_prefix prefixes[] = {{{0x20010db8, 1, 2, 3}, 64}, {}};
  xdhcp_mac macs[] = {{{1, 2, 3, 4, 0xab, 6}}};
  expect_traces({
      kDhcp(
          "a policy", 9,
          encoded(tlv_encode_xdhcp_msg_rag_policy_0,
                  {lr,          3, ri,          3, name,        2, 0x1f,        chars("da"), 3, chars("dm"), 3,
                   chars("dp"), 3, chars("aa"), 3, chars("am"), 3, chars("ap"), 3,           1, 2,           3}),
          " minor-type: 9 policy-name: p\n lr-name: lr ri-name:ri rt-index: 3 config-flags 1f discard-prefix-name: dp "
          "discard-address-name: da discard-mac-name: dm accept-prefix-name: ap accept-address-name: aa "
          "accept-mac-name: am hoplimit-minimum: 1 hoplimit-maximum: 2\n"),
      kDhcp("an undecodable policy", 9, undecodable(), "\n minor-type: 9 unable to IDL DECODE \n"),
      kDhcp("an interface", 10, encoded(tlv_encode_xdhcp_msg_rag_ifl_0, {lr, 3, ri, 3, name, 2, 1, 2, 3, 4}),
            " minor-type: 10 ifl-index: 1\n lr-name: lr ri-name:ri policy-name: p rt-index: 4 config-state: 2 "
            "config-mode: 3 \n"),
      kDhcp("a domain without names", 11, encoded(tlv_encode_xdhcp_msg_rag_bd_0, {.bd_index = 7}),
            " minor-type: 11 bd-index: 7\n lr-name:  ri-name: policy-name:  rt-index: 0 config-state: 0 "
            "config-mode: 0 \n"),
      kDhcp("a request", 12, encoded(tlv_encode_xdhcp_msg_rag_request_0, {lr, 3, ri, 3, 1, 2, 3, 4, 5}),
            " minor-type: 12\n lr-name: lr ri-name:ri ifl-index: 1 bd-index: 2 duration: 3 state: 4 type: 5\n"),
      kDhcp("prefixes", 13, encoded(tlv_encode_xdhcp_in6_prefix_list_0, {name, 2, prefixes, 2}),
            " minor-type: 13\n Prefixlist name: p no. of prefixes: 2\n##########RAG Prefix 20010db8/1/2/3 \n"
            "##########RAG Prefix 0/0/0/0 \n"),
      kDhcp("addresses", 14, encoded(tlv_encode_xdhcp_mac_list_0, {name, 2, macs, 1}),
            " minor-type: 14\n Maclist name: p no. of macs: 1\n##########RAG Mac: 1/2/3/4/ab \n"),
  });
}

}  // namespace
}  // namespace test
