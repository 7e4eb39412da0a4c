// Whatever an exchange fails at, it leaves nothing queued, and the next request on the handle gets its own answer.
#include <kmchan/cos.h>
#include <kmchan/firewall_stats.h>
#include <kmchan/route_stats.h>

#include <signal.h>
#include <sys/time.h>

#include <chrono>
#include <functional>

#include "channel/channel_test.h"

namespace test {
namespace {

class OwnAnswers : public ChannelTest {
 protected:
  ~OwnAnswers() override {
    for (kmlib_msg_list_t* list : lists) kmlib_msg_list_free(handle, list);
  }

  kmlib_msg_list_t** list() { return &lists.emplace_back(untouched<kmlib_msg_list_t>()); }

  int counter_get(kmlib_cookie* on) { return kmlib_dfwsm_get_by_index(on, 7, 0, 4, 0, 0, 0, list()); }

  /// Fails with KMLIB_EIO, after the request, the reads of `on` from the one after `skip` on, as often as a read is
  /// made in a row before the call gives up: one that fails takes nothing, and is made again.
  void fail_reads_from(const kmlib_cookie* on, int skip) {
    kernel.watch([fd = on->fd, skip, left = 4, written = false](const kmstandin::SystemCall& made) mutable {
      if (made.fd != fd) return 0;
      if (made.call == Call::kWrite) written = true;
      if (!written || made.call != Call::kRead) return 0;
      if (skip > 0) return --skip, 0;
      return left > 0 && left-- > 0 ? KMLIB_EIO : 0;
    });
  }

  /// A message as a handler would own it.
  void* owned(const Bytes& message) {
    return std::memcpy(kmlib_size_alloc(handle, message.length()), message.data(), message.size());
  }

  /// The same, without a word but the report of what the failed call left queued, which the first request takes off.
  void expect_own_answers(kmlib_cookie* on, const std::string& what, const std::string& left = {}) {
    take_reports();
    ChannelTest::expect_own_answers(on, what);
    if (left.empty()) {
      EXPECT_THAT(take_reports(), IsEmpty()) << what;
    } else {
      EXPECT_THAT(take_reports(), ElementsAre(left)) << what;
    }
  }

  std::deque<kmlib_msg_list_t*> lists;
};

TEST_F(OwnAnswers, AfterEachKindOfFailure) {
  struct Case {
    const char* what;
    std::function<int(kmlib_cookie*)> fail;
    int error;
    std::string left = {};  ///< the report of what the call left queued, which the next request drops
  };
  // The reads that go on failing take nothing: what they could not take of the answer is dropped whole by the next
  // request, with its report.
  const std::string rest_of_counters =
      "ERROR dropped 2 parts of an answer of type 22 to request 2, which failed: (5) Input/output error\n";
  const std::string device = "ERROR dropped a message of type 5, " + std::to_string(device_frame(3).size()) +
                             " bytes, that no request awaits\n";
  const timeval negative{-1, 0};
  kmlib_rtstats stats{};
  const uint8_t prefix[4] = {10};
  const auto bulk_get = [&](kmlib_cookie* on, uint16_t count) {
    EXPECT_EQ(kmlib_set_sync_mode(on, 1), 0);
    Batch batch(on, count);
    EXPECT_EQ(batch.write(), 0);
    const auto failed = std::ranges::find_if(batch.entries, [](const kmlib_iov& entry) { return entry.read_err != 0; });
    return failed != batch.entries.end() ? static_cast<int>(failed->read_err) : 0;
  };
  const Case cases[] = {
      {"a short part of a counter answer",
       [&](kmlib_cookie* on) {
         kernel.script({.replies = messages({counter_part(1), short_counter_part(1), counter_part(0)})});
         return counter_get(on);
       },
       KMLIB_EIO},
      {"a part of another version",
       [&](kmlib_cookie* on) {
         kernel.script({.replies = messages({counter_part(1), counter_part(1).put(4, 'f'), counter_part(0)})});
         return counter_get(on);
       },
       KMLIB_EINVAL},
      {"a part that the list has no room for",
       [&](kmlib_cookie* on) {
         kernel.script({.replies = messages({counter_part(1), counter_part(0)})});
         // The list, the request, the first part's buffer; then the list's array.
         heap.fail_allocation(3);
         return counter_get(on);
       },
       KMLIB_ENOMEM},
      {"a read in the middle of an answer",
       [&](kmlib_cookie* on) {
         kernel.script({.replies = messages({counter_part(1), counter_part(1), counter_part(0)})});
         fail_reads_from(on, 3);  // the second part's read, after its peek
         return counter_get(on);
       },
       KMLIB_EIO, rest_of_counters},
      {"a short part that promises more than is queued",
       [&](kmlib_cookie* on) {
         kernel.script({.replies = messages({counter_part(1), short_counter_part(1)})});
         return counter_get(on);
       },
       KMLIB_EIO},
      {"a short part of a log answer",
       [&](kmlib_cookie* on) {
         kernel.script({.replies = messages({log_part(1), log_part(1, 48), log_part(0)})});
         return kmlib_dfwlm_get_all(on, 0, list());
       },
       KMLIB_EIO},
      {"a short part of an answer collected later",
       [&](kmlib_cookie* on) {
         for (Bytes part : {counter_part(1), short_counter_part(1), counter_part(0)}) inject(on, part.put(12, on->seq));
         return kmlib_get_dfwsm_list(on, list(), nullptr);
       },
       KMLIB_EIO},
      {"a first part that a handler hands on short",
       [&](kmlib_cookie* on) {
         inject(on, counter_part(0));
         return kmlib_dfwsm_get_async_cb(on, owned(short_counter_part(1)), list(), nullptr, nullptr, nullptr);
       },
       KMLIB_EIO},
      {"no memory for the list of a handler's answer",
       [&](kmlib_cookie* on) {
         inject(on, counter_part(0));
         void* first = owned(counter_part(1));
         heap.fail_allocation();
         return kmlib_dfwsm_get_async_cb(on, first, list(), nullptr, nullptr, nullptr);
       },
       KMLIB_ENOMEM},
      {"a failed read of a native reply",
       [&](kmlib_cookie* on) {
         kernel.reply(Message(cos_info(3)));
         fail_reads_from(on, 1);  // after the look
         return kmlib_cim_get(on, KMLIB_OP_GET, untouched<kmlib_cos_info_msg*>());
       },
       KMLIB_EIO, "ERROR dropped a message of type 31, 28 bytes, that no request awaits\n"},
      {"a failed read of a framed reply",
       [&](kmlib_cookie* on) {
         fail_reads_from(on, 1);  // after the peek
         return kmlib_ifdm_get_by_index(on, 3, KMLIB_OP_GET, untouched<ifdev_msg*>(), nullptr);
       },
       KMLIB_EIO, device},
      {"no memory for a framed reply",
       [&](kmlib_cookie* on) {
         heap.fail_allocation(1);
         return kmlib_ifdm_get_by_index(on, 3, KMLIB_OP_GET, untouched<ifdev_msg*>(), nullptr);
       },
       KMLIB_ENOMEM},
      {"a wait that is refused after the request",
       [&](kmlib_cookie* on) {
         kernel.reply(Message(native(KMLIB_TYPE_RTSTATS, 52)));
         return kmlib_rtstats_get(on, 0, 0, 0, 0, 8, prefix, &stats, &negative);
       },
       KMLIB_EINVAL},
      {"a decode error in a bulk batch whose replies come packed",
       [&](kmlib_cookie* on) {
         kernel.script({});
         kernel.script({});
         kernel.reply(Message(device_frame(1) + damaged_device_frame(2) + device_frame(3)));
         return bulk_get(on, 3);
       },
       KMLIB_EINVAL},
      {"a decode error in a bulk batch whose replies come one by one",
       [&](kmlib_cookie* on) {
         kernel.script({});
         kernel.script({.replies = messages({device_frame(1), damaged_device_frame(2)})});
         return bulk_get(on, 3);
       },
       KMLIB_EINVAL},
      {"a failed read of a bulk batch's replies",
       [&](kmlib_cookie* on) {
         kernel.script({});
         kernel.script({.replies = messages({device_frame(1) + device_frame(2)})});
         fail_reads_from(on, 1);
         return bulk_get(on, 3);
       },
       KMLIB_EIO},
      {"an empty message between the replies of a bulk batch",
       [&](kmlib_cookie* on) {
         kernel.script({});
         kernel.script({});
         kernel.script({.replies = messages({device_frame(1), {}, device_frame(2), device_frame(3)})});
         return bulk_get(on, 3);
       },
       KMLIB_EINVAL},
      {"ten bytes before the only reply of a bulk batch",
       [&](kmlib_cookie* on) {
         kernel.script({.replies = messages({Bytes(10, 0), device_frame(1)})});
         return bulk_get(on, 1);
       },
       KMLIB_EIO},
      {"a failed peek of a framed reply",
       [&](kmlib_cookie* on) {
         fail_reads_from(on, 0);
         return kmlib_ifdm_get_by_index(on, 3, KMLIB_OP_GET, untouched<ifdev_msg*>(), nullptr);
       },
       KMLIB_EIO, device},
      {"a failed peek in the middle of an answer",
       [&](kmlib_cookie* on) {
         kernel.script({.replies = messages({counter_part(1), counter_part(1), counter_part(0)})});
         fail_reads_from(on, 2);  // the second part's peek
         return counter_get(on);
       },
       KMLIB_EIO, rest_of_counters},
      {"a native of another type in the place of a part",
       [&](kmlib_cookie* on) {
         kernel.script({.replies = messages({counter_part(1), native(5, 24, 0), counter_part(1), counter_part(0)})});
         return counter_get(on);
       },
       KMLIB_EINVAL},
      {"ten bytes in the place of a part",
       [&](kmlib_cookie* on) {
         kernel.script({.replies = messages({counter_part(1), Bytes(10, 0), counter_part(1), counter_part(0)})});
         return counter_get(on);
       },
       KMLIB_EIO},
      {"an empty message in the place of a part",
       [&](kmlib_cookie* on) {
         kernel.script({.replies = messages({counter_part(1), {}, counter_part(1), counter_part(0)})});
         return counter_get(on);
       },
       KMLIB_EIO},
      {"an empty part of a log answer",
       [&](kmlib_cookie* on) {
         kernel.script({.replies = messages({log_part(1), {}, log_part(0)})});
         return kmlib_dfwlm_get_all(on, 0, list());
       },
       KMLIB_EIO},
      {"eight bytes after the first part that a handler hands on",
       [&](kmlib_cookie* on) {
         for (const Bytes& part : {Bytes(8, 0), counter_part(1), counter_part(0)}) inject(on, part);
         return kmlib_dfwsm_get_async_cb(on, owned(counter_part(1)), list(), nullptr, nullptr, nullptr);
       },
       KMLIB_EIO},
      {"a part that claims more than was read and seems to say that it is the last",
       [&](kmlib_cookie* on) {
         kernel.script({.replies = messages({counter_part(1), counter_part(0).put<uint32_t>(8, 4096), counter_part(1),
                                             counter_part(0)})});
         return counter_get(on);
       },
       KMLIB_EIO},
      {"a reply eight bytes shorter than its frame says, in a bulk batch",
       [&](kmlib_cookie* on) {
         kernel.script({});
         kernel.script({});
         const Bytes second = device_frame(2);
         const Bytes cut = with_frame_word(second, 1, static_cast<uint32_t>(second.size() - 12 - 8));
         kernel.script({.replies = messages({device_frame(1), cut, device_frame(3)})});
         return bulk_get(on, 3);
       },
       KMLIB_EINVAL},
      {"a cut native message and a short one before a framed answer",
       [&](kmlib_cookie* on) {
         inject(on, native(KMLIB_TYPE_IFDEV, 24, 0).put<uint32_t>(8, 100));
         inject(on, Bytes(10, 0));
         ifdev_msg* device = nullptr;
         const int error = kmlib_ifdm_get_by_index(on, 31, KMLIB_OP_GET, &device, nullptr);
         EXPECT_EQ(device != nullptr ? device->ifdm_index : 0, 31);
         kmlib_msg_idl_release(on, device, nullptr);
         return error;
       },
       0},
      {"an answer whose last part never comes",
       [&](kmlib_cookie* on) {
         kernel.script({.replies = messages({counter_part(1), short_counter_part(1)})});
         return counter_get(on);
       },
       KMLIB_EIO},
  };
  for (const auto& [what, fail, error, left] : cases) {
    kmlib_cookie* on = open_handle();
    EXPECT_EQ(fail(on), error) << what;
    kernel.watch({});
    heap.end_failure();
    expect_own_answers(on, what, left);
  }
}

TEST_F(OwnAnswers, ACounterAnswerWithAShortPartIsReadToItsEnd) {
  kernel.script({.replies = messages({counter_part(1), short_counter_part(1), counter_part(0)})});
  EXPECT_EQ(counter_get(handle), KMLIB_EIO);
  EXPECT_EQ(lists.back(), nullptr);
  EXPECT_EQ(kernel.queued(handle->fd), 0U);

  kernel.reply(Message(cos_info(5)));
  kmlib_cos_info_msg* info = nullptr;
  ASSERT_EQ(kmlib_cim_get(handle, KMLIB_OP_GET, &info), 0);
  EXPECT_EQ(info->num_fcs, 5U);
  kmlib_msg_free(handle, info);
  EXPECT_THAT(reports, ElementsAre("ERROR dropped 1 parts of an answer of type 22 to request 2, which failed: (5) "
                                   "Input/output error\n"));
}

// A get that waits, whose answer stops before its last part: it waits 20 ms for the part that has not come, and then
// gives KMLIB_EAGAIN with no list, and the parts that it took are freed. A last part that comes after all is owed to
// nobody: the next get of its kind gets its own answer.
TEST_F(OwnAnswers, AWaitingGetWhoseLastPartNeverComes) {
  struct Case {
    const char* what;
    Bytes part;
    Bytes last;
    std::function<int()> get;
  };
  const Case cases[] = {
      {"counters", counter_part(1), counter_part(0, "xyz"), [&] { return counter_get(handle); }},
      {"log", log_part(1), log_part(0, 60), [&] { return kmlib_dfwlm_get_all(handle, 0, list()); }},
  };
  for (const auto& [what, part, last, get] : cases) {
    SCOPED_TRACE(what);
    kernel.script({.replies = messages({last})});
    ASSERT_EQ(get(), 0) << "the handle's buffers are made";
    const size_t blocks = heap.live_blocks();

    kernel.script({.replies = messages({part, part})});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(get(), KMLIB_EAGAIN);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
    EXPECT_EQ(lists.back(), nullptr);
    EXPECT_EQ(heap.live_blocks(), blocks) << "the parts that it took are freed";
    EXPECT_EQ(kernel.queued(handle->fd), 0U);
    const uint32_t number = kernel.take_requests().back().header().rtsh_seq;

    inject(handle, Bytes(last).put(12, number));
    kernel.script({.replies = messages({last})});
    EXPECT_EQ(get(), 0);
    ASSERT_NE(lists.back(), nullptr);
    EXPECT_EQ(lists.back()->count, 1U) << "its own answer alone";
    EXPECT_EQ(kernel.queued(handle->fd), 0U);
    take_reports();
  }
}

TEST_F(OwnAnswers, TheRestOfAnAnswerIsDroppedAsFarAsAnAnswerCanGo) {
  // Every part says that more follow, and there are more of them than any answer may have.
  const size_t longest = UINT16_MAX;
  const auto room = static_cast<int32_t>((longest + 3) * counter_part(1).size());
  ASSERT_EQ(kmlib_set_buffers(handle, KMLIB_SOCKET_BUFFER_SIZE, room), 0) << "a socket that holds them all";
  inject(handle, short_counter_part(1).put(12, handle->seq));
  for (size_t part = 0; part < longest + 2; ++part) inject(handle, counter_part(1).put(12, handle->seq));
  EXPECT_EQ(kmlib_get_dfwsm_list(handle, list(), nullptr), KMLIB_EIO);
  EXPECT_EQ(kernel.queued(handle->fd), 2U);
}

// A signal that interrupts a system call costs nothing: the call is made again, as the system does for a handler that
// asks for it, and no failure is reported.
TEST_F(OwnAnswers, ASignalNeverCostsAnAnswer) {
  struct Case {
    const char* what;
    Call call;
    int skip;
  };
  const Case cases[] = {
      {"the peek of a long read", Call::kRead, 0},
      {"the read after the peek", Call::kRead, 1},
      {"the write of the request", Call::kWrite, 0},
  };
  for (const auto& [what, call, skip] : cases) {
    kernel.fail(call, KMLIB_EINTR, skip);
    ifdev_msg* device = nullptr;
    EXPECT_EQ(kmlib_ifdm_get_by_index(handle, 11, KMLIB_OP_GET, &device, nullptr), 0) << what;
    EXPECT_EQ(device != nullptr ? device->ifdm_index : 0, 11) << what;
    kmlib_msg_idl_release(handle, device, nullptr);
    expect_own_answers(handle, what);
  }

  kernel.reply(Message(cos_info(4)));
  kernel.fail(Call::kRead, KMLIB_EINTR);  // the standard read has no peek
  kmlib_cos_info_msg* info = nullptr;
  ASSERT_EQ(kmlib_cim_get(handle, KMLIB_OP_GET, &info), 0);
  EXPECT_EQ(info->num_fcs, 4U);
  kmlib_msg_free(handle, info);

  ASSERT_EQ(kmlib_set_sync_mode(handle, 1), 0);
  for (const Call call : {Call::kWrite, Call::kRead}) {
    kernel.fail(call, KMLIB_EINTR);
    Batch batch(handle, 2);
    EXPECT_EQ(batch.write(), 0);
    EXPECT_EQ(batch.outcome(), "1 2");
  }
  EXPECT_THAT(take_reports(), IsEmpty());

  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  kernel.notify(listener->fd, Message(device_frame(6)));
  kernel.fail(Call::kRead, KMLIB_EINTR);
  EXPECT_EQ(kmlib_async_event_process(listener), 0);
  ASSERT_EQ(notifications.size(), 1U);
  EXPECT_THAT(take_reports(), IsEmpty());

  // Signals that keep coming do not keep the wait for a part that never comes.
  struct sigaction ticking {};
  ticking.sa_handler = [](int) {};
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGALRM, &ticking, &before), 0);
  const itimerval often{{0, 2'000}, {0, 2'000}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &often, nullptr), 0);
  kernel.script({.replies = messages({counter_part(1), short_counter_part(1)})});
  EXPECT_EQ(counter_get(handle), KMLIB_EIO);
  const itimerval stop{};
  setitimer(ITIMER_REAL, &stop, nullptr);
  sigaction(SIGALRM, &before, nullptr);
}

// A frame is no part of a counter answer. On a plain handle, which owes nothing that came before the request, it stands
// in the place of a part, before the first or behind it, and is that part, damaged: the answer fails and its rest is
// dropped. What is neither a part nor a notification stays queued for the one who is to read it.
TEST_F(OwnAnswers, AFrameInThePlaceOfAPart) {
  const Bytes stranger = cos_info(9);
  kernel.script({.replies = messages({device_frame(1), counter_part(1), counter_part(0)})});
  EXPECT_EQ(counter_get(handle), KMLIB_EINVAL);
  EXPECT_EQ(lists.back(), nullptr);
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
  EXPECT_THAT(
      take_reports(),
      ElementsAre("ERROR a frame of type 5 stood in the place of an answer\n",
                  "ERROR dropped 2 parts of an answer of type 22 to request 2, which failed: (22) Invalid argument\n"));

  kernel.script({.replies = messages({counter_part(1), device_frame(1), counter_part(1), counter_part(0), stranger})});
  EXPECT_EQ(counter_get(handle), KMLIB_EINVAL);
  EXPECT_EQ(lists.back(), nullptr);
  ASSERT_EQ(kernel.queued(handle->fd), 1U);
  kmlib_cos_info_msg* info = nullptr;
  ASSERT_EQ(kmlib_long_msg_read(handle, reinterpret_cast<void**>(&info), nullptr), 0);
  EXPECT_EQ(info->num_fcs, 9U);
  kmlib_msg_free(handle, info);
  EXPECT_THAT(
      take_reports(),
      ElementsAre("ERROR a frame of type 5 stood in the place of an answer\n",
                  "ERROR dropped 2 parts of an answer of type 22 to request 3, which failed: (22) Invalid argument\n"));
}

// On a handle that hears notifications, one that comes between the parts of an answer fails nothing, and reaches its
// handler from the event processing; one without a handler gets its report there.
TEST_F(OwnAnswers, ANotificationBetweenPartsReachesItsHandler) {
  kmlib_cookie* listener = open_listener();
  kmlib_set_used_by_stats(listener, 1);
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  const auto part = [&](uint8_t more) { return Message(counter_part(more)); };
  const uint32_t next = listener->seq;

  kernel.inject(listener->fd, part(1));
  kernel.notify(listener->fd, Message(native(KMLIB_TYPE_IFDEV, 24)));
  kernel.notify(listener->fd, Message(device_frame(8)));
  kernel.inject(listener->fd, part(1));
  kernel.notify(listener->fd, Message(native(KMLIB_TYPE_ROUTE, 24)));
  kernel.inject(listener->fd, part(0));
  kmlib_msg_list_t** collected = list();
  uint64_t user_data = 1;
  ASSERT_EQ(kmlib_get_dfwsm_list(listener, collected, &user_data), 0);
  EXPECT_EQ((*collected)->count, 3);
  EXPECT_EQ(kernel.queued(listener->fd), 0U);
  EXPECT_THAT(notifications, IsEmpty());
  EXPECT_THAT(take_reports(), IsEmpty());
  // The sequence check has followed the notifications where they came, as the loop's would.
  EXPECT_EQ(listener->seq, next + 3);
  EXPECT_EQ(kmlib_async_event_process(listener), -1);
  EXPECT_EQ(errno, KMLIB_EAGAIN);
  ASSERT_EQ(notifications.size(), 2U);
  EXPECT_EQ(notifications[0].native_type, KMLIB_TYPE_IFDEV);
  EXPECT_EQ(notifications[1].native_type, 0U);
  EXPECT_EQ(notifications[1].header.rtsh_type, KMLIB_TYPE_IFDEV);
  EXPECT_THAT(take_reports(), ElementsAre("ERROR received async message with no handler: 2\n"));

  // The same for the rest of an answer that a handler collects, and for one given up on.
  notifications.clear();
  kernel.inject(listener->fd, part(1));
  kernel.notify(listener->fd, Message(native(KMLIB_TYPE_IFDEV, 24)));
  kernel.inject(listener->fd, part(0));
  EXPECT_EQ(kmlib_dfwsm_get_async_cb(listener, owned(counter_part(1)), list(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(lists.back()->count, 3);
  kernel.inject(listener->fd, Message(short_counter_part(1)));
  kernel.notify(listener->fd, Message(native(KMLIB_TYPE_IFDEV, 24)));
  kernel.inject(listener->fd, part(0));
  EXPECT_EQ(kmlib_get_dfwsm_list(listener, list(), nullptr), KMLIB_EIO);
  EXPECT_EQ(kernel.queued(listener->fd), 0U);
  EXPECT_THAT(notifications, IsEmpty());
  kmlib_async_event_process(listener);
  EXPECT_EQ(notifications.size(), 2U);
}

// A handle without an asynchronous record keeps its request's number, so that a native message numbered before it
// answers no request that the handle still owes: it is dropped after a report at the error level, and the read goes
// on to the answer.
TEST_F(OwnAnswers, AnAnswerToAnEarlierRequestIsPassedOver) {
  inject(handle, cos_info(1).put(12, handle->seq));
  kernel.reply(Message(cos_info(7)));
  kmlib_cos_info_msg* info = nullptr;
  ASSERT_EQ(kmlib_cim_get(handle, KMLIB_OP_GET, &info), 0);
  EXPECT_EQ(info->num_fcs, 7U);
  kmlib_msg_free(handle, info);
  EXPECT_THAT(take_reports(), ElementsAre("ERROR dropped a message of type 31, 28 bytes, that no request awaits\n"));

  // An extra copy of an answer's last part costs the next request nothing but the report.
  kernel.script({.replies = messages({counter_part(1), counter_part(0), counter_part(0)})});
  EXPECT_EQ(counter_get(handle), 0);
  EXPECT_EQ(lists.back()->count, 2);
  ifdev_msg* device = nullptr;
  ASSERT_EQ(kmlib_ifdm_get_by_index(handle, 12, KMLIB_OP_GET, &device, nullptr), 0);
  EXPECT_EQ(device->ifdm_index, 12);
  kmlib_msg_idl_release(handle, device, nullptr);
  EXPECT_THAT(take_reports(), ElementsAre("ERROR dropped a message of type 22, 60 bytes, that no request awaits\n"));
  kernel.script({.replies = messages({counter_part(0), counter_part(0)})});
  EXPECT_EQ(counter_get(handle), 0);
  kernel.script({.replies = messages({counter_part(0)})});
  EXPECT_EQ(counter_get(handle), 0);
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
  EXPECT_THAT(take_reports(), ElementsAre("ERROR dropped a message of type 22, 60 bytes, that no request awaits\n"));

  // And before the answer to a get that did not wait, which the next call collects.
  inject(handle, cos_info(1).put(12, handle->seq));
  kmlib_msg_list_t** none = list();
  uint32_t seq = 0;
  ASSERT_EQ(kmlib_dfwsm_get_by_filter_index_counter_name(handle, 7, "octets", 0, 0, none, 1, 0, &seq), 0);
  for (const uint8_t more : {1, 0}) inject(handle, counter_part(more).put(12, seq));
  kmlib_msg_list_t** collected = list();
  EXPECT_EQ(kmlib_get_dfwsm_list(handle, collected, nullptr), 0);
  EXPECT_EQ(*collected != nullptr ? (*collected)->count : 0, 2);
  take_reports();
}

// A framed request is never answered by a native message: on a handle that hears notifications, one that comes in the
// place of the answer is a notification, which its handler gets at the next wake-up. A handler may close the handle
// there, and the same where it gets the notifications of a counter answer, at the end of the call.
TEST_F(OwnAnswers, ANativeMessageInThePlaceOfAFramedAnswerIsANotification) {
  kmlib_cookie* listener = open_listener();
  kmlib_set_used_by_stats(listener, 1);
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  kernel.inject(listener->fd, Message(counter_part(0)));
  kernel.notify(listener->fd, Message(native(KMLIB_TYPE_IFDEV, 24)));
  ifdev_msg* device = nullptr;
  ASSERT_EQ(kmlib_ifdm_get_by_index(listener, 13, KMLIB_OP_GET, &device, nullptr), 0);
  EXPECT_EQ(device->ifdm_index, 13);
  kmlib_msg_idl_release(listener, device, nullptr);
  EXPECT_EQ(kernel.queued(listener->fd), 0U);
  EXPECT_THAT(notifications, IsEmpty());
  kmlib_async_event_process(listener);
  ASSERT_EQ(notifications.size(), 1U);
  EXPECT_EQ(notifications[0].native_type, KMLIB_TYPE_IFDEV);
  // The handle's requests take their numbers from the count that follows the kernel's notifications.
  EXPECT_THAT(take_reports(), ElementsAre("ERROR async message seq mismatch: (2 != 1)\n",
                                          "ERROR received async message with no handler: 22\n"));
}

TEST_F(OwnAnswers, AHandlerMayCloseTheHandleWhereItGetsANotificationThatCameInThePlaceOfAnAnswer) {
  const auto close_it = [](kmlib_cookie* on, void* /*test*/, void* message, uint32_t /*native_type*/) {
    kmlib_msg_free(on, message);
    kmlib_close(on);
  };
  kmlib_cookie* listener = disown(open_listener());
  kmlib_set_used_by_stats(listener, 1);
  ASSERT_EQ(kmlib_ifdm_async_register(listener, nullptr, close_it), 0);
  kernel.notify(listener->fd, Message(native(KMLIB_TYPE_IFDEV, 24)));
  ifdev_msg* device = nullptr;
  ASSERT_EQ(kmlib_ifdm_get_by_index(listener, 13, KMLIB_OP_GET, &device, nullptr), 0);
  kmlib_msg_idl_release(listener, device, nullptr);
  kernel.notify(listener->fd, Message(native(KMLIB_TYPE_IFDEV, 24)));
  kmlib_async_event_process(listener);  // closes it at the first

  kmlib_cookie* collector = disown(open_listener());
  kmlib_set_used_by_stats(collector, 1);
  ASSERT_EQ(kmlib_ifdm_async_register(collector, nullptr, close_it), 0);
  kernel.inject(collector->fd, Message(counter_part(1)));
  kernel.notify(collector->fd, Message(native(KMLIB_TYPE_IFDEV, 24)));
  kernel.notify(collector->fd, Message(native(KMLIB_TYPE_IFDEV, 24)));
  kernel.inject(collector->fd, Message(counter_part(0)));
  kmlib_msg_list_t* collected = nullptr;
  EXPECT_EQ(kmlib_get_dfwsm_list(collector, &collected, nullptr), 0);
  ASSERT_NE(collected, nullptr);
  EXPECT_EQ(collected->count, 2);
  kmlib_msg_list_free(handle, collected);
  // The first closes it, and the second goes with it.
  EXPECT_EQ(kmlib_async_event_process(collector), 0);
}

// The answer to a get that did not wait is queued when it is collected: with no memory to collect it, it is dropped.
TEST_F(OwnAnswers, AnAnswerThatCannotBeCollectedIsDropped) {
  for (const uint8_t more : {1, 1, 0}) inject(handle, counter_part(more).put(12, handle->seq));
  heap.fail_allocation();
  EXPECT_EQ(kmlib_get_dfwsm_list(handle, list(), nullptr), KMLIB_ENOMEM);
  heap.end_failure();
  EXPECT_EQ(lists.back(), nullptr);
  expect_own_answers(handle, "after no memory");
}

// On a handle that hears notifications, one longer than a standard message, which its receive buffer holds, is kept
// like any other when it comes before the answer to a get that reads into a standard buffer: the get has its answer,
// and the handler the notification.
TEST_F(OwnAnswers, ANotificationLongerThanAStandardMessageIsKeptBeforeAStandardAnswer) {
  constexpr uint32_t kLonger = KMLIB_MSG_SIZE + 1000;
  kmlib_cookie* listener = open_listener();
  kmlib_set_used_by_stats(listener, 1);
  ASSERT_EQ(kmlib_dfwstatsm_async_register(listener, this, collect), 0);
  kernel.inject(listener->fd, Message(native(KMLIB_TYPE_DFWSTATS, kLonger, 0)));
  kernel.reply(Message(cos_info(7)));
  kmlib_cos_info_msg* info = nullptr;
  EXPECT_EQ(kmlib_cim_get(listener, KMLIB_OP_GET, &info), 0);
  EXPECT_EQ(info != nullptr ? info->num_fcs : 0, 7U);
  kmlib_msg_free(listener, info);
  EXPECT_EQ(kernel.queued(listener->fd), 0U);
  kmlib_async_event_process(listener);
  ASSERT_EQ(notifications.size(), 1U);
  EXPECT_EQ(notifications[0].header.rtsh_msglen, kLonger);
  EXPECT_THAT(take_reports(), IsEmpty());
}

/// A device frame whose body is too short for its record.
// On a handle that hears notifications, a native message among the replies of a batch is one, which fails nothing and
// reaches its handler from the event processing; after a damaged reply, too, what is dropped is the batch's alone.
TEST_F(OwnAnswers, ANotificationAmongTheRepliesOfABatchReachesItsHandler) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  ASSERT_EQ(kmlib_set_sync_mode(listener, 1), 0);
  const Message notice(native(KMLIB_TYPE_IFDEV, 24));
  for (const bool damaged : {false, true}) {
    notifications.clear();
    const Bytes first = damaged ? damaged_device_frame(1) : device_frame(1);
    kernel.script({.replies = {Message(first)}, .notifications = {notice}});
    Batch batch(listener, 3);
    EXPECT_EQ(batch.write(), 0);
    EXPECT_EQ(batch.outcome(), damaged ? "r22 - -" : "1 2 3");
    EXPECT_EQ(kernel.queued(listener->fd), 0U) << damaged;
    EXPECT_THAT(notifications, IsEmpty());
    kmlib_async_event_process(listener);
    ASSERT_EQ(notifications.size(), 1U) << damaged;
    EXPECT_EQ(notifications[0].native_type, KMLIB_TYPE_IFDEV);
  }

  // Bytes that are no message before the first reply fail its entry, and are no reply: the batch's replies behind them
  // are all dropped, and none reaches a handler.
  notifications.clear();
  kernel.script({.replies = messages({Bytes(10, 0), device_frame(1)}), .notifications = {notice}});
  {
    Batch batch(listener, 3);
    EXPECT_EQ(batch.write(), 0);
    EXPECT_EQ(batch.outcome(), "r5 - -");
  }
  EXPECT_EQ(kernel.queued(listener->fd), 0U);
  kmlib_async_event_process(listener);
  ASSERT_EQ(notifications.size(), 1U);
  EXPECT_EQ(notifications[0].native_type, KMLIB_TYPE_IFDEV);

  // The same in one read: the notification counts as no reply, and the frames behind it as theirs.
  const Bytes numbered = native(KMLIB_TYPE_IFDEV, 24, listener->seq);
  for (const bool packed : {false, true}) {
    notifications.clear();
    kernel.script({});
    kernel.script({});
    const Bytes read = damaged_device_frame(1) + numbered + device_frame(2);
    kernel.script({.replies = packed ? messages({read + device_frame(3)}) : messages({read, device_frame(3)})});
    Batch batch(listener, 3);
    EXPECT_EQ(batch.write(), 0);
    EXPECT_EQ(batch.outcome(), "r22 - -") << packed;
    EXPECT_EQ(kernel.queued(listener->fd), 0U) << packed;
    kmlib_async_event_process(listener);
    EXPECT_EQ(notifications.size(), 1U) << packed;
  }
}

// A notification kept by a get in a handler reaches its handler before those that came after it.
TEST_F(OwnAnswers, AKeptNotificationKeepsItsPlaceInTheStream) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  const auto asks = [](kmlib_cookie* on, void* /*arg*/, void* message, uint32_t /*native_type*/) {
    kmlib_msg_free(on, message);
    ifdev_msg* device = nullptr;
    EXPECT_EQ(kmlib_ifdm_get_by_index(on, 21, KMLIB_OP_GET, &device, nullptr), 0);
    EXPECT_EQ(device != nullptr ? device->ifdm_index : 0, 21);
    kmlib_msg_idl_release(on, device, nullptr);
  };
  ASSERT_EQ(kmlib_setup_async_registration(listener, KMLIB_TYPE_ROUTE, 0, 0, this, asks), 0);
  kmlib_async_set_num_read_msg(listener, 10);
  kernel.inject(listener->fd, Message(native(KMLIB_TYPE_ROUTE, 24, 0)));
  kernel.inject(listener->fd, Message(native(KMLIB_TYPE_IFDEV, 24, 0)));
  kernel.script({.replies = {Message(device_frame(21))}, .notifications = {Message(native(KMLIB_TYPE_IFDEV, 28))}});
  kmlib_async_event_process(listener);
  ASSERT_EQ(notifications.size(), 2U);
  EXPECT_EQ(notifications[0].header.rtsh_msglen, 24U);
  EXPECT_EQ(notifications[1].header.rtsh_msglen, 28U);
}

// A plain handle is owed nothing but its batch's replies: what a failed batch leaves, in its read and behind it, is
// owed to nobody, and is dropped with a report each, so that the next request gets its own answer.
TEST_F(OwnAnswers, ABulkDecodeErrorLeavesNothingBehindTheBatch) {
  ASSERT_EQ(kmlib_set_sync_mode(handle, 1), 0);
  // The kernel numbers it as the request, which is 0 in a batch.
  Bytes notice = native(KMLIB_TYPE_IFDEV, 24, 0);
  kernel.script({});
  kernel.script({});
  kernel.script({.replies = messages({damaged_device_frame(1) + device_frame(2) + device_frame(3), notice})});
  Batch batch(handle, 3);
  EXPECT_EQ(batch.write(), 0);
  EXPECT_EQ(batch.outcome(), "r22 - -");
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
  EXPECT_THAT(take_reports(), IsSupersetOf({StartsWith("ERROR dropped a message of type 5, 144 bytes"),
                                            StartsWith("ERROR dropped a message of type 5, 24 bytes")}));
  expect_own_answers(handle, "after the batch");
}

}  // namespace
}  // namespace test
