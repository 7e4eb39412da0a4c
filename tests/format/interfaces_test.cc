#include <kmchan/records.h>

#include "format/trace_test.h"

namespace test {
namespace {

using InterfaceTraces = TraceTest;
using Options = std::vector<rts_msg_info*>;

void attach(rts_hdr& header, Options& options) {
  header.rtsh_info = options.data();
  header.rtsh_info_len = static_cast<uint32_t>(options.size());
}

/// The start of a native message of `size` bytes whose variable parts begin at `fixed_size`.
Bytes native(uint8_t type, uint32_t size, uint16_t fixed_size) {
  return zeros(size).put(5, type).put(8, size).put(20, fixed_size);
}

char unterminated[] = {'g', 'e', '0'};
dfw_bind binds[] = {{0x81, 7, 2}, {0x0d, 8, 3}, {0x0e, 9, 4}};

TEST_F(InterfaceTraces, Devices) {
  ifmedia media[2] = {};
  media[0].ifm_mtu = 1514, media[0].ifm_i2c_id = 6, media[0].ifm_cos = {7, 8, 9, 99}, media[0].ifm_linkflags = 0x1a;
  media[0].ifm_priv_flags = 0x1b, media[0].ifm_hier_levels = 13, media[0].ifm_l2_count = 14;
  rts_msg_info bound{0xf5, {.dfw_apply_info = {binds, 3}}};
  rts_msg_info anchor{0x146, {.if_pfe_ps_options = {}}};
  std::ranges::fill(anchor.rmi_arm.if_pfe_ps_options.pso_anchor_point, 'a');
  std::memset(&anchor.rmi_arm.if_pfe_ps_options.pso_tpids, 1, sizeof(esw_tpid_data));
  rts_msg_info i2c{0x17a, {.ifd_fpc_i2c_id = {0x1234}}};
  rts_msg_info ready{0x17b, {.ifd_stkp_resync_ready = {0x15}}};
  rts_msg_info fib{0x1ab, {.pfe_fib_ready = {16}}};
  rts_msg_info isolation{0x1ac, {.if_core_isolation_state = {0x17}}};
  rts_msg_info no_segment{0x181, {.if_ether_esi_info = {{}, 1, {1}, 1, 1, 1}}};
  rts_msg_info segment{0x181,
                       {.if_ether_esi_info = {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0xfe}, 1, {1, 2, 3, 4, 5, 0xa6}, 2, 300, 1}}};
  rts_msg_info of_a_unit{0xbd, {.if_tos = {1}}};
  Options options = {&bound, &anchor, &i2c, &ready, &fib, &isolation, &no_segment, &of_a_unit, &segment};

  expect_traces({
      {"two media and every option",
       traced<ifdev_msg>(5,
                         [&](auto& m) {
                           attach(m.ifdm_hdr, options);
                           m.ifdm_name = unterminated, m.ifdm_name_len = 3, m.ifdm_media = media,
                           m.ifdm_media_present = 2;
                           m.ifdm_devflags = 0x11, m.ifdm_flags = 0x12, m.ifdm_sflags = 0x13, m.ifdm_index = 4;
                           m.ifdm_generation = 0xffffffff, m.ifdm_snmp_id = {12};
                         }),
       "ge0 mtu=1514 dflags=0x11 flags=0x12 sflags=0x13 idx=4, gen=-1, i2c-id=6, ifm-hw-qs=7, ifm-use-max-qs=8, "
       "ifm-flags=9, linkflags 1a, priv_flags 1b  snmpid=12, hier-levels=13, l2-count=14 dfw_info[Output filter:7 - "
       "prec 2, Input service filter:8 - prec 3, Input (unknown bind type):9 - prec 4] anchor-point " +
           std::string(60, 'a') +
           " fpc_i2c_id_type 0x1234 is_ready 0x15 fib-ready 16 cis_flags 0x17 ESI 00:00:00:00:00:00:00:00:00:fe "
           "mode:single-active source_bmac:01:02:03:04:05:a6 df-type: 2 pref:300 no-preempt"},
      {"no name and no medium", traced<ifdev_msg>(5, [](auto&) {}),
       " mtu=0 dflags=0x0 flags=0x0 sflags=0x0 idx=0, gen=0, i2c-id=0, ifm-hw-qs=0, ifm-use-max-qs=0, ifm-flags=0, "
       "linkflags 0, priv_flags 0  snmpid=0, hier-levels=0, l2-count=0"},
  });
}

TEST_F(InterfaceTraces, LogicalInterfaces) {
  if_ae_intf_options aggregate = {3, {{unterminated, 3, 1, 2}, {nullptr, 0, 3, 4}, {unterminated, 2, 5, 6}}};
  aggregate.aeo_links[3] = {unterminated, 3, 7, 8};
  if_ae_intf_options overcounted = {.aeo_count = 1000};
  overcounted.aeo_links[63] = {unterminated, 3, 9, 10};
  rts_msg_info tos{0xbd, {.if_tos = {0x21}}};
  rts_msg_info transit{0x1a4, {.if_tos = {0x22}}};
  rts_msg_info oam{0x12b, {.gre_ka_oam_info = {0x23, 1, 2}}};
  rts_msg_info unbound{0xf5, {.dfw_apply_info = {}}};
  rts_msg_info members{0x12a, {.if_ae_intf_options = &aggregate}};
  rts_msg_info too_many{0x12a, {.if_ae_intf_options = &overcounted}};
  rts_msg_info segment{0x185, {.if_ifl_esi_info = {{1}, 2, 3, 400, 0, {9, 9, 9, 9, 9, 9}}}};
  rts_msg_info no_segment{0x185, {.if_ifl_esi_info = {}}};
  rts_msg_info forwarder{0x186, {.if_ifl_esi_df_info = {{}, 0, 2, 500}}};
  rts_msg_info peer{0x1a9, {.if_ifl_esi_evi_info = {{}, "blue", 600}}};
  rts_msg_info virtual_segment{0x1ae, {.if_ifl_esi_info = {{2}, 200}}};
  rts_msg_info no_virtual_segment{0x1ae, {.if_ifl_esi_info = {}}};
  Options options = {&tos, &transit, &oam, &unbound, &members, &too_many};
  Options segments = {&segment, &no_segment, &forwarder, &peer, &virtual_segment, &no_virtual_segment};
  rts_msg_info mode[5];
  for (uint8_t i = 0; i < std::size(mode); ++i) mode[i] = {0x1ae, {.if_ifl_esi_info = {{3}, i}}};
  Options modes = {&mode[0], &mode[1], &mode[2], &mode[3], &mode[4]};

  expect_traces({
      {"of both layers, with members",
       traced<ifl_msg>(6,
                       [&](auto& m) {
                         attach(m.hdr, options);
                         m.name = unterminated, m.name_len = 3, m.unit = 1, m.flags = 0x20, m.idx = {3}, m.gen = 4,
                         m.lr = 5;
                         m.pifd = 6, m.ifd_index = 99, m.uidx = {7}, m.privflags = 0x180000, m.snmp_index = {8},
                         m.iflset_index = 9;
                       }),
       "ge0.1 flags=0x20 idx=3, gen=4 lr=5, pifd=6, uidx=7, privf=0x180000 snmpid=8, iflsetidx=9, ifl_type=L2  "
       "copy_tos=0x21  copy_tos_transit=0x22  oam_flags=0x23  dfw_info[] AE_intf_info[ link ge0.1 weight 2 link ge.5 "
       "weight 6 ] AE_intf_info[ link ge0.9 weight 10 ]"},
      {"of layer 3, with segments",
       traced<ifl_msg>(6, [&](auto& m) { attach(m.hdr, segments), m.privflags = 0x100000; }),
       ".0 flags=0x0 idx=0, gen=0 lr=0, pifd=0, uidx=0, privf=0x100000 snmpid=0, iflsetidx=0, ifl_type=L3  esi "
       "01:00:00:00:00:00:00:00:00:00 mode:all-active df-type: 3 pref:400  esi 00:00:00:00:00:00:00:00:00:00 "
       "esi-df-role=backup-forwarder esi-sh-label=500  esi=00:00:00:00:00:00:00:00:00:00 peer evi=blue and minimum "
       "isid = 600  virtual esi 02:00:00:00:00:00:00:00:00:00 mode:invalid-mode"},
      {"with a segment of each redundancy mode",
       traced<ifl_msg>(6, [&](auto& m) { attach(m.hdr, modes), m.privflags = 0x100000; }),
       ".0 flags=0x0 idx=0, gen=0 lr=0, pifd=0, uidx=0, privf=0x100000 snmpid=0, iflsetidx=0, ifl_type=L3  virtual "
       "esi 03:00:00:00:00:00:00:00:00:00 mode:single-homed virtual esi 03:00:00:00:00:00:00:00:00:00 "
       "mode:single-active virtual esi 03:00:00:00:00:00:00:00:00:00 mode:all-active virtual esi "
       "03:00:00:00:00:00:00:00:00:00 mode:invalid-mode virtual esi 03:00:00:00:00:00:00:00:00:00 mode:invalid-mode"},
  });
}

// No decoder makes these, but a daemon also traces the records that it builds.
TEST_F(InterfaceTraces, NullOptionsAndListsAreSkipped) {
  rts_msg_info no_members{0x12a, {.if_ae_intf_options = nullptr}};
  rts_msg_info no_binds{0xf5, {.dfw_apply_info = {nullptr, 5}}};
  rts_msg_info other_class{0x020000bd, {.if_tos = {1}}};
  Options options = {nullptr, &no_members, &other_class, &no_binds};
  ifl_msg unit = {.hdr = {.rtsh_type = 6}, .name_len = 9};
  attach(unit.hdr, options);
  char text[256];
  ASSERT_EQ(kmlib_format_output(handle, text, sizeof text, 0, &unit), 0);
  EXPECT_THAT(text, testing::EndsWith("ifl_type=default  dfw_info[]\n"));
}

TEST_F(InterfaceTraces, BindingsAppendAtTheCallersCursor) {
  const dfw_apply_info bindings = {binds, 1};
  char text[64];
  char* position = text;
  int remaining = sizeof text;
  kmlib_format_dfw_info(&bindings, &position, &remaining);
  EXPECT_STREQ(text, " dfw_info[Output filter:7 - prec 2]");
  EXPECT_EQ(position, text + 35);
  EXPECT_EQ(remaining, 64 - 35);
}

Bytes encoded(const dfw_iff_apply_info_blob& lists) {
  Bytes blob = zeros(tlv_encode_dfw_iff_apply_info_blob_0(&lists, nullptr, nullptr, 0));
  tlv_encode_dfw_iff_apply_info_blob_0(&lists, nullptr, blob.data(), blob.length());
  return blob;
}

TEST_F(InterfaceTraces, Families) {
  Bytes neighbour = hex("[0a000001] ff"), circuit = hex("[00000064]"), address = hex("c0 00 02 01");
  rts_opaque_info items[] = {{11, 0, neighbour.data(), 5},
                             {1, 0, neighbour.data(), 5},
                             {2, 0, circuit.data(), 4},
                             {11, 0, address.data(), 4},
                             {11, 0, circuit.data(), 4}};
  iff_mcnh_list pairs[] = {{21, 22}, {23, 24}};
  rts_msg_info pseudowire{0x07000001, {.opaquetlv_block = {items, 5}}};
  rts_msg_info circuit_alone{0x07000001, {.opaquetlv_block = {items + 2, 1}}};
  rts_msg_info nexthop{0xbe, {.ifftlv_nh_info = {{7}}}};
  rts_msg_info second_nexthop{0xbe, {.ifftlv_nh_info = {{8}}}};
  rts_msg_info segment{0x182, {.ifftlv_viff_esi_info = {{0xab}, 0, 0, 9}}};
  rts_msg_info no_segment{0x182, {.ifftlv_viff_esi_info = {}}};
  rts_msg_info multicast{0x1aa, {.ifftlv_viff_mcnh_info = {20, pairs, 2}}};
  rts_msg_info mesh{0xd0, {.mesh_group_id = 25}};
  Options options = {&mesh, &multicast, &segment, &nexthop, &second_nexthop, &pseudowire};
  Options shadowed = {&no_segment, &segment, &circuit_alone, &pseudowire};

  uint32_t filters[] = {5, 6, 7};
  uint8_t precedences[] = {8, 9, 200};
  const auto filtered = [](Bytes blob) {
    return traced<iff_msg>(7, [&](auto& m) {
      m.filter_len = 124, m.filter.iffi_in = 1, m.filter.iffi_out = 2, m.filter.iffi_iq = 3, m.filter.iffi_iqpf = 4;
      m.filter.iffi_apply_info_blob = blob.data(), m.filter.iffi_apply_info_blob_len = blob.length();
    });
  };
  const std::string plain = "unspec mtu=0 flags=0x0 iflidx=0 subunit=0, gen=0 tbl=0 , iff_type=default ";
  const std::string indexes = " iffi_in 1 iffi_out 2 iffi_iq 3  iffi_iqpf 4 ";
  const Bytes inputs = encoded({filters, 2});

  expect_traces({
      {"every option, and filters that are not marked present",
       traced<iff_msg>(7,
                       [&](auto& m) {
                         attach(m.hdr, options);
                         m.af = 2, m.mtu = 1500, m.flags = 0x100000002, m.idx = {3}, m.subunit = 4, m.gen = 5,
                         m.tbl = 6;
                         m.iff_type = 3, m.filter.iffi_in = 1;
                       }),
       "inet mtu=1500 nbr-id=0xa000001 vc-id=100 nbr-addr=0xc0000201 flags=0x100000002 iflidx=3 subunit=4, gen=5 "
       "tbl=6 , iff_type=L2 iff nh idx = 7 esi=ab:00:00:00:00:00:00:00:00:00 mode=single-homed "
       "df-role=designated-forwarder sh-label=9 ifl_idx=3 mcnh_type=20 im nh_idx=21 sh nh_idx=22 ifl_idx=3 "
       "mcnh_type=20 im nh_idx=23 sh nh_idx=24 mg-id 25 "},
      {"only the first option of a code", traced<iff_msg>(7, [&](auto& m) { attach(m.hdr, shadowed), m.iff_type = 2; }),
       "unspec mtu=0 nbr-id=0x0 vc-id=100 flags=0x0 iflidx=0 subunit=0, gen=0 tbl=0 , iff_type=L3 "},
      {"no implicit filters", filtered({}), plain + indexes + "implicit-in [] implicit-out []"},
      {"implicit filters without precedences", filtered(inputs),
       plain + indexes + "implicit-in [5 6 ] implicit-out []"},
      {"implicit filters with precedences",
       filtered(encoded({filters, 2, filters + 2, 1, precedences, 2, precedences + 2, 1})),
       plain + indexes + "implicit-in [5 6  ] implicit-prec-in [8 9 ] implicit-out [7  ] implicit-prec-out [200 ]"},
      {"a list that comes twice", filtered(inputs + inputs),
       plain + "Error -1 decoding iffi_apply_info_blob.\n" + indexes + "implicit-in [5 6 ] implicit-out []"},
  });
}

TEST_F(InterfaceTraces, AddressesAndDestinations) {
  uint8_t host[] = {10, 1, 2, 3};
  rts_msg_info proxy{0x191, {.if_subnet_proxy_msg = {1, {0, 1, 2, 3, 4, 0xf5}}}};
  rts_msg_info source_mac{0x192, {.if_subnet_pref_src_mac_msg = {2, {6, 7, 8, 9, 10, 11}}}};
  rts_msg_info source{0x193, {.if_subnet_pref_src_ip_msg = {3, 0xc0000201, {1, 2, 3, 4, 5, 6}, {0x20, 1}}}};
  Options all = {&proxy, &source_mac, &source};
  Options source_alone = {&source};
  const auto with_source = [&](uint8_t family) {
    return traced<ifa_msg>(8, [&](auto& m) { attach(m.hdr, source_alone), m.af = family, m.local.pfx_plen = 64; });
  };

  expect_traces({
      {"an IPv4 address",
       traced<ifa_msg>(
           8,
           [&](auto& m) {
             attach(m.hdr, all);
             m.af = 2, m.local = {32, host, 4}, m.dest = {16, host, 2}, m.idx = {4}, m.gen = 5, m.flags = 0x60;
           }),
       "inet local=10.1.2.3 dest=10.1.0.0 idx=4, gen=5, flag=0x60 SUBNET_PROXY TLV, status: 1, MAC: 0:1:2:3:4:f5 "
       "SUBNET_PREF_SRC_MAC TLV, status: 2, MAC: 6:7:8:9:a:b SUBNET_PREF_SRC_IP TLV, status: 3, IP: 192.0.2.1, MAC: "
       "1:2:3:4:5:6"},
      {"an IPv6 source", with_source(28),
       "inet6 local= dest= idx=0, gen=0, flag=0x0 SUBNET_PREF_SRC_IP TLV, status: 3, IP: 2001::, MAC: 1:2:3:4:5:6"},
      {"a source of another family", with_source(7), "iso local= dest= idx=0, gen=0, flag=0x0"},
      {"a destination that is down",
       traced<ifdest_msg>(18,
                          [&](auto& m) {
                            m.ifde_name = unterminated, m.ifde_name_len = 3, m.ifde_unit = 5, m.ifde_af = 2,
                            m.ifde_flags = 1;
                            m.ifde_prefix = {24, host, 3};
                          }),
       "ge0.5, af 2, down, pfx 10.1.2.0/24"},
      {"one that is up", traced<ifdest_msg>(18, [](auto& m) { m.ifde_flags = 2; }), ".0, af 0, up, pfx /0"},
      {"a mismatch",
       traced<res_msg_evo>(19,
                           [&](auto& m) {
                             m.res_af = 2, m.res_value4 = {7}, m.res_prefix = {24, host, 4};
                           }),
       "inet ifidx=7 plen=0x18 prefix=0x0a0102/24"},
  });
}

TEST_F(InterfaceTraces, NativeMessages) {
  Bytes counters = native(16, 112, 72).put(32, 9U).put<uint8_t>(41, 5).put<uint64_t>(96, 1).put(104, UINT64_MAX);
  Bytes alarm = native(20, 52, 48).put<uint16_t>(24, 1).put<uint16_t>(26, 2).put(28, 0x30U).put(32, 0x40U);
  alarm.put_text(48, "ge01");
  expect_traces({
      {"counters", Bytes(counters).put<uint8_t>(42, 32), "iflidx=9, txpkts=18446744073709551615 rxpkts=1"},
      {"counters that are not marked present", counters, "iflidx=9, txpkts=0 rxpkts=0"},
      {"an alarm whose name is overcounted", Bytes(alarm).put<uint16_t>(36, 99),
       "name=ge01 idx=1 alarms=0x30 mask=0x40 type=2"},
      {"an alarm without a name", alarm, "name= idx=1 alarms=0x30 mask=0x40 type=2"},
  });
}

TEST_F(InterfaceTraces, AtmCircuitsAndPaths) {
  const auto circuit = [](uint32_t ipv4, Bytes address) {
    sockaddr_idl item = {.saidl_native = reinterpret_cast<kmlib_sockaddr*>(address.data())};
    return traced<ifvc_msg>(27, [&](auto& m) {
      m.ifvc_ifd_name = unterminated, m.ifvc_ifd_name_len = 3, m.ifvc_vpci = 0x10020, m.ifvc_ipdst = ipv4;
      m.ifvc_ifl_index = {3}, m.ifvc_flags = 0x40, m.ifvc_flap_cnt = 5;
      m.ifvc_sockaddrs = &item, m.ifvc_sockaddrs_count = address.empty() ? 0 : 1;
    });
  };
  const auto text = [](const std::string& destination) {
    return "ifd=ge0 vpci=0x10020 ipdst=" + destination + " ifl_index=3, flags=0x40, flap-cnt=5";
  };
  const Bytes ipv6 = hex("1c 1c ffff ffffffff 20010db8 00000000 00000000 00000001 ffffffff");

  expect_traces({
      {"IPv4 comes first", circuit(0x0a000001, ipv6), text("10.0.0.1")},
      {"IPv6", circuit(0, ipv6), text("2001:db8::1")},
      {"a short address", circuit(0, hex("0a 1c 0000 00000000 2001")), text("2001::")},
      {"no destination", circuit(0, {}), text("0")},
      {"a path", traced<ifvp_msg>(46, [](auto& m) { m.ifvp_ifdev_index = 1, m.ifvp_vpi = 2, m.ifvp_flags = 16; }),
       "ifdev index 1, vpi 2, flags 16"},
  });
}

}  // namespace
}  // namespace test
