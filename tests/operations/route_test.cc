#include <signal.h>
#include <sys/time.h>

#include <kmchan/idl/nexthop.h>
#include <kmchan/idl/option.h>
#include <kmchan/ifd.h>
#include <kmchan/ksync.h>
#include <kmchan/mgroup.h>
#include <kmchan/nexthop_stats.h>
#include <kmchan/route.h>
#include <kmchan/route_class.h>
#include <kmchan/route_stats.h>
#include <kmchan/route_table.h>

#include "support/call_table.h"

namespace test {
namespace {

constexpr Header route_header(uint8_t op, uint8_t flags = 0) {
  return {.version = 'h', .type = 2, .op = op, .flags = flags, .seq = 2, .fixed_length = 248};
}

/// A reply of record type T that is zero but for its header, in each encoding.
template <class T>
std::pair<Message, Message> replies_of(uint8_t type) {
  const T record = record_with<T>({.version = 'a', .type = type, .op = 4});
  return {Message::framed(&record), Message::framed(&record, Encoding::kTagged)};
}

class Routes : public OperationsTest {
 protected:
  int add(Bytes to, uint16_t plen, uint32_t next_hop = 0, uint32_t* ack = nullptr, uint16_t table = 0) {
    return kmlib_rtm_add(handle, table, 2, 1, 0, 2, 0, 0, 0, 0, next_hop, 0, nullptr, to.data(), plen, nullptr, ack);
  }

  /// The length of the prefix that an address matches, or minus the error.
  int match(Bytes address) {
    rt_msg** route = kept<rt_msg>();
    const int error = kmlib_rtmatch_by_prefix(handle, 0, 2, 0, address.data(), 32, route, nullptr);
    return error != 0 ? -error : (*route)->rt_prefix.pfx_plen;
  }

  Bytes given = hex("0a 01 02 03 80 ff ff ff");
  Bytes word = hex("0a 01 02 00");
  Bytes two_words = hex("0a 01 02 03 80 00 00 00");
  Message not_a_route{frame<rts_base>({})};
  uint32_t acknowledged = 0;
};

TEST_F(Routes, Requests) {
  echo(KMLIB_TYPE_ROUTE);
  // A match is answered with the route that it finds.
  kernel.serve(KMLIB_TYPE_RTMATCH,
               [&](const Message&) { return kmstandin::Answer{.replies = {Message(frame<rt_msg>(route_header(4)))}}; });
  kmlib_sockaddr address{16, KMLIB_AF_INET, {0, 0, 10, 1, 2, 3}};
  sockaddr_idl address_item{.saidl_native = &address};
  rt_cookie_info cookie{7};
  const rt_opaque_info info{20, {&cookie}};
  Bytes opaque = zeros(20);
  ASSERT_EQ(tlv_encode_rt_opaque_info_0(&info, nullptr, opaque.data(), 20), 20U);
  rt_msg own = record_with<rt_msg>({.version = 'h', .type = 2, .op = 1, .seq = 77, .fixed_length = 248});
  uint32_t ack = 0;

  expect_sent({
      {"add with everything",
       [&] {
         return kmlib_rtm_add(handle, 1, 2, 3, 4, 5, 6, 17, 8, 9, 10, 20, &cookie, given.data(), 33, &address, &ack);
       },
       frame<rt_msg>(route_header(8, 0x02),
                     [&](auto& m) {
                       m.rt_tid = 1, m.rt_af = 2, m.rt_type = 3, m.rt_flags = 4, m.rt_nhtype = 5, m.rt_nhflags = 6;
                       m.rt_nhinfo.choice = 17, m.rt_field15 = {8}, m.rt_idx = {{9}}, m.rt_nhidx = {10};
                       m.rt_prefix = {33, two_words.data(), 8}, m.rt_addrs = &address_item, m.rt_addrs_count = 1;
                       m.rt_opaque = opaque.data(), m.rt_opaque_len = 20, m.rt_field10 = 9, m.rt_dflags = 32766;
                     })},
      {"add a default route", [&] { return add({}, 0); },
       frame<rt_msg>(route_header(1), [](auto& m) { m.rt_af = 2, m.rt_type = 1, m.rt_nhtype = 2; })},
      {"delete a prefix", [&] { return kmlib_rtm_delete_prefix(handle, 1, 2, 3, 4, given.data(), 24, 5); },
       frame<rt_msg>(route_header(3),
                     [&](auto& m) {
                       m.rt_tid = 1, m.rt_af = 2, m.rt_type = 3, m.rt_flags = 4, m.rt_idx = {{5}};
                       m.rt_prefix = {24, word.data(), 4};
                     })},
      {"delete a message", [&] { return kmlib_rtm_delete(handle, &own); },
       frame<rt_msg>(route_header(3), [](auto& m) { m.rt_hdr.rtsh_seq = 77; })},
      {"get", [&] { return kmlib_rtm_get(handle, 1, 2, given.data(), 24, 3, 4, 5, 6, 4, kept<rt_msg>(), nullptr); },
       frame<rt_msg>(route_header(4),
                     [&](auto& m) {
                       m.rt_tid = 1, m.rt_af = 2, m.rt_type = 3, m.rt_flags = 4, m.rt_field15 = {5}, m.rt_field10 = 6;
                       m.rt_prefix = {24, word.data(), 4};
                     })},
      {"a get that deletes", [&] { return kmlib_rtm_get_by_type(handle, 2, 7, 3, nullptr, nullptr); },
       frame<rt_msg>(route_header(3), [](auto& m) { m.rt_af = 2, m.rt_type = 7; })},
      {"get with a message", [&] { return kmlib_rtm_get_with_msg(handle, &own, 5, kept<rt_msg>(), nullptr); },
       frame<rt_msg>(route_header(5))},
      {"match", [&] { return kmlib_rtmatch_by_prefix(handle, 1, 2, 3, given.data(), 24, kept<rt_msg>(), nullptr); },
       frame<rtm_msg>({.version = 'c', .type = 12, .op = 4, .length = 56, .seq = 2, .fixed_length = 52},
                      [&](auto& m) {
                        m.rtmm_tid = 1, m.rtmm_af = 2, m.rtmm_field4 = 3, m.rtmm_prefix = {24, word.data(), 4};
                      })},
  });
}

TEST_F(Routes, Refusals) {
  kmlib_rtstats stats;
  expect_refused({
      {"no handle", [&] { return kmlib_rtm_delete_prefix(nullptr, 0, 2, 0, 0, given.data(), 8, 0); }, 22},
      {"no prefix", [&] { return add({}, 8); }, 22},
      {"no message", [&] { return kmlib_rtm_delete(handle, nullptr); }, 22},
      {"no message to get with", [&] { return kmlib_rtm_get_with_msg(handle, nullptr, 4, kept<rt_msg>(), nullptr); },
       22},
      {"no reply pointer", [&] { return kmlib_rtm_get_by_type(handle, 2, 1, 4, nullptr, nullptr); }, 22},
      {"no reply pointer for a match",
       [&] { return kmlib_rtmatch_by_prefix(handle, 0, 2, 0, nullptr, 0, nullptr, nullptr); }, 22},
      {"no memory", [&] { return heap.fail_allocation(), add(given, 8); }, 12},
      {"statistics without a prefix",
       [&] { return kmlib_rtstats_get(handle, 0, 0, 0, 0, 0, nullptr, &stats, nullptr); }, 22},
  });
}

// The add leaves the arm of the next-hop information empty. The arm of RNH_INFO_NHIDX is held by pointer, and empty it
// would travel with no bytes, from which the kernel cannot read it; every other arm travels empty, or has none.
TEST_F(Routes, AnAddRefusesOnlyTheChoiceWhoseArmIsHeldByPointer) {
  for (unsigned choice = 0; choice <= UINT8_MAX; ++choice) {
    SCOPED_TRACE(choice);
    kernel.take_requests();
    const uint8_t to[] = {10, static_cast<uint8_t>(choice)};
    for (uint32_t* ack : {static_cast<uint32_t*>(nullptr), &acknowledged}) {
      const int error = kmlib_rtm_add(handle, ack == nullptr ? 0 : 1, 2, 1, 0, 2, 0, static_cast<uint8_t>(choice), 0, 0,
                                      0, 0, nullptr, to, 16, nullptr, ack);
      EXPECT_EQ(error, choice == RNH_INFO_NHIDX ? KMLIB_EINVAL : 0);
    }
    EXPECT_EQ(nothing_sent(), choice == RNH_INFO_NHIDX);
  }
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
}

// A reply in the fixed layout has no mask, and the gets of routes, of what goes with them and of next-hop statistics
// say so with a null one, where a read alone would leave the caller's as it was.
TEST_F(Routes, EveryGetHandsOverTheMaskOfItsReplyAndNoneForTheFixedLayout) {
  rt_msg own = record_with<rt_msg>(route_header(4));
  rnh_msg next_hop{};
  next_hop.rnhm_type = KMLIB_NH_TYPE_UCST;
  std::max_align_t arena[1024];
  const auto route = replies_of<rt_msg>(KMLIB_TYPE_ROUTE);
  const struct {
    const char* what;
    std::pair<Message, Message> replies;
    std::function<int(void** reply, uint32_t** mask)> get;
    int result = 0;
  } rows[] = {
      {"route", route,
       [&](void** reply, uint32_t** mask) {
         return kmlib_rtm_get(handle, 0, 2, nullptr, 0, 0, 0, 0, 0, 4, reinterpret_cast<rt_msg**>(reply), mask);
       }},
      {"route with a message", route,
       [&](void** reply, uint32_t** mask) {
         return kmlib_rtm_get_with_msg(handle, &own, 4, reinterpret_cast<rt_msg**>(reply), mask);
       }},
      {"route into an arena", route,
       [&](void** reply, uint32_t** mask) {
         return kmlib_rtm_get_with_msg_pa(handle, &own, 4, reinterpret_cast<rt_msg**>(reply), mask, arena,
                                          sizeof arena);
       }},
      {"match", route,
       [&](void** reply, uint32_t** mask) {
         return kmlib_rtmatch_by_prefix(handle, 0, 2, 0, given.data(), 8, reinterpret_cast<rt_msg**>(reply), mask);
       }},
      {"match of a route without a next hop", route,
       [&](void** reply, uint32_t** mask) {
         return kmlib_rtmatch_fwding_nh_ifindex(handle, 0, 2, 0, given.data(), 8, reinterpret_cast<rt_msg**>(reply),
                                                mask);
       },
       -1},
      {"table by index", replies_of<rtb_msg>(KMLIB_TYPE_RTTABLE),
       [&](void** reply, uint32_t** mask) {
         return kmlib_rtbm_get_by_index(handle, 2, 5, 4, reinterpret_cast<rtb_msg**>(reply), mask);
       }},
      {"table by name", replies_of<rtb_msg>(KMLIB_TYPE_RTTABLE),
       [&](void** reply, uint32_t** mask) {
         return kmlib_rtbm_get_by_name(handle, 2, "blue", reinterpret_cast<rtb_msg**>(reply), mask);
       }},
      {"class by index", replies_of<ntbl_msg>(KMLIB_TYPE_RT_CLASS),
       [&](void** reply, uint32_t** mask) {
         return kmlib_ntblm_get_by_index(handle, 1, 0, 4, reinterpret_cast<ntbl_msg**>(reply), mask);
       }},
      {"class by name", replies_of<ntbl_msg>(KMLIB_TYPE_RT_CLASS),
       [&](void** reply, uint32_t** mask) {
         return kmlib_ntblm_get_by_name(handle, "blue", 0, 4, reinterpret_cast<ntbl_msg**>(reply), mask);
       }},
      {"kernel sync", replies_of<ksync_msg>(KMLIB_TYPE_KSYNC),
       [&](void** reply, uint32_t** mask) {
         return kmlib_ksync_get(handle, reinterpret_cast<ksync_msg**>(reply), mask);
       }},
      {"multicast group", replies_of<mgr_msg>(KMLIB_TYPE_MGROUP),
       [&](void** reply, uint32_t** mask) {
         return kmlib_mgrm_get(handle, 0, 2, nullptr, 0, 4, reinterpret_cast<mgr_msg**>(reply), mask);
       }},
      {"next-hop statistics", replies_of<rnhs_msg>(KMLIB_TYPE_NHOPSTATS),
       [&](void** reply, uint32_t** mask) {
         return kmlib_rnhsm_get(handle, 0, 4, KMLIB_NH_TYPE_UCST, 2, 1, 0, 0, nullptr, nullptr, nullptr, 0, 0,
                                reinterpret_cast<rnhs_msg**>(reply), mask);
       }},
      {"next-hop statistics by next hop", replies_of<rnhs_msg>(KMLIB_TYPE_NHOPSTATS),
       [&](void** reply, uint32_t** mask) {
         return kmlib_rnhsm_get_by_nexthop(handle, 0, 4, &next_hop, reinterpret_cast<rnhs_msg**>(reply), mask);
       }},
      {"next-hop statistics by index", replies_of<rnhs_msg>(KMLIB_TYPE_NHOPSTATS),
       [&](void** reply, uint32_t** mask) {
         return kmlib_rnhsm_get_by_index(handle, 1, 0, KMLIB_NH_TYPE_UCST, 2, nullptr, nullptr, 0, 4,
                                         reinterpret_cast<rnhs_msg**>(reply), mask);
       }},
  };
  for (const auto& row : rows) {
    for (const bool tagged : {false, true}) {
      SCOPED_TRACE(std::string(row.what) + (tagged ? ", tagged" : ", in the fixed layout"));
      kernel.reply(tagged ? row.replies.second : row.replies.first);
      void* reply = nullptr;
      auto* mask = untouched<uint32_t>();
      EXPECT_EQ(row.get(&reply, &mask), row.result);
      ASSERT_NE(reply, nullptr);
      EXPECT_NE(mask, untouched<uint32_t>());
      EXPECT_EQ(mask != nullptr, tagged);
      if (reply != static_cast<void*>(arena)) kmlib_msg_idl_release(handle, reply, mask);
    }
  }
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
}

TEST_F(Routes, ANegativeTimeoutFailsTheWaitForStatistics) {
  kernel.script({});
  kmlib_rtstats stats;
  const timeval negative{-1, 0};
  const uint32_t last_seq = handle->seq;
  EXPECT_EQ(kmlib_rtstats_get(handle, 0, 0, 0, 0, 8, given.data(), &stats, &negative), 22);
  EXPECT_EQ(handle->seq, last_seq + 1);
}

TEST_F(Routes, RegistrationCanBeEndedAndRenewed) {
  // The route's bits include the route class's 0x200000, so a route listener hears route classes too.
  expect_registered({{"routes", kmlib_rtm_async_register, {2}, {0, 0x200380}, {28}}});
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_rtbm_async_register(listener, this, collect), 0);
  ASSERT_EQ(kmlib_rtm_async_register(listener, this, collect), 0);
  EXPECT_EQ(kmlib_rtm_async_unregister(listener), 0);
  EXPECT_EQ(listener->async_info->listen_bits[1], 0x2000U);
  // The words that are left, then the filter block, which names the bits withdrawn at its offset 12.
  const kmstandin::Blob filters = kernel.option(listener->fd, ROUTE_OPTION_LEVEL, ROUTE_FILTERS).value();
  EXPECT_EQ(Bytes(filters.data(), filters.size()), zeros(736).put(4, 0x2000U).put(8 + 12, 0x200380U));
  EXPECT_EQ(kmlib_rtm_async_register(listener, this, collect), 0);
}

TEST_F(Routes, AnAddAllocatesOnlyItsRequestAndItsFrame) {
  kernel.script({});
  heap.take_sizes();
  ASSERT_EQ(add(given, 24), 0);
  EXPECT_LE(heap.take_sizes().size(), 2U);
}

TEST_F(Routes, OnlyAMissingAcknowledgementIsReported) {
  uint32_t ack = 99;
  kernel.refuse(KMLIB_EEXIST);
  EXPECT_EQ(add(given, 8, 0, &ack), KMLIB_EEXIST);
  EXPECT_THAT(take_reports(), testing::IsEmpty());
  kernel.script({});
  EXPECT_EQ(add(given, 8, 0, &ack), 35);
  EXPECT_THAT(take_reports(),
              testing::ElementsAre(testing::AllOf(testing::StartsWith("ERROR"),
                                                  testing::EndsWith(" failed to get route add ack index\n"))));
  // A frame of another type cannot be the acknowledgement, which is still missing.
  kernel.reply(not_a_route);
  EXPECT_EQ(add(given, 8, 0, &ack), 35);
  EXPECT_EQ(ack, 99U);
}

TEST_F(Routes, AFailedGetClearsTheReplyPointerAndAFailedMatchDoesNot) {
  auto* reply = untouched<rt_msg>();
  EXPECT_EQ(kmlib_rtmatch_by_prefix(handle, 0, 2, 0, given.data(), 8, &reply, nullptr), KMLIB_ENOENT);
  EXPECT_EQ(reply, untouched<rt_msg>());
  EXPECT_EQ(kmlib_rtm_get_by_prefix(handle, 2, given.data(), 8, 4, &reply, nullptr), KMLIB_ENOENT);
  EXPECT_EQ(reply, nullptr);
}

// The gets of routes clear the reply pointer whatever fails after their checks: the write, or any allocation on the
// way, the reply's own included. The mask pointer they leave as it was.
TEST_F(Routes, EveryFailureOfAGetClearsTheReplyPointerAndLeavesTheMask) {
  echo(KMLIB_TYPE_ROUTE);
  rt_msg own = record_with<rt_msg>(route_header(4));
  std::max_align_t arena[128];
  const struct {
    const char* what;
    std::function<int(rt_msg** reply, uint32_t** mask)> get;
  } rows[] = {
      {"by fields",
       [&](rt_msg** reply, uint32_t** mask) {
         return kmlib_rtm_get(handle, 1, 2, given.data(), 24, 3, 4, 5, 6, 4, reply, mask);
       }},
      {"with a message",
       [&](rt_msg** reply, uint32_t** mask) { return kmlib_rtm_get_with_msg(handle, &own, 4, reply, mask); }},
      {"into an arena",
       [&](rt_msg** reply, uint32_t** mask) {
         return kmlib_rtm_get_with_msg_pa(handle, &own, 4, reply, mask, arena, sizeof arena);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto* reply = untouched<rt_msg>();
    auto* mask = untouched<uint32_t>();
    kernel.fail(Call::kWrite, KMLIB_ENOBUFS);
    EXPECT_EQ(row.get(&reply, &mask), KMLIB_ENOBUFS);
    EXPECT_EQ(reply, nullptr);
    EXPECT_EQ(mask, untouched<uint32_t>());

    for (size_t skip = 0;; ++skip) {
      SCOPED_TRACE("allocation " + std::to_string(skip));
      heap.fail_allocation(skip);
      reply = untouched<rt_msg>();
      const int error = row.get(&reply, &mask);
      if (!heap.end_failure()) {
        ASSERT_EQ(error, 0);
        EXPECT_GT(skip, 0U);
        EXPECT_EQ(mask, nullptr) << "the reply came in the fixed layout";
        if (reply != static_cast<void*>(arena)) kmlib_msg_idl_release(handle, reply, mask);
        break;
      }
      EXPECT_EQ(error, KMLIB_ENOMEM);
      EXPECT_EQ(reply, nullptr);
      EXPECT_EQ(mask, untouched<uint32_t>());
    }
    EXPECT_EQ(kernel.queued(handle->fd), 0U);
  }
}

TEST_F(Routes, AreAddedMatchedWalkedDeletedAndAnnounced) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_rtm_async_register(listener, this, collect), 0);
  uint32_t ack = 0;
  ASSERT_EQ(add(hex("0a"), 8, 0, &ack), 0);
  EXPECT_EQ(ack, 1U);
  ASSERT_EQ(add(hex("0a 01 80"), 17), 0);
  ASSERT_EQ(add(hex("0b"), 8, 0, nullptr, 1), 0);
  EXPECT_EQ(add(hex("0a 01 ff"), 17), KMLIB_EEXIST) << "bits beyond the length do not count";
  EXPECT_EQ(match(hex("0a 01 c0 01")), 17);
  EXPECT_EQ(match(hex("0a 01 7f 01")), 8);
  EXPECT_EQ(match(hex("0b 00 00 01")), -KMLIB_ENOENT) << "that route is in another table";

  rt_msg** first = kept<rt_msg>();
  ASSERT_EQ(kmlib_rtm_get_by_prefix(handle, 2, nullptr, 0, 5, first, nullptr), 0);
  std::max_align_t arena[128];
  rt_msg* second = nullptr;
  ASSERT_EQ(kmlib_rtm_get_with_msg_pa(handle, *first, 5, &second, nullptr, arena, sizeof arena), 0);
  EXPECT_EQ(second->rt_prefix.pfx_plen, 17);
  EXPECT_EQ(kmlib_rtm_get_with_msg(handle, second, 5, kept<rt_msg>(), nullptr), KMLIB_ENOENT);
  ASSERT_EQ(kmlib_rtm_delete(handle, second), 0);
  EXPECT_EQ(match(hex("0a 01 c0 01")), 8);

  drain(listener);
  ASSERT_EQ(notifications.size(), 4U);
  EXPECT_EQ(notifications[0].header.rtsh_op, KMLIB_OP_ADD);
  EXPECT_EQ(notifications[3].header.rtsh_op, KMLIB_OP_DELETE);

  // The default route matches what no other route of its table does.
  ASSERT_EQ(add({}, 0, 0, &ack), 0);
  EXPECT_EQ(ack, 2U) << "only the adds that ask for an acknowledgement are numbered";
  EXPECT_EQ(match(hex("0c 00 00 01")), 0);
  EXPECT_EQ(match(hex("0a 01 c0 01")), 8);
}

TEST_F(Routes, TheForwardingInterfaceComesFromTheNextHopOrItsOption) {
  rts_msg_info option{0x2000018, {.nh_iflidx = 12}};
  rts_msg_info* options[] = {&option};
  const auto next_hop = [&](uint32_t interface, uint8_t field17) {
    return Message(frame<rnh_msg>({.version = 'm', .type = 10}, [&](auto& m) {
      m.rnhm_ifidx = {interface}, m.rnhm_field17 = field17;
      m.rnhm_hdr.rtsh_info = options, m.rnhm_hdr.rtsh_info_len = 1;
    }));
  };
  const struct {
    uint32_t next_hop_index;
    Message second_reply;
    int result;
    uint32_t interface;
  } cases[] = {{5, next_hop(7, 1), 0, 7},
               {5, next_hop(0, 1), 0, 12},
               {5, next_hop(0, 0), 0, 0},
               {5, not_a_route, -1, 99},
               {0, next_hop(7, 1), -1, 99}};
  for (const auto& row : cases) {
    kernel.reply(Message(
        frame<rt_msg>(route_header(4), [&](auto& m) { m.rt_nhidx = {row.next_hop_index}, m.rt_idx = {{99}}; })));
    if (row.next_hop_index != 0) kernel.reply(row.second_reply);
    rt_msg** route = kept<rt_msg>();
    EXPECT_EQ(kmlib_rtmatch_fwding_nh_ifindex(handle, 0, 2, 0, given.data(), 32, route, nullptr), row.result);
    EXPECT_EQ((*route)->rt_idx.rtmi_idx.idx_value, row.interface);
  }

  // A frame that is no route cannot be the answer, and the match fails as any match does.
  auto* reply = untouched<rt_msg>();
  kernel.reply(not_a_route);
  EXPECT_EQ(kmlib_rtmatch_fwding_nh_ifindex(handle, 0, 2, 0, given.data(), 32, &reply, nullptr), KMLIB_EAGAIN);
  EXPECT_EQ(reply, untouched<rt_msg>());
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
}

// A signal whose handler does not ask for restarts interrupts the wait for the reply; the wait goes on, to its end,
// and the end holds however many signals come.
TEST_F(Routes, ASignalDoesNotEndTheWaitForStatistics) {
  struct sigaction ticking {};
  ticking.sa_handler = [](int) {};
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGALRM, &ticking, &before), 0);
  const itimerval soon{{0, 5'000}, {0, 5'000}};
  kmlib_rtstats stats{};
  const timeval limit{0, 200'000};
  kernel.script({});
  ASSERT_EQ(setitimer(ITIMER_REAL, &soon, nullptr), 0);
  EXPECT_EQ(kmlib_rtstats_get(handle, 1, 2, 3, 4, 24, given.data(), &stats, &limit), KMLIB_EAGAIN);
  const itimerval stop{};
  setitimer(ITIMER_REAL, &stop, nullptr);
  sigaction(SIGALRM, &before, nullptr);
}

// A refused wait drops the request's own reply, and keeps a notification queued before it for its handler.
TEST_F(Routes, ARefusedWaitDropsOnlyItsOwnReply) {
  const uint8_t prefix[4] = {10};
  const timeval negative{-1, 0};
  kmlib_rtstats stats{};
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  kernel.notify(listener->fd, Message(native_bytes({.version = 'e', .type = KMLIB_TYPE_IFDEV, .op = 4, .length = 24})));
  kernel.reply(Message(native_bytes({.version = 'e', .type = KMLIB_TYPE_RTSTATS, .op = 4, .length = 52})));
  EXPECT_EQ(kmlib_rtstats_get(listener, 0, 0, 0, 0, 8, prefix, &stats, &negative), KMLIB_EINVAL);
  EXPECT_EQ(kernel.queued(listener->fd), 0U);
  kmlib_async_event_process(listener);
  ASSERT_EQ(notifications.size(), 1U);
  EXPECT_EQ(notifications[0].native_type, KMLIB_TYPE_IFDEV);
  take_reports();
}

TEST_F(Routes, StatisticsAreCopiedOnlyFromAWholeAndValidReply) {
  kmlib_rtstats stats{{99}};
  const timeval no_wait{};
  const auto get = [&] { return kmlib_rtstats_get(handle, 1, 2, 3, 4, 24, given.data(), &stats, &no_wait); };
  kernel.script({});
  EXPECT_EQ(get(), 35);
  EXPECT_EQ(bytes_of(sent()),
            native_bytes({.version = 'e', .type = 4, .op = 4, .length = 56, .seq = 2, .fixed_length = 52})
                .put<uint8_t>(23, 1)
                .put<uint16_t>(26, 2)
                .put<uint8_t>(28, 3)
                .put<uint8_t>(29, 1)
                .put<uint16_t>(34, 24)
                .put<uint32_t>(36, 4)
                .put_bytes(52, word.data(), 4));

  const auto reply = [](uint8_t type, uint32_t length, uint16_t fixed_length, uint8_t valid) {
    return native_bytes({.version = 'e', .type = type, .op = 4, .length = length, .fixed_length = fixed_length})
        .put<uint16_t>(34, 33)
        .put<uint8_t>(44, valid);
  };
  for (const Bytes& unusable : {reply(4, 100, 52, 0), reply(4, 99, 52, 1), reply(4, 48, 0, 1), reply(9, 100, 52, 1)}) {
    kernel.reply(Message(unusable));
    EXPECT_EQ(get(), 2);
  }
  EXPECT_EQ(stats.words[0], 99U);

  kernel.reply(Message(reply(4, 100, 52, 1).put<uint32_t>(60, 5).put<uint32_t>(96, 6)));
  ASSERT_EQ(get(), 0);
  EXPECT_THAT(stats.words, testing::ElementsAre(5, 0, 0, 0, 0, 0, 0, 0, 0, 6));
}

}  // namespace
}  // namespace test
