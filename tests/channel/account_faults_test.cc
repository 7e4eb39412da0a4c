// What a handle is owed, at the edges of its account: late answers and their clock, answers that an exchange left,
// the daemon's own answers, the replies of a batch, the parts of a counter answer, and what stays with the reader.
// After each of them every request still gets its own answer, and nothing that is owed to nobody reaches a handler or
// a daemon's read.
#include <kmchan/cos.h>
#include <kmchan/firewall_stats.h>
#include <kmchan/nexthop_index.h>
#include <kmchan/options.h>
#include <kmchan/route.h>
#include <kmchan/route_stats.h>

#include "channel/channel_test.h"
#include "support/call_table.h"

namespace test {
namespace {

std::string dropped_late(uint32_t number) {
  return "ERROR dropped the answer of type " + std::to_string(KMLIB_TYPE_RTSTATS) + " to request " +
         std::to_string(number) + ", which came after its call gave up\n";
}

std::string forgotten(uint32_t number) {
  return "ERROR forgot the answer of type " + std::to_string(KMLIB_TYPE_RTSTATS) + " to request " +
         std::to_string(number) + ", which has not come\n";
}

std::string dropped(uint8_t type, size_t length) {
  return "ERROR dropped a message of type " + std::to_string(type) + ", " + std::to_string(length) +
         " bytes, that no request awaits\n";
}

class Owed : public ChannelTest {
 protected:
  Owed() {
    kernel.serve(KMLIB_TYPE_RTSTATS, [](const Message&) { return kmstandin::Answer{}; });
  }

  /// The index of the device that the daemon's next read gets, or minus its error.
  static int read_device(kmlib_cookie* on) {
    void* record = nullptr;
    const int error = kmlib_long_msg_read_idl(on, &record, nullptr);
    const int got = error != 0 ? -error : index_of(record);
    kmlib_msg_idl_release(on, record, nullptr);
    return got;
  }

  static std::string indices_up_to(int last) {
    std::string words;
    for (int index = 1; index <= last; ++index) words += (index == 1 ? "" : " ") + std::to_string(index);
    return words;
  }
};

// A late answer is kept apart from the answers that the exchanges are owed: a wait that runs out owes the latest
// exchange nothing more, and however many answers a batch is owed after it, the late one is still matched by its type
// and number when it comes, and dropped with its report.
TEST_F(Owed, ALateAnswerIsKeptApartFromWhatTheExchangesAreOwed) {
  give_up_on_statistics(handle, 5);
  EXPECT_EQ(handle->owed, 0U) << "a wait that ran out";
  take_reports();

  ASSERT_EQ(kmlib_set_sync_mode(handle, 1), 0);
  for (uint16_t replies = 1; replies <= 20; ++replies) {
    SCOPED_TRACE(std::to_string(replies) + " replies owed to a batch");
    const uint32_t number = give_up_on_statistics(handle);
    EXPECT_EQ(batch_of(handle, replies), indices_up_to(replies));
    inject(handle, statistics(0, number));
    EXPECT_EQ(device_get(handle, 77), 77);
    EXPECT_THAT(take_reports(), ElementsAre(dropped_late(number)));
  }
}

// A handle waits for 16 late answers at once: a 17th forgets the oldest, after its report. That one is then met as any
// other message is, while the others are still matched.
TEST_F(Owed, ASeventeenthLateAnswerForgetsTheOldest) {
  std::vector<uint32_t> numbers;
  for (int wait = 0; wait < 16; ++wait) numbers.push_back(give_up_on_statistics(handle));
  EXPECT_THAT(take_reports(), IsEmpty());
  give_up_on_statistics(handle);
  EXPECT_THAT(take_reports(), ElementsAre(forgotten(numbers[0])));

  inject(handle, statistics(0, numbers[0]));
  inject(handle, statistics(0, numbers[1]));
  EXPECT_EQ(device_get(handle, 77), 77);
  EXPECT_THAT(take_reports(), ElementsAre(dropped(KMLIB_TYPE_RTSTATS, 96), dropped_late(numbers[1])));
}

// On a handle that hears, the answers that an exchange left are no notifications, wherever they come: in the event
// processing or before the next request, each is matched to the request that it answers, whether the call checked its
// type or not, and in whatever order they come; the account owes it no more once it has come.
TEST_F(Owed, AnswersThatAnExchangeLeftNeverReachAHandler) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_set_sync_mode(listener, 1), 0);
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  ASSERT_EQ(listen(listener, KMLIB_TYPE_RESIDX), 0);

  // A get of next-hop indices checks no type. Its reads fail, and its answer stays queued.
  kernel.reply(Message(native(KMLIB_TYPE_RESIDX, 24)));
  fail_reads(listener, 4);
  void* indices = untouched<void>();
  EXPECT_EQ(kmlib_nhidx_get(listener, &indices, 0, 1), KMLIB_ENOBUFS);
  kernel.watch({});
  EXPECT_EQ(listener->owed, 1U);
  EXPECT_EQ(kmlib_async_event_process(listener), 0);
  EXPECT_THAT(notifications, IsEmpty());
  EXPECT_EQ(listener->owed, 0U);
  EXPECT_THAT(take_reports(), Contains(dropped(KMLIB_TYPE_RESIDX, 24)));

  // A batch whose entries want no reply, each of which the kernel answers all the same: the second entry's reply
  // comes before the first's.
  ifdev_msg device_request = device(1);
  auto route_get = record_with<rt_msg>({.version = 'c', .type = KMLIB_TYPE_ROUTE, .op = KMLIB_OP_GET});
  kmlib_iov entries[2] = {{&device_request, nullptr}, {&route_get, nullptr}};
  kernel.script({});
  kernel.script({.replies = {Message(frame<rt_msg>({.version = 'c', .type = KMLIB_TYPE_ROUTE, .op = KMLIB_OP_GET})),
                             Message(device_frame(1))}});
  ASSERT_EQ(kmlib_msg_writev_idl(listener, 2, entries, nullptr), 0);
  EXPECT_EQ(device_get(listener, 77), 77);
  drain(listener);
  EXPECT_THAT(notifications, IsEmpty());
  EXPECT_EQ(kernel.queued(listener->fd), 0U);
  take_reports();
}

// What a request is owed is taken off before the next request. Reads of the socket that fail are made again at once, up
// to three times more: after four failures the request is not written and fails with the error of the last, as the
// answer that it would take is still queued; after three, the answer is taken off and the request gets its own.
TEST_F(Owed, BeforeARequestAFailedReadIsMadeAgainThreeTimesAtMost) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  for (const int failures : {4, 3}) {
    SCOPED_TRACE(std::to_string(failures) + " reads fail");
    fail_reads(listener, 4);
    EXPECT_EQ(device_get(listener, 1), -KMLIB_ENOBUFS);
    fail_reads(listener, failures, false);
    const size_t writes = kernel.writes();
    EXPECT_EQ(device_get(listener, 2), failures == 4 ? -KMLIB_ENOBUFS : 2);
    EXPECT_EQ(kernel.writes() - writes, failures == 4 ? 0U : 1U);
    kernel.watch({});
    EXPECT_EQ(device_get(listener, 3), 3);
    EXPECT_EQ(kernel.queued(listener->fd), 0U);
    drain(listener);
    EXPECT_THAT(notifications, IsEmpty());
    take_reports();
  }
}

// A native get that meets a message numbered after its request gives KMLIB_SEQ_MISMATCH: its own answer, queued behind
// that message, is then owed to nobody, and the next request takes it off, so that the daemon's read after its own
// write gets its own answer.
TEST_F(Owed, TheAnswerBehindAMismatchIsTakenOffBeforeTheNextRequest) {
  inject_at_write(handle, cos_info(3).put<uint32_t>(12, handle->seq + 10));
  kernel.reply(Message(cos_info(3)));
  kmlib_cos_info_msg* info = nullptr;
  EXPECT_EQ(kmlib_cim_get(handle, KMLIB_OP_GET, &info), KMLIB_SEQ_MISMATCH);
  kmlib_msg_free(handle, info);
  kernel.watch({});
  const ifdev_msg five = device(5);
  ASSERT_EQ(kmlib_msg_write_idl(handle, &five, nullptr), 0);
  EXPECT_EQ(read_device(handle), 5);
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
  take_reports();
}

// The daemon's own write of any request that the kernel answers, by its operation or by its flags, is owed its
// answer: the library's next request keeps that answer for the daemon's read, and takes none of it for its own.
TEST_F(Owed, EveryAnsweredWriteOfTheDaemonsIsOwedItsAnswer) {
  const struct {
    const char* what;
    uint8_t op;
    uint8_t flags;
  } writes[] = {
      {"a get", KMLIB_OP_GET, 0},
      {"a get of the next", KMLIB_OP_GETNEXT, 0},
      {"an add that asks for the object", KMLIB_OP_ADD_GET, 0},
      {"a change that asks for the object", KMLIB_OP_CHG_GET, 0},
      {"an add that asks for an acknowledgement", KMLIB_OP_ADD, KMLIB_HDR_FLAG_REQ_ACK},
      {"a change that asks for an acknowledgement", KMLIB_OP_CHANGE, KMLIB_HDR_FLAG_REQ_ACK},
  };
  for (const auto& [what, op, flags] : writes) {
    SCOPED_TRACE(what);
    ifdev_msg own = device(5);
    own.ifdm_hdr.rtsh_op = op;
    own.ifdm_hdr.rtsh_flags = flags;
    kernel.reply(Message(device_frame(5)));
    ASSERT_EQ(kmlib_msg_write_idl(handle, &own, nullptr), 0);
    EXPECT_EQ(device_get(handle, 77), 77);
    EXPECT_EQ(read_device(handle), 5);
    EXPECT_EQ(kernel.queued(handle->fd), 0U);
  }
  EXPECT_THAT(take_reports(), IsEmpty());
}

// Only what the daemon's writes are owed, and the rest of a read that the daemon's own read began, is kept for the
// daemon's reads. The request that keeps them settles both: an answer that comes twice to a later get, and the reply
// that a batch leaves behind its last expected one, are owed to nobody and dropped.
TEST_F(Owed, OnlyTheDaemonsOwnAnswersWaitForItsReads) {
  ASSERT_EQ(kmlib_set_sync_mode(handle, 1), 0);
  const ifdev_msg five = device(5);
  ASSERT_EQ(kmlib_msg_write_idl(handle, &five, nullptr), 0);
  EXPECT_EQ(device_get(handle, 77), 77);
  kernel.reply(Message(device_frame(78) + device_frame(78)));
  EXPECT_EQ(device_get(handle, 78), 78);

  const ifdev_msg six = device(6);
  kernel.reply(Message(device_frame(6) + device_frame(7)));
  ASSERT_EQ(kmlib_msg_write_idl(handle, &six, nullptr), 0);
  EXPECT_EQ(read_device(handle), 5);
  EXPECT_EQ(read_device(handle), 6);
  {
    Batch batch(handle, 2);
    batch.entries[1].reply = nullptr;
    kernel.reply(Message(device_frame(1) + device_frame(2)));
    kernel.script({});
    EXPECT_EQ(batch.write(), 0);
    EXPECT_EQ(batch.outcome(), "1 -");
  }
  EXPECT_EQ(device_get(handle, 79), 79);
  EXPECT_EQ(read_device(handle), 7);
  EXPECT_EQ(read_device(handle), -KMLIB_EAGAIN);
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
  EXPECT_THAT(take_reports(), ElementsAre(dropped(KMLIB_TYPE_IFDEV, 144), dropped(KMLIB_TYPE_IFDEV, 144)));
}

// On a handle that hears, what comes before a request is kept as notifications, each after its sequence check, also
// while the daemon's own write is owed its answer: a gap in the numbering is reported where it is kept.
TEST_F(Owed, WhatIsKeptBeforeARequestIsCheckedWhileTheDaemonIsOwed) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  std::vector<uint32_t> received;
  kmlib_seq_error_register(listener, &received, [](kmlib_cookie*, void* context, uint32_t, uint32_t number) {
    static_cast<std::vector<uint32_t>*>(context)->push_back(number);
  });
  const ifdev_msg five = device(5);
  ASSERT_EQ(kmlib_msg_write_idl(listener, &five, nullptr), 0);
  const uint32_t after_a_gap = listener->seq + 5;
  inject(listener, native(KMLIB_TYPE_IFDEV, 24, after_a_gap));
  EXPECT_EQ(device_get(listener, 77), 77);
  EXPECT_THAT(received, ElementsAre(after_a_gap));
  drain(listener);
  EXPECT_EQ(notifications.size(), 2U);
  EXPECT_THAT(received, ElementsAre(after_a_gap)) << "checked once";
}

// A batch takes from the account each reply that it reads: on a handle that hears, what comes after the batch is a
// notification for its handler. On a plain handle a batch reads nothing behind its last entry that expects a reply,
// even in the same read: the first entry keeps its reply, and what follows is owed to nobody.
TEST_F(Owed, ABatchTakesItsRepliesAndNothingBehindThem) {
  kmlib_cookie* hearing = open_listener();
  ASSERT_EQ(kmlib_set_sync_mode(hearing, 1), 0);
  ASSERT_EQ(kmlib_ifdm_async_register(hearing, this, collect), 0);
  EXPECT_EQ(batch_of(hearing, 3), "1 2 3");
  EXPECT_EQ(hearing->owed, 0U);
  kernel.notify(hearing->fd, Message(device_frame(9)));
  EXPECT_EQ(device_get(hearing, 77), 77);
  drain(hearing);
  ASSERT_EQ(notifications.size(), 1U);
  EXPECT_THAT(take_reports(), IsEmpty());

  ASSERT_EQ(kmlib_set_sync_mode(handle, 1), 0);
  for (const uint16_t entries : {2, 3}) {
    SCOPED_TRACE(std::to_string(entries) + " entries");
    Batch batch(handle, entries);
    batch.entries[entries - 1].reply = nullptr;
    Bytes replies;
    for (uint16_t index = 1; index <= entries; ++index) replies = replies + device_frame(index);
    kernel.reply(Message(replies));
    for (uint16_t entry = 1; entry < entries; ++entry) kernel.script({});
    EXPECT_EQ(batch.write(), 0);
    EXPECT_EQ(batch.outcome(), indices_up_to(entries - 1) + " -");
    EXPECT_EQ(device_get(handle, 77), 77);
    EXPECT_EQ(kernel.queued(handle->fd), 0U);
    EXPECT_THAT(take_reports(), ElementsAre(dropped(KMLIB_TYPE_IFDEV, 144)));
  }
}

// The answers of a batch that the account cannot hold in itself take a block of their own, which is given back once
// they are settled, before the next request: also where there was no memory for the whole batch at its start, so that
// the block grew entry by entry.
TEST_F(Owed, TheBlockOfALargeBatchsAnswersIsGivenBack) {
  ASSERT_EQ(kmlib_set_sync_mode(handle, 1), 0);
  EXPECT_EQ(batch_of(handle, 2), "1 2");
  EXPECT_EQ(device_get(handle, 77), 77);
  const size_t settled = heap.live_bytes();
  for (const bool room_at_start : {true, false}) {
    SCOPED_TRACE(room_at_start ? "room for the whole batch" : "no memory for the whole batch at its start");
    if (!room_at_start) heap.fail_allocation();
    EXPECT_EQ(batch_of(handle, 40), indices_up_to(40));
    EXPECT_EQ(heap.end_failure(), !room_at_start);
    EXPECT_EQ(device_get(handle, 78), 78);
    EXPECT_EQ(heap.live_bytes(), settled);
  }
}

// While the rest of an answer is dropped, a damaged message on the way is reported at once, at the fatal level, as a
// read of it reports it, another's or a part of the answer itself; the drop goes on to the answer's last part.
TEST_F(Owed, ADamagedMessageInTheDropOfAnAnswerIsReported) {
  const Bytes counter = counter_part(1);
  const struct {
    const char* what;
    Bytes damaged;
  } cases[] = {
      {"another's", native(KMLIB_TYPE_ROUTE, 40).put<uint32_t>(8, 200)},
      {"the answer's own part", Bytes(counter).put<uint32_t>(8, 200)},
  };
  for (const auto& [what, damaged] : cases) {
    SCOPED_TRACE(what);
    kernel.script({.replies = messages({counter_part(1), short_counter_part(1), damaged, counter_part(0)})});
    kmlib_msg_list_t* list = nullptr;
    EXPECT_EQ(kmlib_dfwsm_get_by_index(handle, 7, 0, KMLIB_OP_GET, 0, 0, 0, &list), KMLIB_EIO);
    EXPECT_EQ(list, nullptr);
    // The parts dropped are those behind the short one, which has its own report: another's message is none of them.
    const std::string parts = damaged.size() == counter.size() ? "2" : "1";
    EXPECT_THAT(
        take_reports(),
        ElementsAre("FATAL ERROR msg read too short got (" + std::to_string(damaged.size()) + "), expected 200\n",
                    "ERROR dropped " + parts + " parts of an answer of type 22 to request " +
                        std::to_string(handle->seq) + ", which failed: (5) Input/output error\n"));
    expect_own_answers(handle, "after the drop");
  }
}

// The collection of an answer collected later ends with its last part: a part numbered as that answer that comes after
// it is owed to nobody, and no later collection takes it. The parts that are never collected are reported with their
// count, all of them: those that a collection found before it ran dry and those kept for it since.
TEST_F(Owed, ACollectionEndsWithItsAnswer) {
  uint32_t seq = 0;
  kmlib_msg_list_t* none = nullptr;
  const auto get_without_wait = [&] {
    EXPECT_EQ(kmlib_dfwsm_get_by_filter_index_counter_name(handle, 7, "octets", 0, 0, &none, 1, 0, &seq), 0);
  };
  kmlib_msg_list_t* list = nullptr;
  kernel.script({.replies = messages({counter_part(1), counter_part(0)})});
  get_without_wait();
  ASSERT_EQ(kmlib_get_dfwsm_list(handle, &list, nullptr), 0);
  EXPECT_EQ(list->count, 2);
  kmlib_msg_list_free(handle, list);
  inject(handle, counter_part(0).put(12, seq));
  EXPECT_EQ(device_get(handle, 77), 77);
  EXPECT_THAT(take_reports(), ElementsAre(dropped(KMLIB_TYPE_DFWSTATS, 60)));
  EXPECT_EQ(kmlib_get_dfwsm_list(handle, &list, nullptr), KMLIB_EAGAIN);
  EXPECT_EQ(list, nullptr);

  kernel.script({});
  get_without_wait();
  for (int part = 0; part < 2; ++part) inject(handle, counter_part(1).put(12, seq));
  EXPECT_EQ(kmlib_get_dfwsm_list(handle, &list, nullptr), KMLIB_EAGAIN);
  inject(handle, counter_part(1).put(12, seq));
  EXPECT_EQ(device_get(handle, 77), 77);
  EXPECT_THAT(take_reports(), IsEmpty());
  const uint32_t first = seq;
  kernel.script({});
  get_without_wait();
  EXPECT_THAT(take_reports(), ElementsAre("ERROR dropped 3 parts of an answer of type 22 to request " +
                                          std::to_string(first) + ": the rest of it was never collected\n"));
}

// A collection left undone, by the next counter get that does not wait or by closing the handle, reports the parts
// that wait for it among what is kept, though no collection has found any of them.
TEST_F(Owed, ACollectionLeftUndoneReportsThePartsThatWaitForIt) {
  for (const bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "the handle closed" : "the next get that does not wait");
    kmlib_cookie* on = disown(open_handle());
    uint32_t seq = 0;
    kmlib_msg_list_t* none = nullptr;
    kernel.script({});
    ASSERT_EQ(kmlib_dfwsm_get_by_filter_index_counter_name(on, 7, "octets", 0, 0, &none, 1, 0, &seq), 0);
    for (int part = 0; part < 2; ++part) inject(on, counter_part(1).put(12, seq));
    EXPECT_EQ(device_get(on, 77), 77);
    EXPECT_THAT(take_reports(), IsEmpty());
    const uint32_t undone = seq;
    if (!closed) {
      kernel.script({});
      ASSERT_EQ(kmlib_dfwsm_get_by_filter_index_counter_name(on, 8, "octets", 0, 0, &none, 1, 0, &seq), 0);
    }
    kmlib_close(on);
    EXPECT_THAT(take_reports(), ElementsAre("ERROR dropped 2 parts of an answer of type 22 to request " +
                                            std::to_string(undone) + ": the rest of it was never collected\n"));
  }
}

// A receive buffer that one call shrank below a datagram that the socket holds, and that the next call sizes anew but
// still below it, takes that datagram whole: the socket keeps what it queued under its largest size.
TEST_F(Owed, AReceiveBufferSizedTwiceTakesWhatIsQueuedWhole) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  EXPECT_EQ(kmlib_async_event_process(listener), -1);
  ASSERT_EQ(kmlib_set_buffers(listener, 2000, 2000), 0);
  kernel.notify(listener->fd, Message(native(KMLIB_TYPE_IFDEV, 1500, 0)));
  ASSERT_EQ(kmlib_set_buffers(listener, 1000, 1000), 0);
  ASSERT_EQ(kmlib_set_buffers(listener, 1200, 1200), 0);
  EXPECT_EQ(kmlib_async_event_process(listener), 0);
  ASSERT_EQ(notifications.size(), 1U);
  EXPECT_EQ(notifications[0].header.rtsh_msglen, 1500U);
}

// On a handle that hears, a read that drops what it cannot take, for want of memory, drops nothing that it has not
// judged: a read that fails behind a look is made again, and a part of the answer collected later that it then finds
// stays for its collector.
TEST_F(Owed, ADropOnAHandleThatHearsReadsAgainAfterAFailedRead) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  uint32_t seq = 0;
  kmlib_msg_list_t* list = nullptr;
  kernel.script({.replies = messages({counter_part(1), counter_part(0)})});
  ASSERT_EQ(kmlib_dfwsm_get_by_filter_index_counter_name(listener, 7, "octets", 0, 0, &list, 1, 0, &seq), 0);
  // The daemon's decoding read has no memory for its buffer, and the read behind the look of its drop fails.
  heap.fail_allocation();
  kernel.fail(Call::kRead, KMLIB_EIO, 1);
  void* record = untouched<void>();
  EXPECT_EQ(kmlib_msg_read_idl(listener, &record, nullptr), KMLIB_ENOMEM);
  EXPECT_TRUE(heap.end_failure());
  ASSERT_EQ(kmlib_get_dfwsm_list(listener, &list, nullptr), 0);
  EXPECT_EQ(list->count, 2);
  kmlib_msg_list_free(listener, list);
  EXPECT_EQ(kernel.queued(listener->fd), 0U);
  take_reports();
}

}  // namespace
}  // namespace test
