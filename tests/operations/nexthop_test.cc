#include <kmchan/nexthop.h>
#include <kmchan/nexthop_index.h>
#include <kmchan/nexthop_stats.h>

#include "support/call_table.h"

namespace test {
namespace {

constexpr Header next_hop_header(uint8_t op, uint32_t length, uint32_t seq = 2) {
  return {.version = 'm', .type = 10, .op = op, .length = length, .seq = seq, .fixed_length = 728};
}
constexpr Header kStatistics{.version = 'e', .type = 21, .op = 4, .length = 224, .seq = 2, .fixed_length = 224};

Bytes service_request(uint8_t op, uint32_t index, Bytes block) {
  return frame<rnh_msg>(next_hop_header(op, 0), [&](auto& m) {
    m.rnhm_idx = {index}, m.rnhm_af = 2, m.rnhm_type = 22, m.rnhm_info = {5, {{block.data(), 388}}};
    m.rnhm_info_len = 388;
  });
}

Bytes index_request(uint8_t op) {
  return native_bytes({.version = 'b', .type = 100, .op = op, .length = 32, .seq = 2, .fixed_length = 28})
      .put<uint8_t>(23, 1);
}

template <class Run>
std::string standard_error_of(Run run) {
  testing::internal::CaptureStderr();
  run();
  return testing::internal::GetCapturedStderr();
}

class NextHops : public OperationsTest {
 protected:
  int add_service(const uint32_t* list, uint16_t count, uint8_t kind = 1) {
    return kmlib_rnhm_service_add(handle, list, count, 2, 0, nullptr, 0, kind, 0, nullptr, kept<rnh_msg>(), nullptr, 0,
                                  0, 0, nullptr, 0);
  }
  int add_interface(uint32_t count, uint32_t mode) {
    return kmlib_rnhm_iflnh_add(handle, 7, 2, 3, count, &mode, &added, 0x40);
  }
  int get_statistics(uint16_t type, const msg_tagp* tag = nullptr) {
    return kmlib_rnhsm_get(handle, 0, 4, type, 2, 1, 0, 0, nullptr, tag, nullptr, 0, 0, kept<rnhs_msg>(), &mask);
  }

  uint32_t added = 0;
  uint32_t* mask = nullptr;
  std::vector<uint32_t> interfaces = std::vector<uint32_t>(34, 9);
};

TEST_F(NextHops, Requests) {
  for (const uint8_t type : {10, 83, 100}) echo(type);
  Bytes one_in_mode_0 = hex("01 00");
  const std::string long_name(70, 'n');
  const rnh_service_params params{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
  const rnh_service_ext ext{"ext\0hidden", 21, 22};
  const Bytes l2tp_block = zeros(388).put<uint8_t>(136, 1).put<uint8_t>(137, 3);

  expect_sent({
      {"get", [&] { return kmlib_rnhm_get_by_index(handle, 5, 2, 4, kept<rnh_msg>(), nullptr); },
       frame<rnh_msg>(next_hop_header(4, 728), [](auto& m) { m.rnhm_idx = {5}, m.rnhm_af = 2; })},
      {"get with composite information",
       [&] {
         return kmlib_rnh_enable_comp_nh_retrieval(handle, 1),
                kmlib_rnhm_get_by_index(handle, 0, 0, 5, kept<rnh_msg>(), nullptr);
       },
       frame<rnh_msg>(next_hop_header(5, 728), [](auto& m) { m.rnhm_rflags = 0x400; })},
      {"get a composite", [&] { return kmlib_rnh_comp_get_by_index(handle, 5, 5, kept<rnhc_msg>(), nullptr); },
       frame<rnhc_msg>({.version = 'c', .type = 83, .op = 5, .length = 88, .seq = 2, .fixed_length = 88},
                       [](auto& m) { m.rnhcm_idx = {5}; })},
      {"add for an interface, in mode 4", [&] { return add_interface(1, 4); },
       frame<rnh_msg>(next_hop_header(8, 728),
                      [&](auto& m) {
                        m.rnhm_ifidx = {7}, m.rnhm_af = 2, m.rnhm_tid = 3, m.rnhm_uflags = 0x40, m.rnhm_type = 2;
                        m.rnhm_info = {17, {{one_in_mode_0.data(), 2}}}, m.rnhm_info_len = 2;
                      })},
      {"get for an interface, and drop the reply",
       [&] { return kmlib_rnhm_iflnh_get_by_index(handle, 4, 5, 2, nullptr, nullptr); },
       frame<rnh_msg>(next_hop_header(4, 728),
                      [](auto& m) {
                        m.rnhm_idx = {5}, m.rnhm_af = 2, m.rnhm_type = 2, m.rnhm_info.choice = 17, m.rnhm_info_len = 2;
                      })},
      {"add a service",
       [&] {
         return kmlib_rnhm_service_add(handle, interfaces.data(), 2, 2, 0xf3, long_name.c_str(), 0x12, 4, 5, &params,
                                       kept<rnh_msg>(), nullptr, 6, 7, 8, &ext, 10);
       },
       service_request(8, 0,
                       zeros(388)
                           .put<uint32_t>(0, 0x123)
                           .put<uint32_t>(4, 9)
                           .put<uint32_t>(8, 9)
                           .put_text(136, "\2\4\5")
                           .put_text(140, std::string(63, 'n'))
                           .put(208, params)
                           .put<uint32_t>(220, 6)
                           .put<uint32_t>(224, 7)
                           .put<uint8_t>(228, 8)
                           .put_text(232, "ext")
                           .put<uint8_t>(304, 21)
                           .put<uint8_t>(305, 22)
                           .put<uint32_t>(384, 10))},
      {"delete a service", [&] { return kmlib_rnhm_service_delete_by_index(handle, 5, 2); },
       service_request(3, 5, zeros(388))},
      {"a service by owner",
       [&] { return kmlib_rnhm_service_get_by_owner(handle, 5, 2, 0x13, 4, kept<rnh_msg>(), nullptr); },
       service_request(5, 5, zeros(388).put<uint32_t>(0, 3).put<uint8_t>(137, 4))},
      {"add for L2TP",
       [&] {
         return kmlib_rnhm_l2tp_service_add(handle, interfaces.data(), 2, 1, long_name.c_str(), 16, 5, 65535, 7,
                                            kept<rnh_msg>(), nullptr);
       },
       service_request(8, 0,
                       Bytes(l2tp_block)
                           .put<uint32_t>(0, 0x101)
                           .put<uint32_t>(4, 9)
                           .put<uint8_t>(138, 5)
                           .put_text(140, std::string(31, 'n') + "-16-65535-7")
                           .put<uint16_t>(208, 65535)
                           .put<uint16_t>(210, 7))},
      {"delete for L2TP", [&] { return kmlib_rnhm_l2tp_service_delete_by_index(handle, 5, 2); },
       service_request(3, 5, l2tp_block)},
      {"reserve indexes", [&] { return kmlib_nhidx_get(handle, kept<void>(), 3, 40); },
       index_request(4).put<uint8_t>(24, 3).put<uint16_t>(26, 40)},
      {"the next index", [&] { return kmlib_nhidx_getnext(handle, kept<void>(), 77); },
       index_request(5).put<uint16_t>(26, 1).put<uint32_t>(28, 77)},
      {"give up all indexes", [&] { return kmlib_nhidx_delete_all(handle); }, index_request(7)},
  });
}

TEST_F(NextHops, RequestsForStatistics) {
  echo(KMLIB_TYPE_NHOPSTATS);
  kmlib_sockaddr address{8, KMLIB_AF_INET, {0, 0, 10, 1, 2, 3}};
  sockaddr_idl address_item{.saidl_native = &address};
  msg_tag_label labels[3] = {};
  msg_tag_nh_auto_policer policers[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  msg_tagp tag{{.mti_mtu = 1500, .mti_labels = labels, .label_count = 3, .mti_opcode = 13}, policers, 2};
  const msg_tagp unused_tag{{.mti_mtu = 1500, .mti_opcode = 14}};
  const rtr_parameters arm{1, 2, 3};
  rnh_msg next_hop{};
  next_hop.rnhm_type = 24, next_hop.rnhm_af = 2, next_hop.rnhm_idx = {3}, next_hop.rnhm_ifidx = {4};
  next_hop.rnhm_filteridx = 5, next_hop.rnhm_addr = &address_item, next_hop.rnhm_addr_count = 1;
  next_hop.rnhm_msg_tags = &tag, next_hop.rnhm_msg_tags_count = 1;
  next_hop.rnhm_info = {2, {.rtr = arm}}, next_hop.rnhm_info_len = 4;
  idx indexes[] = {{1}, {2}};
  nh_idx_list_info list{indexes, 2};
  rnh_msg with_list{};
  with_list.rnhm_type = 2, with_list.rnhm_info.choice = RNH_INFO_NHIDX, with_list.rnhm_info.nhidx = &list;
  const Bytes whole = frame<rnhs_msg>(kStatistics, [&](auto& m) {
    m.rnhsm_sel = 1, m.rnhsm_type = 24, m.rnhsm_af = 2, m.rnhsm_idx = {3}, m.rnhsm_ifidx = {4}, m.rnhsm_filteridx = 5;
    m.rnhsm_addr = &address_item, m.rnhsm_addr_count = 1, m.rnhsm_msg_tag = tag;
    m.rnhsm_info = next_hop.rnhm_info, m.rnhsm_info_len = 4;
  });

  expect_sent({
      {"by fields",
       [&] {
         return kmlib_rnhsm_get(handle, 1, 4, 24, 2, 3, 4, 5, &address, &tag, &arm, 4, 2, kept<rnhs_msg>(), &mask);
       },
       whole},
      {"by next hop", [&] { return kmlib_rnhsm_get_by_nexthop(handle, 1, 4, &next_hop, kept<rnhs_msg>(), &mask); },
       whole},
      {"by a next hop whose information is a list of indexes",
       [&] { return kmlib_rnhsm_get_by_nexthop(handle, 0, 4, &with_list, kept<rnhs_msg>(), &mask); },
       frame<rnhs_msg>(kStatistics, [&](auto& m) { m.rnhsm_type = 2, m.rnhsm_info = with_list.rnhm_info; })},
      {"by index, with no operation in the tag",
       [&] {
         return kmlib_rnhsm_get_by_index(handle, 3, 4, 2, 28, &unused_tag, nullptr, 1, 4, kept<rnhs_msg>(), &mask);
       },
       frame<rnhs_msg>(kStatistics,
                       [](auto& m) {
                         m.rnhsm_sel = 1, m.rnhsm_type = 2, m.rnhsm_af = 28, m.rnhsm_idx = {3}, m.rnhsm_ifidx = {4};
                       })},
  });

  Bytes short_address = hex("ff 63 01 02");
  address_item = {{SAI_KIND_GENERIC, {{short_address.data(), 4}}},
                  reinterpret_cast<kmlib_sockaddr*>(short_address.data())};
  ASSERT_EQ(kmlib_rnhsm_get_by_nexthop(handle, 1, 4, &next_hop, kept<rnhs_msg>(), &mask), 0);
  EXPECT_EQ(sent().as<rnhs_msg>().rnhsm_addr_count, 0U) << "a received address is not read past its bytes";
}

TEST_F(NextHops, Refusals) {
  const uint32_t with_null[] = {9, null_ifl_idx};
  std::vector<msg_tag_label> labels(2048);
  const msg_tagp too_many_labels{{.mti_labels = labels.data(), .label_count = 2048, .mti_opcode = 1}};
  // An arm held by pointer travels from its record, and without one it has no bytes that the kernel could read.
  const nh_idx_list_info* const no_list = nullptr;
  rnh_msg without_list{};
  without_list.rnhm_type = 2, without_list.rnhm_info.choice = RNH_INFO_NHIDX;
  expect_refused({
      {"no handle", [&] { return kmlib_rnhm_service_delete_by_index(nullptr, 1, 2); }, 22},
      {"no reply pointer", [&] { return kmlib_rnhm_service_get_by_index(handle, 1, 2, 9, nullptr, nullptr); }, 22},
      {"adding a composite", [&] { return kmlib_rnh_comp_get_by_index(handle, 1, 8, kept<rnhc_msg>(), nullptr); }, 22},
      {"two interfaces", [&] { return add_interface(2, 0); }, 45},
      {"mode 5", [&] { return add_interface(1, 5); }, 45},
      {"no mode", [&] { return kmlib_rnhm_iflnh_add(handle, 7, 2, 0, 1, nullptr, nullptr, 0); }, 22},
      {"two interfaces before no mode", [&] { return kmlib_rnhm_iflnh_add(handle, 7, 2, 0, 2, nullptr, nullptr, 0); },
       45},
      {"a get that changes", [&] { return kmlib_rnhm_iflnh_get_by_index(handle, 2, 1, 2, nullptr, nullptr); }, 45},
      {"a list without a count", [&] { return add_service(interfaces.data(), 0); }, 22},
      {"a count without a list", [&] { return add_service(nullptr, 1); }, 22},
      {"34 interfaces", [&] { return add_service(interfaces.data(), 34); }, 22},
      {"the null interface", [&] { return add_service(with_null, 2); }, 22},
      {"kind 5 with two interfaces", [&] { return add_service(interfaces.data(), 2, 5); }, 22},
      {"kind 5 by owner", [&] { return kmlib_rnhm_service_get_by_owner(handle, 0, 2, 0, 5, kept<rnh_msg>(), nullptr); },
       22},
      {"no L2TP name",
       [&] {
         return kmlib_rnhm_l2tp_service_add(handle, nullptr, 2, 0, nullptr, 0, 0, 0, 0, kept<rnh_msg>(), nullptr);
       },
       22},
      {"statistics of type 5", [&] { return get_statistics(5); }, 45},
      {"statistics by index of type 3",
       [&] { return kmlib_rnhsm_get_by_index(handle, 1, 0, 3, 2, nullptr, nullptr, 0, 4, kept<rnhs_msg>(), &mask); },
       22},
      {"more labels than fit", [&] { return get_statistics(2, &too_many_labels); }, 22},
      {"statistics with an index list that is not there",
       [&] {
         return kmlib_rnhsm_get(handle, 0, 4, 2, 2, 1, 0, 0, nullptr, nullptr, &no_list, 8, RNH_INFO_NHIDX,
                                kept<rnhs_msg>(), &mask);
       },
       22},
      {"statistics of a next hop whose index list is not there",
       [&] { return kmlib_rnhsm_get_by_nexthop(handle, 0, 4, &without_list, kept<rnhs_msg>(), &mask); }, 22},
      {"indexes without a reply pointer", [&] { return kmlib_nhidx_get(handle, nullptr, 0, 1); }, 22},
  });
}

TEST_F(NextHops, Registrations) {
  expect_registered({
      {"next hops", kmlib_rnhm_async_register, {10}, {0, 0x40}},
      {"composites", kmlib_nh_comp_async_register, {83}, {0x80, 0}},
  });
}

TEST_F(NextHops, AWalkPassesOverOtherKinds) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_rnhm_async_register(listener, this, collect), 0);
  ASSERT_EQ(add_service(interfaces.data(), 33), 0);
  ASSERT_EQ(add_interface(1, 0), 0);
  EXPECT_EQ(added, 2U);
  ASSERT_EQ(add_service(nullptr, 0), 0);
  drain(listener);
  EXPECT_EQ(notifications.size(), 3U);
  EXPECT_EQ(kmlib_rnhm_async_unregister(listener), 0);
  EXPECT_EQ(listener->async_info->reg[10], nullptr);
  // No listen words are left; the filter block names the bit withdrawn at its offset 12.
  const kmstandin::Blob filters = kernel.option(listener->fd, ROUTE_OPTION_LEVEL, ROUTE_FILTERS).value();
  EXPECT_EQ(Bytes(filters.data(), filters.size()), zeros(736).put(8 + 12, 0x40U));

  handle->seq = 1;
  rnh_msg** found = kept<rnh_msg>();
  mask = untouched<uint32_t>();
  ASSERT_EQ(kmlib_rnhm_iflnh_get_by_index(handle, 5, 0, 2, found, &mask), 0);
  EXPECT_EQ((*found)->rnhm_idx.value, 2U);
  EXPECT_EQ(mask, nullptr);
  EXPECT_EQ(bytes_of(kernel.take_requests().back()), frame<rnh_msg>(next_hop_header(5, 728, 3), [](auto& m) {
              m.rnhm_idx = {1}, m.rnhm_af = 2, m.rnhm_type = 22, m.rnhm_info.choice = 5;
            }));

  found = kept<rnh_msg>();
  ASSERT_EQ(kmlib_rnhm_service_get_by_index(handle, 1, 2, 5, found, nullptr), 0);
  EXPECT_EQ((*found)->rnhm_idx.value, 3U);
  EXPECT_EQ(bytes_of(kernel.take_requests().back()),
            frame<rnh_msg>(next_hop_header(5, 0, 5), [](auto& m) { m.rnhm_idx = {2}; }));

  ASSERT_EQ(kmlib_rnhm_iflnh_delete_by_index(handle, 2, 2), 0);
  auto* reply = untouched<rnh_msg>();
  EXPECT_EQ(kmlib_rnhm_iflnh_get_by_index(handle, 5, 0, 2, &reply, nullptr), KMLIB_ENOENT);
  EXPECT_EQ(reply, nullptr);
}

TEST_F(NextHops, AGetByIndexReadsOnlyWhatTheKernelAnswers) {
  ASSERT_EQ(add_interface(1, 0), 0);
  ASSERT_EQ(add_interface(1, 0), 0);
  for (const uint8_t op : {KMLIB_OP_ADD, KMLIB_OP_CHANGE, KMLIB_OP_DELETE, KMLIB_OP_DELETEALL}) {
    SCOPED_TRACE(+op);
    kernel.script({});
    auto* reply = untouched<rnh_msg>();
    EXPECT_EQ(kmlib_rnhm_get_by_index(handle, 1, 2, op, &reply, nullptr), 0);
    EXPECT_EQ(reply, nullptr);
    EXPECT_EQ(kmlib_rnhm_get_by_index(handle, 1, 2, op, nullptr, nullptr), 22);

    rnh_msg** found = kept<rnh_msg>();
    ASSERT_EQ(kmlib_rnhm_get_by_index(handle, 2, 2, KMLIB_OP_GET, found, nullptr), 0);
    EXPECT_EQ((*found)->rnhm_idx.value, 2U) << "the get has its own answer";
  }
}

/// A next hop for the answers to a walk, of the kind that `fill` makes it.
rnh_msg next_hop(
    uint32_t idx, const std::function<void(rnh_msg&)>& fill = [](rnh_msg&) {}) {
  rnh_msg hop = record_with<rnh_msg>(next_hop_header(5, 0));
  hop.rnhm_idx = {idx}, hop.rnhm_af = 2, hop.rnhm_ifidx = {9};
  fill(hop);
  return hop;
}

void service_kind(rnh_msg& hop) { hop.rnhm_type = 22, hop.rnhm_info.choice = 5; }
void interface_kind(rnh_msg& hop) { hop.rnhm_type = 2, hop.rnhm_info.choice = 17; }

/// The kernel gives the walk its `answers` in turn, and then again from `again`.
class Walks : public NextHops {
 protected:
  static constexpr size_t kMostAnswers = 100;  // so that a walk without an end fails rather than hangs

  Walks() {
    kernel.serve(KMLIB_TYPE_NEXTHOP, [this](const Message&) {
      const size_t turn = answered < answers.size() ? answered : again + (answered - again) % (answers.size() - again);
      if (++answered > kMostAnswers) return kmstandin::Answer{.error = KMLIB_EIO};
      return kmstandin::Answer{.replies = {Message::framed(&answers[turn])}};
    });
  }

  using Walk = std::function<int(uint32_t idx, rnh_msg** reply)>;

  /// Walks from `idx`, and returns the result and what each request asked from.
  std::pair<int, std::vector<rnh_msg>> walk_from(uint32_t idx, const Walk& walk) {
    answered = 0;
    kernel.take_requests();
    rnh_msg** found = kept<rnh_msg>();
    *found = untouched<rnh_msg>();
    const int error = walk(idx, found);
    reply = *found;
    if (error != 0) *found = nullptr;
    std::vector<rnh_msg> asked;
    for (const Message& request : kernel.take_requests()) asked.push_back(request.as<rnh_msg>());
    EXPECT_EQ(kernel.queued(handle->fd), 0U);
    return {error, asked};
  }

  const Walk interfaces = [this](uint32_t idx, rnh_msg** found) {
    return kmlib_rnhm_iflnh_get_by_index(handle, 5, idx, 2, found, &mask);
  };
  const Walk services = [this](uint32_t idx, rnh_msg** found) {
    return kmlib_rnhm_service_get_by_index(handle, idx, 2, 5, found, &mask);
  };

  std::vector<rnh_msg> answers;
  size_t again = 0;
  size_t answered = 0;
  rnh_msg* reply = nullptr;
};

TEST_F(Walks, AWalkOfInterfaceNextHopsGoesOnFromTheWholeKeyOfEachReply) {
  answers = {next_hop(10, service_kind), next_hop(5, [](auto& m) { service_kind(m), m.rnhm_af = 28; }),
             next_hop(7, interface_kind)};
  const auto [error, asked] = walk_from(0, interfaces);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(reply->rnhm_idx.value, 7U);
  ASSERT_EQ(asked.size(), 3U);
  EXPECT_EQ(std::tuple(asked[1].rnhm_idx.value, asked[1].rnhm_af, asked[1].rnhm_ifidx.ifl_index),
            std::tuple(10U, 2, 9U));
  EXPECT_EQ(std::tuple(asked[2].rnhm_idx.value, asked[2].rnhm_af, asked[2].rnhm_ifidx.ifl_index),
            std::tuple(5U, 28, 9U));

  // A reply that differs from the request before only in one field of the key leads the walk somewhere new.
  const struct {
    const char* field;
    std::function<void(rnh_msg&)> change;
  } fields[] = {
      {"version", [](auto& m) { m.rnhm_hdr.rtsh_version = 'n'; }},
      {"interface index", [](auto& m) { m.rnhm_ifidx = {10}; }},
      {"family", [](auto& m) { m.rnhm_af = 28; }},
      {"type", [](auto& m) { m.rnhm_type = 24; }},
      {"flags", [](auto& m) { m.rnhm_flags = 0x100; }},
      {"field 16", [](auto& m) { m.rnhm_field16 = 1; }},
      {"choice of information", [](auto& m) { m.rnhm_info.choice = 7; }},
  };
  for (const auto& [field, change] : fields) {
    SCOPED_TRACE(field);
    answers = {next_hop(7, service_kind), next_hop(7, [&](auto& m) { service_kind(m), change(m); }),
               next_hop(8, interface_kind)};
    const auto [result, requests] = walk_from(0, interfaces);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(reply->rnhm_idx.value, 8U);
    EXPECT_EQ(requests.size(), 3U);
  }
}

// An interface walk asks again with the choice of information of the reply, and none of its arm. One held by pointer
// would travel with no bytes, from which the kernel cannot read it: the walk ends there, and sends nothing more.
TEST_F(Walks, AWalkEndsBeforeAskingAgainWithAnArmThatIsNotThere) {
  nh_idx_list_info list{};
  answers = {next_hop(4, [&](auto& m) { m.rnhm_info.choice = RNH_INFO_NHIDX, m.rnhm_info.nhidx = &list; }),
             next_hop(7, interface_kind)};
  const auto [error, asked] = walk_from(0, interfaces);
  EXPECT_EQ(error, KMLIB_EINVAL);
  EXPECT_EQ(reply, nullptr);
  EXPECT_EQ(asked.size(), 1U);
}

TEST_F(Walks, AWalkOfServiceNextHopsGoesOnFromTheIndexOfEachReply) {
  answers = {next_hop(10, interface_kind), next_hop(5, interface_kind), next_hop(7, service_kind)};
  auto [error, asked] = walk_from(0, services);
  ASSERT_EQ(error, 0);
  EXPECT_EQ(reply->rnhm_idx.value, 7U);
  ASSERT_EQ(asked.size(), 3U);
  EXPECT_EQ(std::pair(asked[1].rnhm_idx.value, asked[2].rnhm_idx.value), std::pair(10U, 5U));

  // Its requests after the first take nothing else from the reply, so only the index can lead anywhere new.
  answers = {next_hop(7, interface_kind), next_hop(7, [](auto& m) { interface_kind(m), m.rnhm_af = 28; })};
  std::tie(error, asked) = walk_from(0, services);
  EXPECT_EQ(error, KMLIB_ENOENT);
  EXPECT_EQ(asked.size(), 2U);
}

TEST_F(Walks, AWalkEndsWhereItWouldAskAgainFromWhereItHasAsked) {
  const struct {
    const char* what;
    void (*other_kind)(rnh_msg&);
    Walk walk;
    size_t requests_from_its_index;  ///< when the kernel answers with the index asked from, the key of a service walk
  } rows[] = {
      {"interface next hops", service_kind, interfaces, 2},
      {"service next hops", interface_kind, services, 1},
      {"L2TP next hops", interface_kind,
       [&](uint32_t idx, rnh_msg** found) {
         return kmlib_rnhm_l2tp_service_get_by_index(handle, idx, 2, 5, found, &mask);
       },
       1},
      {"by owner", interface_kind,
       [&](uint32_t idx, rnh_msg** found) {
         return kmlib_rnhm_service_get_by_owner(handle, idx, 2, 1, 1, found, &mask);
       },
       1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    answers = {next_hop(7, row.other_kind)};
    again = 0;
    for (const auto& [first_idx, requests] : {std::pair(7U, row.requests_from_its_index), std::pair(3U, size_t{2})}) {
      const auto [error, asked] = walk_from(first_idx, row.walk);
      EXPECT_EQ(error, KMLIB_ENOENT) << "from " << first_idx;
      EXPECT_EQ(reply, nullptr);
      EXPECT_EQ(asked.size(), requests) << "from " << first_idx;
    }

    // A kernel that goes round a loop of indexes, up and down, would keep the walk in it.
    for (const std::vector<uint32_t>& indexes : {std::vector<uint32_t>{1, 10, 5}, {1, 10, 5, 20}}) {
      answers.clear();
      for (const uint32_t idx : indexes) answers.push_back(next_hop(idx, row.other_kind));
      again = 1;
      EXPECT_EQ(walk_from(0, row.walk).first, KMLIB_ENOENT) << "a loop of " << indexes.size() - 1;
      EXPECT_EQ(reply, nullptr);
    }
  }
}

TEST_F(NextHops, AWalkHandsOverOnlyTheMaskOfItsLastReply) {
  rnh_msg other = record_with<rnh_msg>(next_hop_header(5, 0));
  other.rnhm_idx = {1};
  rnh_msg service = other;
  service.rnhm_type = 22;
  for (const Encoding last : {Encoding::kTagged, Encoding::kFixed}) {
    kernel.reply(Message::framed(&other, Encoding::kTagged));
    kernel.reply(Message::framed(&service, last));
    ASSERT_EQ(kmlib_rnhm_service_get_by_index(handle, 0, 2, 5, kept<rnh_msg>(), &mask), 0);
    EXPECT_EQ(mask != nullptr, last == Encoding::kTagged);
  }
}

// It cannot be the answer, and is passed over: the get has none.
TEST_F(NextHops, AReplyOfAnotherTypeIsNotLookedInto) {
  const Message stray(frame<rts_base>({}));
  kernel.reply(stray);
  EXPECT_EQ(add_interface(1, 0), KMLIB_EAGAIN);
  kernel.reply(stray);
  EXPECT_EQ(kmlib_rnhm_service_get_by_index(handle, 0, 2, 5, kept<rnh_msg>(), nullptr), KMLIB_EAGAIN);
}

TEST_F(NextHops, TheWaitForStatisticsOutlastsAnEmptyReadButNotTheSocket) {
  ASSERT_EQ(add_interface(1, 0), 0);
  kernel.fail(Call::kRead, KMLIB_EAGAIN);  // the peek: nothing is taken, and the reply is read in the next round
  EXPECT_EQ(get_statistics(2), 0);
  // A peek that fails otherwise takes nothing either: the wait looks again in its next round, and reads its reply.
  kernel.fail(Call::kRead, KMLIB_EIO);
  EXPECT_EQ(get_statistics(2), 0);
  EXPECT_EQ(kernel.queued(handle->fd), 0U);

  // With nothing queued, a failed peek takes nothing, and the wait goes on for a reply that comes later.
  const kmstandin::Service answer = kernel.service(KMLIB_TYPE_NHOPSTATS);
  std::vector<Message> later;
  kernel.serve(KMLIB_TYPE_NHOPSTATS, [&](const Message& request) {
    later = answer(request).replies;
    return kmstandin::Answer{};
  });
  int peeks = 0;
  int failing = 1;   // the peek that fails
  int arriving = 2;  // the peek before which the reply comes
  kernel.watch([&](const kmstandin::SystemCall& call) {
    if (call.call != Call::kRead || !call.peek || call.fd != handle->fd) return 0;
    if (++peeks == failing) return KMLIB_EIO;
    if (peeks == arriving) {
      for (const Message& reply : std::exchange(later, {})) kernel.inject(handle->fd, reply.numbered(handle->seq));
    }
    return 0;
  });
  EXPECT_EQ(get_statistics(2), 0);
  EXPECT_EQ(peeks, 2);

  // Nor does what the read passes over end it: an answer to an earlier request, or bytes too short to be one.
  for (const Bytes& in_front :
       {native_bytes({.version = 'e', .type = 31, .op = 4, .length = 28, .seq = handle->seq}), Bytes(10, 0xee)}) {
    kernel.inject(handle->fd, Message(in_front));
    peeks = 0;
    failing = 0;
    arriving = 3;  // after a round that found nothing behind what it passed over
    EXPECT_EQ(get_statistics(2), 0);
    EXPECT_EQ(peeks, 3);
    EXPECT_EQ(kernel.queued(handle->fd), 0U);
  }
  take_reports();
  kernel.watch({});
  kernel.serve(KMLIB_TYPE_NHOPSTATS, answer);

  kernel.serve(KMLIB_TYPE_NHOPSTATS, [&](const Message&) { return kmhost_close(handle->fd), kmstandin::Answer{}; });
  EXPECT_EQ(get_statistics(2), KMLIB_EBADF);
}

TEST_F(NextHops, FailuresAreToldOnStandardError) {
  occupy_request_buffer(handle);
  const auto by_index = [&] {
    kmlib_rnhsm_get_by_index(handle, 1, 0, 2, 2, nullptr, nullptr, 0, 4, kept<rnhs_msg>(), &mask);
  };
  EXPECT_EQ(standard_error_of(by_index), "NH stats kmlib_write failed [2 - No such file or directory]\n");
  kernel.refuse(KMLIB_EOPNOTSUPP);
  EXPECT_EQ(standard_error_of(by_index), "");
  kernel.reply(Message(native_bytes({.version = 'e', .type = 21, .op = 4, .length = 24})));
  EXPECT_THAT(standard_error_of(by_index), testing::StartsWith("NH stats kmlib_msg_read failed ["));

  const auto reserve = [&] {
    void* reply = untouched<char>();
    EXPECT_NE(kmlib_nhidx_get(handle, &reply, 0, 1), 0);
    EXPECT_EQ(reply, nullptr);
  };
  heap.fail_allocation();
  EXPECT_EQ(standard_error_of(reserve), "NHACK: malloc for read buf fail. error = 12\n");
  heap.fail_allocation(1);
  EXPECT_EQ(standard_error_of(reserve), "NHACK: malloc for write buf fail. error = 12\n");
  kernel.refuse(KMLIB_EPERM);
  EXPECT_EQ(standard_error_of(reserve), "NHACK: kmlib_write() fail. error = 1\n");
  kernel.script({});
  EXPECT_EQ(standard_error_of(reserve), "NHACK: kmlib_msg_read() fail. error = 35\n");
}

}  // namespace
}  // namespace test
