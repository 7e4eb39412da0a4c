// The kernel's side of notifications, as the stand-in plays it: who hears them.
#include <set>

#include "async/listen_bits.h"
#include "channel/channel_test.h"

namespace test {
namespace {

using kmstandin::ListenWords;

/// The library's listen words and the kernel's are written apart; a difference would make some handler deaf.
TEST(StandInKernel, HearsByTheListenWordsThatTheRegistrationsSet) {
  for (int number = 0; number <= UINT8_MAX; ++number) {
    const auto type = static_cast<uint8_t>(number);
    SCOPED_TRACE(number);
    std::set<std::pair<uint32_t, uint32_t>> library;
    for (const kmchan::ListenBits bits : {kmchan::listen_bits_of(type), kmchan::alternate_listen_bits_of(type)}) {
      if ((bits.word0 | bits.word1) != 0) library.emplace(bits.word0, bits.word1);
    }
    std::set<std::pair<uint32_t, uint32_t>> kernel;
    for (const ListenWords& words : kmstandin::listen_words_of(type)) {
      kernel.emplace(words.word0, words.word1);
    }
    EXPECT_EQ(kernel, library);
  }
  EXPECT_THAT(kmstandin::listen_words_of(KMLIB_TYPE_IFADDR), ElementsAre(ListenWords{0, 0x8}, ListenWords{0, 0x20}));
  EXPECT_THAT(kmstandin::listen_words_of(KMLIB_TYPE_PK_CRYPTO_SYS_REPLY),
              ElementsAre(ListenWords{0x40000000, 0x20000}));
  EXPECT_THAT(kmstandin::listen_words_of(KMLIB_TYPE_DFWSTATS), IsEmpty());
}

}  // namespace
}  // namespace test
