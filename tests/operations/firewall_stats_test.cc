/*
 * Checks the calls that clear and fetch firewall counters and log entries, and the ways in which
 * an answer of several parts is put together. The builders at the top make requests and parts byte
 * by byte; the fixture scripts parts as the kernel's answer, collects the resulting lists and
 * joins their counter data into a string. A get can wait for its answer, leave it to be collected
 * by a later call, or be completed by a notification handler, and each path has its own test.
 * Lists belong to the fixture, which frees them at the end.
 */
#include <kmchan/firewall.h>
#include <kmchan/firewall_stats.h>

#include "support/call_table.h"

namespace test {
namespace {

// Not zero, so that a request that leaves it out does not match.
constexpr uint8_t kSel = 9;

// The fixed part is 56 bytes, and names follow it. A larger `length` is therefore the fixed part
// plus the padded names. Asynchronous gets pass a `seq` of 0.
Bytes counter_request(uint8_t op, uint8_t ctr_type, uint32_t filter_index, uint32_t length = 56, uint32_t seq = 2) {
  return native_bytes({'e', 22, op, 0, length, seq, 0, 56}).put(22, ctr_type).put(23, kSel).put(24, filter_index);
}

/// A request for the counter "ab".
Bytes named_request(uint8_t op, uint8_t ctr_type, uint32_t filter_index, uint32_t seq = 2) {
  // The length at byte 30 counts the terminator, so "ab" is 3. The text is padded to a multiple of
  // 4, which makes the message 56 + 4 = 60 bytes.
  return counter_request(op, ctr_type, filter_index, 60, seq).put<uint16_t>(30, 3).put_text(56, "ab");
}

Bytes log_message(uint8_t op) { return native_bytes({'e', 23, op, 0, 52, 2, 0, 52}).put(23, kSel); }

/// A part whose fixed length is larger than the library's, as a newer kernel's would be.
Bytes counter_part(uint8_t more, std::string_view data, uint64_t user_data = 0) {
  // The data start at 64, where the fixed part of this message ends, and not at 56 as in the
  // requests. A reader has to take the offset from the message itself. Byte 28 tells whether more
  // parts follow, and the length at 30 covers the data alone.
  Bytes part = native_bytes({'e', 22, 4, 0, static_cast<uint32_t>(64 + data.size()), 0, 0, 64});
  return part.put(28, more)
      .put<uint16_t>(30, data.size())
      .put<uint16_t>(44, 0x42)
      .put(48, user_data)
      .put_text(64, data);
}

// Holds each list that a test obtains, so that a failed assertion does not leak it.
class FilterCounters : public OperationsTest {
 protected:
  ~FilterCounters() override {
    for (kmlib_msg_list_t* kept_list : lists) kmlib_msg_list_free(handle, kept_list);
  }

  /// The out-pointer for a list that the fixture frees; it must be written.
  kmlib_msg_list_t** list() { return &lists.emplace_back(untouched<kmlib_msg_list_t>()); }

  // The parts are one answer to one request. With no parts the request is accepted and nothing is
  // queued.
  void answer_with(const std::vector<Bytes>& parts) { kernel.script({.replies = {parts.begin(), parts.end()}}); }

  int get() { return kmlib_dfwsm_get_by_index(handle, 7, kSel, 4, 0, 0, 0, list()); }

  /// The counter data of the latest list.
  std::string counters() {
    // Beyond returning the data, this checks that the copy and the separate length call agree, and
    // that the buffer is null exactly when there is nothing to copy. It looks at the last list, so
    // call it before the next `list()`.
    void* buffer = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(kmlib_dfwsm_list_get_counters(handle, lists.back(), &buffer, &length), 0);
    EXPECT_EQ(kmlib_dfwsm_list_to_counter_len(handle, lists.back()), length);
    EXPECT_EQ(buffer == nullptr, length == 0);
    // Built from two pointers, because an empty range is allowed to start at null.
    const std::string data(static_cast<char*>(buffer), static_cast<char*>(buffer) + length);
    kmlib_msg_free(handle, buffer);
    return data;
  }

  /// A message as a handler would own it.
  void* owned(const Bytes& message) {
    // Allocated by the library, because the library is what frees the message when a completion
    // fails.
    return std::memcpy(kmlib_size_alloc(handle, message.length()), message.data(), message.size());
  }

  // A deque, because adding an entry at the end leaves pointers to the earlier ones valid. The
  // library is given the addresses of these entries, and a vector could move them.
  std::deque<kmlib_msg_list_t*> lists;
};

TEST_F(FilterCounters, Requests) {
  echo(KMLIB_TYPE_DFWSTATS);
  echo(KMLIB_TYPE_FIREWALL_LOG);
  // Longer than a name may be: 128 characters are sent, and the length with the terminator is 129.
  const std::string long_name(200, 'n');
  const uint32_t time[] = {11, 12};
  // A get that does not wait must write null to its list. Anything else turns the result into -1,
  // which fails the row.
  const auto unanswered = [&](int result) { return lists.back() == nullptr ? result : -1; };

  // Clearing by counter type sends the name for type 4 but drops it for type 3, while the call
  // with all keys sends it for type 3 too. A flag is sent as 0 or 1: the 2 passed to the get by
  // index arrives as 1 at byte 44.
  expect_sent({
      {"clear all", [&] { return kmlib_dfwsm_clear_all(handle, kSel); }, counter_request(6, 5, 0)},
      {"clear a filter's", [&] { return kmlib_dfwsm_clear_by_index(handle, kSel, 7, "ab"); }, named_request(6, 5, 7)},
      {"clear by name", [&] { return kmlib_dfwsm_clear_by_counter_type(handle, kSel, "ab", 4); },
       named_request(6, 4, 0)},
      {"clear a type that has no names", [&] { return kmlib_dfwsm_clear_by_counter_type(handle, kSel, "ab", 3); },
       counter_request(6, 3, 0)},
      {"clear with all keys", [&] { return kmlib_dfwsm_clear_common(handle, kSel, 7, "ab", 3); },
       named_request(6, 3, 7)},
      {"get by index", [&] { return kmlib_dfwsm_get_by_index(handle, 7, kSel, 5, 11, 3, 2, list()); },
       counter_request(5, 3, 7).put(32, 11).put<uint16_t>(44, 1)},
      {"get by name",
       [&] { return kmlib_dfwsm_get_by_filter_index_counter_name(handle, 7, "ab", kSel, 3, list(), 0, 1, nullptr); },
       named_request(4, 3, 7).put<uint16_t>(44, 1)},
      {"get an action's", [&] { return kmlib_dfwsm_get_psa_by_index(handle, 7, kSel, 5, "psa", 11, 12, 3, list()); },
       counter_request(5, 3, 7, 60).put(32, 11).put(36, 12).put<uint16_t>(40, 4).put_text(56, "psa")},
      {"get with both names",
       [&] {
         // The counter's name comes first in the message although it is the later argument. Its
         // 129 bytes are padded to 132, so the second name starts at 56 + 132 = 188. That one
         // takes 2 bytes padded to 4, for a total of 192.
         return kmlib_dfwsm_get_common(handle, 7, kSel, 4, "x", long_name.c_str(), 0, 0, 3, list(), 0, 0, nullptr);
       },
       counter_request(4, 3, 7, 192)
           .put<uint16_t>(30, 129)
           .put<uint16_t>(40, 2)
           .put_text(56, std::string(128, 'n'))
           .put_text(188, "x")},
      {"get asynchronously by index",
       [&] {
         // An empty answer is scripted because this call does not read one. The request carries
         // sequence number 0 and a 1 at byte 42, and the caller's 77 goes into the 64-bit field at
         // 48, to be given back with the answer.
         return answer_with({}), unanswered(kmlib_dfwsm_get_by_index_async(handle, 7, kSel, 5, 11, 3, 1, list(), 77));
       },
       counter_request(5, 3, 7, 56, 0).put(32, 11).put<uint16_t>(42, 1).put<uint16_t>(44, 1).put<uint64_t>(48, 77)},
      {"get asynchronously by name",
       [&] {
         answer_with({});
         return unanswered(kmlib_dfwsm_get_by_filter_index_counter_name_async(handle, 7, "ab", kSel, 3, list(), 0, 77));
       },
       named_request(4, 3, 7, 0).put<uint16_t>(42, 1).put<uint64_t>(48, 77)},
      {"get asynchronously with all keys",
       [&] {
         // Both names are short here: "ab" takes bytes 56 to 59 with its padding and "x" starts at
         // 60.
         answer_with({});
         return unanswered(kmlib_dfwsm_get_async_common(handle, 7, kSel, 5, "x", "ab", 11, 12, 3, list(), 0, 0));
       },
       counter_request(5, 3, 7, 64, 0)
           .put<uint16_t>(30, 3)
           .put(32, 11)
           .put(36, 12)
           .put<uint16_t>(40, 2)
           .put<uint16_t>(42, 1)
           .put_text(56, "ab")
           .put_text(60, "x")},
      {"clear the log", [&] { return kmlib_dfwlm_clear_all(handle, kSel); }, log_message(6)},
      {"clear with keys and a list",
       [&] { return unanswered(kmlib_dfwlm_request(handle, kSel, 6, 0, nullptr, 7, 8, list())); },
       log_message(6).put(36, 8).put(40, 7)},
      {"the whole log", [&] { return kmlib_dfwlm_get_all(handle, kSel, list()); }, log_message(4)},
      {"an interface's log", [&] { return kmlib_dfwlm_get_by_if_index(handle, kSel, 5, 7, list()); },
       log_message(5).put(36, 7)},
      {"a filter's log", [&] { return kmlib_dfwlm_get_by_filter_index(handle, kSel, 4, 7, list()); },
       log_message(4).put(40, 7)},
      {"the log by time", [&] { return kmlib_dfwlm_get_by_time(handle, kSel, 4, 3, time, list()); },
       log_message(4).put<uint8_t>(24, 3).put(28, 11).put(32, 12)},
  });
}

TEST_F(FilterCounters, Refusals) {
  occupy_request_buffer(handle);
  void* buffer = untouched<void>();
  // The list is allocated before the request, so letting 0 allocations succeed fails the list, and
  // letting 1 succeed fails the request.
  expect_refused({
      {"clear without a handle", [&] { return kmlib_dfwsm_clear_all(nullptr, 0); }, 22},
      {"get without a list", [&] { return kmlib_dfwsm_get_by_index(handle, 7, 0, 4, 0, 0, 0, nullptr); }, 22},
      {"get without a name",
       [&] { return kmlib_dfwsm_get_by_filter_index_counter_name(handle, 7, nullptr, 0, 0, list(), 0, 0, nullptr); },
       22},
      {"an asynchronous get without a name",
       [&] { return kmlib_dfwsm_get_by_filter_index_counter_name_async(handle, 7, nullptr, 0, 0, list(), 0, 0); }, 22},
      {"no memory for the list", [&] { return heap.fail_allocation(0), get(); }, 12},
      {"no memory for the request", [&] { return heap.fail_allocation(1), get(); }, 12},
      {"no counters to copy", [&] { return kmlib_dfwsm_list_get_counters(handle, nullptr, &buffer, nullptr); }, 22},
      {"the log without a list", [&] { return kmlib_dfwlm_get_all(handle, 0, nullptr); }, 22},
      {"the log without a time", [&] { return kmlib_dfwlm_get_by_time(handle, 0, 4, 0, nullptr, list()); }, 22},
  });
  // Whatever the reason, each list pointer that was passed comes back null.
  EXPECT_THAT(lists, testing::Each(nullptr));
  EXPECT_EQ(buffer, nullptr);
}

TEST_F(FilterCounters, Registrations) {
  expect_registered({
      {"filters", kmlib_dfwm_async_register, {14}, {0, 0x8000}},
      {"counters", kmlib_dfwstatsm_async_register, {22}, {0, 0}},
  });
}

TEST_F(FilterCounters, AnAnswerEndsWithTheFirstPartThatPromisesNoMore) {
  // Log entries are chained by byte 47 and carry no counter data. The list has both parts, yet the
  // joined data are empty.
  answer_with({log_message(4).put<uint8_t>(47, 1), log_message(4)});
  ASSERT_EQ(kmlib_dfwlm_get_all(handle, kSel, list()), 0);
  EXPECT_EQ(lists.back()->count, 2);
  EXPECT_EQ(counters(), "");

  // A value of exactly 1 promises another part. The empty second part does not end the answer, but
  // the 2 in the third does, so 3 + 0 + 5 bytes are collected.
  answer_with({counter_part(1, "abc"), counter_part(1, ""), counter_part(2, "defgh"), counter_part(0, "stray")});
  ASSERT_EQ(get(), 0);
  EXPECT_EQ(lists.back()->count, 3);
  EXPECT_EQ(counters(), "abcdefgh");
  // The part after the end is not read, and stays queued for the next reader.
  EXPECT_EQ(kernel.queued(handle->fd), 1U);
}

TEST_F(FilterCounters, ABadPartFailsTheWholeAnswer) {
  // In each case a good first part comes before the bad one, so there is a list to be thrown away.
  // The limits are missed by little: 52 bytes where the fixed part needs 56, 4 bytes claimed where
  // 3 are present, and data said to start at 65 in a message of 64.
  const std::tuple<const char*, Bytes, int> cases[] = {
      {"shorter than its fixed part", native_bytes({'e', 22, 4, 0, 52, 0, 0, 52}), 5},
      {"data past its end", counter_part(0, "abc").put<uint16_t>(30, 4), 5},
      {"data that start past its end", counter_part(0, "").put<uint16_t>(20, 65), 5},
      {"another version", counter_part(0, "").put(4, 'f'), 22},
      {"another type", log_message(4), 22},
      // After the first part nothing older can come: a frame stands in the next part's place, and is no part.
      {"a frame", frame<dfw_msg>({'d', 14, 4}), 22},
  };
  for (const auto& [what, part, error] : cases) {
    answer_with({counter_part(1, "abc"), part});
    EXPECT_EQ(get(), error) << what;
  }
  // The promised second part does not come. The call reports this and does not return the half it
  // has.
  answer_with({counter_part(1, "abc")});
  EXPECT_EQ(get(), KMLIB_EAGAIN);
  answer_with({native_bytes({'e', 23, 4, 0, 48, 0, 0, 48})});
  EXPECT_EQ(kmlib_dfwlm_get_all(handle, kSel, list()), KMLIB_EIO);
  EXPECT_THAT(lists, testing::Each(nullptr));
}

// A part of another object type fails the answer wherever it comes, the first too. The first part is taken at any
// version, and each after it must carry the first one's.
TEST_F(FilterCounters, TheFirstPartIsTakenAtAnyVersionAndTheRestMustCarryIt) {
  answer_with({log_message(4)});
  EXPECT_EQ(get(), 22) << "a first part of another type";
  // Numbers, not letters like the 'e' of the request, so neither can match it by chance.
  for (const uint8_t version : {0, 7}) {
    SCOPED_TRACE(static_cast<int>(version));
    answer_with({counter_part(1, "abc").put(4, version), counter_part(0, "de").put(4, version)});
    ASSERT_EQ(get(), 0);
    EXPECT_EQ(counters(), "abcde");
    answer_with({counter_part(1, "abc").put(4, version), counter_part(0, "de")});
    EXPECT_EQ(get(), 22) << "a second part at the version of the request";
  }
}

TEST_F(FilterCounters, DataAreNotCopiedFromBeyondAPart) {
  *list() = kmlib_msg_list_alloc(handle);
  // The part is put into the list directly, which bypasses the checks made when an answer is read.
  // The copy itself has to compare the claimed 900 bytes with the 3 that are there.
  ASSERT_EQ(kmlib_msg_list_add(handle, lists.back(), owned(counter_part(0, "abc").put<uint16_t>(30, 900))), 0);
  void* buffer = untouched<void>();
  EXPECT_EQ(kmlib_dfwsm_list_get_counters(handle, lists.back(), &buffer, nullptr), KMLIB_EIO);
  EXPECT_EQ(buffer, nullptr);
}

TEST_F(FilterCounters, AGetThatDoesNotWaitIsCollectedLater) {
  uint32_t seq = 99;
  // The 1 after the list asks the call not to wait; `seq` receives the number under which the
  // request went out.
  const auto ask = [&] {
    return kmlib_dfwsm_get_by_filter_index_counter_name(handle, 7, "ab", kSel, 3, list(), 1, 0, &seq);
  };
  answer_with({counter_part(1, "abc", 1), counter_part(0, "de", 0x1122334455667788)});
  ASSERT_EQ(ask(), 0);
  // The same request as a get that waits, but for the 1 at byte 42. It still has an ordinary
  // sequence number.
  EXPECT_EQ(bytes_of(sent()), named_request(4, 3, 7).put<uint16_t>(42, 1));
  EXPECT_EQ(seq, 2U);
  EXPECT_EQ(lists.back(), nullptr);

  uint64_t user_data = 0;
  ASSERT_EQ(kmlib_get_dfwsm_list(handle, list(), &user_data), 0);
  EXPECT_EQ(counters(), "abcde");
  // The value comes from the last part; the first part carried 1.
  EXPECT_EQ(user_data, 0x1122334455667788U);

  // On a handle marked for statistics such a get is sent with sequence number 0 and does not use
  // up one of the handle's own, which stays at 2.
  kmlib_set_used_by_stats(handle, 1);
  ASSERT_EQ(ask(), 0);
  EXPECT_EQ(header_of(sent()).seq, 0U);
  EXPECT_EQ(seq, 0U);
  EXPECT_EQ(handle->seq, 2U);
}

TEST_F(FilterCounters, AHandlerCompletesAnAsynchronousGet) {
  // Results of the handler. The 99 is there so that the expected sequence number of 0 has to be
  // written.
  struct Completion {
    kmlib_msg_list_t** list;
    uint32_t seq = 99;
    uint16_t flags = 0;
    uint32_t cookie = 0;
  } done{};
  // Captures nothing, so that it can be passed as a plain function pointer; what it needs comes
  // through `arg`.
  const auto complete = [](kmlib_cookie* listener, void* arg, void* message, uint32_t) {
    // The names are bound by position, so they must keep the order of the members of `Completion`.
    auto& [list, seq, flags, cookie] = *static_cast<Completion*>(arg);
    EXPECT_EQ(kmlib_dfwsm_get_async_cb(listener, message, list, &seq, &flags, &cookie), 0);
  };
  kmlib_cookie* listener = open_listener();
  kmlib_set_used_by_stats(listener, 1);
  ASSERT_EQ(kmlib_dfwstatsm_async_register(listener, &done, complete), 0);

  // The caller's value is 64 bits wide here, but the handler gets back the low 32: 0x50000004d
  // gives 0x4d.
  answer_with({counter_part(1, "abc", 0x50000004d), counter_part(0, "de")});
  ASSERT_EQ(kmlib_dfwsm_get_by_index_async(listener, 7, kSel, 4, 0, 0, 0, list(), 0x4d), 0);
  // Set after the request, as the entry is made by `list()` in that call, and before `drain`,
  // which runs the handler that writes through it.
  done.list = &lists.back();
  drain(listener);
  EXPECT_EQ(counters(), "abcde");
  EXPECT_EQ(std::tuple(done.seq, done.flags, done.cookie), std::tuple(0U, 0x42, 0x4dU));
  EXPECT_THAT(take_reports(), testing::IsEmpty());
}

TEST_F(FilterCounters, AFailedCompletionIsReportedAndFreesTheFirstPart) {
  const auto complete = [&](void* first) {
    return kmlib_dfwsm_get_async_cb(handle, first, list(), nullptr, nullptr, nullptr);
  };
  EXPECT_EQ(complete(owned(counter_part(1, "abc"))), KMLIB_EAGAIN);
  // Made before the failure is armed, since this allocation would otherwise be the one to fail.
  void* first = owned(counter_part(0, "abc"));
  heap.fail_allocation();
  EXPECT_EQ(complete(first), KMLIB_ENOMEM);
  EXPECT_THAT(lists, testing::Each(nullptr));
  // Both failures are reported, in the order in which they happened. The first is the missing
  // second part.
  EXPECT_THAT(take_reports(),
              testing::ElementsAre("FATAL ERROR kmlib_long_msg_read failed error [Resource temporarily unavailable]\n",
                                   "WARNING Malloc failure for kmlib_msg_list_t"));
}

}  // namespace
}  // namespace test
