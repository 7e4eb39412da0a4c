#include <kmchan/records.h>

#include "format/trace_test.h"

namespace test {
namespace {

using RouteTraces = TraceTest;

TEST_F(RouteTraces, Lines) {
  char unterminated[] = {'r', 'e', 'd'};
  uint8_t network[] = {10, 1};
  uint32_t filters[] = {5, 0, 7};
  idx reverse_path[2] = {};
  rttable_tlvs settings[] = {{.choice = 4}, {.choice = 30, .rpf_info = {1, 2, 3}}};
  rts_msg_info no_oam{0x05000008, {.rt_tlv_oam_session_id = {0}}};
  rts_msg_info oam{0x05000008, {.rt_tlv_oam_session_id = {8}}};
  rts_msg_info group{0x0500000a, {.rt_tlv_stats_id_group_id = {0}}};
  rts_msg_info other_class{0x0200000a, {.rt_tlv_stats_id_group_id = {9}}};
  rts_msg_info* options[] = {&no_oam, &other_class, &oam, &group};

  expect_traces({
      {"a table with filters and a reverse-path check",
       traced<rtb_msg>(1,
                       [&](auto& m) {
                         m.rtbm_af = 2, m.rtbm_name = unterminated, m.rtbm_name_len = 3, m.rtbm_tid = 4,
                         m.rtbm_lrid = 5;
                         m.rtbm_prflags = 0x60, m.rtbm_iftf1 = 1, m.rtbm_iftf2 = 2, m.rtbm_oftf1 = 3,
                         m.rtbm_oftf2 = 0xffffffff;
                         m.rtbm_impl_iftf = filters, m.rtbm_impl_iftf_count = 3, m.rtbm_tlvs = settings,
                         m.rtbm_tlvs_count = 2;
                       }),
       "inet name=red tid=4 lrname= lrid=5 prflags 0x60 i-ftf [1,2] o-ftf [3,-1] impl-i-ftf [5 ] RPF:[rpf_chk 1 mode 2 "
       "fltrid 3]"},
      {"an empty table", traced<rtb_msg>(1, [](auto&) {}),
       "unspec name= tid=0 lrname= lrid=0 prflags 0x0 i-ftf [0,0] o-ftf [0,0] impl-i-ftf [none]"},
      {"a route with fewer bytes than an address",
       traced<rt_msg>(2,
                      [&](auto& m) {
                        m.rt_hdr.rtsh_flags = 0x02, m.rt_hdr.rtsh_info = options, m.rt_hdr.rtsh_info_len = 4;
                        m.rt_af = 2, m.rt_prefix = {16, network, 2}, m.rt_tid = 1, m.rt_type = 1, m.rt_flags = 0x10,
                        m.rt_nhtype = 2;
                        m.rt_nhflags = 0x20, m.rt_nhidx = {3}, m.rt_nhiflist = {4}, m.rt_altfwdnhidx = {5},
                        m.rt_filtidx = 6, m.rt_lr_id = 7;
                        m.rt_featureid = 8, m.rt_rpf_list = reverse_path, m.rt_rpf_list_count = 2,
                        m.rt_mcast_nhiflist = {9}, m.rt_dflags = 0xa;
                      }),
       "inet 10.1.0.0 tid=1 plen=16 type=user flags=0x10 nh=ucst nhflags=0x20 nhidx=3 rt_nhiflist = 4 altfwdnhidx=5 "
       "filtidx=6 "
       "lr_id = 7 featureid=8  req_ack rpf:len=2 idx=4 rt_mcast_nhiflist=9 dflags 0xa oam-id 8\n sgid = 0\n"},
      {"a route of unknown types without prefix bytes",
       traced<rt_msg>(2,
                      [](auto& m) {
                        m.rt_af = 2, m.rt_prefix.pfx_plen = 24, m.rt_type = 20, m.rt_nhtype = 40, m.rt_nhflags = 1,
                        m.rt_filtidx = 1;
                      }),
       "inet  tid=0 plen=24 type=unknown flags=0x0 nh=unknown nhflags=0x0 nhidx=0 rt_nhiflist = 0 altfwdnhidx=0 "
       "filtidx=0 "
       "lr_id = 0 featureid=0   rt_mcast_nhiflist=0 dflags 0x0"},
      {"a multicast group",
       traced<mgr_msg>(13,
                       [&](auto& m) {
                         m.mgr_af = 2, m.mgr_tid = 3, m.mgr_group = network, m.mgr_group_len = 2, m.mgr_plen = 16,
                         m.mgr_nhidx = {4};
                       }),
       "af 2 tid 3 group 10.1.0.0 nhidx 4"},
      {"a route class",
       traced<ntbl_msg>(28,
                        [&](auto& m) {
                          m.ntbl_name = unterminated, m.ntbl_name_len = 3, m.ntbl_table_id = 1, m.ntbl_class_id = 2,
                          m.ntbl_flags = 3;
                        }),
       "name=red table_id=1 class_id=2 flags=3"},
  });
}

}  // namespace
}  // namespace test
