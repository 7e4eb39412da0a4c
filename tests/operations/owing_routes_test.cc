// What the calls of routes, route tables, next hops and generic configuration are owed, in the table of owing.h; and
// what a call that reads finds when nothing answers it. Only route statistics that did not come in time stay owed,
// late.
#include <kmchan/async.h>
#include <kmchan/bulk.h>
#include <kmchan/gencfg.h>
#include <kmchan/gencfg_stats.h>
#include <kmchan/nexthop.h>
#include <kmchan/nexthop_index.h>
#include <kmchan/nexthop_stats.h>
#include <kmchan/route.h>
#include <kmchan/route_class.h>
#include <kmchan/route_stats.h>
#include <kmchan/route_table.h>

#include "operations/owing.h"

namespace test {
namespace {

/// A kernel answers a get, an add or a change that gets, and any request that asks for an acknowledgement.
bool is_answered(const Message& request) {
  const kmlib_native_hdr header = request.header();
  switch (header.rtsh_op) {
    case KMLIB_OP_GET:
    case KMLIB_OP_GETNEXT:
    case KMLIB_OP_ADD_GET:
    case KMLIB_OP_CHG_GET: return true;
    default: return (header.rtsh_flags & KMLIB_HDR_FLAG_REQ_ACK) != 0;
  }
}

Bytes native_of(uint8_t type, uint32_t seq = 0) {
  return native_bytes({.version = 'a', .type = type, .op = KMLIB_OP_GET, .length = 32, .seq = seq});
}

/// Statistics of a route, in the place where a reply of prefix length 0 has them.
Bytes route_statistics() {
  return native_bytes(
             {.version = 'e', .type = KMLIB_TYPE_RTSTATS, .op = KMLIB_OP_GET, .length = 92, .fixed_length = 52})
      .put<uint8_t>(44, 1);
}

class OwingRoutes : public OwingTest {
 protected:
  /// Has the kernel answer as a kernel does: a framed request with itself, a native one with a native message of its
  /// type, a route statistics request with statistics, and a match with a route that has a next hop.
  void answer_as_a_kernel() {
    for (const uint8_t type : {KMLIB_TYPE_ROUTE, KMLIB_TYPE_RTTABLE, KMLIB_TYPE_RT_CLASS, KMLIB_TYPE_NEXTHOP,
                               KMLIB_TYPE_NH_COMP, KMLIB_TYPE_NHOPSTATS, KMLIB_TYPE_GENCFG}) {
      kernel.serve(type, [](const Message& request) {
        return is_answered(request) ? kmstandin::Answer{.replies = {request}} : kmstandin::Answer{};
      });
    }
    for (const uint8_t type : {KMLIB_TYPE_RT_CLASS_STATS, KMLIB_TYPE_RESIDX, KMLIB_TYPE_GENCFG_STATS}) {
      kernel.serve(type, [type](const Message& request) {
        return is_answered(request) ? kmstandin::Answer{.replies = {Message(native_of(type))}} : kmstandin::Answer{};
      });
    }
    kernel.serve(KMLIB_TYPE_RTSTATS,
                 [](const Message&) { return kmstandin::Answer{.replies = {Message(route_statistics())}}; });
    const Bytes route = frame<rt_msg>({.version = 'h', .type = KMLIB_TYPE_ROUTE, .op = KMLIB_OP_GET},
                                      [](rt_msg& found) { found.rt_nhidx = {5}, found.rt_af = 2; });
    kernel.serve(KMLIB_TYPE_RTMATCH,
                 [route](const Message&) { return kmstandin::Answer{.replies = {Message(route)}}; });
  }

  /// Has the kernel take every request of these types and answer none.
  void answer_nothing(std::initializer_list<uint8_t> types) {
    for (const uint8_t type : types) kernel.serve(type, [](const Message&) { return kmstandin::Answer{}; });
  }

  /// A route as a caller builds it for the calls that send it as it is.
  static rt_msg own_route(uint8_t flags = 0) {
    return record_with<rt_msg>(
        {.version = 'h', .type = KMLIB_TYPE_ROUTE, .op = KMLIB_OP_ADD, .flags = flags, .fixed_length = 248});
  }

  int get_with_msg_pa(kmlib_cookie* on, uint8_t op) {
    rt_msg msg = own_route();
    rt_msg* reply = nullptr;
    return kmlib_rtm_get_with_msg_pa(on, &msg, op, &reply, nullptr, arena_, sizeof arena_);
  }

  kmlib_gencfg_req keyed() { return {.key_len = sizeof key_, .key = key_, .flags = KMLIB_GENCFG_FLAG_KEY}; }

  const uint8_t prefix_[4] = {10, 1, 2, 0};
  const uint8_t key_[4] = {1, 2, 3, 4};
  uint32_t* mask_ = nullptr;
  uint32_t index_ = 0;
  alignas(std::max_align_t) uint8_t arena_[4096] = {};
};

TEST_F(OwingRoutes, RoutesAndTheirTables) {
  answer_as_a_kernel();
  constexpr uint8_t kRoute = KMLIB_TYPE_ROUTE, kTable = KMLIB_TYPE_RTTABLE, kClass = KMLIB_TYPE_RT_CLASS;
  constexpr uint8_t kClassStatistics = KMLIB_TYPE_RT_CLASS_STATS;
  const uint8_t* prefix = prefix_;
  const timeval no_wait{}, negative{-1, 0};
  expect_owing({
      {"kmlib_rtm_add: owes nothing", kRoute, true, Fate::kNone,
       [&](auto* on) {
         return kmlib_rtm_add(on, 0, 2, 1, 0, 2, 0, 0, 0, 0, 0, 0, nullptr, prefix, 24, nullptr, nullptr);
       }},
      {"kmlib_rtm_add with an acknowledgement: reads its answer", kRoute, true, Fate::kRead,
       [&](auto* on) {
         return kmlib_rtm_add(on, 0, 2, 1, 0, 2, 0, 0, 0, 0, 0, 0, nullptr, prefix, 24, nullptr, &index_);
       }},
      {"kmlib_rtm_delete: owes nothing", kRoute, true, Fate::kNone,
       [&](auto* on) {
         rt_msg msg = own_route();
         return kmlib_rtm_delete(on, &msg);
       }},
      {"kmlib_rtm_delete of a route that asks for an acknowledgement: the answer is the handlers'", kRoute, true,
       Fate::kHandlers,
       [&](auto* on) {
         rt_msg msg = own_route(KMLIB_HDR_FLAG_REQ_ACK);
         return kmlib_rtm_delete(on, &msg);
       }},
      {"kmlib_rtm_delete_prefix: owes nothing", kRoute, true, Fate::kNone,
       [&](auto* on) { return kmlib_rtm_delete_prefix(on, 0, 2, 1, 0, prefix, 24, 0); }},
      {"kmlib_rtm_get of a get: reads its answer", kRoute, true, Fate::kRead,
       [&](auto* on) {
         return kmlib_rtm_get(on, 0, 2, prefix, 24, 1, 0, 0, 0, KMLIB_OP_GET, kept<rt_msg>(), nullptr);
       }},
      {"kmlib_rtm_get of a delete: owes nothing", kRoute, true, Fate::kNone,
       [&](auto* on) { return kmlib_rtm_get(on, 0, 2, prefix, 24, 1, 0, 0, 0, KMLIB_OP_DELETE, nullptr, nullptr); }},
      {"kmlib_rtm_get of an add that gets: reads only for a get, the answer is the handlers'", kRoute, true,
       Fate::kHandlers,
       [&](auto* on) { return kmlib_rtm_get(on, 0, 2, prefix, 24, 1, 0, 0, 0, KMLIB_OP_ADD_GET, nullptr, nullptr); }},
      {"kmlib_rtm_get_by_type: reads its answer", kRoute, true, Fate::kRead,
       [&](auto* on) { return kmlib_rtm_get_by_type(on, 2, 1, KMLIB_OP_GETNEXT, kept<rt_msg>(), nullptr); }},
      {"kmlib_rtm_get_by_prefix: reads its answer", kRoute, true, Fate::kRead,
       [&](auto* on) { return kmlib_rtm_get_by_prefix(on, 2, prefix, 24, KMLIB_OP_GET, kept<rt_msg>(), nullptr); }},
      {"kmlib_rtm_get_with_msg of a get: reads its answer", kRoute, true, Fate::kRead,
       [&](auto* on) {
         rt_msg msg = own_route();
         return kmlib_rtm_get_with_msg(on, &msg, KMLIB_OP_GET, kept<rt_msg>(), nullptr);
       }},
      {"kmlib_rtm_get_with_msg of a change that gets: reads only for a get, the answer is the handlers'", kRoute, true,
       Fate::kHandlers,
       [&](auto* on) {
         rt_msg msg = own_route();
         return kmlib_rtm_get_with_msg(on, &msg, KMLIB_OP_CHG_GET, nullptr, nullptr);
       }},
      {"kmlib_rtm_get_with_msg_pa of a get: reads its answer", kRoute, true, Fate::kRead,
       [&](auto* on) { return get_with_msg_pa(on, KMLIB_OP_GET); }},
      {"kmlib_rtm_get_with_msg_pa of a delete: owes nothing", kRoute, true, Fate::kNone,
       [&](auto* on) { return get_with_msg_pa(on, KMLIB_OP_DELETE); }},
      {"kmlib_rtm_get_with_msg_pa of an add that gets: reads only for a get, the answer is the handlers'", kRoute, true,
       Fate::kHandlers, [&](auto* on) { return get_with_msg_pa(on, KMLIB_OP_ADD_GET); }},
      {"kmlib_rtmatch_by_prefix: reads its answer, a route", kRoute, true, Fate::kRead,
       [&](auto* on) { return kmlib_rtmatch_by_prefix(on, 0, 2, 0, prefix, 24, kept<rt_msg>(), nullptr); }},
      {"kmlib_rtmatch_fwding_nh_ifindex: reads the route, then the next hop", KMLIB_TYPE_NEXTHOP, true, Fate::kRead,
       [&](auto* on) { return kmlib_rtmatch_fwding_nh_ifindex(on, 0, 2, 0, prefix, 24, kept<rt_msg>(), nullptr); }, 0,
       2},
      {"kmlib_rtstats_get: reads its answer", KMLIB_TYPE_RTSTATS, false, Fate::kRead,
       [&](auto* on) {
         kmlib_rtstats stats{};
         return kmlib_rtstats_get(on, 0, 0, 0, 0, 24, prefix, &stats, &no_wait);
       }},
      {"kmlib_rtstats_get with a negative timeout: takes its answer without waiting", KMLIB_TYPE_RTSTATS, false,
       Fate::kRead,
       [&](auto* on) {
         kmlib_rtstats stats{};
         return kmlib_rtstats_get(on, 0, 0, 0, 0, 24, prefix, &stats, &negative);
       },
       KMLIB_EINVAL},
      {"kmlib_msg_writev_idl of a get that expects its reply: reads it in its batch", kRoute, true, Fate::kRead,
       [&](auto* on) {
         if (kmlib_set_sync_mode(on, RTS_SYNC_BULK_ENABLE) != 0) return KMLIB_EIO;
         rt_msg get = record_with<rt_msg>({.version = 'h', .type = kRoute, .op = KMLIB_OP_GET, .fixed_length = 248});
         kmlib_iov entry{&get, &entry.reply};
         const int error = kmlib_msg_writev_idl(on, 1, &entry, nullptr);
         if (entry.reply != &entry.reply) *kept<void>() = entry.reply;
         return error != 0 ? error : static_cast<int>(entry.read_err);
       }},

      {"kmlib_ntblm_add: owes nothing", kClass, true, Fate::kNone,
       [](auto* on) { return kmlib_ntblm_add(on, "c", 5); }},
      {"kmlib_ntblm_add_by_index: owes nothing", kClass, true, Fate::kNone,
       [](auto* on) { return kmlib_ntblm_add_by_index(on, "c", 3, 5); }},
      {"kmlib_ntblm_delete_by_index: owes nothing", kClass, true, Fate::kNone,
       [](auto* on) { return kmlib_ntblm_delete_by_index(on, 3, 5); }},
      {"kmlib_ntblm_delete_by_name: owes nothing", kClass, true, Fate::kNone,
       [](auto* on) { return kmlib_ntblm_delete_by_name(on, "c", 5); }},
      {"kmlib_ntblm_get_by_index: reads its answer", kClass, true, Fate::kRead,
       [&](auto* on) { return kmlib_ntblm_get_by_index(on, 3, 5, KMLIB_OP_GET, kept<ntbl_msg>(), nullptr); }},
      {"kmlib_ntblm_get_by_name: reads its answer", kClass, true, Fate::kRead,
       [&](auto* on) { return kmlib_ntblm_get_by_name(on, "c", 5, KMLIB_OP_GETNEXT, kept<ntbl_msg>(), nullptr); }},
      {"kmlib_rtcsm_clear_by_index: owes nothing", kClassStatistics, false, Fate::kNone,
       [](auto* on) { return kmlib_rtcsm_clear_by_index(on, 1, 2, 0, 0); }},
      {"kmlib_rtcsm_get_block_by_ifl_snmp_index: reads its answer", kClassStatistics, false, Fate::kRead,
       [&](auto* on) { return kmlib_rtcsm_get_block_by_ifl_snmp_index(on, 2, 0, 0, 0, kept<void>()); }},
      {"kmlib_rtcsm_get_by_name: reads its answer", kClassStatistics, false, Fate::kRead,
       [&](auto* on) { return kmlib_rtcsm_get_by_name(on, "c", 2, 0, 0, 0, kept<void>()); }},
      {"kmlib_rtcsm_get_by_index: reads its answer", kClassStatistics, false, Fate::kRead,
       [&](auto* on) { return kmlib_rtcsm_get_by_index(on, 1, 2, 0, 0, 0, kept<void>()); }},

      {"kmlib_rtbm_add: owes nothing", kTable, true, Fate::kNone,
       [](auto* on) { return kmlib_rtbm_add(on, "t", 6, 2, 0); }},
      {"kmlib_rtbm_add that asks for an acknowledgement: the answer is the handlers'", kTable, true, Fate::kHandlers,
       [](auto* on) { return kmlib_rtbm_add(on, "t", 6, 2, KMLIB_HDR_FLAG_REQ_ACK); }},
      {"kmlib_rtbm_add_prflag: owes nothing", kTable, true, Fate::kNone,
       [](auto* on) { return kmlib_rtbm_add_prflag(on, "t", 6, 2, 0, 3); }},
      {"kmlib_rtbm_add_lr: owes nothing", kTable, true, Fate::kNone,
       [](auto* on) { return kmlib_rtbm_add_lr(on, "t", 6, 2, "lr", 1, 0, 3); }},
      {"kmlib_rtbm_update of a change: owes nothing", kTable, true, Fate::kNone,
       [](auto* on) { return kmlib_rtbm_update(on, 6, 2, 0, "t", 0, 0, KMLIB_OP_CHANGE); }},
      {"kmlib_rtbm_update of a get: reads nothing, the answer is the handlers'", kTable, true, Fate::kHandlers,
       [](auto* on) { return kmlib_rtbm_update(on, 6, 2, 0, "t", 0, 0, KMLIB_OP_GET); }},
      {"kmlib_rtbm_update_svcs_chan: owes nothing", kTable, true, Fate::kNone,
       [](auto* on) { return kmlib_rtbm_update_svcs_chan(on, 6, 2, 0, "t", 0, 0, 7, 1); }},
      {"kmlib_rtbm_get_by_index: reads its answer", kTable, true, Fate::kRead,
       [&](auto* on) { return kmlib_rtbm_get_by_index(on, 2, 6, KMLIB_OP_GET, kept<rtb_msg>(), nullptr); }},
      {"kmlib_rtbm_get_by_name: reads its answer", kTable, true, Fate::kRead,
       [&](auto* on) { return kmlib_rtbm_get_by_name(on, 2, "t", kept<rtb_msg>(), nullptr); }},
  });
}

TEST_F(OwingRoutes, NextHops) {
  answer_as_a_kernel();
  constexpr uint8_t kNextHop = KMLIB_TYPE_NEXTHOP, kIndexes = KMLIB_TYPE_RESIDX, kStatistics = KMLIB_TYPE_NHOPSTATS;
  uint32_t mode = 1, interface = 7;
  rnh_msg next_hop{};
  next_hop.rnhm_type = KMLIB_NH_TYPE_UCST, next_hop.rnhm_af = 2, next_hop.rnhm_idx = {3};
  expect_owing({
      {"kmlib_rnhm_get_by_index of a get: reads its answer", kNextHop, true, Fate::kRead,
       [&](auto* on) { return kmlib_rnhm_get_by_index(on, 5, 2, KMLIB_OP_GET, kept<rnh_msg>(), nullptr); }},
      {"kmlib_rnhm_get_by_index of an add that gets: reads its answer", kNextHop, true, Fate::kRead,
       [&](auto* on) { return kmlib_rnhm_get_by_index(on, 5, 2, KMLIB_OP_ADD_GET, kept<rnh_msg>(), nullptr); }},
      {"kmlib_rnhm_get_by_index of a delete: owes nothing", kNextHop, true, Fate::kNone,
       [&](auto* on) { return kmlib_rnhm_get_by_index(on, 5, 2, KMLIB_OP_DELETE, kept<rnh_msg>(), nullptr); }},
      {"kmlib_rnh_comp_get_by_index: reads its answer", KMLIB_TYPE_NH_COMP, true, Fate::kRead,
       [&](auto* on) { return kmlib_rnh_comp_get_by_index(on, 5, KMLIB_OP_GET, kept<rnhc_msg>(), nullptr); }},
      {"kmlib_nhidx_get: reads its answer", kIndexes, false, Fate::kRead,
       [&](auto* on) { return kmlib_nhidx_get(on, kept<void>(), 3, 40); }},
      {"kmlib_nhidx_getnext: reads its answer", kIndexes, false, Fate::kRead,
       [&](auto* on) { return kmlib_nhidx_getnext(on, kept<void>(), 77); }},
      {"kmlib_nhidx_delete_all: owes nothing", kIndexes, false, Fate::kNone,
       [](auto* on) { return kmlib_nhidx_delete_all(on); }},
      {"kmlib_rnhm_iflnh_add: reads its answer", kNextHop, true, Fate::kRead,
       [&](auto* on) { return kmlib_rnhm_iflnh_add(on, 7, 2, 3, 1, &mode, &index_, 0); }},
      {"kmlib_rnhm_iflnh_get_by_index of a get: reads its answer", kNextHop, true, Fate::kRead,
       [&](auto* on) { return kmlib_rnhm_iflnh_get_by_index(on, KMLIB_OP_GET, 5, 2, kept<rnh_msg>(), nullptr); }},
      {"kmlib_rnhm_iflnh_get_by_index of a walk: reads its answer", kNextHop, true, Fate::kRead,
       [&](auto* on) { return kmlib_rnhm_iflnh_get_by_index(on, KMLIB_OP_GETNEXT, 5, 2, kept<rnh_msg>(), nullptr); }},
      {"kmlib_rnhm_iflnh_delete_by_index: owes nothing", kNextHop, true, Fate::kNone,
       [](auto* on) { return kmlib_rnhm_iflnh_delete_by_index(on, 5, 2); }},
      {"kmlib_rnhm_service_add: reads its answer", kNextHop, true, Fate::kRead,
       [&](auto* on) {
         return kmlib_rnhm_service_add(on, &interface, 1, 2, 0, "s", 1, 1, 0, nullptr, kept<rnh_msg>(), nullptr, 0, 0,
                                       0, nullptr, 0);
       }},
      {"kmlib_rnhm_service_get_by_index: reads its answer", kNextHop, true, Fate::kRead,
       [&](auto* on) { return kmlib_rnhm_service_get_by_index(on, 5, 2, KMLIB_OP_GET, kept<rnh_msg>(), nullptr); }},
      {"kmlib_rnhm_service_get_by_owner: reads its answer", kNextHop, true, Fate::kRead,
       [&](auto* on) { return kmlib_rnhm_service_get_by_owner(on, 5, 2, 0, 1, kept<rnh_msg>(), nullptr); }},
      {"kmlib_rnhm_service_delete_by_index: owes nothing", kNextHop, true, Fate::kNone,
       [](auto* on) { return kmlib_rnhm_service_delete_by_index(on, 5, 2); }},
      {"kmlib_rnhm_l2tp_service_add: reads its answer", kNextHop, true, Fate::kRead,
       [&](auto* on) {
         return kmlib_rnhm_l2tp_service_add(on, &interface, 2, 0, "l", 1, 0, 2, 3, kept<rnh_msg>(), nullptr);
       }},
      {"kmlib_rnhm_l2tp_service_get_by_index: reads its answer", kNextHop, true, Fate::kRead,
       [&](auto* on) {
         return kmlib_rnhm_l2tp_service_get_by_index(on, 5, 2, KMLIB_OP_GET, kept<rnh_msg>(), nullptr);
       }},
      {"kmlib_rnhm_l2tp_service_delete_by_index: owes nothing", kNextHop, true, Fate::kNone,
       [](auto* on) { return kmlib_rnhm_l2tp_service_delete_by_index(on, 5, 2); }},
      {"kmlib_rnhsm_get: waits for its answer and reads it", kStatistics, true, Fate::kRead,
       [&](auto* on) {
         return kmlib_rnhsm_get(on, 0, KMLIB_OP_GET, KMLIB_NH_TYPE_UCST, 2, 1, 0, 0, nullptr, nullptr, nullptr, 0, 0,
                                kept<rnhs_msg>(), &mask_);
       }},
      {"kmlib_rnhsm_get_by_nexthop: waits for its answer and reads it", kStatistics, true, Fate::kRead,
       [&](auto* on) { return kmlib_rnhsm_get_by_nexthop(on, 0, KMLIB_OP_GET, &next_hop, kept<rnhs_msg>(), &mask_); }},
      {"kmlib_rnhsm_get_by_index: waits for its answer and reads it", kStatistics, true, Fate::kRead,
       [&](auto* on) {
         return kmlib_rnhsm_get_by_index(on, 1, 0, KMLIB_NH_TYPE_UCST, 2, nullptr, nullptr, 0, KMLIB_OP_GET,
                                         kept<rnhs_msg>(), &mask_);
       }},
  });
}

TEST_F(OwingRoutes, GenericConfiguration) {
  answer_as_a_kernel();
  constexpr uint8_t kObject = KMLIB_TYPE_GENCFG, kStatistics = KMLIB_TYPE_GENCFG_STATS;
  const auto op = [this](kmlib_cookie* on, uint8_t code) {
    kmlib_gencfg_req req = keyed();
    return kmlib_gencfg_op(on, &req, code, kept<gencfg_msg>(), nullptr);
  };
  using Wrapper = int (*)(kmlib_cookie*, kmlib_gencfg_req*, gencfg_msg**, uint32_t**);
  const auto get_by = [this](kmlib_cookie* on, Wrapper wrapper) {
    kmlib_gencfg_req req = keyed();
    return wrapper(on, &req, kept<gencfg_msg>(), nullptr);
  };
  using Setter = int (*)(kmlib_cookie*, kmlib_gencfg_req*);
  const auto set_by = [this](kmlib_cookie* on, Setter setter) {
    kmlib_gencfg_req req = keyed();
    return setter(on, &req);
  };
  const kmlib_gencfg_req plain{.major_type = 5};
  const uint16_t seq_num = 9;
  const uint8_t selector = 1;
  expect_owing({
      {"kmlib_gencfg_add: owes nothing", kObject, true, Fate::kNone,
       [&](auto* on) { return set_by(on, kmlib_gencfg_add); }},
      {"kmlib_gencfg_change: owes nothing", kObject, true, Fate::kNone,
       [&](auto* on) { return set_by(on, kmlib_gencfg_change); }},
      {"kmlib_gencfg_delete: owes nothing", kObject, true, Fate::kNone,
       [&](auto* on) { return set_by(on, kmlib_gencfg_delete); }},
      {"kmlib_gencfg_get: reads its answer", kObject, true, Fate::kRead,
       [&](auto* on) {
         kmlib_gencfg_req req = keyed();
         return kmlib_gencfg_get(on, &req, KMLIB_OP_GET, kept<gencfg_msg>(), nullptr);
       }},
      {"kmlib_gencfg_op of a walk: reads its answer", kObject, true, Fate::kRead,
       [&](auto* on) { return op(on, KMLIB_OP_GETNEXT); }},
      {"kmlib_gencfg_op of a change: owes nothing", kObject, true, Fate::kNone,
       [&](auto* on) { return op(on, KMLIB_OP_CHANGE); }},
      {"kmlib_gencfg_add_and_get: reads its answer", kObject, true, Fate::kRead,
       [&](auto* on) { return get_by(on, kmlib_gencfg_add_and_get); }},
      {"kmlib_gencfg_change_and_get: reads its answer", kObject, true, Fate::kRead,
       [&](auto* on) { return get_by(on, kmlib_gencfg_change_and_get); }},
      {"kmlib_gencfg_bulk_delete: reads its answer", kObject, true, Fate::kRead,
       [&](auto* on) { return get_by(on, kmlib_gencfg_bulk_delete); }},
      {"kmlib_gencfg_delete_prefix_key: reads its answer", kObject, true, Fate::kRead,
       [&](auto* on) { return get_by(on, kmlib_gencfg_delete_prefix_key); }},
      {"kmlib_gencfg_op_export with a counter of the caller's: reads its answer", kObject, true, Fate::kRead,
       [&](auto* on) {
         kmlib_gencfg_req req = keyed();
         uint32_t counter = 40;
         return kmlib_gencfg_op_export(on, &req, KMLIB_OP_GET, kept<gencfg_msg>(), nullptr, &counter, nullptr, nullptr,
                                       nullptr, nullptr, nullptr);
       }},
      {"kmlib_gencfg_op_export with a read of the daemon's that reads nothing: the answer is the handlers'", kObject,
       true, Fate::kHandlers,
       [&](auto* on) {
         kmlib_gencfg_req req = keyed();
         const auto read_nothing = [](void*, gencfg_msg**, uint32_t**) { return KMLIB_EIO; };
         gencfg_msg* reply = nullptr;
         return kmlib_gencfg_op_export(on, &req, KMLIB_OP_GET, &reply, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, read_nothing);
       },
       KMLIB_EIO},
      {"kmlib_gencfg_stats_set: owes nothing", kStatistics, false, Fate::kNone,
       [&](auto* on) { return kmlib_gencfg_stats_set(on, &plain, 0, KMLIB_OP_ADD, 0, "ABCDE", 5); }},
      {"kmlib_gencfg_stats_delete: owes nothing", kStatistics, false, Fate::kNone,
       [&](auto* on) { return kmlib_gencfg_stats_delete(on, &plain, 0, 0); }},
      {"kmlib_gencfg_stats_clear: owes nothing", kStatistics, false, Fate::kNone,
       [&](auto* on) { return kmlib_gencfg_stats_clear(on, &plain, 0, 0); }},
      {"kmlib_gencfg_stats_get: reads its answer", kStatistics, false, Fate::kRead,
       [&](auto* on) {
         return kmlib_gencfg_stats_get(on, &plain, 0, KMLIB_OP_GET, 0, kept<kmlib_gencfg_stats_msg>(), nullptr,
                                       nullptr);
       }},
      {"kmlib_gencfg_stats_op of a get: reads its answer", kStatistics, false, Fate::kRead,
       [&](auto* on) {
         return kmlib_gencfg_stats_op(on, &plain, 0, KMLIB_OP_GET, 0, kept<kmlib_gencfg_stats_msg>(), &seq_num, nullptr,
                                      0, &selector);
       }},
  });
}

// A call that reads finds nothing when the kernel answers nothing, or nothing yet: the read gives KMLIB_EAGAIN, and
// what the call was owed is forgotten as it returns, so that it takes nothing from the handlers.
TEST_F(OwingRoutes, AReadThatFindsNoAnswerLeavesNothingOwed) {
  answer_nothing({KMLIB_TYPE_ROUTE, KMLIB_TYPE_RTTABLE, KMLIB_TYPE_RT_CLASS, KMLIB_TYPE_RT_CLASS_STATS,
                  KMLIB_TYPE_NEXTHOP, KMLIB_TYPE_RESIDX, KMLIB_TYPE_GENCFG, KMLIB_TYPE_GENCFG_STATS});
  const uint8_t* prefix = prefix_;
  expect_owing({
      {"kmlib_rtm_get", KMLIB_TYPE_ROUTE, true, Fate::kRead,
       [&](auto* on) { return kmlib_rtm_get(on, 0, 2, prefix, 24, 1, 0, 0, 0, KMLIB_OP_GET, kept<rt_msg>(), nullptr); },
       KMLIB_EAGAIN},
      {"kmlib_ntblm_get_by_index of a change, which reads all the same", KMLIB_TYPE_RT_CLASS, true, Fate::kRead,
       [&](auto* on) { return kmlib_ntblm_get_by_index(on, 3, 5, KMLIB_OP_CHANGE, kept<ntbl_msg>(), nullptr); },
       KMLIB_EAGAIN},
      {"kmlib_rtcsm_get_by_index", KMLIB_TYPE_RT_CLASS_STATS, false, Fate::kRead,
       [&](auto* on) { return kmlib_rtcsm_get_by_index(on, 1, 2, 0, 0, 0, kept<void>()); }, KMLIB_EAGAIN},
      {"kmlib_rtbm_get_by_index of a delete, which reads all the same", KMLIB_TYPE_RTTABLE, true, Fate::kRead,
       [&](auto* on) { return kmlib_rtbm_get_by_index(on, 2, 6, KMLIB_OP_DELETE, kept<rtb_msg>(), nullptr); },
       KMLIB_EAGAIN},
      {"kmlib_rnhm_get_by_index", KMLIB_TYPE_NEXTHOP, true, Fate::kRead,
       [&](auto* on) { return kmlib_rnhm_get_by_index(on, 5, 2, KMLIB_OP_GET, kept<rnh_msg>(), nullptr); },
       KMLIB_EAGAIN},
      {"kmlib_nhidx_get", KMLIB_TYPE_RESIDX, false, Fate::kRead,
       [&](auto* on) {
         testing::internal::CaptureStderr();
         const int error = kmlib_nhidx_get(on, kept<void>(), 3, 40);
         testing::internal::GetCapturedStderr();
         return error;
       },
       KMLIB_EAGAIN},
      {"kmlib_gencfg_get", KMLIB_TYPE_GENCFG, true, Fate::kRead,
       [&](auto* on) {
         kmlib_gencfg_req req = keyed();
         return kmlib_gencfg_get(on, &req, KMLIB_OP_GET, kept<gencfg_msg>(), nullptr);
       },
       KMLIB_EAGAIN},
      {"kmlib_gencfg_stats_get", KMLIB_TYPE_GENCFG_STATS, false, Fate::kRead,
       [&](auto* on) {
         const kmlib_gencfg_req plain{.major_type = 5};
         return kmlib_gencfg_stats_get(on, &plain, 0, KMLIB_OP_GET, 0, kept<kmlib_gencfg_stats_msg>(), nullptr,
                                       nullptr);
       },
       KMLIB_EAGAIN},
  });
}

// Route statistics that do not come in time, or whose wait is refused, are still coming: they stay owed, late. The
// message numbered as the request and of their type is taken for them once, with a report, and what comes after it
// reaches the handler.
TEST_F(OwingRoutes, RouteStatisticsThatDoNotComeInTimeAreOwedLate) {
  answer_nothing({KMLIB_TYPE_RTSTATS});
  const timeval no_wait{}, negative{-1, 0};
  for (const auto& [what, timeout, result] : {std::tuple("the time runs out", &no_wait, KMLIB_EAGAIN),
                                              std::tuple("a negative timeout", &negative, KMLIB_EINVAL)}) {
    SCOPED_TRACE(what);
    kmlib_cookie* listener = open_listener();
    ASSERT_EQ(kmlib_setup_async_registration(listener, KMLIB_TYPE_RTSTATS, 0, 0, this, collect), 0);
    kmlib_rtstats stats{};
    kernel.take_requests();
    EXPECT_EQ(kmlib_rtstats_get(listener, 0, 0, 0, 0, 24, prefix_, &stats, timeout), result);
    EXPECT_EQ(listener->owed, 0U) << "the answer of the latest exchange is owed late, not owed to it";
    const uint32_t number = sent().header().rtsh_seq;

    take_reports();
    notifications.clear();
    kernel.inject(listener->fd, Message(native_of(KMLIB_TYPE_RTSTATS, number)));
    kernel.inject(listener->fd, Message(native_of(KMLIB_TYPE_RTSTATS, number)));
    drain(listener);
    ASSERT_EQ(notifications.size(), 1U);
    EXPECT_EQ(notifications[0].header.rtsh_seq, number);
    EXPECT_THAT(take_reports(), testing::Contains("ERROR dropped the answer of type 4 to request " +
                                                  std::to_string(number) + ", which came after its call gave up\n"));
    kmlib_close(disown(listener));
  }
}

}  // namespace
}  // namespace test
