// The texts of error numbers without one, asked for in two threads at once, as a listener and a writer each report
// the errors of their own handles.
#include <kmhost/errors.h>

#include <array>
#include <latch>
#include <string>
#include <thread>

#include "support/kernel_test.h"

namespace test {
namespace {

constexpr int kRounds = 20000;
constexpr int kTextsKept = 8;  // the call's text and the seven after it in the same thread

/// Asks for the texts of eight numbers of its own in each round, and counts those that do not name their number
/// once all eight are in hand.
int count_texts_of_other_numbers(int first, std::latch& ready) {
  int wrong = 0;
  ready.arrive_and_wait();
  for (int round = 0; round < kRounds; ++round) {
    std::array<const char*, kTextsKept> texts{};
    for (int slot = 0; slot < kTextsKept; ++slot) texts[slot] = kmhost_strerror(first + slot);
    for (int slot = 0; slot < kTextsKept; ++slot)
      wrong += texts[slot] != "Unknown error: " + std::to_string(first + slot);
  }
  return wrong;
}

TEST(Threads, EachThreadKeepsItsOwnTextsOfNumbersWithoutOne) {
  std::latch ready(2);
  int wrong_in_listener = -1;
  int wrong_in_writer = -1;
  std::thread listener([&] { wrong_in_listener = count_texts_of_other_numbers(1000, ready); });
  std::thread writer([&] { wrong_in_writer = count_texts_of_other_numbers(-2000, ready); });
  listener.join();
  writer.join();
  EXPECT_EQ(wrong_in_listener, 0);
  EXPECT_EQ(wrong_in_writer, 0);
}

}  // namespace
}  // namespace test
