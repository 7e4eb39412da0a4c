// The account against a plain walk of a list: past the few entries that it holds in itself, a queue that compacts,
// grows and is taken from out of order finds the same entry as a walk would, late answers are matched and forgotten
// at their bounds, and a queue forgotten after entries that found no memory starts afresh. Then the order of what is
// kept for the daemon's reads, and the parts that a collection takes.
#include <kmchan/async.h>
#include <kmchan/firewall_stats.h>

#include <deque>
#include <random>

#include "channel/account.h"
#include "channel/channel_test.h"

namespace test {
namespace {

using kmchan::ByteView;
using kmchan::Owed;
using kmchan::OwedTo;

/// What the account should hold, kept as a list and searched by walking it.
struct Model {
  struct Entry {
    Owed answer;
    bool taken = false;
  };
  std::deque<Entry> entries;
  uint32_t unrecorded = 0;

  uint32_t open() const {
    return static_cast<uint32_t>(std::ranges::count_if(entries, [](const Entry& entry) { return !entry.taken; }));
  }
  uint32_t open_daemons() const {
    return static_cast<uint32_t>(
        std::ranges::count_if(entries, [](const Entry& entry) { return !entry.taken && entry.answer.daemons(); }));
  }
  /// The first open entry that `message` answers, by a walk from the oldest.
  Entry* first_for(ByteView message) {
    for (Entry& entry : entries) {
      if (!entry.taken && kmchan::is_answer(entry.answer, message)) return &entry;
    }
    return nullptr;
  }
};

ByteView view(const Bytes& bytes) { return {bytes.data(), bytes.size()}; }

/// A message that an entry of `type` and `number` answers: a frame of the type, or a native message numbered so.
Bytes message_for(bool framed, uint16_t type, uint32_t number) {
  if (framed) return zeros(12).put<uint32_t>(0, 0x5022).put<uint32_t>(8, type);
  return native(static_cast<uint8_t>(type), 24, number);
}

class AccountModel : public ChannelTest {
 protected:
  /// Checks the counts that the handle shows against the model.
  void expect_counts(const Model& model, const std::string& when) {
    EXPECT_EQ(handle->owed, model.open() + model.unrecorded) << when;
    EXPECT_EQ(handle->owed_daemon >= model.open_daemons(), true) << when;
  }
};

TEST_F(AccountModel, TheQueueFindsWhatAWalkFinds) {
  std::mt19937 random(20261230);
  const auto below = [&](uint32_t bound) { return static_cast<uint32_t>(random() % bound); };
  Model model;
  constexpr uint32_t kNumbers = 24;
  for (int step = 0; step < 20000; ++step) {
    const std::string when = "step " + std::to_string(step);
    const uint32_t what = below(100);
    if (what < 45) {
      // Entries come one at a time or, as a batch writes them, hundreds at once, past the few held in the handle.
      const uint32_t count = below(20) == 0 ? 1 + below(600) : 1;
      kmchan::expect_answers(handle, count);
      for (uint32_t n = 0; n < count; ++n) {
        const bool framed = below(2) == 0;
        const auto type = static_cast<uint16_t>(framed          ? 1 + below(6)
                                                : below(4) == 0 ? kmchan::kAnyType
                                                                : 1 + below(6));
        // Numbers repeat, as the kernel's stream wraps and a batch's frames carry none, so that many entries share a
        // key and an entry of any type competes with one of the message's own.
        const Owed answer{1 + below(kNumbers), type, framed, below(8) == 0 ? OwedTo::kDaemon : OwedTo::kExchange};
        kmchan::owe(handle, answer);
        model.entries.push_back({answer});
      }
    } else if (what < 85) {
      // Taken out of order: a message of a type and number that some entry may answer, or none.
      const bool framed = below(2) == 0;
      const auto type = static_cast<uint16_t>(1 + below(6));
      const uint32_t wanted = 1 + below(kNumbers);
      const Bytes message = message_for(framed, type, wanted);
      Model::Entry* expected = model.first_for(view(message));
      const Owed* found = kmchan::owed_for(handle, view(message));
      ASSERT_EQ(found != nullptr, expected != nullptr) << when;
      if (found != nullptr) {
        EXPECT_EQ(found->number, expected->answer.number) << when;
        EXPECT_EQ(found->type, expected->answer.type) << when;
        EXPECT_EQ(found->framed, expected->answer.framed) << when;
      }
      EXPECT_EQ(kmchan::take_owed(handle, view(message)), expected != nullptr) << when;
      if (expected != nullptr) expected->taken = true;
    } else if (what < 97) {
      // Taken in order, as an exchange takes its answers.
      kmchan::took_answer(handle);
      for (Model::Entry& entry : model.entries) {
        if (!entry.taken) {
          entry.taken = true;
          break;
        }
      }
    } else {
      // Forgotten, as a sweep forgets what did not come.
      kmchan::forget_abandoned(handle);
      model.entries.clear();
    }
    while (!model.entries.empty() && model.entries.front().taken) model.entries.pop_front();
    expect_counts(model, when);
    if (HasFailure()) return;
  }
  kmchan::forget_abandoned(handle);
}

// Entries that found no memory are counted, and taken in order after those that did; forgetting the queue clears both,
// and the queue then enters and finds answers as before.
TEST_F(AccountModel, AQueueForgottenAfterEntriesWithoutMemoryStartsAfresh) {
  for (uint32_t n = 1; n <= kmchan::kFewOwed; ++n) kmchan::owe(handle, {n, 1, false});
  heap.fail_allocation();
  kmchan::owe(handle, {100, 1, false});
  EXPECT_EQ(handle->owed, kmchan::kFewOwed + 1);
  EXPECT_EQ(handle->account->unrecorded, 1U);
  EXPECT_TRUE(kmchan::take_owed(handle, view(native(1, 24, 3))));
  EXPECT_FALSE(kmchan::take_owed(handle, view(native(1, 24, 100)))) << "an entry without memory is found by nothing";
  for (uint32_t n = 0; n < kmchan::kFewOwed; ++n) kmchan::took_answer(handle);
  EXPECT_EQ(handle->owed, 0U);
  EXPECT_EQ(handle->account->unrecorded, 0U);

  heap.fail_allocation();
  for (uint32_t n = 1; n <= kmchan::kFewOwed + 1; ++n) kmchan::owe(handle, {n, 2, true, OwedTo::kDaemon});
  kmchan::forget_abandoned(handle);
  EXPECT_EQ(handle->owed, 0U);
  EXPECT_EQ(handle->owed_daemon, 0U);
  EXPECT_EQ(handle->account->unrecorded, 0U);
  for (uint32_t n = 1; n <= 3 * kmchan::kFewOwed; ++n) kmchan::owe(handle, {n, 3, false});
  EXPECT_TRUE(kmchan::take_owed(handle, view(native(3, 24, 2 * kmchan::kFewOwed))));
  EXPECT_EQ(handle->owed, 3 * kmchan::kFewOwed - 1);
  kmchan::forget_abandoned(handle);
}

// A late answer is matched up to the sweep before the 65th request written after its own, and forgotten once that
// request has gone out; a 17th forgets the oldest. Each against a list of what is owed late.
TEST_F(AccountModel, LateAnswersAtTheirBounds) {
  const auto statistics_of = [](uint32_t number) { return native(KMLIB_TYPE_RTSTATS, 24, number); };
  kmchan::owe_late(handle, {500, KMLIB_TYPE_RTSTATS, false});
  for (uint32_t request = 1; request <= kmchan::kLateRequests; ++request) {
    kmchan::count_request(handle);
    kmchan::forget_overdue(handle);
  }
  EXPECT_TRUE(kmchan::is_late(handle, view(statistics_of(500)))) << "matched by the sweep before the 65th request";
  kmchan::count_request(handle);
  EXPECT_TRUE(kmchan::is_late(handle, view(statistics_of(500))));
  kmchan::forget_overdue(handle);
  EXPECT_FALSE(kmchan::is_late(handle, view(statistics_of(500)))) << "forgotten once the 65th has gone out";
  EXPECT_THAT(take_reports(), ElementsAre("ERROR forgot the answer of type 4 to request 500, which has not come\n"));

  for (uint32_t number = 1; number <= kmchan::kLateAnswers + 1; ++number) {
    kmchan::owe_late(handle, {number, KMLIB_TYPE_RTSTATS, false});
  }
  EXPECT_FALSE(kmchan::is_late(handle, view(statistics_of(1))));
  EXPECT_TRUE(kmchan::is_late(handle, view(statistics_of(2))));
  EXPECT_TRUE(kmchan::take_late(handle, view(statistics_of(9))));
  EXPECT_FALSE(kmchan::take_late(handle, view(statistics_of(9)))) << "taken once";
  EXPECT_FALSE(kmchan::take_late(handle, view(native(KMLIB_TYPE_IFDEV, 24, 10)))) << "of another type";
  EXPECT_TRUE(kmchan::take_late(handle, view(statistics_of(kmchan::kLateAnswers + 1))));
  EXPECT_THAT(take_reports(), ElementsAre("ERROR forgot the answer of type 4 to request 1, which has not come\n",
                                          "ERROR dropped the answer of type 4 to request 9, which came after its call "
                                          "gave up\n",
                                          "ERROR dropped the answer of type 4 to request 17, which came after its call "
                                          "gave up\n"));
}

// The daemon's reads take the answers kept for them and the notifications in the order they came, whichever came first.
TEST_F(AccountModel, TheDaemonsReadsTakeWhatIsKeptInTheOrderItCame) {
  const ifdev_msg five = device(5);
  for (const bool answer_first : {true, false}) {
    SCOPED_TRACE(answer_first ? "the daemon's answer first" : "the notification first");
    kmlib_cookie* on = open_handle();
    int fd = -1;
    if (!answer_first) {
      ASSERT_EQ(kmlib_set_async_info_nocontext(on, &fd), 0);
      ASSERT_EQ(kmlib_ifdm_async_register(on, this, collect), 0);
      // The daemon's write comes after the notification, and keeps it before it goes out.
      inject(on, device_frame(9));
    }
    ASSERT_EQ(kmlib_msg_write_idl(on, &five, nullptr), 0);
    if (answer_first) {
      ASSERT_EQ(kmlib_set_async_info_nocontext(on, &fd), 0);
      ASSERT_EQ(kmlib_ifdm_async_register(on, this, collect), 0);
      inject(on, device_frame(9));
    }
    // A library get keeps both before it goes out.
    EXPECT_EQ(device_get(on, 77), 77);
    const auto read = decoding(kmlib_long_msg_read_idl);
    const int first = read(on);
    const int second = read(on);
    EXPECT_EQ(std::pair(first, second), answer_first ? std::pair(5, 9) : std::pair(9, 5));
    EXPECT_EQ(read(on), -KMLIB_EAGAIN);
    EXPECT_THAT(notifications, IsEmpty());
    take_reports();
  }
}

// A collection takes the parts of its own request alone: parts numbered as an earlier counter get, whose collection
// the next one ended, are nobody's, and are dropped with their report.
TEST_F(AccountModel, ACollectionTakesOnlyThePartsOfItsOwnRequest) {
  uint32_t seq = 0;
  kmlib_msg_list_t* none = nullptr;
  kernel.script({});
  ASSERT_EQ(kmlib_dfwsm_get_by_filter_index_counter_name(handle, 7, "octets", 0, 0, &none, 1, 0, &seq), 0);
  const uint32_t earlier = handle->later_seq;
  kernel.script({});
  ASSERT_EQ(kmlib_dfwsm_get_by_filter_index_counter_name(handle, 8, "octets", 0, 0, &none, 1, 0, &seq), 0);
  const uint32_t own = handle->later_seq;
  ASSERT_NE(earlier, own);
  inject(handle, counter_part(0).put<uint32_t>(12, earlier));
  inject(handle, counter_part(1).put<uint32_t>(12, own));
  inject(handle, counter_part(0).put<uint32_t>(12, own));
  EXPECT_EQ(collected(handle), 2);
  EXPECT_THAT(take_reports(), ElementsAre("ERROR dropped a message of type 22, 60 bytes, that no request awaits\n"));
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
}

}  // namespace
}  // namespace test
