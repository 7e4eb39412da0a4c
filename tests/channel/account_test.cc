// A handle knows which answers it is owed and whether it hears notifications. After any exchange, however it failed,
// the next request on the handle gets its own answer and nothing is left queued; no notification that the handle
// hears is lost; no message owed to nobody is reported as a fatal mismatch.
#include <kmchan/async.h>
#include <kmchan/bulk.h>
#include <kmchan/cos.h>
#include <kmchan/firewall_stats.h>
#include <kmchan/gencfg.h>
#include <kmchan/ifd.h>
#include <kmchan/options.h>
#include <kmchan/route.h>
#include <kmchan/route_stats.h>
#include <kmchan/route_table.h>

#include "channel/channel_test.h"
#include "support/call_table.h"
#include "support/own_process.h"

namespace test {
namespace {

using testing::Each;
using testing::HasSubstr;
using testing::Not;

Bytes route_frame() { return frame<rt_msg>({.version = 'c', .type = KMLIB_TYPE_ROUTE, .op = KMLIB_OP_GET}); }

Bytes table_frame(uint16_t index) {
  return frame<rtb_msg>({.version = 'b', .type = KMLIB_TYPE_RTTABLE, .op = KMLIB_OP_GET, .fixed_length = 208},
                        [&](rtb_msg& table) { table.rtbm_tid = index; });
}

class Account : public ChannelTest {
 protected:
  /// That nothing was reported as a sequence mismatch: what is owed to nobody is dropped at the error level.
  void expect_no_mismatch() { EXPECT_THAT(take_reports(), Each(Not(HasSubstr("seq mismatch")))); }
};

// What stands in the place of a batch's later reply fails its entry; the replies behind it are owed to nobody, and
// the next request takes them off, so that the next batch and the next get each get their own.
TEST_F(Account, AFailedBatchLeavesNoReplyBehind) {
  ASSERT_EQ(kmlib_set_sync_mode(handle, 1), 0);
  const std::pair<const char*, Bytes> behind_the_first[] = {
      {"bytes that are no message", Bytes(40, 0x5a)},
      {"a native message of no request", native(KMLIB_TYPE_ROUTE, 24, 999)},
  };
  for (const auto& [what, stray] : behind_the_first) {
    kernel.reply(Message(device_frame(1) + stray));
    EXPECT_EQ(batch_of(handle, 4), "1 r45 - -") << what;
    EXPECT_EQ(kernel.queued(handle->fd), 0U) << what;
    EXPECT_EQ(batch_of(handle, 4, 11), "11 12 13 14") << what;
    EXPECT_EQ(device_get(handle, 77), 77) << what;
    EXPECT_EQ(kernel.queued(handle->fd), 0U) << what;
    expect_no_mismatch();
  }
}

// A frame of another type in the place of a batch's first reply is that reply, damaged: a plain handle owes nothing
// that came before the batch. No reply is taken for another's.
TEST_F(Account, OwingNothingTheFirstReplyIsInItsPlace) {
  ASSERT_EQ(kmlib_set_sync_mode(handle, 1), 0);
  kernel.reply(Message(route_frame()));
  EXPECT_EQ(batch_of(handle, 4), "r22 - - -");
  EXPECT_EQ(batch_of(handle, 2, 5), "5 6");
  EXPECT_EQ(device_get(handle, 77), 77);
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
}

// A handle whose listen bits are set hears notifications, with an asynchronous record or without one: without, each is
// passed over with its report, as a message of no request, and never damages a reply or a part.
TEST_F(Account, AHandleThatListensWithoutARecordPassesNotificationsOver) {
  ASSERT_EQ(kmlib_set_sync_mode(handle, 1), 0);
  const uint32_t route_bits[2] = {0, 0x200380};
  for (const bool framed : {true, false}) {
    SCOPED_TRACE(framed ? "framed notifications" : "native notifications");
    ASSERT_EQ(kmlib_setsockopt(handle, ROUTE_LISTEN_BITS, route_bits, sizeof route_bits), 0);
    const Bytes notification = framed ? route_frame() : native(KMLIB_TYPE_ROUTE, 24, 0);
    kernel.serve(KMLIB_TYPE_IFDEV, [&](const Message& request) {
      return kmstandin::Answer{.replies = {request}, .notifications = {Message(notification)}};
    });
    EXPECT_EQ(batch_of(handle, 3), "1 2 3");
    EXPECT_EQ(device_get(handle, 77), 77);
    kernel.script({.replies = messages({counter_part(1), notification, counter_part(0)})});
    kmlib_msg_list_t* list = nullptr;
    EXPECT_EQ(kmlib_dfwsm_get_by_index(handle, 7, 0, KMLIB_OP_GET, 0, 0, 0, &list), 0);
    EXPECT_EQ(list != nullptr ? list->count : 0, 2);
    kmlib_msg_list_free(handle, list);
    EXPECT_EQ(kernel.queued(handle->fd), 0U);
    EXPECT_THAT(take_reports(), Each(StartsWith("ERROR passed over a notification of type 2: ")));

    // Listen bits set back to 0: the handle hears no more, and what comes then is owed to nobody.
    const uint32_t none[2] = {};
    ASSERT_EQ(kmlib_setsockopt(handle, ROUTE_LISTEN_BITS, none, sizeof none), 0);
    kernel.serve(KMLIB_TYPE_IFDEV, [](const Message& request) { return kmstandin::Answer{.replies = {request}}; });
    EXPECT_EQ(device_get(handle, 78), 78);
    take_reports();
  }
}

// What a read holds behind an answer was there before the next request was written: it answers none of them.
TEST_F(Account, AReplyThatComesTwiceAnswersOnlyItsOwnRequest) {
  kernel.reply(Message(device_frame(50) + device_frame(50)));
  EXPECT_EQ(device_get(handle, 50), 50);
  EXPECT_EQ(device_get(handle, 51), 51);
  EXPECT_EQ(device_get(handle, 52), 52);
  EXPECT_THAT(take_reports(), ElementsAre("ERROR dropped a message of type 5, 144 bytes, that no request awaits\n"));

  // In a batch, a reply twice in one read cannot be told from the next reply, but what is left after the batch is
  // owed to nobody.
  ASSERT_EQ(kmlib_set_sync_mode(handle, 1), 0);
  kernel.reply(Message(device_frame(1)));
  kernel.reply(Message(device_frame(2) + device_frame(2)));
  EXPECT_EQ(batch_of(handle, 3), "1 2 2");
  EXPECT_EQ(device_get(handle, 77), 77);
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
}

// After a get that fails, with its answer still queued, for any reason, the next request gets its own answer.
TEST_F(Account, AFailedGetLeavesItsAnswerToNobody) {
  // A frame whose length word wraps, ahead of the answer.
  inject_at_write(handle, with_frame_word(route_frame(), 1, 0xfffffff8));
  EXPECT_EQ(device_get(handle, 1), -KMLIB_EIO);
  kernel.watch({});
  EXPECT_EQ(device_get(handle, 77), 77);
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
  expect_no_mismatch();

  // Reads that go on failing: a read that fails takes nothing, and is made again three times more.
  fail_reads(handle, 4);
  EXPECT_LT(device_get(handle, 2), 0);
  kernel.watch({});
  EXPECT_EQ(device_get(handle, 78), 78);
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
  take_reports();

  // A look that fails takes nothing: the get looks again and takes its answer.
  kernel.fail(Call::kRead, KMLIB_ENOBUFS);
  EXPECT_EQ(device_get(handle, 3), 3);
  EXPECT_THAT(take_reports(), Not(Contains(StartsWith("ERROR dropped a message of "))));
  EXPECT_EQ(device_get(handle, 79), 79);
  EXPECT_EQ(kernel.queued(handle->fd), 0U);

  // On a handle that hears, reads that go on failing leave the queue as it was; the answer is then owed to nobody.
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  fail_reads(listener, 4);
  EXPECT_EQ(device_get(listener, 4), -KMLIB_ENOBUFS);
  kernel.watch({});
  EXPECT_EQ(device_get(listener, 80), 80);
  EXPECT_EQ(kernel.queued(listener->fd), 0U);
  EXPECT_EQ(kmlib_async_event_process(listener), -1);
  EXPECT_THAT(notifications, IsEmpty());
  take_reports();
}

// A batch whose reads fail, or whose write the kernel refuses at a later entry with no word of where, leaves the
// replies that the kernel sent to nobody.
TEST_F(Account, AFailedBatchLeavesNothingForTheNextGet) {
  ASSERT_EQ(kmlib_set_sync_mode(handle, 1), 0);
  kernel.script({.replies = {Message(device_frame(1))}});
  kernel.script({.replies = {Message(device_frame(2))}});
  kernel.watch([fd = handle->fd, reads = 0](const kmstandin::SystemCall& made) mutable {
    return made.call == Call::kRead && made.fd == fd && ++reads > 2 && reads <= 6 ? KMLIB_ENOBUFS : 0;
  });
  EXPECT_EQ(batch_of(handle, 3), "1 2 r55");
  kernel.watch({});
  EXPECT_EQ(device_get(handle, 77), 77);
  EXPECT_EQ(kernel.queued(handle->fd), 0U);

  kernel.reply(Message(device_frame(1)));
  kernel.reply(Message(device_frame(2)));
  kernel.refuse(KMLIB_EEXIST);
  kernel.fail(Call::kGetOption, KMLIB_EBUSY);
  EXPECT_EQ(batch_of(handle, 4), "w17 - - -");
  EXPECT_EQ(device_get(handle, 77), 77);
  EXPECT_EQ(device_get(handle, 78), 78);
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
  expect_no_mismatch();
}

// The kernel answers a get whether or not its entry wants the reply: one that nobody wants is dropped in its place.
TEST_F(Account, ABulkGetThatExpectsNoReplyIsAnsweredAllTheSame) {
  ASSERT_EQ(kmlib_set_sync_mode(handle, 1), 0);
  {
    Batch batch(handle, 2);
    batch.entries[0].reply = nullptr;
    EXPECT_EQ(batch.write(), 0);
    EXPECT_EQ(batch.outcome(), "- 2");
  }
  EXPECT_EQ(device_get(handle, 77), 77);
  {
    Batch batch(handle, 2);
    batch.entries[0].reply = batch.entries[1].reply = nullptr;
    EXPECT_EQ(batch.write(), 0);
    EXPECT_EQ(batch.outcome(), "- -");
  }
  EXPECT_EQ(device_get(handle, 78), 78);
  EXPECT_EQ(device_get(handle, 79), 79);
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
  expect_no_mismatch();
}

// An entry that expects a reply to an operation that the kernel does not answer is owed none: it fails with 35 when the
// batch comes to it, and takes no later entry's reply.
TEST_F(Account, ABulkEntryIsOwedNoReplyToAnOperationThatHasNone) {
  ASSERT_EQ(kmlib_set_sync_mode(handle, 1), 0);
  for (const auto& [added, outcome] : {std::pair<size_t, const char*>{0, "r35 - -"}, {1, "1 r35 -"}}) {
    Batch batch(handle, 3);
    batch.requests[added].ifdm_hdr.rtsh_op = KMLIB_OP_ADD;
    EXPECT_EQ(batch.write(), 0);
    EXPECT_EQ(batch.outcome(), outcome);
    EXPECT_EQ(device_get(handle, 77), 77);
    EXPECT_EQ(kernel.queued(handle->fd), 0U);
  }
  take_reports();
}

// A handle that stops hearing takes off, before its next request, what came while it heard: no get takes a
// notification for its answer.
TEST_F(Account, AHandleThatStopsHearingTakesOffWhatCameForIt) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  kernel.notify(listener->fd, Message(device_frame(5)));
  const uint32_t none[2] = {};
  ASSERT_EQ(kmlib_setsockopt(listener, ROUTE_LISTEN_BITS, none, sizeof none), 0);
  ASSERT_EQ(kmlib_destroy_async_context(listener), 0);
  for (const uint16_t index : {1, 2}) EXPECT_EQ(device_get(listener, index), index);
  EXPECT_EQ(kernel.queued(listener->fd), 0U);
  EXPECT_THAT(take_reports(), ElementsAre("ERROR dropped a message of type 5, 144 bytes, that no request awaits\n"));

  // On a handle that hears, a reply that its bulk entry does not want is no notification either.
  kmlib_cookie* hearing = open_listener();
  ASSERT_EQ(kmlib_set_sync_mode(hearing, 1), 0);
  ASSERT_EQ(kmlib_ifdm_async_register(hearing, this, collect), 0);
  {
    Batch batch(hearing, 2);
    batch.entries[0].reply = nullptr;
    EXPECT_EQ(batch.write(), 0);
    EXPECT_EQ(batch.outcome(), "- 2");
  }
  EXPECT_EQ(device_get(hearing, 77), 77);
  kmlib_async_event_process(hearing);
  EXPECT_THAT(notifications, IsEmpty());
  EXPECT_EQ(kernel.queued(hearing->fd), 0U);
}

// A request that the library writes and whose answer nobody reads, because its call reads none or the daemon's read
// function read nothing, leaves that answer to nobody.
TEST_F(Account, AnAnswerThatNoCallReadsIsOwedToNobody) {
  kernel.reply(Message(table_frame(5)));
  EXPECT_EQ(kmlib_rtbm_update(handle, 5, 2, 0, "t", 0, 0, KMLIB_OP_GET), 0);
  kernel.reply(Message(table_frame(9)));
  rtb_msg* table = nullptr;
  ASSERT_EQ(kmlib_rtbm_get_by_index(handle, 2, 9, KMLIB_OP_GET, &table, nullptr), 0);
  EXPECT_EQ(table->rtbm_tid, 9);
  kmlib_msg_idl_release(handle, table, nullptr);

  kernel.reply(Message(table_frame(6)));
  EXPECT_EQ(kmlib_rtbm_add(handle, "t", 6, 2, KMLIB_HDR_FLAG_REQ_ACK), 0);
  EXPECT_EQ(device_get(handle, 77), 77);
  EXPECT_EQ(kernel.queued(handle->fd), 0U);

  // A generic configuration export through the channel's own write, with a read function that reads nothing.
  kernel.serve(KMLIB_TYPE_GENCFG, [](const Message& request) { return kmstandin::Answer{.replies = {request}}; });
  const uint8_t key[4] = {1, 2, 3, 4};
  kmlib_gencfg_req req{.major_type = 5, .key_len = sizeof key, .key = key, .flags = KMLIB_GENCFG_FLAG_KEY};
  gencfg_msg* reply = nullptr;
  const auto read_nothing = [](void*, gencfg_msg**, uint32_t**) { return KMLIB_EIO; };
  EXPECT_EQ(kmlib_gencfg_op_export(handle, &req, KMLIB_OP_GET, &reply, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, read_nothing),
            KMLIB_EIO);
  kmlib_gencfg_req next{.major_type = 9, .key_len = sizeof key, .key = key, .flags = KMLIB_GENCFG_FLAG_KEY};
  ASSERT_EQ(kmlib_gencfg_get(handle, &next, KMLIB_OP_GET, &reply, nullptr), 0);
  EXPECT_EQ(reply->major_type, 9U);
  kmlib_msg_idl_release(handle, reply, nullptr);
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
  take_reports();
}

// An answer to the daemon's own write is the daemon's to read: no request that the library reads takes it, and what
// the daemon's read leaves of a read stays for its next read.
TEST_F(Account, AnAnswerToTheDaemonsOwnWriteIsItsOwn) {
  const ifdev_msg five = device(5);
  ASSERT_EQ(kmlib_msg_write_idl(handle, &five, nullptr), 0);
  EXPECT_EQ(device_get(handle, 77), 77);
  void* record = nullptr;
  ASSERT_EQ(kmlib_long_msg_read_idl(handle, &record, nullptr), 0);
  EXPECT_EQ(static_cast<ifdev_msg*>(record)->ifdm_index, 5);
  kmlib_msg_idl_release(handle, record, nullptr);

  kernel.reply(Message(device_frame(6) + device_frame(7)));
  const ifdev_msg six = device(6);
  ASSERT_EQ(kmlib_msg_write_idl(handle, &six, nullptr), 0);
  ASSERT_EQ(kmlib_long_msg_read_idl(handle, &record, nullptr), 0);
  EXPECT_EQ(static_cast<ifdev_msg*>(record)->ifdm_index, 6);
  kmlib_msg_idl_release(handle, record, nullptr);
  EXPECT_EQ(device_get(handle, 78), 78);
  ASSERT_EQ(kmlib_long_msg_read_idl(handle, &record, nullptr), 0);
  EXPECT_EQ(static_cast<ifdev_msg*>(record)->ifdm_index, 7);
  kmlib_msg_idl_release(handle, record, nullptr);
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
  EXPECT_THAT(take_reports(), IsEmpty());
}

// Statistics that come after their wait gave up stay owed to it, and are dropped where they come, with a report at the
// error level: under the default reporter the process goes on.
TEST_F(Account, StatisticsThatComeAfterTheirWaitAreDropped) {
  in_own_process([&] {
    kmlib_lib_error_register(handle, nullptr, kmlib_lib_error);
    kernel.serve(KMLIB_TYPE_RTSTATS, [](const Message&) { return kmstandin::Answer{}; });
    kmlib_rtstats stats{};
    const timeval none{};
    const uint8_t prefix[4] = {10};
    EXPECT_EQ(kmlib_rtstats_get(handle, 0, 0, 0, 0, 8, prefix, &stats, &none), KMLIB_EAGAIN);
    inject(handle, native_bytes({.version = 'e',
                                 .type = KMLIB_TYPE_RTSTATS,
                                 .op = 4,
                                 .length = 96,
                                 .seq = handle->seq,
                                 .fixed_length = 52}));
    EXPECT_EQ(device_get(handle, 77), 77);
    EXPECT_EQ(kernel.queued(handle->fd), 0U);
  });
}

// A counter get that does not wait, then other requests, then its collection: the parts that came meanwhile stay for
// the collector.
TEST_F(Account, TheCountersCollectedLaterWaitForTheirCollector) {
  uint32_t seq = 0;
  kmlib_msg_list_t* none = nullptr;
  kernel.script({.replies = messages({counter_part(1, "ab"), counter_part(0, "cd")})});
  ASSERT_EQ(kmlib_dfwsm_get_by_filter_index_counter_name(handle, 7, "octets", 0, 0, &none, 1, 0, &seq), 0);
  EXPECT_EQ(device_get(handle, 77), 77);
  kernel.reply(Message(cos_info(3)));
  kmlib_cos_info_msg* info = nullptr;
  ASSERT_EQ(kmlib_cim_get(handle, KMLIB_OP_GET, &info), 0);
  kmlib_msg_free(handle, info);
  kmlib_msg_list_t* list = nullptr;
  ASSERT_EQ(kmlib_get_dfwsm_list(handle, &list, nullptr), 0);
  EXPECT_EQ(list->count, 2);
  kmlib_msg_list_free(handle, list);
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
  EXPECT_THAT(take_reports(), IsEmpty());
}

// A collection of an answer that began before it takes nothing of what the latest exchange is owed: a get that failed
// in between still leaves its answer to nobody.
TEST_F(Account, ACollectionLaterLeavesTheAccountOfTheGetBeforeIt) {
  uint32_t seq = 0;
  kmlib_msg_list_t* none = nullptr;
  kernel.script({.replies = messages({counter_part(1, "ab"), counter_part(0, "cd")})});
  ASSERT_EQ(kmlib_dfwsm_get_by_filter_index_counter_name(handle, 7, "octets", 0, 0, &none, 1, 0, &seq), 0);
  fail_reads(handle, 4);
  EXPECT_LT(device_get(handle, 5), 0);
  kernel.watch({});
  kmlib_msg_list_t* list = nullptr;
  ASSERT_EQ(kmlib_get_dfwsm_list(handle, &list, nullptr), 0);
  EXPECT_EQ(list->count, 2);
  kmlib_msg_list_free(handle, list);
  expect_own_answers(handle, "after the collection");
  take_reports();
}

// What came before a request is no answer to it: on a handle that hears, a notification queued before a get is kept
// for its handler, and each get gets its own answer.
TEST_F(Account, ANotificationQueuedBeforeAGetIsNoAnswerToIt) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  kernel.notify(listener->fd, Message(device_frame(5)));
  for (const uint16_t index : {1, 2, 3}) EXPECT_EQ(device_get(listener, index), index);
  kmlib_async_event_process(listener);
  ASSERT_EQ(notifications.size(), 1U);
  EXPECT_EQ(notifications[0].header.rtsh_type, KMLIB_TYPE_IFDEV);
  EXPECT_THAT(take_reports(), IsEmpty());
}

/// A configuration frame whose decode grows its arena, and reports that it does: each peer is some 20 bytes on the
/// wire and 40 in memory.
Bytes frame_that_grows(uint32_t seq = 0) {
  std::vector<gencfg_peerinfo> peers(600);
  auto message = record_with<gencfg_msg>({.version = 'i', .type = KMLIB_TYPE_GENCFG, .op = KMLIB_OP_GET, .seq = seq});
  message.peerinfo = peers.data();
  message.peerinfo_count = static_cast<uint32_t>(peers.size());
  return bytes_of(Message::framed(&message));
}

/// A daemon that sizes its buffers anew whenever it hears of something, from inside the call that tells it.
struct Resizer {
  static void on_report(kmlib_cookie* on, void* context, uint32_t level, const char* text) {
    auto* resizer = static_cast<Resizer*>(context);
    resizer->reports.emplace_back(text);
    resizer->resize(on);
    static_cast<void>(level);
  }

  static void on_gap(kmlib_cookie* on, void* context, uint32_t /*expected*/, uint32_t /*received*/) {
    static_cast<Resizer*>(context)->resize(on);
  }

  void resize(kmlib_cookie* on) {
    size = size == KMLIB_SOCKET_BUFFER_SIZE ? KMLIB_SOCKET_BUFFER_SIZE * 2 : KMLIB_SOCKET_BUFFER_SIZE;
    EXPECT_EQ(kmlib_set_buffers(on, size, size), 0);
    if ((on->sync_flags & RTS_SYNC_BULK_ENABLE) != 0) {
      EXPECT_EQ(kmlib_set_bulk_buffer(on, size), 0);
    }
    ++resized;
  }

  int32_t size = KMLIB_SOCKET_BUFFER_SIZE;
  int resized = 0;
  std::vector<std::string> reports;
};

// A reporter, a sequence callback or a handler may give the handle new buffers from inside a read: the read goes on
// with the memory it holds, and hands out nothing twice.
TEST_F(Account, ACallbackMaySizeTheBuffersInsideARead) {
  Resizer resizer;

  // The event processing, while a frame's decode grows its arena and reports it.
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(listen(listener, KMLIB_TYPE_GENCFG), 0);
  kmlib_async_event_process(listener);
  kmlib_lib_error_register(listener, &resizer, Resizer::on_report);
  inject(listener, frame_that_grows() + frame_that_grows());
  EXPECT_EQ(kmlib_async_event_process(listener), 0);
  EXPECT_EQ(notifications.size(), 2U);
  EXPECT_GT(resizer.resized, 0);
  notifications.clear();

  // A batch, while the decode of a reply grows its arena, and behind a reply that does not decode.
  kmlib_cookie* bulk = open_handle();
  ASSERT_EQ(kmlib_set_sync_mode(bulk, 1), 0);
  kmlib_lib_error_register(bulk, &resizer, Resizer::on_report);
  kernel.serve(KMLIB_TYPE_GENCFG, [](const Message& request) {
    return kmstandin::Answer{.replies = {Message(frame_that_grows(request.header().rtsh_seq))}};
  });
  std::vector<gencfg_msg> gets(
      3, record_with<gencfg_msg>({.version = 'i', .type = KMLIB_TYPE_GENCFG, .op = KMLIB_OP_GET}));
  std::vector<kmlib_iov> entries(gets.size());
  for (size_t entry = 0; entry < gets.size(); ++entry) entries[entry] = {&gets[entry], &entries[entry].reply};
  resizer.resized = 0;
  ASSERT_EQ(kmlib_msg_writev_idl(bulk, static_cast<uint32_t>(entries.size()), entries.data(), nullptr), 0);
  for (kmlib_iov& entry : entries) {
    EXPECT_EQ(entry.read_err, 0U);
    ASSERT_NE(entry.reply, &entry.reply);
    EXPECT_EQ(static_cast<gencfg_msg*>(entry.reply)->peerinfo_count, 600U);
    kmlib_msg_idl_release(bulk, entry.reply, nullptr);
  }
  EXPECT_GT(resizer.resized, 0);
  kernel.reply(Message(device_frame(1) + damaged_device_frame(2) + device_frame(3)));
  EXPECT_EQ(batch_of(bulk, 3), "1 r22 -");
  EXPECT_EQ(device_get(bulk, 77), 77);
  EXPECT_EQ(kernel.queued(bulk->fd), 0U);

  // A batch on a handle that hears, whose sequence callback is told of a gap between its replies.
  kmlib_cookie* hearing = open_listener();
  ASSERT_EQ(kmlib_set_sync_mode(hearing, 1), 0);
  ASSERT_EQ(kmlib_ifdm_async_register(hearing, this, collect), 0);
  kmlib_seq_error_register(hearing, &resizer, Resizer::on_gap);
  resizer.resized = 0;
  kernel.reply(Message(device_frame(1) + native(KMLIB_TYPE_IFDEV, 28, hearing->seq + 5) + device_frame(2)));
  kernel.script({});
  EXPECT_EQ(batch_of(hearing, 3), "1 2 3");
  EXPECT_EQ(resizer.resized, 1);
  kmlib_async_event_process(hearing);
  ASSERT_EQ(notifications.size(), 1U) << "handed out once";
  EXPECT_EQ(notifications[0].header.rtsh_msglen, 28U);
  EXPECT_EQ(kernel.queued(hearing->fd), 0U);
}

// The same damaged message gives the same error alone in its read or packed with others: a frame of the reply's type
// that is no more than its 12-byte header, in a later reply's place or behind an answer's first part.
TEST_F(Account, AResultDoesNotDependOnPacking) {
  ASSERT_EQ(kmlib_set_sync_mode(handle, 1), 0);
  const Bytes bare_device = hex("22500000 00000000 05000000");
  const Bytes bare_counter = hex("22500000 00000000 16000000");
  for (const bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "packed" : "alone");
    if (packed) {
      kernel.reply(Message(device_frame(1) + bare_device));
      kernel.script({});
    } else {
      kernel.reply(Message(device_frame(1)));
      kernel.reply(Message(bare_device));
    }
    EXPECT_EQ(batch_of(handle, 3), "1 r22 -");
    EXPECT_EQ(device_get(handle, 77), 77);

    if (packed) {
      kernel.reply(Message(counter_part(1) + bare_counter + counter_part(0)));
    } else {
      kernel.script({.replies = messages({counter_part(1), bare_counter, counter_part(0)})});
    }
    kmlib_msg_list_t* list = untouched<kmlib_msg_list_t>();
    EXPECT_EQ(kmlib_dfwsm_get_by_index(handle, 7, 0, KMLIB_OP_GET, 0, 0, 0, &list), KMLIB_EINVAL);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(device_get(handle, 78), 78);
    EXPECT_EQ(kernel.queued(handle->fd), 0U);
    take_reports();
  }
}

}  // namespace
}  // namespace test
