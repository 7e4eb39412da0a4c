// One reader takes every message off the socket: whatever came before its answer, each request on a handle gets its
// own, nothing that is someone else's is lost, what is kept stays within the socket's size, and notifications reach
// their handlers only from the event processing, in the order they came.
#include <kmchan/cos.h>
#include <kmchan/firewall_stats.h>
#include <kmchan/ifl.h>
#include <kmchan/nexthop.h>
#include <kmchan/nexthop_stats.h>
#include <kmchan/route.h>
#include <kmchan/route_stats.h>

#include <chrono>
#include <set>
#include <thread>

#include "channel/channel_test.h"
#include "support/call_table.h"

namespace test {
namespace {

using namespace std::chrono_literals;

Bytes device_notification(uint32_t length) { return native(KMLIB_TYPE_IFDEV, length, 0); }

Bytes route_frame() { return frame<rt_msg>({.version = 'c', .type = KMLIB_TYPE_ROUTE, .op = KMLIB_OP_GET}); }

class Reader : public ChannelTest {
 protected:
  ~Reader() override {
    for (std::thread& late : late_) late.join();
    for (std::thread& late : late_parts_) late.join();
  }

  /// The first counter of the statistics that a wait of `milliseconds` gets, or minus the error.
  int64_t route_statistics(kmlib_cookie* on, long milliseconds = 1000) {
    kmlib_rtstats stats{};
    const timeval timeout{milliseconds / 1000, milliseconds % 1000 * 1000};
    const int error = kmlib_rtstats_get(on, 0, 0, 0, 0, 8, kPrefix, &stats, &timeout);
    return error != 0 ? -int64_t{error} : int64_t{stats.words[0]};
  }

  /// Answers the next request of `type` with `reply`, numbered as the request, `delay` after it.
  void answer_late(uint8_t type, const Bytes& reply, std::chrono::milliseconds delay) {
    kernel.serve(type, [this, reply, delay](const Message& request) {
      const uint32_t seq = request.header().rtsh_seq;
      const int fd = last_writer_;
      late_.emplace_back([this, reply, delay, seq, fd] {
        std::this_thread::sleep_for(delay);
        kernel.inject(fd, Message(reply).numbered(seq));
      });
      return kmstandin::Answer{};
    });
  }

  /// One read of a route notification and two device notifications behind it, which their lengths and senders tell.
  static Bytes route_and_two_devices() {
    return native(KMLIB_TYPE_ROUTE, 24, 0) + device_notification(24).put<uint32_t>(16, 0xaa) +
           device_notification(28).put<uint32_t>(16, 0xbb);
  }

  /// That the devices of that read reached collect() first, whole and in order.
  void expect_the_two_devices_first() const {
    ASSERT_GE(notifications.size(), 2U);
    EXPECT_EQ(notifications[0].header.rtsh_msglen, 24U);
    EXPECT_EQ(notifications[0].header.rtsh_id, 0xaaU);
    EXPECT_EQ(notifications[1].header.rtsh_msglen, 28U);
    EXPECT_EQ(notifications[1].header.rtsh_id, 0xbbU);
  }

  /// An answer to a request whose wait has ended, left queued: a late reply of route statistics.
  void leave_a_late_answer(kmlib_cookie* on) {
    kernel.script({});
    EXPECT_EQ(route_statistics(on, 0), -int64_t{KMLIB_EAGAIN});
    inject(on, statistics(666).put<uint32_t>(12, on->seq));
  }

  /// Sends a counter get that does not wait for its answer, and returns the number that the answer is to carry.
  static uint32_t counter_get_without_wait(kmlib_cookie* on) {
    kmlib_msg_list_t* none = nullptr;
    uint32_t seq = 0;
    EXPECT_EQ(kmlib_dfwsm_get_by_filter_index_counter_name(on, 7, "octets", 0, 0, &none, 1, 0, &seq), 0);
    return seq;
  }

  /// Fails with KMLIB_EIO the first look or read of a socket made while `queued` messages wait there, once `delay` has
  /// passed in it: a look that fails after the reader's wait has run out.
  void fail_late(size_t queued, std::chrono::milliseconds delay) {
    kernel.watch([this, queued, delay, failed = false](const kmstandin::SystemCall& made) mutable {
      if (made.call != Call::kRead || failed || kernel.queued(made.fd) != queued) return 0;
      failed = true;
      std::this_thread::sleep_for(delay);
      return KMLIB_EIO;
    });
  }

  int last_writer_ = -1;
  std::vector<std::thread> late_parts_;

 private:
  std::vector<std::thread> late_;
};

// A reply that comes after its wait has ended is still owed to the request that gave up on it, and is matched by its
// type and number wherever it is met: every reader drops it after a report at the error level, never a fatal mismatch,
// and a wait goes on for its own reply.
TEST_F(Reader, ALateAnswerIsPassedOverByEveryReader) {
  const std::string late = "ERROR dropped the answer of type " + std::to_string(KMLIB_TYPE_RTSTATS) + " to request ";
  last_writer_ = handle->fd;
  leave_a_late_answer(handle);
  answer_late(KMLIB_TYPE_RTSTATS, statistics(5), 100ms);
  EXPECT_EQ(route_statistics(handle), 5);
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
  EXPECT_THAT(take_reports(), ElementsAre(StartsWith(late)));

  leave_a_late_answer(handle);
  ASSERT_EQ(kmlib_set_sync_mode(handle, 1), 0);
  {
    Batch batch(handle, 3);
    EXPECT_EQ(batch.write(), 0);
    EXPECT_EQ(batch.outcome(), "1 2 3");
  }
  leave_a_late_answer(handle);
  expect_own_answers(handle, "a framed get and a native one");
  leave_a_late_answer(handle);
  kernel.script({.replies = messages({counter_part(1), counter_part(0)})});
  kmlib_msg_list_t* list = nullptr;
  EXPECT_EQ(kmlib_dfwsm_get_by_index(handle, 7, 0, 4, 0, 0, 0, &list), 0);
  EXPECT_EQ(list != nullptr ? list->count : 0, 2);
  kmlib_msg_list_free(handle, list);
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
  EXPECT_THAT(take_reports(), Each(StartsWith(late)));
}

// On a handle that hears notifications, one that comes before the reply of route statistics is kept, and its handler
// gets it when the handle wakes up; each call gets its own statistics.
TEST_F(Reader, ANotificationBeforeAStatisticsReplyIsKept) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  for (const uint32_t first : {11U, 12U, 13U}) {
    kernel.notify(listener->fd, Message(device_notification(24)));
    kernel.reply(Message(statistics(first)));
    EXPECT_EQ(route_statistics(listener), first);
    EXPECT_EQ(kernel.queued(listener->fd), 0U);
  }
  EXPECT_THAT(notifications, IsEmpty());
  kmlib_async_event_process(listener);
  EXPECT_EQ(notifications.size(), 3U);
}

/// The same for a read that decodes into `arena`.
template <size_t Size>
auto decoding_into(int (*read)(kmlib_cookie*, void**, uint32_t**, void*, uint32_t), uint8_t (&arena)[Size]) {
  return [read, &arena](kmlib_cookie* on) {
    void* record = nullptr;
    const int error = read(on, &record, nullptr, arena, Size);
    return error != 0 ? -error : index_of(record);
  };
}

// A daemon's own read on a handle that hears notifications hands over what a get kept before what is still queued,
// which came after it, whichever of the reads it is.
TEST_F(Reader, ADaemonsReadTakesWhatIsKeptFirst) {
  alignas(std::max_align_t) uint8_t arena[4096];
  // Each gives the index of the device whose frame it read, or minus its error.
  std::vector<DaemonsRead> cases = daemons_reads();
  cases.push_back({"kmlib_msg_read_idl_pa", decoding_into(kmlib_msg_read_idl_pa, arena)});
  cases.push_back({"kmlib_long_msg_read_idl_pa", decoding_into(kmlib_long_msg_read_idl_pa, arena)});
  for (const auto& [what, read] : cases) {
    kmlib_cookie* listener = open_listener();
    kernel.notify(listener->fd, Message(device_frame(1)));
    kernel.reply(Message(cos_info(3)));
    kmlib_cos_info_msg* info = nullptr;
    ASSERT_EQ(kmlib_cim_get(listener, KMLIB_OP_GET, &info), 0) << what;
    kmlib_msg_free(listener, info);
    kernel.notify(listener->fd, Message(device_frame(2)));
    EXPECT_EQ(read(listener), 1) << what;
    EXPECT_EQ(read(listener), 2) << what;
    EXPECT_EQ(read(listener), -KMLIB_EAGAIN) << what;
  }
  EXPECT_THAT(take_reports(), IsEmpty());
}

// A frame carries its object type, and no number. A plain handle owes nothing that came before its request: a single
// get passes over a frame of another type than its answer's, or any frame where a native answer is awaited, with the
// report of a message that no request awaits, and gets the answer behind it. In a batch, whose replies come in order,
// such a frame stands in the first reply's place and is that reply, damaged (below). On a handle that hears
// notifications such a frame is one. A route match is answered with a route.
TEST_F(Reader, ASingleGetPassesOverAFrameThatCannotBeItsAnswer) {
  struct Case {
    const char* what;
    Bytes early;
    std::function<void(kmlib_cookie*)> get;
  };
  const Bytes logical = frame<ifl_msg>({.version = 'k', .type = KMLIB_TYPE_IFLOGICAL, .op = KMLIB_OP_GET});
  const Case cases[] = {
      {"a device get behind a logical interface", logical,
       [&](kmlib_cookie* on) {
         ifdev_msg* device = nullptr;
         EXPECT_EQ(kmlib_ifdm_get_by_index(on, 77, KMLIB_OP_GET, &device, nullptr), 0);
         EXPECT_EQ(device != nullptr ? device->ifdm_index : 0, 77);
         kmlib_msg_idl_release(on, device, nullptr);
       }},
      {"a route get behind a device", device_frame(1),
       [&](kmlib_cookie* on) {
         kernel.reply(Message(route_frame()));
         rt_msg* route = nullptr;
         EXPECT_EQ(kmlib_rtm_get(on, 0, 2, kPrefix, 8, 0, 0, 0, 0, KMLIB_OP_GET, &route, nullptr), 0);
         EXPECT_EQ(route != nullptr ? route->rt_hdr.rtsh_type : 0, KMLIB_TYPE_ROUTE);
         kmlib_msg_idl_release(on, route, nullptr);
       }},
      {"a next-hop get behind a device", device_frame(1),
       [&](kmlib_cookie* on) {
         rnh_msg* next_hop = nullptr;
         kernel.reply(Message(frame<rnh_msg>({.version = 'm', .type = KMLIB_TYPE_NEXTHOP, .op = KMLIB_OP_GET})));
         EXPECT_EQ(kmlib_rnhm_get_by_index(on, 1, 2, KMLIB_OP_GET, &next_hop, nullptr), 0);
         EXPECT_EQ(next_hop != nullptr ? next_hop->rnhm_hdr.rtsh_type : 0, KMLIB_TYPE_NEXTHOP);
         kmlib_msg_idl_release(on, next_hop, nullptr);
       }},
      {"a native get behind a device", device_frame(3),
       [&](kmlib_cookie* on) {
         kernel.reply(Message(cos_info(29)));
         kmlib_cos_info_msg* info = nullptr;
         EXPECT_EQ(kmlib_cim_get(on, KMLIB_OP_GET, &info), 0);
         EXPECT_EQ(info != nullptr ? info->num_fcs : 0, 29U);
         kmlib_msg_free(on, info);
       }},
  };
  for (const auto& [what, early, get] : cases) {
    SCOPED_TRACE(what);
    inject_at_write(handle, early);
    get(handle);
    kernel.watch({});
    EXPECT_THAT(take_reports(), ElementsAre("ERROR dropped a message of type " + std::to_string(early[8]) + ", " +
                                            std::to_string(early.size()) + " bytes, that no request awaits\n"));
    EXPECT_EQ(kernel.queued(handle->fd), 0U);
    expect_own_answers(handle, what);
  }

  kernel.reply(Message(route_frame()));
  rt_msg* route = nullptr;
  ASSERT_EQ(kmlib_rtmatch_by_prefix(handle, 0, 2, 0, kPrefix, 32, &route, nullptr), 0);
  EXPECT_EQ(route->rt_hdr.rtsh_type, KMLIB_TYPE_ROUTE);
  kmlib_msg_idl_release(handle, route, nullptr);

  // Each entry of a batch alike.
  ASSERT_EQ(kmlib_set_sync_mode(handle, 1), 0);
  take_reports();
  inject(handle, route_frame());
  {
    Batch batch(handle, 3);
    EXPECT_EQ(batch.write(), 0);
    EXPECT_EQ(batch.outcome(), "r22 - -");
  }
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
  EXPECT_THAT(
      take_reports(),
      ElementsAre("FATAL ERROR kmlib_read_and_decode_bulk_iov: IDL decoding error(22) for msg 0\n",
                  StartsWith("ERROR dropped a message of type 5, "), StartsWith("ERROR dropped a message of type 5, "),
                  StartsWith("ERROR dropped a message of type 5, ")));
  expect_own_answers(handle, "after the batch");

  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  kernel.reply(Message(device_frame(4)));
  EXPECT_EQ(kmlib_rtm_get(listener, 0, 2, kPrefix, 8, 0, 0, 0, 0, KMLIB_OP_GET, &route, nullptr), KMLIB_EAGAIN);
  EXPECT_THAT(notifications, IsEmpty());
  kmlib_async_event_process(listener);
  ASSERT_EQ(notifications.size(), 1U);
  EXPECT_EQ(notifications[0].header.rtsh_type, KMLIB_TYPE_IFDEV);
  EXPECT_EQ(notifications[0].native_type, 0U);
}

/// What the handler of counter answers collected: its result and the parts of each answer.
struct Collected {
  int error;
  int parts;
};

void collect_counters(kmlib_cookie* on, void* seen, void* first_part, uint32_t /*native_type*/) {
  kmlib_msg_list_t* list = nullptr;
  const int error = kmlib_dfwsm_get_async_cb(on, first_part, &list, nullptr, nullptr, nullptr);
  static_cast<std::vector<Collected>*>(seen)->push_back({error, list != nullptr ? list->count : 0});
  kmlib_msg_list_free(on, list);
}

// On a statistics handle, whose counter answers are all numbered 0, a handler's collection that meets a damaged part
// drops the rest of the answer, and a look that fails on the way takes nothing, however late in the drop's wait for a
// part it fails: no part of the answer is left for a later wake-up to hand to the handler as an answer of its own.
TEST_F(Reader, ACollectionInAHandlerDropsTheRestOfItsAnswerWhenALookFails) {
  kmlib_cookie* stats = open_listener();
  kmlib_set_used_by_stats(stats, 1);
  std::vector<Collected> collected;
  ASSERT_EQ(kmlib_dfwstatsm_async_register(stats, &collected, collect_counters), 0);
  // At once, and longer than the drop waits for each part.
  for (const auto delay : {0ms, 50ms}) {
    SCOPED_TRACE(delay == 0ms ? "at once" : "after the wait for a part has run out");
    collected.clear();
    kernel.script({.replies = messages({counter_part(1), short_counter_part(1), counter_part(1), counter_part(0)})});
    kmlib_msg_list_t* none = nullptr;
    ASSERT_EQ(kmlib_dfwsm_get_by_index_async(stats, 7, 0, KMLIB_OP_GET, 0, 0, 0, &none, 0), 0);
    // The drop's look at the last part.
    fail_late(1, delay);
    drain(stats);
    kernel.watch({});
    // The collection fails, and nothing more reaches the handler.
    ASSERT_EQ(collected.size(), 1U);
    EXPECT_NE(collected[0].error, 0);
    EXPECT_EQ(kernel.queued(stats->fd), 0U);
    take_reports();
  }
}

// The parts of an answer that a get passed over are kept together, and the handler that collects the answer from the
// first of them reads the rest from what is kept.
TEST_F(Reader, AnAnswerKeptInPartsIsCollectedWhole) {
  kmlib_cookie* stats = open_listener();
  kmlib_set_used_by_stats(stats, 1);
  std::vector<Collected> collected;
  ASSERT_EQ(kmlib_dfwstatsm_async_register(stats, &collected, collect_counters), 0);
  for (const uint8_t more : {1, 1, 0}) inject(stats, counter_part(more));
  expect_own_answers(stats, "the gets that pass over the parts");
  EXPECT_THAT(collected, IsEmpty());
  EXPECT_EQ(kmlib_async_event_process(stats), -1);
  ASSERT_EQ(collected.size(), 1U);
  EXPECT_EQ(collected[0].error, 0);
  EXPECT_EQ(collected[0].parts, 3);

  // The same for parts packed in one read that the event processing walks.
  collected.clear();
  inject(stats, counter_part(1) + counter_part(1) + counter_part(0));
  EXPECT_EQ(kmlib_async_event_process(stats), 0);
  ASSERT_EQ(collected.size(), 1U);
  EXPECT_EQ(collected[0].parts, 3);

  // What the handler's collection keeps of that read came before the rest of it, and reaches its handler first.
  collected.clear();
  ASSERT_EQ(kmlib_setup_async_registration(stats, KMLIB_TYPE_IFDEV, 0, 0, this, collect), 0);
  inject(stats, counter_part(1) + device_notification(24) + counter_part(0) + device_notification(28));
  EXPECT_EQ(kmlib_async_event_process(stats), 0);
  ASSERT_EQ(collected.size(), 1U);
  EXPECT_EQ(collected[0].parts, 2);
  ASSERT_EQ(notifications.size(), 2U);
  EXPECT_EQ(std::pair(notifications[0].header.rtsh_msglen, notifications[1].header.rtsh_msglen), std::pair(24U, 28U));
  EXPECT_THAT(take_reports(), IsEmpty());
}

// On a statistics user's asynchronous handle the parts of an answer collected later are numbered 0, as the answers for
// its handler are, and cannot be told from those: a part packed in one read with a notification reaches the handlers
// in the order it came, whether the event processing walks the read or a get has kept both first.
TEST_F(Reader, OnAStatisticsHandleAPartNumbered0KeepsItsPlaceAmongNotifications) {
  kmlib_cookie* stats = open_listener();
  kmlib_set_used_by_stats(stats, 1);
  ASSERT_EQ(kmlib_ifdm_async_register(stats, this, collect), 0);
  ASSERT_EQ(kmlib_dfwstatsm_async_register(stats, this, collect), 0);
  EXPECT_EQ(counter_get_without_wait(stats), 0U);
  for (const bool part_first : {true, false}) {
    for (const bool kept_by_a_get : {false, true}) {
      SCOPED_TRACE(std::string(part_first ? "the part first" : "the notification first") +
                   (kept_by_a_get ? ", kept by a get" : ""));
      inject(stats, part_first ? counter_part(1) + device_notification(24) : device_notification(24) + counter_part(1));
      if (kept_by_a_get) {
        expect_own_answers(stats, "the get that keeps them");
      }
      drain(stats);
      const std::vector<int> in_order = {part_first ? KMLIB_TYPE_DFWSTATS : KMLIB_TYPE_IFDEV,
                                         part_first ? KMLIB_TYPE_IFDEV : KMLIB_TYPE_DFWSTATS};
      EXPECT_EQ(take_types(), in_order);
    }
  }
  EXPECT_THAT(take_reports(), IsEmpty());
}

// No get runs a handler: one that a handler makes keeps what it meets, which reaches its handler after the rest of the
// read that the event processing is walking, and a handler that closes the handle there ends it all.
TEST_F(Reader, HandlersRunOnlyFromTheEventProcessingInTheOrderMessagesCame) {
  kmlib_cookie* listener = disown(open_listener());
  kmlib_set_used_by_stats(listener, 1);
  struct Seen {
    std::vector<uint32_t> lengths;
    bool in_get = false;
    bool during_get = false;
  } seen;
  const auto device = [](kmlib_cookie* on, void* arg, void* message, uint32_t) {
    auto& self = *static_cast<Seen*>(arg);
    self.during_get |= self.in_get;
    self.lengths.push_back(static_cast<kmlib_native_hdr*>(message)->rtsh_msglen);
    kmlib_msg_free(on, message);
    if (self.lengths.size() == 2) kmlib_close(on);
  };
  const auto route = [](kmlib_cookie* on, void* arg, void* message, uint32_t) {
    auto& self = *static_cast<Seen*>(arg);
    kmlib_msg_free(on, message);
    self.in_get = true;
    kmlib_msg_list_t* list = nullptr;
    EXPECT_EQ(kmlib_dfwsm_get_by_index(on, 7, 0, 4, 0, 0, 0, &list), 0);
    kmlib_msg_list_free(on, list);
    ifdev_msg* asked = nullptr;
    EXPECT_EQ(kmlib_ifdm_get_by_index(on, 3, KMLIB_OP_GET, &asked, nullptr), 0);
    kmlib_msg_idl_release(on, asked, nullptr);
    self.in_get = false;
  };
  ASSERT_EQ(kmlib_setup_async_registration(listener, KMLIB_TYPE_IFDEV, 0, 0, &seen, device), 0);
  ASSERT_EQ(kmlib_setup_async_registration(listener, KMLIB_TYPE_ROUTE, 0, 0, &seen, route), 0);
  inject(listener, native(KMLIB_TYPE_ROUTE, 24, 0) + device_notification(24));
  kernel.script(
      {.replies = messages({counter_part(1), device_notification(28), device_notification(32), counter_part(0)})});
  EXPECT_EQ(kmlib_async_event_process(listener), 0);
  EXPECT_FALSE(seen.during_get);
  EXPECT_THAT(seen.lengths, ElementsAre(24, 28));
}

// What is kept stays within the receive buffer. One that does not fit is dropped with a report before its sequence
// check, so that the check of the next one shows the gap, as after a full socket.
TEST_F(Reader, WhatIsKeptStaysWithinTheReceiveBuffer) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  std::vector<std::pair<uint32_t, uint32_t>> gaps;
  kmlib_seq_error_register(listener, &gaps, [](kmlib_cookie*, void* context, uint32_t expected, uint32_t received) {
    static_cast<std::vector<std::pair<uint32_t, uint32_t>>*>(context)->emplace_back(expected, received);
  });
  kmlib_async_event_process(listener);  // makes the receive buffer
  ASSERT_EQ(kmlib_set_buffers(listener, 2400, 2400), 0);
  const size_t before = heap.live_blocks();
  size_t most = 0;
  for (int get = 0; get < 20; ++get) {
    for (int notice = 0; notice < 10; ++notice) kernel.notify(listener->fd, Message(device_notification(24)));
    expect_own_answers(listener, "a get behind notifications");
    most = std::max(most, heap.live_blocks() - before);
  }
  // 100 messages of 24 bytes, each in a block of its own that holds its link too.
  EXPECT_LE(most, 100U + 4) << "and the buckets that find them, and the handle's account of what it is owed";
  const std::vector<std::string> made = take_reports();
  EXPECT_EQ(made.size(), 100U);
  EXPECT_THAT(made.front(), StartsWith("ERROR dropped async message of type 5: no room to keep its 24 bytes"));

  gaps.clear();
  kernel.notify(listener->fd, Message(device_notification(24)));
  drain(listener);
  EXPECT_EQ(notifications.size(), 101U);
  EXPECT_EQ(gaps.size(), 1U);
}

// On a handle that hears notifications, the count follows the kernel's stream, so that a notification moves it; the
// answer is held to the number of its request as it was sent.
TEST_F(Reader, AnAnswerIsHeldToTheNumberOfItsRequest) {
  kmlib_cookie* stats = open_listener();
  kmlib_set_used_by_stats(stats, 1);
  std::vector<std::pair<uint32_t, uint32_t>> mismatches;
  kmlib_seq_error_register(stats, &mismatches, [](kmlib_cookie*, void* context, uint32_t expected, uint32_t received) {
    static_cast<std::vector<std::pair<uint32_t, uint32_t>>*>(context)->emplace_back(expected, received);
  });
  const uint32_t request = stats->seq + 1;
  inject(stats, native(KMLIB_TYPE_ROUTE, 24, 50));
  kernel.script({.replies = messages({counter_part(1), counter_part(0)})});
  kmlib_msg_list_t* list = nullptr;
  ASSERT_EQ(kmlib_dfwsm_get_by_index(stats, 7, 0, 4, 0, 0, 0, &list), 0);
  EXPECT_EQ(list != nullptr ? list->count : 0, 2);
  kmlib_msg_list_free(stats, list);
  EXPECT_THAT(mismatches, ElementsAre(std::pair(request, 50U)));
  EXPECT_EQ(stats->seq, 51U);

  // An answer in parts as a script gives it, each part numbered as the request, on a handle that is no statistics user.
  kmlib_cookie* listener = open_listener();
  kernel.script({.replies = messages({counter_part(1), counter_part(1), counter_part(0)})});
  ASSERT_EQ(kmlib_dfwsm_get_by_index(listener, 7, 0, 4, 0, 0, 0, &list), 0);
  EXPECT_EQ(list != nullptr ? list->count : 0, 3);
  kmlib_msg_list_free(listener, list);
  EXPECT_THAT(take_reports(), IsEmpty());

  // The same for the opaque exchange, whose reply and the copy of the daemon's own message are of one type: the copy
  // is numbered in the kernel's stream, and checked as a notification.
  ASSERT_EQ(kmlib_async_opaque_register(stats, this, collect, nullptr), 0);
  inject(stats, native(KMLIB_TYPE_ASYNC_OPAQUE, 32, 51));
  kernel.reply(Message(native(KMLIB_TYPE_ASYNC_OPAQUE, 32).put<uint32_t>(28, 9)));
  void* reply = nullptr;
  ASSERT_EQ(kmlib_async_opaque_handle(stats, 4, "x", 1, &reply, 0, KMLIB_OPAQUE_WANTS_REPLY), 0);
  uint32_t word = 0;
  std::memcpy(&word, static_cast<const uint8_t*>(reply) + 28, sizeof word);
  EXPECT_EQ(word, 9U);
  kmlib_msg_free(stats, reply);
  kmlib_async_event_process(stats);
  ASSERT_EQ(notifications.size(), 1U);
  EXPECT_EQ(notifications[0].native_type, KMLIB_TYPE_ASYNC_OPAQUE);
}

}  // namespace
}  // namespace test

namespace test {
namespace {

/// The same, on a handle whose every read the kernel answers with an answer to an earlier request, for as long as it
/// reads, or far longer than any reader may: no reader reads for ever.
class EndlessEarlierAnswers : public Reader {
 protected:
  /// Makes every read of the handle find one more answer to an earlier request behind it, while `call` runs, until
  /// the reads have passed over four times as many answers as a reader may; a reader that stops only then fails the
  /// counts below rather than hang.
  int flooded(const std::function<int()>& call) {
    take_reports();
    inject(handle, cos_info(1).put<uint32_t>(12, 1));
    kernel.watch([this, reads = size_t{0}](const kmstandin::SystemCall& made) mutable {
      if (made.call == Call::kRead && !made.peek && made.fd == handle->fd && ++reads < 4 * size_t{UINT16_MAX}) {
        kernel.inject(handle->fd, Message(cos_info(1).put<uint32_t>(12, 1)));
      }
      return 0;
    });
    const int result = call();
    kernel.watch({});
    // Each is owed to nobody, and dropped after its report.
    passed_over = static_cast<size_t>(std::ranges::count_if(take_reports(), [](const std::string& report) {
      return report.starts_with("ERROR dropped a message of type 31, 28 bytes, ");
    }));
    void* left = nullptr;
    while (kmlib_long_msg_read(handle, &left, nullptr) == KMLIB_SEQ_MISMATCH) kmlib_msg_free(handle, left);
    return result;
  }

  size_t passed_over = 0;  ///< by the call, of the answers to earlier requests
};

TEST_F(EndlessEarlierAnswers, EndEveryReader) {
  kmlib_msg_list_t* list = nullptr;
  const timeval long_wait{10, 0};
  const timeval negative{-1, 0};
  kmlib_rtstats stats{};
  rnhs_msg* next_hop = nullptr;
  uint32_t* mask = nullptr;
  ifdev_msg* device = nullptr;
  kmlib_cos_info_msg* info = nullptr;
  const struct {
    const char* what;
    std::function<int()> call;
    int error;
  } cases[] = {
      {"a framed get", [&] { return kmlib_ifdm_get_by_index(handle, 1, KMLIB_OP_GET, &device, nullptr); },
       KMLIB_EAGAIN},
      {"a native get", [&] { return kmlib_cim_get(handle, KMLIB_OP_GET, &info); }, KMLIB_EAGAIN},
      {"a counter get", [&] { return kmlib_dfwsm_get_by_index(handle, 7, 0, 4, 0, 0, 0, &list); }, KMLIB_EAGAIN},
      {"a wait for route statistics",
       [&] { return kmlib_rtstats_get(handle, 0, 0, 0, 0, 8, kPrefix, &stats, &long_wait); }, KMLIB_EAGAIN},
      {"the drop of the reply to route statistics after a negative timeout",
       [&] { return kmlib_rtstats_get(handle, 0, 0, 0, 0, 8, kPrefix, &stats, &negative); }, KMLIB_EINVAL},
      {"a wait for next-hop statistics",
       [&] { return kmlib_rnhsm_get_by_index(handle, 1, 0, 2, 2, nullptr, nullptr, 0, 4, &next_hop, &mask); },
       KMLIB_EAGAIN},
      {"a batch",
       [&] {
         EXPECT_EQ(kmlib_set_sync_mode(handle, 1), 0);
         Batch batch(handle, 1);
         batch.write();
         return static_cast<int>(batch.entries[0].read_err);
       },
       KMLIB_EAGAIN},
  };
  for (const auto& [what, call, error] : cases) {
    kernel.script({});
    EXPECT_EQ(flooded(call), error) << what;
    EXPECT_GE(passed_over, size_t{UINT16_MAX} - 1) << what;
    EXPECT_LE(passed_over, size_t{UINT16_MAX}) << what;
    expect_own_answers(handle, what);
  }
  take_reports();

  // The drop of what is left of an answer, after a part that promised more than it holds.
  kernel.script({.replies = messages({counter_part(1), short_counter_part(1)})});
  EXPECT_EQ(flooded([&] { return kmlib_dfwsm_get_by_index(handle, 7, 0, 4, 0, 0, 0, &list); }), KMLIB_EIO);
  // The one before the answer, which the read of its parts passed over, and the drop's.
  EXPECT_LE(passed_over, size_t{UINT16_MAX} + 1);
  expect_own_answers(handle, "the drop of an answer");
  take_reports();
}

// The drop of what is left of an answer waits for each part that is still to come, after a refused part and after
// the answer has run dry, so that the next request does not get them.
TEST_F(Reader, TheDropWaitsForAPartThatComesLate) {
  for (const Bytes& refused : {short_counter_part(1), Bytes()}) {
    std::vector<Bytes> first = {counter_part(1)};
    if (!refused.empty()) first.push_back(refused);
    kernel.script({.replies = messages(first)});
    // The rest comes soon after the drop first finds nothing queued.
    bool sent = false;
    kernel.watch([&](const kmstandin::SystemCall& made) {
      if (made.call != Call::kRead || !made.peek || made.fd != handle->fd || sent) return 0;
      if (kernel.queued(handle->fd) != 0U) return 0;
      sent = true;
      const uint32_t seq = handle->seq;
      late_parts_.emplace_back([this, seq] {
        std::this_thread::sleep_for(2ms);
        for (const uint8_t more : {1, 0}) kernel.inject(handle->fd, Message(counter_part(more)).numbered(seq));
      });
      return 0;
    });
    kmlib_msg_list_t* list = nullptr;
    EXPECT_NE(kmlib_dfwsm_get_by_index(handle, 7, 0, 4, 0, 0, 0, &list), 0);
    kernel.watch({});
    for (std::thread& late : std::exchange(late_parts_, {})) late.join();
    EXPECT_TRUE(sent);
    take_reports();
    // Nothing of it is left for the next requests to pass over, with a fatal report for each.
    expect_own_answers(handle, refused.empty() ? "after an answer that ran dry" : "after a refused part");
    EXPECT_THAT(take_reports(), IsEmpty());
  }
}

// The drop of an answer waits, and so a look at the queue or a read that fails takes nothing: the drop reads again, the
// notification behind it is kept, and the rest of the answer behind that is dropped.
TEST_F(Reader, AFailedLookAtTheDropTakesNothing) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  // The drop's first read: with a look at each message, after the look before the request and the two parts' looks and
  // reads; and then, once a wake-up has made it, into the receive buffer, after the read before the request and the
  // two parts' reads.
  for (const int skip : {5, 3}) {
    SCOPED_TRACE(skip == 5 ? "the look" : "the read into the receive buffer");
    notifications.clear();
    kernel.script(
        {.replies = messages({counter_part(1), short_counter_part(1), device_notification(24), counter_part(0)})});
    kernel.fail(Call::kRead, KMLIB_EIO, skip);
    kmlib_msg_list_t* list = nullptr;
    EXPECT_EQ(kmlib_dfwsm_get_by_index(listener, 7, 0, 4, 0, 0, 0, &list), KMLIB_EIO);
    EXPECT_EQ(kernel.queued(listener->fd), 0U);
    kmlib_async_event_process(listener);
    ASSERT_EQ(notifications.size(), 1U);
    EXPECT_EQ(notifications[0].native_type, KMLIB_TYPE_IFDEV);
    take_reports();
    expect_own_answers(listener, "after the answer");
  }
  take_reports();
}

// A batch whose first reply does not decode drops the replies of the rest, each in a read of its own, and no more.
TEST_F(Reader, ABatchDropsTheRestOfItsRepliesAfterOneThatDoesNotDecode) {
  ASSERT_EQ(kmlib_set_sync_mode(handle, 1), 0);
  kernel.reply(Message(damaged_device_frame(1)));
  {
    Batch batch(handle, 4);
    EXPECT_EQ(batch.write(), 0);
    EXPECT_EQ(batch.outcome(), "r22 - - -");
  }
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
  take_reports();
  expect_own_answers(handle, "after the batch");
}

// A handler that reads the socket during a wake-up, into the buffer that the wake-up walks, keeps what the walk has not
// handed out yet: the walk's later messages reach their handlers whole, before what the handler's own read kept, and
// before what its read left behind its answer.
TEST_F(Reader, AHandlersReadKeepsTheRestOfTheWalk) {
  const struct {
    const char* what;
    kmlib_async_handler route;
    Bytes read;  ///< what the kernel answers the handler with, in one piece
  } cases[] = {
      {"a batch",
       [](kmlib_cookie* on, void*, void* message, uint32_t) {
         kmlib_msg_free(on, message);
         Batch batch(on, 2);
         EXPECT_EQ(batch.write(), 0);
         EXPECT_EQ(batch.outcome(), "1 2");
       },
       device_frame(1) + device_notification(32) + device_frame(2)},
      {"a get whose answer comes packed with a notification",
       [](kmlib_cookie* on, void*, void* message, uint32_t) {
         kmlib_msg_free(on, message);
         ifdev_msg* device = nullptr;
         EXPECT_EQ(kmlib_ifdm_get_by_index(on, 41, KMLIB_OP_GET, &device, nullptr), 0);
         EXPECT_EQ(device != nullptr ? device->ifdm_index : 0, 41);
         kmlib_msg_idl_release(on, device, nullptr);
       },
       device_frame(41) + device_notification(32)},
  };
  for (const auto& [what, route, read] : cases) {
    SCOPED_TRACE(what);
    notifications.clear();
    kmlib_cookie* listener = open_listener();
    ASSERT_EQ(kmlib_set_sync_mode(listener, 1), 0);
    ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
    ASSERT_EQ(kmlib_setup_async_registration(listener, KMLIB_TYPE_ROUTE, 0, 0, this, route), 0);
    kmlib_async_set_num_read_msg(listener, 1);
    inject(listener, route_and_two_devices());
    kernel.script({.replies = {Message(read)}});
    // The batch's second request is answered in the first one's read.
    if (read.size() > device_frame(41).size() + 32) kernel.script({});
    EXPECT_EQ(kmlib_async_event_process(listener), 0);
    ASSERT_EQ(notifications.size(), 3U);
    expect_the_two_devices_first();
    EXPECT_EQ(notifications[2].header.rtsh_msglen, 32U);
  }
  take_reports();
}

// A handler that replaces the receive buffer during a wake-up keeps what the walk has not handed out yet, which reaches
// its handlers whole and in order. The buffer that the walk reads is so large that the host gives it back to the
// system once it is freed, and a walk that went on in it would fault.
TEST_F(Reader, AHandlerThatReplacesTheBufferKeepsTheRestOfTheWalk) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  const auto route = [](kmlib_cookie* on, void*, void* message, uint32_t) {
    kmlib_msg_free(on, message);
    EXPECT_EQ(kmlib_set_buffers(on, KMLIB_SOCKET_BUFFER_SIZE, KMLIB_SOCKET_BUFFER_SIZE), 0);
  };
  ASSERT_EQ(kmlib_setup_async_registration(listener, KMLIB_TYPE_ROUTE, 0, 0, this, route), 0);
  kmlib_async_event_process(listener);  // makes the receive buffer
  constexpr int32_t kLarge = 64 << 20;
  ASSERT_EQ(kmlib_set_buffers(listener, kLarge, kLarge), 0);
  inject(listener, route_and_two_devices());
  EXPECT_EQ(kmlib_async_event_process(listener), 0);
  EXPECT_EQ(notifications.size(), 2U);
  expect_the_two_devices_first();
  EXPECT_EQ(kernel.queued(listener->fd), 0U);
  take_reports();
}

// A message too short to be one at the wait for route statistics is its failure, and ends it.
TEST_F(Reader, AnEmptyMessageEndsTheWaitForStatistics) {
  kernel.script({});
  inject(handle, Bytes());
  EXPECT_EQ(route_statistics(handle, 10'000), -int64_t{KMLIB_EIO});
  EXPECT_THAT(take_reports(), ElementsAre("FATAL ERROR msg read too small for header: 0\n"));
  expect_own_answers(handle, "after the wait");
}

// The wait for route statistics lasts its timeout, a part of a millisecond included, and without a timeout goes on
// until the reply comes: a reply that comes after a first look that found nothing is the wait's.
TEST_F(Reader, TheWaitForStatisticsOutlastsAnEmptyFirstLook) {
  const timeval half_a_millisecond{0, 500};
  const struct {
    const char* what;
    const timeval* timeout;
    std::chrono::milliseconds late;  ///< after the request; 0 for at once after the first look
  } cases[] = {
      {"half a millisecond", &half_a_millisecond, 0ms},
      {"no timeout", nullptr, 0ms},
      {"no timeout and a reply that is long in coming", nullptr, 200ms},
  };
  last_writer_ = handle->fd;
  uint32_t first = 30;
  for (const auto& [what, timeout, late] : cases) {
    if (late == 0ms) {
      // The reply is queued, and the first look finds nothing, as it would if the reply came a moment after it.
      kernel.reply(Message(statistics(++first)));
      kernel.fail(Call::kRead, KMLIB_EAGAIN);
    } else {
      answer_late(KMLIB_TYPE_RTSTATS, statistics(++first), late);
    }
    kmlib_rtstats stats{};
    EXPECT_EQ(kmlib_rtstats_get(handle, 0, 0, 0, 0, 8, kPrefix, &stats, timeout), 0) << what;
    EXPECT_EQ(stats.words[0], first) << what;
    expect_own_answers(handle, what);
  }
  EXPECT_THAT(take_reports(), IsEmpty());
}

}  // namespace
}  // namespace test

namespace test {
namespace {

// What a reading of the reader found, each a way that a message could go to the wrong reader or be lost.
class ReaderReading : public Reader {};

// A native message numbered after a framed get's request answers nothing: it is dropped after its report, and the frame
// behind it is the get's answer.
TEST_F(ReaderReading, ANativeMessageNumberedAfterTheRequestIsPassedOverBeforeAFrame) {
  inject(handle, native(KMLIB_TYPE_ROUTE, 24, handle->seq + 10));
  for (const uint16_t index : {1, 2}) {
    ifdev_msg* device = nullptr;
    ASSERT_EQ(kmlib_ifdm_get_by_index(handle, index, KMLIB_OP_GET, &device, nullptr), 0);
    EXPECT_EQ(device->ifdm_index, index);
    kmlib_msg_idl_release(handle, device, nullptr);
  }
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
  EXPECT_THAT(take_reports(), ElementsAre(StartsWith("ERROR dropped a message of type 2, ")));
}

// The replies behind a reply that does not decode belong to the entries that expect one, past those that expect none.
TEST_F(ReaderReading, TheRepliesBehindADamagedOneAreTheBatchsWhateverTheirTypes) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_set_sync_mode(listener, 1), 0);
  ASSERT_EQ(kmlib_rtm_async_register(listener, this, collect), 0);
  Batch batch(listener, 4);
  batch.expect_no_reply(1);
  auto route = record_with<rt_msg>({.version = 'c', .type = KMLIB_TYPE_ROUTE, .op = KMLIB_OP_GET});
  batch.entries[3].msg = &route;
  kernel.script({.replies = {Message(damaged_device_frame(1) + device_frame(3) + route_frame())}});
  for (int other = 0; other < 3; ++other) kernel.script({});
  EXPECT_EQ(batch.write(), 0);
  EXPECT_EQ(batch.outcome(), "r22 - - -");
  EXPECT_EQ(kernel.queued(listener->fd), 0U);
  kmlib_async_event_process(listener);
  EXPECT_THAT(notifications, IsEmpty());
  take_reports();
}

// What a read holds behind the last reply of a batch is kept on a handle that hears notifications, as it would be in a
// read of its own, and the replies stay the entries'.
TEST_F(ReaderReading, ANotificationInTheReadOfABatchsLastReplyIsKept) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_set_sync_mode(listener, 1), 0);
  ASSERT_EQ(kmlib_rtm_async_register(listener, this, collect), 0);
  Batch batch(listener, 2);
  kernel.script({});
  kernel.script({.replies = {Message(device_frame(1) + device_frame(2) + route_frame())}});
  EXPECT_EQ(batch.write(), 0);
  EXPECT_EQ(batch.outcome(), "1 2");
  kmlib_async_event_process(listener);
  EXPECT_EQ(notifications.size(), 1U);
  EXPECT_THAT(take_reports(), IsEmpty());
}

// The answer to a counter get that did not wait is collected by the number that its request went out with: 0 on a
// statistics user's handle of either kind, and its own wherever notifications have taken the count since.
TEST_F(ReaderReading, AnAnswerCollectedLaterCarriesItsRequestsNumber) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  kmlib_set_used_by_stats(handle, 1);
  for (kmlib_cookie* on : {handle, listener}) {
    kmlib_msg_list_t* none = nullptr;
    uint32_t seq = UINT32_MAX;
    ASSERT_EQ(kmlib_dfwsm_get_by_filter_index_counter_name(on, 7, "octets", 0, 0, &none, 1, 0, &seq), 0);
    EXPECT_EQ(seq, on == handle ? 0U : on->seq);
    if (on == listener) {
      for (int notice = 0; notice < 2; ++notice) kernel.notify(listener->fd, Message(device_notification(24)));
      drain(listener);
    }
    for (const uint8_t more : {1, 0}) inject(on, counter_part(more).put<uint32_t>(12, seq));
    kmlib_msg_list_t* list = nullptr;
    ASSERT_EQ(kmlib_get_dfwsm_list(on, &list, nullptr), 0);
    EXPECT_EQ(list->count, 2);
    kmlib_msg_list_free(on, list);
    EXPECT_EQ(kernel.queued(on->fd), 0U);
  }
  take_reports();
}

// A collection that comes before the answer finds nothing, and leaves it to be collected by the same number when it
// has come, however far notifications have moved the count in between.
TEST_F(ReaderReading, AnEmptyCollectionLeavesTheAnswerToTheNext) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  const uint32_t seq = counter_get_without_wait(listener);
  kmlib_msg_list_t* list = nullptr;
  EXPECT_EQ(kmlib_get_dfwsm_list(listener, &list, nullptr), KMLIB_EAGAIN);
  EXPECT_EQ(list, nullptr);
  for (int notice = 0; notice < 2; ++notice) kernel.notify(listener->fd, Message(device_notification(24)));
  drain(listener);
  EXPECT_EQ(notifications.size(), 2U);
  for (const uint8_t more : {1, 0}) inject(listener, counter_part(more).put<uint32_t>(12, seq));
  ASSERT_EQ(kmlib_get_dfwsm_list(listener, &list, nullptr), 0);
  EXPECT_EQ(list != nullptr ? list->count : 0, 2);
  kmlib_msg_list_free(listener, list);
  EXPECT_EQ(kernel.queued(listener->fd), 0U);
  take_reports();
}

/// `count` numbers after `after` that, carried by native messages of `type`, share a bucket with the parts of an answer
/// of `parts_type` numbered `parts_number` among the buckets in which the reader finds what it keeps: those are chosen
/// by the top bits of a multiplicative hash of a message's type and number. They share the top 8 bits, and so a bucket
/// for as long as there are no more than 256 of them.
std::vector<uint32_t> numbers_in_the_bucket_of(uint8_t parts_type, uint32_t parts_number, uint8_t type, size_t count,
                                               uint32_t after) {
  const auto top_bits = [](uint8_t of, uint32_t number) {
    return (((uint64_t{of} << 32) | number) * 0x9e3779b97f4a7c15) >> 56;
  };
  std::vector<uint32_t> numbers;
  for (uint32_t number = after + 1; numbers.size() < count; ++number) {
    if (top_bits(type, number) == top_bits(parts_type, parts_number)) numbers.push_back(number);
  }
  return numbers;
}

// Notifications kept among the parts of an answer collected later, whose keys share a bucket with the parts', stay
// where the reader finds them when the parts are taken, and reach their handlers in the order they came.
TEST_F(ReaderReading, NotificationsKeptAmongThePartsOfAnAnswerOutlastTheirTaking) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  const uint32_t seq = counter_get_without_wait(listener);
  const std::vector<uint32_t> numbers =
      numbers_in_the_bucket_of(KMLIB_TYPE_DFWSTATS, seq, KMLIB_TYPE_IFDEV, 3, listener->seq);
  // Before the first part, between parts, and before the last, so that they stand on either side of the parts in
  // their bucket.
  inject(listener, native(KMLIB_TYPE_IFDEV, 24, numbers[0]));
  inject(listener, counter_part(1).put<uint32_t>(12, seq));
  inject(listener, native(KMLIB_TYPE_IFDEV, 28, numbers[1]));
  inject(listener, counter_part(1).put<uint32_t>(12, seq));
  inject(listener, native(KMLIB_TYPE_IFDEV, 32, numbers[2]));
  inject(listener, counter_part(0).put<uint32_t>(12, seq));
  expect_own_answers(listener, "the gets that keep them");
  kmlib_msg_list_t* list = nullptr;
  ASSERT_EQ(kmlib_get_dfwsm_list(listener, &list, nullptr), 0);
  EXPECT_EQ(list != nullptr ? list->count : 0, 3);
  kmlib_msg_list_free(listener, list);
  EXPECT_EQ(kmlib_async_event_process(listener), -1);
  std::vector<uint32_t> lengths;
  for (const Notification& seen : notifications) lengths.push_back(seen.header.rtsh_msglen);
  EXPECT_THAT(lengths, ElementsAre(24, 28, 32));
  take_reports();
}

// A daemon's decoding read that has no memory drops the message that it would have read, which may be one kept.
TEST_F(ReaderReading, ADecodingReadWithoutMemoryDropsWhatItWouldHaveRead) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  kernel.notify(listener->fd, Message(device_notification(24)));
  ifdev_msg* device = nullptr;
  ASSERT_EQ(kmlib_ifdm_get_by_index(listener, 1, KMLIB_OP_GET, &device, nullptr), 0);
  kmlib_msg_idl_release(listener, device, nullptr);
  kernel.notify(listener->fd, Message(device_notification(28)));
  heap.fail_allocation();
  void* record = nullptr;
  EXPECT_EQ(kmlib_msg_read_idl(listener, &record, nullptr), KMLIB_ENOMEM);
  heap.end_failure();
  kmlib_async_event_process(listener);
  ASSERT_EQ(notifications.size(), 1U);
  EXPECT_EQ(notifications[0].header.rtsh_msglen, 28U);
  take_reports();
}

// A corrupted length in the rest of a read that a handler's read keeps fails the wake-up, as it would have otherwise.
TEST_F(ReaderReading, ACorruptedLengthInAKeptRestFailsTheWakeUp) {
  kmlib_cookie* listener = open_listener();
  const auto route = [](kmlib_cookie* on, void*, void* message, uint32_t) {
    kmlib_msg_free(on, message);
    ifdev_msg* device = nullptr;
    EXPECT_EQ(kmlib_ifdm_get_by_index(on, 1, KMLIB_OP_GET, &device, nullptr), 0);
    kmlib_msg_idl_release(on, device, nullptr);
  };
  ASSERT_EQ(kmlib_setup_async_registration(listener, KMLIB_TYPE_ROUTE, 0, 0, this, route), 0);
  inject(listener, native(KMLIB_TYPE_ROUTE, 24, 0) + device_notification(24).put<uint32_t>(8, 400));
  errno = 0;
  EXPECT_EQ(kmlib_async_event_process(listener), -1);
  EXPECT_EQ(errno, KMLIB_EINVAL);
  EXPECT_THAT(take_reports(), testing::Contains(StartsWith("FATAL ERROR corrupted msg_len (400) (24 bytes left)")));
}

}  // namespace
}  // namespace test

namespace test {
namespace {

// A second reading's findings.
class SecondReading : public Reader {};

// A decoding read without memory drops the one message that it would have read, however short, and no more.
TEST_F(SecondReading, ADecodingReadWithoutMemoryDropsOneMessageAlone) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  inject(listener, Bytes(native(KMLIB_TYPE_ROUTE, 24, 0).data(), 10));
  kernel.notify(listener->fd, Message(device_notification(28)));
  heap.fail_allocation();
  void* record = nullptr;
  EXPECT_EQ(kmlib_msg_read_idl(listener, &record, nullptr), KMLIB_ENOMEM);
  heap.end_failure();
  EXPECT_EQ(kernel.queued(listener->fd), 1U);
  kmlib_async_event_process(listener);
  EXPECT_EQ(notifications.size(), 1U);
  take_reports();
}

// A notification that there is no memory to keep is dropped before its sequence check, so that the next one's shows
// the gap.
TEST_F(SecondReading, ANotificationDroppedForWantOfMemoryLeavesAGap) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_set_sync_mode(listener, 1), 0);
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  std::vector<std::pair<uint32_t, uint32_t>> gaps;
  kmlib_seq_error_register(listener, &gaps, [](kmlib_cookie*, void* context, uint32_t expected, uint32_t received) {
    static_cast<std::vector<std::pair<uint32_t, uint32_t>>*>(context)->emplace_back(expected, received);
  });
  const uint32_t lost = listener->seq;
  kernel.notify(listener->fd, Message(device_notification(24)));
  heap.fail_allocation();  // the block that would keep it
  {
    Batch batch(listener, 1);
    EXPECT_EQ(batch.write(), 0);
    EXPECT_EQ(batch.outcome(), "1");
  }
  heap.end_failure();
  EXPECT_THAT(take_reports(), ElementsAre("ERROR dropped async message of type 5: no memory to keep it\n"));
  kernel.notify(listener->fd, Message(device_notification(24)));
  drain(listener);
  EXPECT_THAT(gaps, ElementsAre(std::pair(lost, lost + 1)));
  EXPECT_EQ(notifications.size(), 1U);
}

class WholeReads : public Reader {
 protected:
  /// One read of three device notifications of 100 bytes, which their senders 1, 2 and 3 tell apart.
  static Message three_devices() {
    Bytes read;
    for (const uint32_t sender : {1, 2, 3}) read = read + device_notification(100).put<uint32_t>(16, sender);
    return Message(read);
  }

  /// Queues a native message of `size` bytes for `on` in a read of its own, and gives what the long read of it returns
  /// and the length that it took.
  std::pair<int, uint32_t> long_read_of(kmlib_cookie* on, uint32_t size) {
    inject(on, native(4, size, on->seq));
    void* message = nullptr;
    uint32_t length = 0;
    const int error = kmlib_long_msg_read(on, &message, &length);
    kmlib_msg_free(on, message);
    return {error, length};
  }

  /// The senders of the notifications collected, each of which must be whole.
  std::vector<uint32_t> senders() const {
    std::vector<uint32_t> seen;
    for (const Notification& notification : notifications) {
      EXPECT_EQ(notification.header.rtsh_msglen, 100U);
      seen.push_back(notification.header.rtsh_id);
    }
    return seen;
  }
};

// A read that holds several notifications loses none of them, whichever reader meets it: each is kept, in the order
// they came, and the call gets its own answer.
TEST_F(WholeReads, EveryReaderKeepsEachNotificationOfARead) {
  const struct {
    const char* what;
    std::function<void(kmlib_cookie*)> call;
  } cases[] = {
      {"a framed get",
       [](kmlib_cookie* on) {
         ifdev_msg* device = nullptr;
         EXPECT_EQ(kmlib_ifdm_get_by_index(on, 41, KMLIB_OP_GET, &device, nullptr), 0);
         EXPECT_EQ(device != nullptr ? device->ifdm_index : 0, 41);
         kmlib_msg_idl_release(on, device, nullptr);
       }},
      {"the wait for route statistics",
       [&](kmlib_cookie* on) {
         kernel.reply(Message(statistics(7)));
         EXPECT_EQ(route_statistics(on), 7);
       }},
      {"a counter get",
       [&](kmlib_cookie* on) {
         kernel.script({.replies = messages({counter_part(1), counter_part(0)})});
         kmlib_msg_list_t* list = nullptr;
         EXPECT_EQ(kmlib_dfwsm_get_by_index(on, 7, 0, KMLIB_OP_GET, 0, 0, 0, &list), 0);
         EXPECT_EQ(list != nullptr ? list->count : 0, 2);
         kmlib_msg_list_free(on, list);
       }},
      {"a bulk batch",
       [](kmlib_cookie* on) {
         ASSERT_EQ(kmlib_set_sync_mode(on, 1), 0);
         Batch batch(on, 2);
         EXPECT_EQ(batch.write(), 0);
         EXPECT_EQ(batch.outcome(), "1 2");
       }},
  };
  for (const auto& [what, call] : cases) {
    SCOPED_TRACE(what);
    kmlib_cookie* listener = open_listener();
    ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
    notifications.clear();
    kernel.notify(listener->fd, three_devices());
    call(listener);
    EXPECT_EQ(kernel.queued(listener->fd), 0U);
    EXPECT_THAT(notifications, IsEmpty());
    kmlib_async_event_process(listener);
    EXPECT_THAT(senders(), ElementsAre(1, 2, 3));
  }
  take_reports();
}

// A handle that stops hearing notifications keeps its receive buffer, which no longer follows the socket's size: a read
// larger than the buffer is taken whole all the same.
TEST_F(WholeReads, AReadLargerThanAReceiveBufferLeftBehindIsTakenWhole) {
  kmlib_cookie* listener = open_listener();
  kmlib_async_event_process(listener);  // makes the receive buffer
  ASSERT_EQ(kmlib_destroy_async_context(listener), 0);
  ASSERT_EQ(kmlib_set_buffers(listener, 1 << 21, 1 << 21), 0);
  ASSERT_NE(listener->rbuf_data, nullptr);
  const uint32_t size = listener->rbuf_sz + 1000;
  EXPECT_EQ(long_read_of(listener, size), std::pair(0, size));
  expect_own_answers(listener, "after the large read");
}

// No socket buffer holds more than 16 MiB: a read of that size is taken whole, and one that claims more is taken as far
// as that and found too short, its rest dropped with it.
TEST_F(WholeReads, AReadIsTakenAsFarAs16MiB) {
  constexpr uint32_t kLongest = 16 << 20;
  ASSERT_EQ(kmlib_set_buffers(handle, 1 << 20, 32 << 20), 0);
  EXPECT_EQ(long_read_of(handle, kLongest), std::pair(0, kLongest));
  EXPECT_EQ(long_read_of(handle, kLongest + 1000), std::pair(KMLIB_EIO, 0U));
  EXPECT_THAT(take_reports(), ElementsAre("FATAL ERROR msg read too short got (16777216), expected 16778216\n"));
  expect_own_answers(handle, "after the reads");
}

// On a plain handle, what a call does not take of a read stays for the next read, as the socket would have held it:
// the daemon's reads take its messages one by one, and a frame behind a get's answer is met by the next get.
TEST_F(WholeReads, TheRestOfAReadStaysForTheNextRead) {
  inject(handle, native(4, 24) + native(4, 30) + native(4, 36));
  void* message = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(kmlib_long_msg_read(handle, &message, &length), 0);
  EXPECT_EQ(length, 24U);
  kmlib_msg_free(handle, message);
  std::vector<uint8_t> buffer(KMLIB_MSG_SIZE);
  ASSERT_EQ(kmlib_msg_read(handle, buffer.data(), &length), 0);
  EXPECT_EQ(length, 30U);
  ASSERT_EQ(kmlib_long_msg_read(handle, &message, &length), 0);
  EXPECT_EQ(length, 36U);
  kmlib_msg_free(handle, message);
  EXPECT_EQ(kmlib_long_msg_read(handle, &message, &length), KMLIB_EAGAIN);
  EXPECT_THAT(take_reports(), IsEmpty());

  kernel.script({.replies = messages({device_frame(41) + route_frame()})});
  for (const uint16_t index : {41, 42}) {
    ifdev_msg* device = nullptr;
    ASSERT_EQ(kmlib_ifdm_get_by_index(handle, index, KMLIB_OP_GET, &device, nullptr), 0);
    EXPECT_EQ(device->ifdm_index, index);
    kmlib_msg_idl_release(handle, device, nullptr);
  }
  // What the read holds behind the answer came before the next request, and is owed to nobody.
  EXPECT_THAT(take_reports(), ElementsAre("ERROR dropped a message of type 2, 208 bytes, that no request awaits\n"));
  expect_own_answers(handle, "after a packed read");
}

// The parts of an answer are checked as they would be one to a read, whether the kernel packs them or not.
TEST_F(WholeReads, TheSequenceCheckDoesNotDependOnHowMessagesArePacked) {
  kmlib_cookie* listener = open_listener();
  std::vector<std::pair<uint32_t, uint32_t>> gaps;
  for (kmlib_cookie* on : {handle, listener}) {
    kmlib_seq_error_register(on, &gaps, [](kmlib_cookie*, void* context, uint32_t expected, uint32_t received) {
      static_cast<std::vector<std::pair<uint32_t, uint32_t>>*>(context)->emplace_back(expected, received);
    });
    for (const bool packed : {false, true}) {
      SCOPED_TRACE(packed ? "packed" : "one to a read");
      const Bytes parts[] = {counter_part(1), counter_part(1), counter_part(0)};
      kernel.script(
          {.replies = packed ? messages({parts[0] + parts[1] + parts[2]}) : messages({parts[0], parts[1], parts[2]})});
      kmlib_msg_list_t* list = nullptr;
      EXPECT_EQ(kmlib_dfwsm_get_by_index(on, 7, 0, KMLIB_OP_GET, 0, 0, 0, &list), 0);
      EXPECT_EQ(list != nullptr ? list->count : 0, 3);
      kmlib_msg_list_free(on, list);
      EXPECT_THAT(gaps, IsEmpty());
      EXPECT_EQ(kernel.queued(on->fd), 0U);
    }
  }
}

// A sequence callback may end the handle's notifications from any read: the call goes on as on a plain handle, and
// gets its own answer.
TEST_F(WholeReads, ASequenceCallbackMayEndNotificationsFromAnyRead) {
  const kmlib_seq_error_fn ends = [](kmlib_cookie* on, void*, uint32_t, uint32_t) { kmlib_destroy_async_context(on); };
  // As a get keeps what came before its answer.
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  kmlib_seq_error_register(listener, nullptr, ends);
  inject(listener, device_notification(24).put<uint32_t>(12, listener->seq + 5) + device_notification(28));
  ifdev_msg* device = nullptr;
  ASSERT_EQ(kmlib_ifdm_get_by_index(listener, 41, KMLIB_OP_GET, &device, nullptr), 0);
  EXPECT_EQ(device->ifdm_index, 41);
  kmlib_msg_idl_release(listener, device, nullptr);
  EXPECT_EQ(listener->async_info, nullptr);
  take_reports();
  expect_own_answers(listener, "after a get");

  // As a handler's get keeps the rest of the read that the event processing walks.
  listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  const auto asks = [](kmlib_cookie* on, void*, void* message, uint32_t) {
    kmlib_msg_free(on, message);
    ifdev_msg* asked = nullptr;
    EXPECT_EQ(kmlib_ifdm_get_by_index(on, 42, KMLIB_OP_GET, &asked, nullptr), 0);
    EXPECT_EQ(asked != nullptr ? asked->ifdm_index : 0, 42);
    kmlib_msg_idl_release(on, asked, nullptr);
  };
  ASSERT_EQ(kmlib_setup_async_registration(listener, KMLIB_TYPE_ROUTE, 0, 0, this, asks), 0);
  kmlib_seq_error_register(listener, nullptr, ends);
  inject(listener, native(KMLIB_TYPE_ROUTE, 24, listener->seq) +
                       device_notification(24).put<uint32_t>(12, listener->seq + 5) + device_notification(28));
  EXPECT_EQ(kmlib_async_event_process(listener), 0);
  EXPECT_EQ(listener->async_info, nullptr);
  EXPECT_THAT(notifications, IsEmpty());
  take_reports();
  expect_own_answers(listener, "after a handler's get");

  // As the event processing checks the message that it walks to: that one reaches no handler, nor does the rest.
  listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  kmlib_seq_error_register(listener, nullptr, ends);
  inject(listener, device_notification(24).put<uint32_t>(12, listener->seq + 5) + device_notification(28));
  EXPECT_EQ(kmlib_async_event_process(listener), 0);
  EXPECT_EQ(listener->async_info, nullptr);
  EXPECT_THAT(notifications, IsEmpty());
  take_reports();
  expect_own_answers(listener, "after the event processing");
}

// A collection of an answer to a get that did not wait, which runs dry before the last part, keeps the parts that
// came: the next collection goes on from them, and hands over the answer whole. The next request, or closing the
// handle, drops them with a report.
TEST_F(WholeReads, AnAnswerCollectedLaterGoesOnFromThePartsThatCame) {
  const auto no_wait_get = [&](kmlib_cookie* on) {
    kmlib_msg_list_t* none = nullptr;
    uint32_t seq = 0;
    kernel.script({.replies = messages({counter_part(1, "abcd")})});
    EXPECT_EQ(kmlib_dfwsm_get_by_filter_index_counter_name(on, 7, "octets", 0, 0, &none, 1, 0, &seq), 0);
    kmlib_msg_list_t* list = untouched<kmlib_msg_list_t>();
    EXPECT_EQ(kmlib_get_dfwsm_list(on, &list, nullptr), KMLIB_EAGAIN);
    EXPECT_EQ(list, nullptr);
    return seq;
  };
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  for (kmlib_cookie* on : {handle, listener}) {
    const uint32_t seq = no_wait_get(on);
    if (on == listener) kernel.notify(listener->fd, Message(device_notification(24)));
    inject(on, counter_part(0, "efgh").put<uint32_t>(12, seq));
    kmlib_msg_list_t* list = nullptr;
    ASSERT_EQ(kmlib_get_dfwsm_list(on, &list, nullptr), 0);
    void* counters = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(kmlib_dfwsm_list_get_counters(on, list, &counters, &length), 0);
    EXPECT_EQ(std::string(static_cast<const char*>(counters), length), "abcdefgh");
    kmlib_msg_free(on, counters);
    kmlib_msg_list_free(on, list);
  }
  take_reports();

  // The parts stay for their collector, whatever other requests come between.
  const uint32_t seq = no_wait_get(handle);
  expect_own_answers(handle, "after parts were kept");
  EXPECT_THAT(take_reports(), IsEmpty());
  inject(handle, counter_part(0, "efgh").put<uint32_t>(12, seq));
  kmlib_msg_list_t* list = nullptr;
  ASSERT_EQ(kmlib_get_dfwsm_list(handle, &list, nullptr), 0) << "the answer is whole";
  EXPECT_EQ(list->count, 2);
  kmlib_msg_list_free(handle, list);

  kmlib_cookie* closed = disown(open_handle());
  const uint32_t last = no_wait_get(closed);
  kmlib_close(closed);
  EXPECT_THAT(take_reports(), ElementsAre("ERROR dropped 1 parts of an answer of type 22 to request " +
                                          std::to_string(last) + ": the rest of it was never collected\n"));
}

}  // namespace
}  // namespace test

namespace test {
namespace {

class ReadsOfALongLivedHandle : public Reader {
 protected:
  /// A configuration frame that takes more room decoded than a standard arena, so that its decode grows the arena and
  /// reports that it does: each peer is some 20 bytes on the wire and 40 in memory.
  static Bytes frame_that_grows() {
    std::vector<gencfg_peerinfo> peers(600);
    auto message = record_with<gencfg_msg>({.type = KMLIB_TYPE_GENCFG});
    message.peerinfo = peers.data();
    message.peerinfo_count = static_cast<uint32_t>(peers.size());
    return bytes_of(Message::framed(&message));
  }

  /// A reporter that ends the handle's notifications at its first report.
  static void ends_notifications(kmlib_cookie* on, void* /*context*/, uint32_t /*level*/, const char* /*text*/) {
    kmlib_destroy_async_context(on);
  }
};

// A reporter may end the handle's notifications from inside the decode of a framed notification, which reports as it
// grows its arena: the message then reaches no handler, and the handle goes on as a plain one. A frame that a get keeps
// is decoded once, as it is kept.
TEST_F(ReadsOfALongLivedHandle, AReporterMayEndNotificationsWhileANotificationDecodes) {
  for (const bool kept_first : {false, true}) {
    SCOPED_TRACE(kept_first ? "kept by a get" : "read by the wake-up");
    kmlib_cookie* listener = open_listener();
    ASSERT_EQ(listen(listener, KMLIB_TYPE_GENCFG), 0);
    inject(listener, frame_that_grows());
    kmlib_lib_error_register(listener, nullptr, ends_notifications);
    if (kept_first) {
      ifdev_msg* device = nullptr;
      ASSERT_EQ(kmlib_ifdm_get_by_index(listener, 41, KMLIB_OP_GET, &device, nullptr), 0);
      EXPECT_EQ(device != nullptr ? device->ifdm_index : 0, 41);
      kmlib_msg_idl_release(listener, device, nullptr);
    } else {
      EXPECT_EQ(kmlib_async_event_process(listener), 0);
    }
    EXPECT_EQ(listener->async_info, nullptr);
    EXPECT_THAT(notifications, IsEmpty());
    kmlib_lib_error_register(listener, this, note_report);
    expect_own_answers(listener, "after the wake-up");
    take_reports();
  }
}

// A read that fails takes nothing from a reader that waits, whether the handle reads into a receive buffer of its own
// (a bulk handle, or one that hears notifications once it has woken) or looks at each message first: the wait looks
// again, and reads its reply. The time bounds only the waiting: a look at the queued reply that fails once the time
// has run out is followed by another all the same, so that how the call ends does not depend on how fast it ran.
TEST_F(ReadsOfALongLivedHandle, AFailedReadTakesNothingFromAReaderThatWaits) {
  kmlib_cookie* bulk = open_handle();
  ASSERT_EQ(kmlib_set_sync_mode(bulk, 1), 0);
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  kernel.notify(listener->fd, Message(device_notification(24)));
  ASSERT_EQ(kmlib_async_event_process(listener), 0);
  for (const bool late : {false, true}) {
    for (kmlib_cookie* on : {handle, bulk, listener}) {
      SCOPED_TRACE(std::string(on == handle ? "plain"
                               : on == bulk ? "bulk"
                                            : "listener") +
                   (late ? ", once the time has run out" : ""));
      kernel.reply(Message(statistics(5)));
      if (late) {
        fail_late(1, 50ms);
      } else {
        kernel.fail(Call::kRead, KMLIB_EIO);
      }
      EXPECT_EQ(route_statistics(on, late ? 20 : 1000), 5);
      kernel.watch({});
      EXPECT_EQ(kernel.queued(on->fd), 0U);
      take_reports();
    }
  }
}

// The kernel answers requests in order: once the first of several answers to one request has come, nothing older can
// follow, and what stands in the place of the next is that answer, damaged.
class RepliesInOrder : public Reader {
 protected:
  /// Has the kernel answer the next counter get with `parts`, each numbered as `number` says of the request's.
  void answer_counters(std::vector<std::function<Message(uint32_t seq)>> parts) {
    kernel.serve(KMLIB_TYPE_DFWSTATS, [this, parts](const Message& request) {
      for (const auto& part : parts) kernel.inject(last_writer_, part(request.header().rtsh_seq));
      return kmstandin::Answer{};
    });
  }

  static std::function<Message(uint32_t)> part(uint8_t more, std::string_view data, int32_t offset = 0) {
    return [more, text = std::string(data), offset](uint32_t seq) {
      return Message(counter_part(more, text)).numbered(seq + offset);
    };
  }

  /// That a collection that gave `collected` handed over the answer whole, in `parts` parts, or failed for want of
  /// memory with no list at all. Returns whether it failed.
  bool whole_or_not_at_all(kmlib_cookie* on, int collected, kmlib_msg_list_t* list, int parts) {
    if (collected == 0) {
      EXPECT_EQ(list->count, parts);
      kmlib_msg_list_free(on, list);
      return false;
    }
    EXPECT_EQ(collected, KMLIB_ENOMEM);
    EXPECT_EQ(list, nullptr);
    return true;
  }
};

// Behind a batch's first reply, on a plain handle, a frame of another type or a native message in a reply's place is
// that entry's reply, which fails the entry as one that does not decode would; no later entry gets another's reply,
// and none of the batch's replies is left for the next request.
TEST_F(RepliesInOrder, BehindABatchsFirstReplyWhatStandsInAReplysPlaceFailsItsEntry) {
  ASSERT_EQ(kmlib_set_sync_mode(handle, 1), 0);
  const std::tuple<const char*, Bytes, int> cases[] = {
      {"a frame of another type", route_frame(), 22},
      {"a native message", native(KMLIB_TYPE_ROUTE, 24), 45},
      {"a reply whose magic word is garbled", with_frame_word(device_frame(2), 0, 0x5033), 45},
  };
  for (const auto& [what, damaged, error] : cases) {
    kernel.reply(Message(device_frame(1)));
    kernel.reply(Message(damaged));
    {
      Batch batch(handle, 4);
      EXPECT_EQ(batch.write(), 0);
      EXPECT_EQ(batch.outcome(), "1 r" + std::to_string(error) + " - -") << what;
    }
    EXPECT_EQ(kernel.queued(handle->fd), 0U) << what;
    // The replies behind it are owed to nobody, and are dropped after their reports.
    EXPECT_THAT(take_reports(), ElementsAre("FATAL ERROR kmlib_read_and_decode_bulk_iov: IDL decoding error(" +
                                                std::to_string(error) + ") for msg 1\n",
                                            StartsWith("ERROR dropped a message of type 5, "),
                                            StartsWith("ERROR dropped a message of type 5, ")))
        << what;
    expect_own_answers(handle, what);
  }
}

// Each write of a bulk call is a request of its own, whose replies begin anew: before the first reply of either write
// a native message is no reply, and is passed over after the sequence check has reported it.
TEST_F(RepliesInOrder, EachWriteOfABatchBeginsItsReplies) {
  ASSERT_EQ(kmlib_set_sync_mode(handle, 1), 0);
  ASSERT_EQ(kmlib_set_bulk_buffer(handle, 2 * device_frame(1).size()), 0);
  const size_t writes = kernel.writes();
  // Two entries fit a write: a native message comes before the first reply of each.
  for (const uint16_t index : {1, 2, 3, 4}) {
    if (index % 2 == 1) {
      kernel.script({.replies = messages({native(KMLIB_TYPE_ROUTE, 24), device_frame(index)})});
    } else {
      kernel.reply(Message(device_frame(index)));
    }
  }
  {
    Batch batch(handle, 4);
    EXPECT_EQ(batch.write(), 0);
    EXPECT_EQ(batch.outcome(), "1 2 3 4");
  }
  EXPECT_EQ(kernel.writes() - writes, 2U);
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
  EXPECT_THAT(take_reports(), ElementsAre(StartsWith("ERROR dropped a message of type 2, "),
                                          StartsWith("ERROR dropped a message of type 2, ")));
  expect_own_answers(handle, "after the batch");
}

// Behind the first part of a counter answer, on a plain handle, what stands in a part's place and is none of its parts
// fails the answer, and the rest of it is dropped.
TEST_F(RepliesInOrder, BehindAnAnswersFirstPartWhatIsNoPartFailsTheAnswer) {
  last_writer_ = handle->fd;
  const kmstandin::Service counters = kernel.service(KMLIB_TYPE_DFWSTATS);
  const std::tuple<const char*, std::function<Message(uint32_t)>, int> cases[] = {
      {"a frame of another type", [](uint32_t) { return Message(route_frame()); }, KMLIB_EINVAL},
      {"a part numbered one lower", part(1, "bbb", -1), KMLIB_SEQ_MISMATCH},
  };
  for (const auto& [what, middle, error] : cases) {
    answer_counters({part(1, "aaa"), middle, part(0, "ccc")});
    kmlib_msg_list_t* list = nullptr;
    EXPECT_EQ(kmlib_dfwsm_get_by_index(handle, 7, 0, 4, 0, 0, 0, &list), error) << what;
    EXPECT_EQ(list, nullptr) << what;
    EXPECT_EQ(kernel.queued(handle->fd), 0U) << what;
    take_reports();
  }
  kernel.serve(KMLIB_TYPE_DFWSTATS, counters);
  expect_own_answers(handle, "after the answers");
}

// A whole frame is judged by its header, however short: one of another type than the answer's, here a type without a
// body, is judged alike by every reader, alone in its read or packed with the answer. A single get, framed or native,
// passes over it and gets its answer; an answer in parts and a batch, whose answers come in order, take it for the
// answer in whose place it stands, damaged, and fail with 22. What came behind it is owed to nobody and is taken off
// before the next request, which gets its own answer.
TEST_F(RepliesInOrder, AShortFrameOfAnotherTypeIsJudgedAlikeByEveryReader) {
  const Bytes bare = hex("22500000 00000000 4f000000");
  const auto stood = StartsWith("ERROR a frame of type 79 stood in the place of ");
  const auto passed = ElementsAre("ERROR dropped a message of type 79, 12 bytes, that no request awaits\n");
  kmlib_cookie* bulk = open_handle();
  ASSERT_EQ(kmlib_set_sync_mode(bulk, 1), 0);
  for (const bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "packed with the answer" : "alone");
    const auto before_the_answer = [&](kmlib_cookie* on, const Bytes& answer) {
      if (packed) {
        kernel.reply(Message(bare + answer));
      } else {
        inject_at_write(on, bare);
        kernel.reply(Message(answer));
      }
    };

    before_the_answer(handle, device_frame(1));
    ifdev_msg* device = nullptr;
    EXPECT_EQ(kmlib_ifdm_get_by_index(handle, 1, KMLIB_OP_GET, &device, nullptr), 0);
    EXPECT_EQ(device != nullptr ? device->ifdm_index : 0, 1);
    kmlib_msg_idl_release(handle, device, nullptr);
    EXPECT_THAT(take_reports(), passed);

    before_the_answer(handle, statistics(5));
    EXPECT_EQ(route_statistics(handle), 5);
    EXPECT_THAT(take_reports(), passed);

    before_the_answer(handle, counter_part(0));
    kmlib_msg_list_t* list = untouched<kmlib_msg_list_t>();
    EXPECT_EQ(kmlib_dfwsm_get_by_index(handle, 7, 0, 4, 0, 0, 0, &list), KMLIB_EINVAL);
    EXPECT_EQ(list, nullptr);
    EXPECT_THAT(take_reports(), Contains(stood));

    before_the_answer(bulk, device_frame(1));
    {
      Batch batch(bulk, 1);
      EXPECT_EQ(batch.write(), 0);
      EXPECT_EQ(batch.outcome(), "r22");
    }
    EXPECT_THAT(take_reports(),
                Contains("FATAL ERROR kmlib_read_and_decode_bulk_iov: IDL decoding error(22) for msg 0\n"));
    for (kmlib_cookie* on : {handle, bulk}) expect_own_answers(on, "after the frame");
    take_reports();
  }
  kernel.watch({});

  // The event processing takes it as the whole message that it is: a frame of a type that has no body does not decode.
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  inject(listener, bare);
  EXPECT_EQ(kmlib_async_event_process(listener), 0);
  EXPECT_THAT(take_reports(), ElementsAre("ERROR Failed to decode the msg: error (22)\n"));
}

// On a handle that hears notifications a read that fails takes nothing off the queue, where a notification may wait
// ahead of the answer: the get reads again at once, judges what is queued, and the notification reaches its handler.
// Reads that go on failing fail the get with their error, and leave the queue as it was.
TEST_F(RepliesInOrder, AFailedReadOnAHandleThatHearsTakesNothing) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  const auto get = [&] {
    ifdev_msg* device = nullptr;
    const int error = kmlib_ifdm_get_by_index(listener, 1, KMLIB_OP_GET, &device, nullptr);
    EXPECT_EQ(error == 0 ? device->ifdm_index : 1, 1);
    kmlib_msg_idl_release(listener, device, nullptr);
    return error;
  };
  // First with a look at each message, and then, once a wake-up has made it, into the receive buffer.
  for (const int skip : {1, 0}) {
    SCOPED_TRACE(skip == 1 ? "the read behind a look" : "the read into the receive buffer");
    kernel.notify(listener->fd, Message(device_notification(28)));
    kernel.fail(Call::kRead, KMLIB_ENOBUFS, skip);
    EXPECT_EQ(get(), 0);
    EXPECT_THAT(take_reports(), Contains(StartsWith("FATAL ERROR read failed: (55) ")));
    notifications.clear();
    EXPECT_EQ(kmlib_async_event_process(listener), -1);
    ASSERT_EQ(notifications.size(), 1U);
    EXPECT_EQ(notifications[0].header.rtsh_msglen, 28U);
  }

  // A bulk batch alike.
  kmlib_cookie* bulk = open_listener();
  ASSERT_EQ(kmlib_set_sync_mode(bulk, 1), 0);
  ASSERT_EQ(kmlib_ifdm_async_register(bulk, this, collect), 0);
  kernel.notify(bulk->fd, Message(device_notification(28)));
  kernel.fail(Call::kRead, KMLIB_ENOBUFS);
  {
    Batch batch(bulk, 2);
    EXPECT_EQ(batch.write(), 0);
    EXPECT_EQ(batch.outcome(), "1 2");
  }
  take_reports();
  notifications.clear();
  EXPECT_EQ(kmlib_async_event_process(bulk), -1);
  ASSERT_EQ(notifications.size(), 1U);

  kernel.notify(listener->fd, Message(device_notification(28)));
  kernel.watch([fd = listener->fd](const kmstandin::SystemCall& call) {
    return call.call == Call::kRead && call.fd == fd ? KMLIB_ENOBUFS : 0;
  });
  // The sweep before the request cannot read what is queued, which may stand in the place of its answer: the request
  // is not written.
  EXPECT_EQ(get(), KMLIB_ENOBUFS);
  kernel.watch({});
  EXPECT_EQ(kernel.queued(listener->fd), 1U);
  EXPECT_THAT(take_reports(), Contains(StartsWith("ERROR could not take off what the handle heard before the request: "
                                                  "(55) ")));
  notifications.clear();
  // A wake-up of a handle without an event context reads once.
  while (kmlib_async_event_process(listener) == 0) {
  }
  ASSERT_EQ(notifications.size(), 1U) << "the notification alone";
  EXPECT_EQ(notifications[0].header.rtsh_msglen, 28U);
  EXPECT_THAT(take_reports(), testing::Not(Contains(testing::HasSubstr("that no request awaits"))));
  EXPECT_EQ(get(), 0);
  EXPECT_EQ(kernel.queued(listener->fd), 0U);
}

// A receive buffer made smaller than a datagram that the socket holds already takes that datagram whole, as a handle
// without one does; once the queue has run dry it reads straight into the buffer again. A look or a read that fails has
// not found it dry.
TEST_F(RepliesInOrder, AShrunkReceiveBufferTakesWhatIsQueuedWhole) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  EXPECT_EQ(kmlib_async_event_process(listener), -1);
  ASSERT_NE(listener->rbuf_data, nullptr);
  kernel.notify(listener->fd, Message(device_notification(60)));
  ASSERT_EQ(kmlib_set_buffers(listener, 48, 48), 0);
  EXPECT_EQ(kmlib_async_event_process(listener), 0);
  EXPECT_EQ(kmlib_async_event_process(listener), -1);
  kernel.notify(listener->fd, Message(device_notification(40)));
  EXPECT_EQ(kmlib_async_event_process(listener), 0);
  ASSERT_EQ(notifications.size(), 2U);
  EXPECT_EQ(notifications[0].header.rtsh_msglen, 60U);
  EXPECT_EQ(notifications[1].header.rtsh_msglen, 40U);

  // A look or a read that fails has not found the queue empty: the wake-up fails with its error, and the next takes
  // the datagram whole, as the socket still holds it.
  for (const int skip : {0, 1}) {
    SCOPED_TRACE(skip == 0 ? "a failed look" : "a failed read behind the look");
    notifications.clear();
    ASSERT_EQ(kmlib_set_buffers(listener, 2000, 2000), 0);
    kernel.notify(listener->fd, Message(device_notification(60)));
    ASSERT_EQ(kmlib_set_buffers(listener, 48, 48), 0);
    kernel.fail(Call::kRead, KMLIB_ENOBUFS, skip);
    errno = 0;
    EXPECT_EQ(kmlib_async_event_process(listener), -1);
    EXPECT_EQ(errno, KMLIB_ENOBUFS);
    EXPECT_EQ(kmlib_async_event_process(listener), 0);
    ASSERT_EQ(notifications.size(), 1U);
    EXPECT_EQ(notifications[0].header.rtsh_msglen, 60U);
    EXPECT_EQ(kernel.queued(listener->fd), 0U);
  }

  // A handle that stops hearing keeps its buffer, which then follows the socket's size no more.
  notifications.clear();
  ASSERT_EQ(kmlib_destroy_async_context(listener), 0);
  ASSERT_EQ(kmlib_set_buffers(listener, 2000, 2000), 0);
  ASSERT_EQ(kmlib_set_async_info_nocontext(listener, nullptr), 0);
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  kernel.notify(listener->fd, Message(device_notification(1500)));
  EXPECT_EQ(kmlib_async_event_process(listener), 0);
  ASSERT_EQ(notifications.size(), 1U);
  EXPECT_EQ(notifications[0].header.rtsh_msglen, 1500U);
  EXPECT_THAT(take_reports(), testing::Not(Contains(testing::HasSubstr("corrupted"))));
}

// The parts of an answer collected later that a get meets on a handle that hears notifications are kept for it: they
// carry the request's number and are no notifications, so they raise no report of the stream's numbering. A part that
// cannot be kept for want of memory fails the collection, which drops the rest of the answer: failing each allocation
// of such a get in turn, the answer is either handed over whole or not at all.
TEST_F(RepliesInOrder, ThePartsOfAnAnswerCollectedLaterAreKeptWholeOrNotAtAll) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  std::set<int> results;
  for (size_t skip = 0;; ++skip) {
    SCOPED_TRACE("allocation " + std::to_string(skip));
    kernel.script({.replies = messages({counter_part(1, "a"), counter_part(1, "b"), counter_part(1, "c"),
                                        counter_part(1, "d"), counter_part(0, "e")})});
    kmlib_msg_list_t* list = nullptr;
    ASSERT_EQ(kmlib_dfwsm_get_by_filter_index_counter_name(listener, 7, "octets", 0, 0, &list, 1, 0, nullptr), 0);
    heap.fail_allocation(skip);
    ifdev_msg* device = nullptr;
    const int got = kmlib_ifdm_get_by_index(listener, 1, KMLIB_OP_GET, &device, nullptr);
    const bool failed = heap.end_failure();
    kmlib_msg_idl_release(listener, device, nullptr);
    const int collected = kmlib_get_dfwsm_list(listener, &list, nullptr);
    results.insert(collected);
    whole_or_not_at_all(listener, collected, list, 5);
    const Reports reports = take_reports();
    EXPECT_THAT(reports, testing::Not(testing::Contains(testing::HasSubstr("seq mismatch"))));
    kmlib_async_event_process(listener);
    EXPECT_EQ(kernel.queued(listener->fd), 0U);
    if (!failed) {
      EXPECT_EQ(got, 0);
      break;
    }
    take_reports();
  }
  EXPECT_TRUE(results.contains(KMLIB_ENOMEM)) << "no allocation of the get kept a part";
}

// An answer collected later that has lost a part is not handed over in part. A part that a get meets is kept for the
// collection within the handle's receive-buffer size, like a notification; one that does not fit is dropped, and the
// collection fails, dropping the rest of the answer.
TEST_F(RepliesInOrder, AnAnswerCollectedLaterThatLostAPartIsNotHandedOver) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  kmlib_async_event_process(listener);  // makes the receive buffer
  ASSERT_EQ(kmlib_set_buffers(listener, 2400, 2400), 0);
  const std::string data(1500, 'x');
  const uint32_t seq = counter_get_without_wait(listener);
  for (const uint8_t more : {1, 1}) {
    inject(listener, counter_part(more, data).put<uint32_t>(12, seq));
    expect_own_answers(listener, "a get that meets a part");
  }
  EXPECT_THAT(take_reports(), ElementsAre(StartsWith("ERROR dropped async message of type 22: no room to keep its ")));
  inject(listener, counter_part(0, data).put<uint32_t>(12, seq));
  kmlib_msg_list_t* list = untouched<kmlib_msg_list_t>();
  EXPECT_EQ(kmlib_get_dfwsm_list(listener, &list, nullptr), KMLIB_ENOMEM);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(kernel.queued(listener->fd), 0U);
  expect_own_answers(listener, "after the collection");

  // A collection that runs dry keeps the parts that came for the next, which goes on from them. Failing each allocation
  // of the first collection in turn, the second hands over the answer whole or fails: parts that there was no memory
  // to keep are lost, and the part that comes after them is no answer. (The reader keeps them in the handle's own
  // block, so that none of these allocations loses them.)
  ASSERT_EQ(kmlib_set_buffers(listener, KMLIB_SOCKET_BUFFER_SIZE, KMLIB_SOCKET_BUFFER_SIZE), 0);
  for (size_t skip = 0;; ++skip) {
    SCOPED_TRACE("allocation " + std::to_string(skip));
    const uint32_t number = counter_get_without_wait(listener);
    inject(listener, counter_part(1, "a").put<uint32_t>(12, number));
    heap.fail_allocation(skip);
    list = untouched<kmlib_msg_list_t>();
    const int first = kmlib_get_dfwsm_list(listener, &list, nullptr);
    const bool failed = heap.end_failure();
    EXPECT_EQ(list, nullptr);
    if (first == KMLIB_EAGAIN) {
      inject(listener, counter_part(0, "b").put<uint32_t>(12, number));
      list = untouched<kmlib_msg_list_t>();
      const int second = kmlib_get_dfwsm_list(listener, &list, nullptr);
      whole_or_not_at_all(listener, second, list, 2);
    } else {
      EXPECT_EQ(first, KMLIB_ENOMEM);
    }
    take_reports();
    EXPECT_EQ(kernel.queued(listener->fd), 0U);
    if (!failed) {
      EXPECT_EQ(first, KMLIB_EAGAIN);
      break;
    }
  }
  take_reports();
}

}  // namespace
}  // namespace test
