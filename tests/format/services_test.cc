// The object types whose text is a short line: services, class of service, layer 2 and the chassis.
#include <kmchan/records.h>

#include "format/trace_test.h"

namespace test {
namespace {

using ServiceTraces = TraceTest;

/// A native message of a fixed part that is zero, and a variable part.
Bytes native(uint8_t type, uint16_t fixed_length, const Bytes& variable = {}) {
  return native_bytes({.version = 'c',
                       .type = type,
                       .op = KMLIB_OP_ADD,
                       .length = fixed_length + variable.length(),
                       .fixed_length = fixed_length})
      .put_bytes(fixed_length, variable.data(), variable.size());
}

/// Each field of the message holds its own offset: those of 32 bits at `words`, those of 16 bits at `halves`. All other
/// bytes are 0xee.
Bytes numbered(uint8_t type, std::initializer_list<uint32_t> words, std::initializer_list<uint16_t> halves) {
  Bytes message = native(type, 24, Bytes(size_t{32}, uint8_t{0xee}));
  for (const uint32_t offset : words) message.put(offset, offset);
  for (const uint16_t offset : halves) message.put(offset, offset);
  return message;
}

TEST_F(ServiceTraces, NativeMessagesOfNumbers) {
  expect_traces({
      {"cos info", numbered(31, {24}, {}), "num FCs = 24"},
      {"cos fabric", numbered(32, {}, {32}), "entries=32"},
      {"cos class", numbered(34, {32}, {36, 38, 44}), "ifl=32 table=36 type=38 entries=44"},
      {"cos red", numbered(36, {}, {32, 34, 36}), "id=32, num entries=34, datasize=36"},
      {"cos rewrite", numbered(37, {32}, {36, 38, 46, 48}), "ifl=32, id=36, type=38, num=46, size=48"},
      {"cos policer", numbered(38, {32, 36, 40}, {}), "ifl=32, bandwidth=36, burst=40"},
      {"cos shaper", numbered(39, {32, 36, 40}, {}), "ifl=32, bandwidth=36, burst=40"},
      {"cos fragmap", numbered(71, {32, 36, 40, 48}, {}), "ifl=32, frag_map_id=36, entries=40, data-size 48"},
      {"asp config", numbered(53, {}, {40, 42, 44}), "picidx=40, cfgtype=42, cfgidx=44"},
  });
}

TEST_F(ServiceTraces, SecurityAssociations) {
  const auto association = [](uint16_t direction, uint8_t name_length) {
    return native(41, 96, hex("73 61 31 32"))
        .put(32, 0x10001)
        .put(40, 2)
        .put(56, direction)
        .put(60, -3)
        .put<uint8_t>(72, 50)
        .put(73, name_length);
  };
  const std::string numbers = " spi=-3 proto=50 idx=65537 iflidx=2";
  expect_traces({
      {"a name ends with its length", association(1, 3), "sadb name=sa1 direc=inbound" + numbers},
      {"a name ends with the message", association(2, 200), "sadb name=sa12 direc=outbound" + numbers},
      {"no name", association(7, 0), "sadb name=null direc=passthru" + numbers},
  });
}

TEST_F(ServiceTraces, Monitoring) {
  Bytes entry = native(43, 280, hex("6d6f6e31 00000000  0a010000  0a020304  c0a80100  67727000"));
  entry.put(32, 1).put<uint16_t>(36, 99).put<uint16_t>(40, 3).put<uint16_t>(42, 4).put<uint16_t>(46, 5);
  entry.put<uint8_t>(49, 2).put(64, 0x70).put(76, 6).put(84, 3).put<uint16_t>(88, 5).put(220, 16).put(228, 32);
  entry.put<uint16_t>(252, 11).put<uint16_t>(254, 12).put<uint16_t>(256, 13).put<uint16_t>(276, 24).put<uint16_t>(278,
                                                                                                                  4);
  const std::string unnamed = ".0, af=0, at=0, it=0, agg int=0, serv 0, aggr 0x0";
  std::string eight_destinations;
  for (int i = 0; i < 8; ++i) eight_destinations += "dst (:0)";
  expect_traces({
      {"an entry", entry,
       "mon1.1, af=2, at=3, it=4, agg int=5, serv 6, aggr 0x70dst (10.1.0.0:11)dst (:12)dst (10.2.3.4:13)"
       "src (192.168.1.0:99) group (grp)"},
      {"counts and lengths beyond the message", native(43, 280).put(84, -1).put(220, -1).put<uint16_t>(278, 9),
       unnamed + eight_destinations + "src (:0) group ()"},
  });
}

TEST_F(ServiceTraces, FiltersAndSampling) {
  Bytes head = zeros(14).put_text(10, "xabc");
  idx interfaces[4] = {};
  ifl_idx mirrored[4] = {};
  uint16_t vlans[4] = {};
  expect_traces({
      {"a filter",
       traced<dfw_msg>(
           14, [&](auto& m) { m.data = head.data(), m.data_len = head.length(), m.af = 2, m.idx = 3, m.fulllen = 4; }),
       "name=abc af=2 idx=3 fulllen=4"},
      {"filter data that end before the name",
       traced<dfw_msg>(14, [&](auto& m) { m.data = head.data(), m.data_len = 4; }), "name= af=0 idx=0 fulllen=0"},
      {"no filter data", traced<dfw_msg>(14, [](auto& m) { m.idx = 3; }), ""},
      {"sampling, with a name that fills its field",
       traced<sample_msg>(40,
                          [&](auto& m) {
                            m.proto = 5, m.rate = 6, m.max_pps = 7, m.nh_index = 8, m.sample_class = 9, m.run_len = 10;
                            m.ingr_ifl = m.egr_ifl = interfaces, m.ingr_vlan = m.egr_vlan = vlans;
                            m.num_ingr_ifl = 1, m.num_egr_ifl = 2, m.num_ingr_vlan = 3, m.num_egr_vlan = 4;
                            m.ifd_index = 11, m.op_bd_id = 12, m.inst_id = 13, m.flags = 0xe;
                            std::ranges::fill(m.inst_name, 'n');
                          }),
       "proto=5, rate=6, max-pps=7, NH-index=8, class=9, run-len=10, num_ingr_ifl 1, num_egr_ifl 2, num_ingr_vlan 3, "
       "num_egr_vlan 4, ifd-index=11, op_bd_id 12, inst_id=13, inst_name=" +
           std::string(64, 'n') + ", flags=0xe"},
      {"an analyzer",
       traced<analyzer_msg>(88,
                            [&](auto& m) {
                              m.ingr_ifl = m.egr_ifl = mirrored, m.ingr_vlan = m.egr_vlan = vlans;
                              m.num_ingr_ifl = 1, m.num_egr_ifl = 2, m.num_ingr_vlan = 3, m.num_egr_vlan = 4;
                              m.an_index = 5, m.op_nh = {6}, m.op_vlan_id = 7;
                            }),
       "an_index=5 op_nh=6 num_ingr_ifl=1 num_egr_ifl=2 num_ingr_vlan=3 num_egr_vlan=4 op_vlan_id=7"},
  });
}

TEST_F(ServiceTraces, PacketInjection) {
  Bytes packet = zeros(9) + hex("001122334455 0a000001 66778899aabb 0a000002");
  Bytes data = hex("[00000003] [00000004] [00000005]");
  const auto injected = [&](uint32_t sender, uint8_t protocol, uint32_t packet_length, uint32_t data_length) {
    return traced<pktinject_msg>(96, [&](auto& m) {
      m.pi_hdr.rtsh_id = sender, m.pi_hdr.rtsh_seq = 7, m.pi_proto = protocol;
      m.pi_pkt = packet.data(), m.pi_plen = packet_length, m.pi_data = data.data(), m.pi_dlen = data_length;
    });
  };
  expect_traces({
      {"ARP", injected(26, 0, 29, 12),
       "proto=0 id=26 seq-no=7 plen=29 dlen=12 l2=3 l3=4 sip=10.0.0.1 smac=00:11:22:33:44:55 tip=10.0.0.2 "
       "tmac=66:77:88:99:aa:bb"},
      {"another sender", injected(25, 0, 29, 12), "proto=0 id=25 seq-no=7 plen=29 dlen=12"},
      {"another protocol", injected(26, 1, 29, 12), "proto=1 id=26 seq-no=7 plen=29 dlen=12"},
      {"a short packet", injected(26, 0, 28, 12), "proto=0 id=26 seq-no=7 plen=28 dlen=12"},
      {"other data", injected(26, 0, 29, 8), "proto=0 id=26 seq-no=7 plen=29 dlen=8"},
  });
}

TEST_F(ServiceTraces, Layer2) {
  char name[] = {'r', 'e', 'd'};
  const auto binding = [](uint8_t index_type) {
    return traced<ifbd_msg>(90, [&](auto& m) {
      m.ifbd_ident = {.key_index = {4}, .key_isid = 7, .key_bd_index = 5, .key_index_type = index_type};
      m.ifbd_vlan_id = 6, m.ifbd_stp_index = 8;
    });
  };
  expect_traces({
      {"a spanning tree on an interface",
       traced<stp_msg>(82,
                       [](auto& m) {
                         m.stp_if_len = 20, m.stp_if.if_instance = 0x4141, m.stp_index = 2, m.stp_state = 3,
                         m.stp_action = 4;
                         m.stp_epoch = 5, m.stp_clear_epoch = 6, m.stp_hw_learn_off = 1, m.stp_tc_generation = 7,
                         m.stp_peer_ip = {8};
                         std::ranges::fill(m.stp_if.if_name, 'e');
                       }),
       "if eeeeeeeeeeeeeeee instance 16705 STP idx=2, state=3, action=4, epoch=5, latest clear epoch=6 "
       "HW-lrn=0tc-generation=7stp-peer-ip=8"},
      {"a spanning tree alone", traced<stp_msg>(82, [](auto&) {}),
       "STP idx=0, state=0, action=0, epoch=0, latest clear epoch=0 HW-lrn=1tc-generation=0stp-peer-ip=0"},
      {"a VLAN",
       traced<vlan_msg>(84, [](auto& m) { m.vlan_inst = 1, m.vlan_index = 2, m.vlan_tag = 3, m.vlan_hw_token = 4; }),
       "Vlan Inst=1 Index=2, Tag=3, HW Token=4"},
      {"a mesh group",
       traced<mesh_group_msg>(87,
                              [&](auto& m) {
                                m.mg_name = name, m.mg_name_len = 3, m.mg_af = 2, m.mg_rtb_id = 3, m.mg_index = {4},
                                m.mg_flags = 15;
                              }),
       "Meshgroup red af=2 rtb_id=3 index=4 flags=15\n"},
      {"a bridge domain",
       traced<bd_msg>(89,
                      [&](auto& m) {
                        m.bd_name = name, m.bd_name_len = 3, m.bd_index = 1, m.bd_flags = 12, m.bd_cfg_flags = 13,
                        m.bd_rtb = 4;
                        m.bd_vtag = {{5, 9}}, m.bd_irb_ifl = {6}, m.bd_vlan_token = 0x70;
                      }),
       "Bridge Domain red, index 1, flags 12, cfg flags 13, rtb 4, vlan 5 IRB IFL 6, vlan token 0x70\n"},
      {"a binding of no index type", binding(0),
       "index 4 index-type UnknownBridge Domain 5 VLAN ID 6ISID 7STP Index 8 \n"},
      {"a bound interface", binding(1), "index 4 index-type IFBridge Domain 5 VLAN ID 6ISID 7STP Index 8 \n"},
      {"a bound next hop", binding(2), "index 4 index-type NHBridge Domain 5 VLAN ID 6ISID 7STP Index 8 \n"},
      {"a bound service", binding(3), "index 4 index-type ISIDBridge Domain 5 VLAN ID 6ISID 7STP Index 8 \n"},
      {"the first unknown binding", binding(4),
       "index 4 index-type UnknownBridge Domain 5 VLAN ID 6ISID 7STP Index 8 \n"},
      {"an unknown binding", binding(9), "index 4 index-type UnknownBridge Domain 5 VLAN ID 6ISID 7STP Index 8 \n"},
      {"a fabric without a name",
       traced<fc_fabric_msg>(
           94, [](auto& m) { m.fabric_inst = 1, m.fabric_index = 2, m.fabric_tag = 3, m.fabric_flags = 14; }),
       "Fabric  Inst=1 Index=2, Tag=3, Flag=14"},
  });
}

TEST_F(ServiceTraces, Chassis) {
  const auto marker = [](uint8_t flags) {
    return traced<rts_marker_msg>(102, [&](auto& m) {
      m.mrk_cookie = 0x100000002, m.mrk_seq_no = 0xa, m.mrk_alias_seq_no = 0xb, m.mrk_flags = flags;
    });
  };
  expect_traces({
      {"a PIC",
       traced<pic_msg>(68, [](auto& m) { m.pic_idx = 0xa, m.pic_id = 0xb, m.pic_flags = 0xc, m.hdr.rtsh_seq = 13; }),
       "pic idx 0xa id 0xb flags 0xc seq 13 "},
      {"a commit",
       traced<rts_commit_msg>(49,
                              [](auto& m) { m.peer_type = 1, m.peer_index = 2, m.peer_slot = 3, m.cp_seq_num = 0xd; }),
       "peer_type=1 peer_index=2 peer_slot=3 cp_seq_num=0xd commit_flags=0"},
      {"a kernel sync",
       traced<ksync_msg>(69,
                         [](auto& m) {
                           m.ksm_seqno = 0xa, m.ksm_cp_cookie = 0x100000002, m.ksm_flags = 0xb, m.ksm_hdr.rtsh_seq = 12;
                         }),
       "seqno 0xa cp cookie 0x100000002 flags 0xb seq 12 "},
      {"an RRM marker", marker(2), "cookie=0x100000002 seq-no=0xa alias_seq-no=0xb flags=0x2 RRM\n"},
      {"a SAM marker", marker(0xfd), "cookie=0x100000002 seq-no=0xa alias_seq-no=0xb flags=0xfd SAM\n"},
  });
}

}  // namespace
}  // namespace test
