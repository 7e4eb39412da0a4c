// What each call of the service, class-of-service, filter and layer-2 families tells the handle's account, in the
// table of owing.h: exactly the answer that it reads. The counters of a get that does not wait are collected later.
#include <kmchan/analyzer.h>
#include <kmchan/asp.h>
#include <kmchan/bd.h>
#include <kmchan/cos.h>
#include <kmchan/ddos.h>
#include <kmchan/fc_fabric.h>
#include <kmchan/firewall.h>
#include <kmchan/firewall_stats.h>
#include <kmchan/gencfg.h>
#include <kmchan/l2tp.h>
#include <kmchan/mac.h>
#include <kmchan/mesh_group.h>
#include <kmchan/mgroup.h>
#include <kmchan/sadb.h>
#include <kmchan/sampling.h>
#include <kmchan/services.h>
#include <kmchan/stp.h>
#include <kmchan/vlan.h>

#include "channel/reply.h"
#include "operations/owing.h"

namespace test {
namespace {

/// A spanning-tree interface name, which the calls copy as the record's whole name field of 16 characters.
constexpr char kStpInterface[16] = "ge0";

constexpr uint8_t kAppType = 3;

/// A filter named "f" as the kernel has compiled it: the data of its get's reply.
Bytes compiled_head() {
  return zeros(sizeof(kmlib_dfw_compiled_head))
      .put<uint8_t>(4, 2)
      .put<uint8_t>(7, 1)
      .put(9, kAppType)
      .put_text(11, "f");
}

/// The published header of the filter `index`, named "f", in the legacy layout.
Bytes published_head(uint32_t index) {
  return zeros(296).put(4, index).put(14, kAppType).put<uint8_t>(17, 2).put_text(18, "f");
}

/// A get of a filter is answered with the filter that follows, for a walk, or the one asked for.
uint32_t answered_index(uint8_t op, uint32_t index) { return op == KMLIB_OP_GETNEXT ? index + 1 : index; }

class OwingServices : public OwingTest {
 protected:
  OwingServices() {
    // A get is answered with its request; for the counters and the log that is one part, the last.
    for (const uint8_t type :
         {KMLIB_TYPE_COS_INFO,    KMLIB_TYPE_COS_FABRIC,  KMLIB_TYPE_COS_CLASS,    KMLIB_TYPE_COS_POLICY,
          KMLIB_TYPE_COS_REWRT,   KMLIB_TYPE_COS_POLICER, KMLIB_TYPE_COS_SHAPER,   KMLIB_TYPE_COS_FC_Q,
          KMLIB_TYPE_COS_FRAGMAP, KMLIB_TYPE_DFWSTATS,    KMLIB_TYPE_FIREWALL_LOG, KMLIB_TYPE_DDOS,
          KMLIB_TYPE_SAMPLING,    KMLIB_TYPE_MONITORING,  KMLIB_TYPE_MON_STATS,    KMLIB_TYPE_ANALYZER,
          KMLIB_TYPE_ASP_CONFIG,  KMLIB_TYPE_L2TP_CONFIG, KMLIB_TYPE_SA_INFO,      KMLIB_TYPE_SADB_STATS,
          KMLIB_TYPE_MARKER,      KMLIB_TYPE_XSR,         KMLIB_TYPE_MAC_DB,       KMLIB_TYPE_MAC_STATS,
          KMLIB_TYPE_MESH_GROUP,  KMLIB_TYPE_MGROUP,      KMLIB_TYPE_FC_FABRIC,    KMLIB_TYPE_FABRIC_MC_GROUP,
          KMLIB_TYPE_STP,         KMLIB_TYPE_VLAN,        KMLIB_TYPE_BRIDGE_DOMAIN}) {
      echo(type);
    }
    // The queue statistics can be refused as unknown and answered all the same.
    kernel.serve(KMLIB_TYPE_VOQ_STATS, [this](const Message& request) {
      return kmstandin::Answer{.error = refuses_queues ? KMLIB_ENOENT : 0, .replies = {request}};
    });
    kernel.serve(KMLIB_TYPE_FIREWALL, [](const Message& request) {
      dfw_msg filter = request.as<dfw_msg>();
      if (!kmchan::is_get(filter.hdr.rtsh_op)) return kmstandin::Answer{};
      Bytes head = compiled_head();
      filter.idx = answered_index(filter.hdr.rtsh_op, filter.idx);
      filter.data = head.data();
      filter.data_len = head.length();
      return kmstandin::Answer{.replies = {Message::framed(&filter)}};
    });
    kernel.serve(KMLIB_TYPE_GENCFG, [](const Message& request) {
      gencfg_msg blob = request.as<gencfg_msg>();
      if (!kmchan::is_get(blob.hdr.rtsh_op)) return kmstandin::Answer{};
      uint32_t key = 0;
      std::memcpy(&key, blob.key, std::min<size_t>(blob.key_len, sizeof key));
      Bytes head = published_head(answered_index(blob.hdr.rtsh_op, key));
      blob.blob = head.data();
      blob.blob_len = head.length();
      return kmstandin::Answer{.replies = {Message::framed(&blob)}};
    });
  }

  bool refuses_queues = false;
};

/// A header of a published filter that a row's call fills, and that is freed once the call has returned.
int with_head(const std::function<int(_dfw_filter_head*)>& call) {
  _dfw_filter_head dfh{};
  const int error = call(&dfh);
  kmlib_free_dfh_var(&dfh);
  return error;
}

TEST_F(OwingServices, ClassOfService) {
  expect_owing({
      {"kmlib_cim_get: reads its answer", KMLIB_TYPE_COS_INFO, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_cim_get(on, KMLIB_OP_GET, kept<kmlib_cos_info_msg>()); }},
      {"kmlib_cim_get of an add: reads for any operation, and the kernel answers none", KMLIB_TYPE_COS_INFO, false,
       Fate::kRead, [&](kmlib_cookie* on) { return kmlib_cim_get(on, KMLIB_OP_ADD, kept<kmlib_cos_info_msg>()); },
       KMLIB_EAGAIN},
      {"kmlib_cfm_get: reads its answer", KMLIB_TYPE_COS_FABRIC, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_cfm_get(on, KMLIB_OP_GETNEXT, kept<kmlib_cos_fabric_msg>()); }},
      {"kmlib_ccm_get_ifl: reads its answer", KMLIB_TYPE_COS_CLASS, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_ccm_get_ifl(on, 70, 1, KMLIB_OP_GET, kept<kmlib_cos_class_msg>()); }},
      {"kmlib_ccm_get_object: reads its answer", KMLIB_TYPE_COS_CLASS, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_ccm_get_object(on, 3, KMLIB_OP_GET, kept<kmlib_cos_class_msg>()); }},
      {"kmlib_cpm_fab_chass_get: reads its answer", KMLIB_TYPE_COS_POLICY, false, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_cpm_fab_chass_get(on, 1, 2, 3, 1, KMLIB_OP_GET, kept<kmlib_cos_policy_msg>());
       }},
      {"kmlib_crwm_get_ifl: reads its answer", KMLIB_TYPE_COS_REWRT, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_crwm_get_ifl(on, 70, 1, 2, KMLIB_OP_GET, kept<kmlib_cos_rewrite_msg>()); }},
      {"kmlib_crwm_get_object: reads its answer", KMLIB_TYPE_COS_REWRT, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_crwm_get_object(on, 3, KMLIB_OP_GET, kept<kmlib_cos_rewrite_msg>()); }},
      {"kmlib_cpom_get: reads its answer", KMLIB_TYPE_COS_POLICER, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_cpom_get(on, 70, KMLIB_OP_GET, kept<kmlib_cos_rate_msg>()); }},
      {"kmlib_csm_get: reads its answer", KMLIB_TYPE_COS_SHAPER, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_csm_get(on, 70, KMLIB_OP_GET, kept<kmlib_cos_rate_msg>()); }},
      {"kmlib_cglb_get: reads its answer", KMLIB_TYPE_COS_FC_Q, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_cglb_get(on, KMLIB_OP_GET, kept<kmlib_cos_fc_queue_msg>()); }},
      {"kmlib_cfragmap_get: reads its answer", KMLIB_TYPE_COS_FRAGMAP, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_cfragmap_get(on, 70, 3, KMLIB_OP_GET, kept<kmlib_cos_fragmap_msg>(), 1); }},
      {"kmlib_cfragm_get_ifl: reads its answer", KMLIB_TYPE_COS_FRAGMAP, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_cfragm_get_ifl(on, 70, KMLIB_OP_GET, kept<kmlib_cos_fragmap_msg>()); }},
      {"kmlib_cfragm_get_object: reads its answer", KMLIB_TYPE_COS_FRAGMAP, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_cfragm_get_object(on, 3, KMLIB_OP_GET, kept<kmlib_cos_fragmap_msg>()); }},
      {"kmlib_cvoqstats_get: reads its answer", KMLIB_TYPE_VOQ_STATS, true, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_cvoqstats_get(on, 1, 2, kept<rt_cos_voqstats_msg>()); }},
      {"kmlib_cvoqstats_get refused as unknown: still reads the answer that the kernel sends", KMLIB_TYPE_VOQ_STATS,
       true, Fate::kRead,
       [&](kmlib_cookie* on) {
         refuses_queues = true;
         const int error = kmlib_cvoqstats_get(on, 1, 2, kept<rt_cos_voqstats_msg>());
         refuses_queues = false;
         return error;
       }},
      {"inf_ifl_is_cos_policy_attached: reads its answer", KMLIB_TYPE_GENCFG, true, Fate::kRead,
       [&](kmlib_cookie* on) { return inf_ifl_is_cos_policy_attached(70, on); }, 1},
  });
}

TEST_F(OwingServices, Filters) {
  const Bytes image = zeros(344);
  expect_owing({
      {"kmlib_dfwm_update of an add: owes nothing", KMLIB_TYPE_FIREWALL, true, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_dfwm_update(on, 7, KMLIB_AF_INET, KMLIB_OP_ADD, image.data()); }},
      {"kmlib_dfwm_update of a delete: owes nothing", KMLIB_TYPE_FIREWALL, true, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_dfwm_update(on, 7, KMLIB_AF_INET, KMLIB_OP_DELETE, nullptr); }},
      {"kmlib_dfwm_get_by_index: reads its answer", KMLIB_TYPE_FIREWALL, true, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_dfwm_get_by_index(on, 7, KMLIB_AF_INET, KMLIB_OP_GET, kept<dfw_msg>(), nullptr);
       }},
      {"kmlib_dfwfhm_get_by_index: reads its answer", KMLIB_TYPE_GENCFG, true, Fate::kRead,
       [&](kmlib_cookie* on) {
         return with_head([&](_dfw_filter_head* dfh) { return kmlib_dfwfhm_get_by_index(on, 7, KMLIB_OP_GET, dfh); });
       }},
      {"kmlib_dfw_get_fheader_by_index: reads the answers of both sides", KMLIB_TYPE_FIREWALL, true, Fate::kRead,
       [&](kmlib_cookie* on) {
         return with_head(
             [&](_dfw_filter_head* dfh) { return kmlib_dfw_get_fheader_by_index(on, 7, KMLIB_OP_GET, dfh); });
       },
       0, 2},
      {"kmlib_dfwm_get_index_by_name: reads the answer of each step", KMLIB_TYPE_FIREWALL, true, Fate::kRead,
       [&](kmlib_cookie* on) { return static_cast<int>(kmlib_dfwm_get_index_by_name(on, "f", kAppType, 6)); }, 7},
      {"kmlib_dfwfhm_get_index_by_name: reads the answer of each step", KMLIB_TYPE_GENCFG, true, Fate::kRead,
       [&](kmlib_cookie* on) { return static_cast<int>(kmlib_dfwfhm_get_index_by_name(on, "f", kAppType, 6)); }, 7},
      {"kmlib_dfw_get_findex_by_name: reads the answers of each step", KMLIB_TYPE_FIREWALL, true, Fate::kRead,
       [&](kmlib_cookie* on) { return static_cast<int>(kmlib_dfw_get_findex_by_name(on, "f", kAppType, 6)); }, 7, 2},
  });
}

TEST_F(OwingServices, FilterCountersAndLog) {
  const uint8_t time[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint32_t seq = 0;
  expect_owing({
      {"kmlib_dfwsm_clear_all: owes nothing", KMLIB_TYPE_DFWSTATS, false, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_dfwsm_clear_all(on, 1); }},
      {"kmlib_dfwsm_clear_by_index: owes nothing", KMLIB_TYPE_DFWSTATS, false, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_dfwsm_clear_by_index(on, 1, 7, "octets"); }},
      {"kmlib_dfwsm_clear_by_counter_type: owes nothing", KMLIB_TYPE_DFWSTATS, false, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_dfwsm_clear_by_counter_type(on, 1, "octets", KMLIB_DFW_COUNTER_BY_NAME); }},
      {"kmlib_dfwsm_clear_common: owes nothing", KMLIB_TYPE_DFWSTATS, false, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_dfwsm_clear_common(on, 1, 7, "octets", 0); }},
      {"kmlib_dfwsm_get_by_index: waits, and reads its answer", KMLIB_TYPE_DFWSTATS, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_dfwsm_get_by_index(on, 7, 1, KMLIB_OP_GET, 0, 0, 0, list()); }},
      {"kmlib_dfwsm_get_by_index of a clear: reads for any operation, and the kernel answers none", KMLIB_TYPE_DFWSTATS,
       false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_dfwsm_get_by_index(on, 7, 1, KMLIB_OP_CLEAR, 0, 0, 0, list()); },
       KMLIB_EAGAIN},
      {"kmlib_dfwsm_get_psa_by_index: waits, and reads its answer", KMLIB_TYPE_DFWSTATS, false, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_dfwsm_get_psa_by_index(on, 7, 1, KMLIB_OP_GETNEXT, "psa", 0, 0, 0, list());
       }},
      {"kmlib_dfwsm_get_by_filter_index_counter_name: waits, and reads its answer", KMLIB_TYPE_DFWSTATS, false,
       Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_dfwsm_get_by_filter_index_counter_name(on, 7, "octets", 1, 0, list(), 0, 0, &seq);
       }},
      {"kmlib_dfwsm_get_common: waits, and reads its answer", KMLIB_TYPE_DFWSTATS, false, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_dfwsm_get_common(on, 7, 1, KMLIB_OP_GET, "psa", "octets", 1, 2, 0, list(), 0, 1, &seq);
       }},
      {"kmlib_dfwsm_get_by_filter_index_counter_name without waiting: its answer is collected later",
       KMLIB_TYPE_DFWSTATS, false, Fate::kCollected,
       [&](kmlib_cookie* on) {
         return kmlib_dfwsm_get_by_filter_index_counter_name(on, 7, "octets", 1, 0, list(), 1, 0, &seq);
       }},
      {"kmlib_dfwsm_get_by_index_async: owes nothing, the answer is the handlers'", KMLIB_TYPE_DFWSTATS, false,
       Fate::kHandlers,
       [&](kmlib_cookie* on) { return kmlib_dfwsm_get_by_index_async(on, 7, 1, KMLIB_OP_GET, 0, 0, 0, list(), 0x4d); }},
      {"kmlib_dfwsm_get_by_filter_index_counter_name_async: owes nothing, the answer is the handlers'",
       KMLIB_TYPE_DFWSTATS, false, Fate::kHandlers,
       [&](kmlib_cookie* on) {
         return kmlib_dfwsm_get_by_filter_index_counter_name_async(on, 7, "octets", 1, 0, list(), 0, 0x4d);
       }},
      {"kmlib_dfwsm_get_async_common: owes nothing, the answer is the handlers'", KMLIB_TYPE_DFWSTATS, false,
       Fate::kHandlers,
       [&](kmlib_cookie* on) {
         return kmlib_dfwsm_get_async_common(on, 7, 1, KMLIB_OP_GET, "psa", "octets", 1, 2, 0, list(), 1, 0x4d);
       }},
      {"kmlib_dfwlm_clear_all: owes nothing", KMLIB_TYPE_FIREWALL_LOG, false, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_dfwlm_clear_all(on, 1); }},
      {"kmlib_dfwlm_get_all: reads its answer", KMLIB_TYPE_FIREWALL_LOG, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_dfwlm_get_all(on, 1, list()); }},
      {"kmlib_dfwlm_get_by_if_index: reads its answer", KMLIB_TYPE_FIREWALL_LOG, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_dfwlm_get_by_if_index(on, 1, KMLIB_OP_GET, 3, list()); }},
      {"kmlib_dfwlm_get_by_if_index of a clear: reads nothing, and owes nothing", KMLIB_TYPE_FIREWALL_LOG, false,
       Fate::kNone, [&](kmlib_cookie* on) { return kmlib_dfwlm_get_by_if_index(on, 1, KMLIB_OP_CLEAR, 3, list()); }},
      {"kmlib_dfwlm_get_by_filter_index: reads its answer", KMLIB_TYPE_FIREWALL_LOG, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_dfwlm_get_by_filter_index(on, 1, KMLIB_OP_GETNEXT, 7, list()); }},
      {"kmlib_dfwlm_get_by_time: reads its answer", KMLIB_TYPE_FIREWALL_LOG, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_dfwlm_get_by_time(on, 1, KMLIB_OP_GET, 2, time, list()); }},
      {"kmlib_dfwlm_request of a clear: owes nothing", KMLIB_TYPE_FIREWALL_LOG, false, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_dfwlm_request(on, 1, KMLIB_OP_CLEAR, 0, nullptr, 7, 3, nullptr); }},
      {"kmlib_dfwlm_request: reads its answer", KMLIB_TYPE_FIREWALL_LOG, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_dfwlm_request(on, 1, KMLIB_OP_GET, 2, time, 7, 3, list()); }},
  });
}

TEST_F(OwingServices, DdosSamplingAndAnalyzers) {
  const auto ddos = [&](kmlib_cookie* on, uint8_t op) {
    return kmlib_ddos_request(on, nullptr, 0, op, KMLIB_DDOS_CONFIG_NONE, 0, KMLIB_DDOS_REQUEST_NO_ITEMS, 0,
                              kept<ddos_msg>(), nullptr);
  };
  const auto sample = [](kmlib_cookie* on, uint8_t op) {
    return op == KMLIB_OP_ADD ? kmlib_sample_add(on, 1, 40, 0, 2, 100, 10, 0, 2, 1, 3, 0, 5, "instance")
                              : kmlib_sample_delete(on, 1, 40, 0, 2, 100, 10, 0, 2, 1, 3, 0, 5, "instance");
  };
  expect_owing({
      {"kmlib_ddos_request of a get: reads its answer", KMLIB_TYPE_DDOS, true, Fate::kRead,
       [&](kmlib_cookie* on) { return ddos(on, KMLIB_OP_GET); }},
      {"kmlib_ddos_request of a change: owes nothing", KMLIB_TYPE_DDOS, true, Fate::kNone,
       [&](kmlib_cookie* on) { return ddos(on, KMLIB_OP_CHANGE); }},
      {"kmlib_ddos_request of an add that the kernel answers: reads only for a get, the answer is the handlers'",
       KMLIB_TYPE_DDOS, true, Fate::kHandlers, [&](kmlib_cookie* on) { return ddos(on, KMLIB_OP_ADD_GET); }},
      {"kmlib_sample_add: owes nothing", KMLIB_TYPE_SAMPLING, true, Fate::kNone,
       [&](kmlib_cookie* on) { return sample(on, KMLIB_OP_ADD); }},
      {"kmlib_sample_delete: owes nothing", KMLIB_TYPE_SAMPLING, true, Fate::kNone,
       [&](kmlib_cookie* on) { return sample(on, KMLIB_OP_DELETE); }},
      {"kmlib_sample_get: reads its answer", KMLIB_TYPE_SAMPLING, true, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_sample_get(on, KMLIB_OP_GET, 2, 2, 5, kept<sample_msg>(), nullptr); }},
      {"kmlib_mon_get: reads its answer", KMLIB_TYPE_MONITORING, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_mon_get(on, KMLIB_OP_GET, kept<mon_msg>(), "monitor", 1, 0, 2); }},
      {"kmlib_monstats_get_by_index: reads its answer", KMLIB_TYPE_MON_STATS, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_monstats_get_by_index(on, 3, 0, KMLIB_OP_GET, kept<monstats_msg>()); }},
      {"kmlib_analyzer_get: reads its answer", KMLIB_TYPE_ANALYZER, true, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_analyzer_get(on, KMLIB_OP_GET, kept<analyzer_msg>(), "analyzer"); }},
  });
}

TEST_F(OwingServices, ServicesConfiguration) {
  const kmlib_sockaddr first{16, 2, {0, 0, 10, 0, 0, 1}};
  const kmlib_sockaddr second{16, 2, {0, 0, 10, 0, 0, 2}};
  const uint32_t ref = 9;
  const auto l2tp = [](const char* what, std::function<int(kmlib_cookie*)> call) {
    return OwingRow{what, KMLIB_TYPE_L2TP_CONFIG, false, Fate::kNone, std::move(call)};
  };
  const auto l2tp_get = [](const char* what, std::function<int(kmlib_cookie*)> call) {
    return OwingRow{what, KMLIB_TYPE_L2TP_CONFIG, false, Fate::kRead, std::move(call)};
  };
  expect_owing({
      {"kmlib_asp_cfg_add: owes nothing", KMLIB_TYPE_ASP_CONFIG, false, Fate::kNone,
       [](kmlib_cookie* on) { return kmlib_asp_cfg_add(on, 8, 1, 2, 3, 4, 5); }},
      {"kmlib_asp_cfg_change: owes nothing", KMLIB_TYPE_ASP_CONFIG, false, Fate::kNone,
       [](kmlib_cookie* on) { return kmlib_asp_cfg_change(on, 1, 2, 3, 4, 5); }},
      {"kmlib_asp_cfg_delete: owes nothing", KMLIB_TYPE_ASP_CONFIG, false, Fate::kNone,
       [](kmlib_cookie* on) { return kmlib_asp_cfg_delete(on, 2, 3, 4, 5); }},
      {"kmlib_asp_cfg_get: reads its answer", KMLIB_TYPE_ASP_CONFIG, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_asp_cfg_get(on, 2, 3, 4, 5, KMLIB_OP_GET, kept<kmlib_asp_cfg_msg>()); }},
      {"kmlib_asp_cfg_get of a change: reads only for a get, and owes nothing", KMLIB_TYPE_ASP_CONFIG, false,
       Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_asp_cfg_get(on, 2, 3, 4, 5, KMLIB_OP_CHANGE, kept<kmlib_asp_cfg_msg>()); }},
      l2tp("kmlib_l2tp_global_add: owes nothing", [](kmlib_cookie* on) { return kmlib_l2tp_global_add(on, 1, 2, 3); }),
      l2tp("kmlib_l2tp_global_change: owes nothing",
           [](kmlib_cookie* on) { return kmlib_l2tp_global_change(on, 1, 2, 3); }),
      l2tp("kmlib_l2tp_global_delete: owes nothing",
           [](kmlib_cookie* on) { return kmlib_l2tp_global_delete(on, 1, 2, 3); }),
      l2tp_get("kmlib_l2tp_global_get: reads its answer",
               [&](kmlib_cookie* on) {
                 return kmlib_l2tp_global_get(on, 1, 2, 3, KMLIB_OP_GET, kept<kmlib_l2tp_cfg_msg>());
               }),
      l2tp("kmlib_l2tp_global_get of a change: reads only for a get, and owes nothing",
           [&](kmlib_cookie* on) {
             return kmlib_l2tp_global_get(on, 1, 2, 3, KMLIB_OP_CHANGE, kept<kmlib_l2tp_cfg_msg>());
           }),
      l2tp("kmlib_l2tp_tunnel_group_add: owes nothing",
           [](kmlib_cookie* on) { return kmlib_l2tp_tunnel_group_add(on, 4, 1, 2, 3); }),
      l2tp("kmlib_l2tp_tunnel_group_change: owes nothing",
           [](kmlib_cookie* on) { return kmlib_l2tp_tunnel_group_change(on, 4, 1, 2, 3); }),
      l2tp("kmlib_l2tp_tunnel_group_delete: owes nothing",
           [](kmlib_cookie* on) { return kmlib_l2tp_tunnel_group_delete(on, 4, 1, 2, 3); }),
      l2tp_get("kmlib_l2tp_tunnel_group_get of an add that answers: reads its answer",
               [&](kmlib_cookie* on) {
                 return kmlib_l2tp_tunnel_group_get(on, 4, 1, 2, 3, KMLIB_OP_ADD_GET, kept<kmlib_l2tp_cfg_msg>());
               }),
      l2tp("kmlib_l2tp_tunnel_cfg_add: owes nothing",
           [&](kmlib_cookie* on) {
             return kmlib_l2tp_tunnel_cfg_add(on, 4, 1, 5, KMLIB_AF_INET, &first, &second, "data", 4, 2, 3);
           }),
      l2tp("kmlib_l2tp_tunnel_cfg_change: owes nothing",
           [&](kmlib_cookie* on) { return kmlib_l2tp_tunnel_cfg_change(on, 4, 1, 5, KMLIB_AF_INET, &first, 2, 3); }),
      l2tp("kmlib_l2tp_tunnel_cfg_delete: owes nothing",
           [&](kmlib_cookie* on) { return kmlib_l2tp_tunnel_cfg_delete(on, 4, 1, 5, KMLIB_AF_INET, &first, 2, 3); }),
      l2tp_get("kmlib_l2tp_tunnel_cfg_get: reads its answer",
               [&](kmlib_cookie* on) {
                 return kmlib_l2tp_tunnel_cfg_get(on, 4, 1, 5, KMLIB_AF_INET, &first, &second, 2, 3, KMLIB_OP_GETNEXT,
                                                  kept<kmlib_l2tp_cfg_msg>());
               }),
      l2tp("kmlib_l2tp_session_cfg_add: owes nothing",
           [&](kmlib_cookie* on) {
             return kmlib_l2tp_session_cfg_add(on, 4, 1, 5, 6, KMLIB_AF_INET, &first, 2, 3, &ref);
           }),
      l2tp(
          "kmlib_l2tp_session_cfg_change: owes nothing",
          [&](kmlib_cookie* on) { return kmlib_l2tp_session_cfg_change(on, 4, 1, 5, 6, KMLIB_AF_INET, &first, 2, 3); }),
      l2tp("kmlib_l2tp_session_cfg_delete: owes nothing",
           [&](kmlib_cookie* on) {
             return kmlib_l2tp_session_cfg_delete(on, 4, 1, 5, 6, KMLIB_AF_INET, &first, 2, 3, &ref);
           }),
      l2tp_get("kmlib_l2tp_session_cfg_get: reads its answer",
               [&](kmlib_cookie* on) {
                 return kmlib_l2tp_session_cfg_get(on, 4, 1, 5, 6, KMLIB_AF_INET, &first, 2, 3, KMLIB_OP_GET,
                                                   kept<kmlib_l2tp_cfg_msg>());
               }),
      l2tp("kmlib_l2tp_lac_session_cfg_add: owes nothing",
           [&](kmlib_cookie* on) {
             return kmlib_l2tp_lac_session_cfg_add(on, 5, 6, 7, 8, &ref, &first, &second, 1, 2, 3);
           }),
      l2tp("kmlib_l2tp_lac_session_cfg_delete: owes nothing",
           [&](kmlib_cookie* on) { return kmlib_l2tp_lac_session_cfg_delete(on, 5, 6, 7, 8, &ref, &first, &second); }),
      l2tp("kmlib_l2tp_lns_session_cfg_add: owes nothing",
           [&](kmlib_cookie* on) {
             return kmlib_l2tp_lns_session_cfg_add(on, 5, 6, 7, 8, &ref, &first, &second, 1, 2, 3, 4);
           }),
      l2tp("kmlib_l2tp_lns_session_cfg_delete: owes nothing",
           [&](kmlib_cookie* on) { return kmlib_l2tp_lns_session_cfg_delete(on, 5, 6, 7, 8, &ref, &first, &second); }),
  });
}

TEST_F(OwingServices, AssociationsMarkersAndRedundancy) {
  const kmlib_sa_info association{};
  const kmlib_pkcs_info pki{.value1 = 1, .value2 = 2, .name = "ca"};
  const uint8_t selection[5] = {1, 2, 3, 4, 5};
  uint8_t packet[3] = {0x45, 0, 0};
  const rts_pktinject_tx_params params{6, nullptr, 0, packet, sizeof packet};
  const auto xsr = [&](kmlib_cookie* on, uint8_t op) {
    return kmlib_xsrm_op(on, op, 1, 2, 3, nullptr, nullptr, nullptr, kept<kmlib_xsr_msg>());
  };
  expect_owing({
      {"kmlib_sadbm_modify: owes nothing", KMLIB_TYPE_SA_INFO, false, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_sadbm_modify(on, KMLIB_OP_ADD, "sa", &association); }},
      {"kmlib_sadbm_modify of a get: reads nothing, the answer is the handlers'", KMLIB_TYPE_SA_INFO, false,
       Fate::kHandlers, [&](kmlib_cookie* on) { return kmlib_sadbm_modify(on, KMLIB_OP_GET, "sa", &association); }},
      {"kmlib_sadbm_get: reads its answer", KMLIB_TYPE_SA_INFO, false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_sadbm_get(on, KMLIB_OP_GET, "sa", 1, 0, 2, kept<kmlib_sa_msg>()); }},
      {"kmlib_sadbm_get_by_name: reads its answer", KMLIB_TYPE_SA_INFO, false, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_sadbm_get_by_name(on, KMLIB_OP_GETNEXT, "sa", 0, 2, kept<kmlib_sa_msg>());
       }},
      {"kmlib_sadbstats_get: reads its answer", KMLIB_TYPE_SADB_STATS, false, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_sadbstats_get(on, KMLIB_OP_GET, selection, sizeof selection, 1, kept<kmlib_sadb_stats_msg>());
       }},
      {"kmlib_pkcsm_modify: owes nothing", KMLIB_TYPE_PKCS_INFO, false, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_pkcsm_modify(on, KMLIB_OP_ADD, &pki); }},
      {"kmlib_marker_add: owes nothing", KMLIB_TYPE_MARKER, true, Fate::kNone,
       [](kmlib_cookie* on) { return kmlib_marker_add(on, 1, 2, 3, 0, nullptr, nullptr); }},
      {"kmlib_marker_get: reads its answer", KMLIB_TYPE_MARKER, true, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_marker_get(on, kept<rts_marker_msg>(), nullptr); }},
      {"kmlib_pktinject_add: owes nothing", KMLIB_TYPE_PKT_INJECT, true, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_pktinject_add(on, 9, &params); }},
      {"kmlib_xsrm_op of a get: reads its answer", KMLIB_TYPE_XSR, false, Fate::kRead,
       [&](kmlib_cookie* on) { return xsr(on, KMLIB_OP_GET); }},
      {"kmlib_xsrm_op of a change: reads only for a get, and owes nothing", KMLIB_TYPE_XSR, false, Fate::kNone,
       [&](kmlib_cookie* on) { return xsr(on, KMLIB_OP_CHANGE); }},
  });
}

TEST_F(OwingServices, MacTables) {
  expect_owing({
      {"kmlib_mac_db_get_by_index: reads its answer", KMLIB_TYPE_MAC_DB, false, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_mac_db_get_by_index(on, 9, 1, KMLIB_OP_GET, 2, kept<kmlib_mac_db_msg>());
       }},
      {"kmlib_mac_db_get_by_index of an add: reads for any operation, and the kernel answers none", KMLIB_TYPE_MAC_DB,
       false, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_mac_db_get_by_index(on, 9, 1, KMLIB_OP_ADD, 2, kept<kmlib_mac_db_msg>()); },
       KMLIB_EAGAIN},
      {"kmlib_mac_db_get_by_name: reads its answer", KMLIB_TYPE_MAC_DB, false, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_mac_db_get_by_name(on, "bd", 1, KMLIB_OP_GETNEXT, 2, kept<kmlib_mac_db_msg>());
       }},
      {"kmlib_mac_db_clear_by_index: owes nothing", KMLIB_TYPE_MAC_DB, false, Fate::kNone,
       [](kmlib_cookie* on) { return kmlib_mac_db_clear_by_index(on, 9, 9, 1, 2, 3, 4); }},
      {"kmlib_mac_db_clear_by_name: owes nothing", KMLIB_TYPE_MAC_DB, false, Fate::kNone,
       [](kmlib_cookie* on) { return kmlib_mac_db_clear_by_name(on, "bd", 1, 2, 3, 4, 5); }},
      {"kmlib_mac_stats_get_by_index: reads its answer", KMLIB_TYPE_MAC_STATS, false, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_mac_stats_get_by_index(on, 9, 1, KMLIB_OP_GET, 2, kept<kmlib_mac_stats_msg>());
       }},
      {"kmlib_mac_stats_get_by_name: reads its answer", KMLIB_TYPE_MAC_STATS, false, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_mac_stats_get_by_name(on, "bd", 1, KMLIB_OP_GET, 2, kept<kmlib_mac_stats_msg>());
       }},
      {"kmlib_mac_stats_clear_by_index: owes nothing", KMLIB_TYPE_MAC_STATS, false, Fate::kNone,
       [](kmlib_cookie* on) { return kmlib_mac_stats_clear_by_index(on, 9, 9, 1, 2); }},
      {"kmlib_mac_stats_clear_by_name: owes nothing", KMLIB_TYPE_MAC_STATS, false, Fate::kNone,
       [](kmlib_cookie* on) { return kmlib_mac_stats_clear_by_name(on, "bd", 1, 2, 3); }},
  });
}

TEST_F(OwingServices, Layer2) {
  const kmlib_bd_config config{};
  const Bytes setting = option_list({{5, zeros(4).put<uint32_t>(0, 4000)}});
  const auto mesh = [&](kmlib_cookie* on, uint8_t op) {
    return kmlib_mesh_group_op(on, op, 0, 40, kept<mesh_group_msg>(), nullptr, "mesh", 8, 3, KMLIB_AF_INET, 0, 0);
  };
  const auto group = [&](kmlib_cookie* on, uint8_t op) {
    return kmlib_mgrm_get(on, 0, KMLIB_AF_INET, nullptr, 0, op, kept<mgr_msg>(), nullptr);
  };
  expect_owing({
      {"kmlib_mesh_group_op of a get: reads its answer", KMLIB_TYPE_MESH_GROUP, true, Fate::kRead,
       [&](kmlib_cookie* on) { return mesh(on, KMLIB_OP_GET); }},
      {"kmlib_mesh_group_op of an add: reads only for a get, and owes nothing", KMLIB_TYPE_MESH_GROUP, true,
       Fate::kNone, [&](kmlib_cookie* on) { return mesh(on, KMLIB_OP_ADD); }},
      {"kmlib_mgrm_get: reads its answer", KMLIB_TYPE_MGROUP, true, Fate::kRead,
       [&](kmlib_cookie* on) { return group(on, KMLIB_OP_GETNEXT); }},
      {"kmlib_mgrm_get of an add that the kernel answers: reads only for a get, the answer is the handlers'",
       KMLIB_TYPE_MGROUP, true, Fate::kHandlers, [&](kmlib_cookie* on) { return group(on, KMLIB_OP_ADD_GET); }},
      {"kmlib_fc_fabric_get_by_name: reads its answer", KMLIB_TYPE_FC_FABRIC, true, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_fc_fabric_get_by_name(on, "fabric", KMLIB_OP_GET, kept<fc_fabric_msg>());
       }},
      {"kmlib_fc_fabric_get_by_index: reads its answer", KMLIB_TYPE_FC_FABRIC, true, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_fc_fabric_get_by_index(on, 7, KMLIB_OP_GETNEXT, kept<fc_fabric_msg>()); }},
      {"kmlib_fmgrpm_get_by_index: reads its answer", KMLIB_TYPE_FABRIC_MC_GROUP, true, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_fmgrpm_get_by_index(on, 7, KMLIB_OP_GET, kept<fmgrp_msg>(), nullptr); }},
      {"kmlib_stp_add: reads its answer", KMLIB_TYPE_STP, true, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_stp_add(on, 40, kStpInterface, 1, 0, kept<stp_msg>(), nullptr); }},
      {"kmlib_stp_change: owes nothing", KMLIB_TYPE_STP, true, Fate::kNone,
       [](kmlib_cookie* on) { return kmlib_stp_change(on, 40, 4, 1, 2, 3, 4, 5, 6, 0x0a000001); }},
      {"kmlib_stp_get: reads its answer", KMLIB_TYPE_STP, true, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_stp_get(on, KMLIB_OP_GET, 1, 40, kStpInterface, 1, kept<stp_msg>(), nullptr);
       }},
      {"kmlib_stp_get of a delete: reads only for a get, and owes nothing", KMLIB_TYPE_STP, true, Fate::kNone,
       [&](kmlib_cookie* on) {
         return kmlib_stp_get(on, KMLIB_OP_DELETE, 1, 40, kStpInterface, 1, kept<stp_msg>(), nullptr);
       }},
      {"kmlib_stp_delete: owes nothing", KMLIB_TYPE_STP, true, Fate::kNone,
       [](kmlib_cookie* on) { return kmlib_stp_delete(on, 40, 4); }},
      {"kmlib_vlanm_get_by_index: reads its answer", KMLIB_TYPE_VLAN, true, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_vlanm_get_by_index(on, 7, KMLIB_OP_GET, kept<vlan_msg>()); }},
      {"kmlib_vlanm_get_by_name: reads its answer", KMLIB_TYPE_VLAN, true, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_vlanm_get_by_name(on, 1, "vlan", KMLIB_OP_GETNEXT, kept<vlan_msg>()); }},
      {"kmlib_vlanm_get_by_l3ifl: reads its answer", KMLIB_TYPE_VLAN, true, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_vlanm_get_by_l3ifl(on, 70000, KMLIB_OP_GET, kept<vlan_msg>()); }},
      {"kmlib_bd_add: reads its answer", KMLIB_TYPE_BRIDGE_DOMAIN, true, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_bd_add(on, 40, "bd", 3, &config, kept<bd_msg>(), nullptr); }},
      {"kmlib_bd_delete: owes nothing", KMLIB_TYPE_BRIDGE_DOMAIN, true, Fate::kNone,
       [](kmlib_cookie* on) { return kmlib_bd_delete(on, 40, 7); }},
      {"kmlib_bd_pointchange: owes nothing", KMLIB_TYPE_BRIDGE_DOMAIN, true, Fate::kNone,
       [&](kmlib_cookie* on) { return kmlib_bd_pointchange(on, 7, setting.data(), setting.length()); }},
      {"kmlib_bd_get: reads its answer", KMLIB_TYPE_BRIDGE_DOMAIN, true, Fate::kRead,
       [&](kmlib_cookie* on) { return kmlib_bd_get(on, 40, KMLIB_OP_GET, 7, kept<bd_msg>(), nullptr); }},
      {"kmlib_bd_get_by_name: reads its answer", KMLIB_TYPE_BRIDGE_DOMAIN, true, Fate::kRead,
       [&](kmlib_cookie* on) {
         return kmlib_bd_get_by_name(on, 40, KMLIB_OP_GETNEXT, "bd", 3, kept<bd_msg>(), nullptr);
       }},
  });
}

}  // namespace
}  // namespace test
