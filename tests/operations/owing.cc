#include "operations/owing.h"

#include <kmchan/firewall_stats.h>
#include <kmchan/idl/analyzer.h>
#include <kmchan/idl/atm.h>
#include <kmchan/idl/bridge_domain.h>
#include <kmchan/idl/bridge_domain_binding.h>
#include <kmchan/idl/cos_stats.h>
#include <kmchan/idl/ddos.h>
#include <kmchan/idl/fc_fabric.h>
#include <kmchan/idl/firewall.h>
#include <kmchan/idl/gencfg.h>
#include <kmchan/idl/ifa.h>
#include <kmchan/idl/ifd.h>
#include <kmchan/idl/iff.h>
#include <kmchan/idl/ifl.h>
#include <kmchan/idl/ksync.h>
#include <kmchan/idl/mesh_group.h>
#include <kmchan/idl/mgroup.h>
#include <kmchan/idl/nexthop.h>
#include <kmchan/idl/pfe_down_map.h>
#include <kmchan/idl/pic.h>
#include <kmchan/idl/pktinject.h>
#include <kmchan/idl/route.h>
#include <kmchan/idl/route_table.h>
#include <kmchan/idl/sampling.h>
#include <kmchan/idl/stp.h>
#include <kmchan/idl/sysstats.h>
#include <kmchan/idl/vlan.h>

#include <map>
#include <stdexcept>
#include <string>
#include <tuple>

namespace test {
namespace {

using testing::_;
using testing::Each;
using testing::ElementsAreArray;
using testing::FieldsAre;
using testing::HasSubstr;
using testing::Not;

/// The length of the native notification that a row queues after its call, which no answer in the tables has.
constexpr uint32_t kProbeLength = 28;

/// A native notification of `type`, numbered `seq`, as a get's answer would start.
Message native_probe(uint8_t type, uint32_t seq) {
  return Message(native_bytes({.version = 'a', .type = type, .op = KMLIB_OP_GET, .length = kProbeLength, .seq = seq}));
}

template <class T>
Message zero_frame(const Header& header) {
  const T record = record_with<T>(header);
  return Message::framed(&record);
}

/// A frame of `type` numbered `seq`, zero but for its header.
Message frame_probe(uint8_t type, uint32_t seq) {
  using Maker = Message (*)(const Header&);
  static const std::map<uint8_t, Maker> makers = {
      {KMLIB_TYPE_ANALYZER, zero_frame<analyzer_msg>},
      {KMLIB_TYPE_BRIDGE_DOMAIN, zero_frame<bd_msg>},
      {KMLIB_TYPE_DDOS, zero_frame<ddos_msg>},
      {KMLIB_TYPE_FABRIC_MC_GROUP, zero_frame<fmgrp_msg>},
      {KMLIB_TYPE_FC_FABRIC, zero_frame<fc_fabric_msg>},
      {KMLIB_TYPE_FIREWALL, zero_frame<dfw_msg>},
      {KMLIB_TYPE_GENCFG, zero_frame<gencfg_msg>},
      {KMLIB_TYPE_IFADDR, zero_frame<ifa_msg>},
      {KMLIB_TYPE_IFBDMESG, zero_frame<ifbd_msg>},
      {KMLIB_TYPE_IFDEV, zero_frame<ifdev_msg>},
      {KMLIB_TYPE_IFFAMILY, zero_frame<iff_msg>},
      {KMLIB_TYPE_IFLOGICAL, zero_frame<ifl_msg>},
      {KMLIB_TYPE_IFVC, zero_frame<ifvc_msg>},
      {KMLIB_TYPE_IFVP, zero_frame<ifvp_msg>},
      {KMLIB_TYPE_KSYNC, zero_frame<ksync_msg>},
      {KMLIB_TYPE_MARKER, zero_frame<rts_marker_msg>},
      {KMLIB_TYPE_MESH_GROUP, zero_frame<mesh_group_msg>},
      {KMLIB_TYPE_MGROUP, zero_frame<mgr_msg>},
      {KMLIB_TYPE_NEXTHOP, zero_frame<rnh_msg>},
      {KMLIB_TYPE_NHOPSTATS, zero_frame<rnhs_msg>},
      {KMLIB_TYPE_NH_COMP, zero_frame<rnhc_msg>},
      {KMLIB_TYPE_PFE_DWN_MAP, zero_frame<pfe_dwn_map_msg_idl>},
      {KMLIB_TYPE_PIC, zero_frame<pic_msg>},
      {KMLIB_TYPE_PKT_INJECT, zero_frame<pktinject_msg>},
      {KMLIB_TYPE_ROUTE, zero_frame<rt_msg>},
      {KMLIB_TYPE_RTTABLE, zero_frame<rtb_msg>},
      {KMLIB_TYPE_RT_CLASS, zero_frame<ntbl_msg>},
      {KMLIB_TYPE_SAMPLING, zero_frame<sample_msg>},
      {KMLIB_TYPE_STP, zero_frame<stp_msg>},
      {KMLIB_TYPE_SYSSTATS, zero_frame<sysstats_msg>},
      {KMLIB_TYPE_VLAN, zero_frame<vlan_msg>},
      {KMLIB_TYPE_VOQ_STATS, zero_frame<rt_cos_voqstats_msg>},
  };
  const auto maker = makers.find(type);
  if (maker == makers.end()) throw std::invalid_argument("no frame of type " + std::to_string(type));
  return maker->second({.version = 'a', .type = type, .op = KMLIB_OP_GET, .seq = seq});
}

/// A notification as the handler got it: its object type, its number, its native type (0 for a frame) and a native
/// one's length.
using Heard = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;

Heard heard(const Notification& seen) {
  return {seen.header.rtsh_type, seen.header.rtsh_seq, seen.native_type,
          seen.native_type != 0 ? seen.header.rtsh_msglen : 0};
}

}  // namespace

void OwingTest::expect_owing(const std::vector<OwingRow>& rows) {
  for (const OwingRow& row : rows) {
    SCOPED_TRACE(row.what);
    kmlib_cookie* listener = open_listener();
    ASSERT_EQ(kmlib_setup_async_registration(listener, row.type, 0, 0, this, collect), 0);
    kernel.take_requests();
    notifications.clear();

    const std::vector<uint32_t> owed_while_reading = run_watched(listener, row);
    const uint32_t reads = row.reads.value_or(row.fate == Fate::kRead ? 1 : 0);
    EXPECT_EQ(owed_while_reading, std::vector<uint32_t>(reads, 1))
        << "what is owed at the first read after each request";
    for (kmlib_msg_list_t* list : std::exchange(lists_, {})) kmlib_msg_list_free(listener, list);
    EXPECT_EQ(listener->owed, 0U) << "what is owed once the call has returned";
    const std::vector<Message> requests = kernel.take_requests();
    ASSERT_FALSE(requests.empty());
    const uint32_t number = requests.back().header().rtsh_seq;
    const bool left = row.fate == Fate::kHandlers || row.fate == Fate::kCollected;
    EXPECT_EQ(kernel.queued(listener->fd), left ? 1U : 0U) << "what the call left queued";

    if (row.fate == Fate::kCollected) {
      kmlib_msg_list_t* collected = nullptr;
      EXPECT_EQ(kmlib_get_dfwsm_list(listener, &collected, nullptr), 0);
      EXPECT_EQ(collected != nullptr ? collected->count : 0, 1) << "the parts collected";
      kmlib_msg_list_free(listener, collected);
    }
    kernel.inject(listener->fd, native_probe(row.type, number));
    if (row.framed) kernel.inject(listener->fd, frame_probe(row.type, number));
    drain(listener);

    std::vector<testing::Matcher<Heard>> expected;
    if (row.fate == Fate::kHandlers) expected.push_back(FieldsAre(row.type, number, _, _));
    expected.push_back(FieldsAre(row.type, number, row.type, kProbeLength));
    if (row.framed) expected.push_back(FieldsAre(row.type, number, 0U, _));
    std::vector<Heard> handled;
    for (const Notification& seen : notifications) handled.push_back(heard(seen));
    EXPECT_THAT(handled, ElementsAreArray(expected)) << "what reached the handler, in order";
    EXPECT_EQ(kernel.queued(listener->fd), 0U) << "what is left queued";
    EXPECT_THAT(take_reports(), Each(Not(HasSubstr("dropped")))) << "nothing is dropped as an answer";
    kmlib_close(disown(listener));
  }
}

std::vector<uint32_t> OwingTest::run_watched(kmlib_cookie* on, const OwingRow& row) {
  std::vector<uint32_t> owed;
  kernel.watch([&owed, on, written = false](const kmstandin::SystemCall& made) mutable {
    if (made.fd != on->fd) return 0;
    if (made.call == Call::kWrite) written = true;
    if (made.call == Call::kRead && std::exchange(written, false)) owed.push_back(on->owed);
    return 0;
  });
  EXPECT_EQ(row.call(on), row.result);
  kernel.watch({});
  return owed;
}

}  // namespace test
