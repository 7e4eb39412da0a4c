// What a request without a handle gives, family by family, and that none of them takes memory for it.
#include <kmchan/kmlib.h>

#include "support/call_table.h"

namespace test {
namespace {

class NullHandle : public OperationsTest {
 protected:
  /// Each call returns its error, sends nothing and asks the heap for nothing.
  void expect_no_memory_taken(const std::vector<FailureRow>& rows) {
    for (const FailureRow& row : rows) {
      SCOPED_TRACE(row.what);
      heap.take_sizes();
      EXPECT_EQ(row.call(), row.error);
      EXPECT_THAT(heap.take_sizes(), testing::IsEmpty());
      EXPECT_TRUE(nothing_sent());
    }
  }

  const uint8_t prefix[4] = {10, 0, 0, 1};
  const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
};

// These families leave a null handle to the request's allocation, which cannot take memory through it.
TEST_F(NullHandle, TheAllocationThroughTheHandleFails) {
  expect_no_memory_taken({
      {"VLAN", [&] { return kmlib_vlanm_get_by_name(nullptr, 1, "v", 4, kept<vlan_msg>()); }, 12},
      {"fabric", [&] { return kmlib_fc_fabric_get_by_name(nullptr, "f", 4, kept<fc_fabric_msg>()); }, 12},
      {"fabric group", [&] { return kmlib_fmgrpm_get_by_index(nullptr, 1, 4, kept<fmgrp_msg>(), nullptr); }, 12},
      {"PFE down-map", [&] { return kmlib_pfe_dwn_map_send_req(nullptr, 0, key, 0, nullptr); }, 12},
  });
}

// All others refuse a null handle among their arguments, before they allocate anything.
TEST_F(NullHandle, TheArgumentChecksRefuseIt) {
  ifbd_key binding{};
  expect_no_memory_taken({
      {"analyzer", [&] { return kmlib_analyzer_get(nullptr, 4, kept<analyzer_msg>(), "a"); }, 22},
      {"adaptive services", [&] { return kmlib_asp_cfg_delete(nullptr, 1, 1, 1, 0); }, 22},
      {"bridge domain", [&] { return kmlib_bd_delete(nullptr, 0, 1); }, 22},
      {"bridge binding", [&] { return kmlib_ifbd_delete(nullptr, &binding); }, 22},
      {"class of service", [&] { return kmlib_cglb_get(nullptr, 4, kept<kmlib_cos_fc_queue_msg>()); }, 22},
      {"queue statistics", [&] { return kmlib_cvoqstats_get(nullptr, 0, 0, kept<rt_cos_voqstats_msg>()); }, 22},
      {"content PIC", [&] { return kmlib_cp_params_get(nullptr, 4, kept<kmlib_cp_params_msg>()); }, 22},
      {"DDoS", [&] { return kmlib_ddos_request(nullptr, nullptr, 0, 4, 0, 0, 1, 0, kept<ddos_msg>(), nullptr); }, 22},
      {"firewall counters", [&] { return kmlib_dfwsm_clear_all(nullptr, 0); }, 22},
      {"device", [&] { return kmlib_ifdm_get_by_index(nullptr, 1, 4, kept<ifdev_msg>(), nullptr); }, 22},
      {"device change", [&] { return kmlib_ifdm_change_flags(nullptr, 1, 0, 0); }, 22},
      {"device statistics", [&] { return kmlib_ifdsm_clear_by_index(nullptr, 1, 0); }, 22},
      {"device alarms", [&] { return kmlib_ifdalm_get_by_if_index(nullptr, 1, 4, kept<void>()); }, 22},
      {"unit", [&] { return kmlib_iflm_update(nullptr, 1, 0, 0, 0, nullptr, nullptr, 2); }, 22},
      {"unit statistics", [&] { return kmlib_iflsm_clear_by_index(nullptr, 1, 0); }, 22},
      {"family", [&] { return kmlib_iffm_update(nullptr, 9, 2, 0, 0, 0, nullptr, 1); }, 22},
      {"family statistics", [&] { return kmlib_iffsm_get_by_index(nullptr, 1, 2, 0, 4, kept<void>()); }, 22},
      {"address", [&] { return kmlib_ifam_update(nullptr, 9, 2, prefix, 32, nullptr, 0, 1); }, 22},
      {"interface state", [&] { return kmlib_ifsm_get(nullptr, 1, 4, kept<kmlib_ifstate_msg>()); }, 22},
      {"L2TP", [&] { return kmlib_l2tp_global_delete(nullptr, 1, 1, 0); }, 22},
      {"MAC database", [&] { return kmlib_mac_db_get_by_index(nullptr, 1, 0, 4, 0, kept<kmlib_mac_db_msg>()); }, 22},
      {"mesh group", [&] { return kmlib_mesh_group_op(nullptr, 1, 0, 0, nullptr, nullptr, "m", 0, 1, 2, 0, 0); }, 22},
      {"next-hop service", [&] { return kmlib_rnhm_service_delete_by_index(nullptr, 1, 2); }, 22},
      {"next-hop index", [&] { return kmlib_nhidx_delete_all(nullptr); }, 22},
      {"opaque", [&] { return kmlib_async_opaque_handle(nullptr, 1, "x", 1, kept<void>(), 0, 0); }, 22},
      {"PFE statistics",
       [&] { return kmlib_pfestat_get_by_index(nullptr, 0, 0, 4, 0, 0, kept<kmlib_pfestat_msg>(), nullptr, 0); }, 22},
      {"PFE information", [&] { return kmlib_pfeinfo_get_by_index(nullptr, 0, 0, 4, kept<kmlib_pfeinfo_msg>()); }, 22},
      {"PIC", [&] { return kmlib_pic_delete(nullptr, 2, 3); }, 22},
      {"route", [&] { return kmlib_rtm_delete_prefix(nullptr, 0, 2, 0, 0, prefix, 32, 0); }, 22},
      {"route match", [&] { return kmlib_rtmatch_by_prefix(nullptr, 0, 2, 0, prefix, 32, kept<rt_msg>(), nullptr); },
       22},
      {"route table", [&] { return kmlib_rtbm_add(nullptr, "t", 1, 2, 0); }, 22},
      {"route class", [&] { return kmlib_ntblm_delete_by_index(nullptr, 1, 0); }, 22},
      {"route class statistics", [&] { return kmlib_rtcsm_clear_by_index(nullptr, 1, 0, 0, 0); }, 22},
      {"socket statistics", [&] { return kmlib_rts_stat_clear(nullptr); }, 22},
      {"security associations", [&] { return kmlib_sadbm_get(nullptr, 4, "s", 0, 0, 0, kept<kmlib_sa_msg>()); }, 22},
      {"monitoring", [&] { return kmlib_monstats_get_by_index(nullptr, 0, 0, 4, kept<monstats_msg>()); }, 22},
      {"service redundancy", [&] { return kmlib_xsrm_op(nullptr, 1, 0, 0, 0, nullptr, nullptr, nullptr, nullptr); },
       22},
      {"accounting", [&] { return kmlib_ifl_get_accounting(nullptr, 4, kept<sysstats_msg>(), nullptr); }, 22},
  });
}

}  // namespace
}  // namespace test
