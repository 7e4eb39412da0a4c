// MD5, as RFC 1321 defines it.
#include <kmhost/checksum.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <span>

namespace {

using State = std::array<uint32_t, 4>;

constexpr size_t kBlockSize = 64;
constexpr size_t kWordsInBlock = kBlockSize / sizeof(uint32_t);
constexpr uint8_t kEndOfMessage = 0x80;
constexpr State kInitialState = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

/// For each step, the integer part of 2^32 * |sin(step + 1)|.
constexpr uint32_t kSines[] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

/// One of the four rounds: how it mixes three words, the order in which it takes the block's, and how far it rotates.
struct Round {
  uint32_t (*mix)(uint32_t x, uint32_t y, uint32_t z);
  size_t first_word;
  size_t stride;
  std::array<int, 4> rotations;
};

// Step i of a round takes word (first_word + i * stride) % 16. The second round thus takes 1, 6,
// 11, 0, 5 and so on. No stride shares a factor with 16, so a round takes each word of the block
// once.
constexpr Round kRounds[] = {
    {[](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }, 0, 1, {7, 12, 17, 22}},
    {[](uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }, 1, 5, {5, 9, 14, 20}},
    {[](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }, 5, 3, {4, 11, 16, 23}},
    {[](uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }, 0, 7, {6, 10, 15, 21}},
};

// Shifts build the word, so neither the machine's byte order nor the alignment of `bytes` matters:
// 01 02 03 04 gives 0x04030201.
uint32_t load_little_endian(const uint8_t* bytes) {
  uint32_t word = 0;
  for (size_t i = 0; i < sizeof word; ++i) word |= uint32_t{bytes[i]} << i * CHAR_BIT;
  return word;
}

template <class T>
void store_little_endian(T value, uint8_t* bytes) {
  for (size_t i = 0; i < sizeof value; ++i) bytes[i] = static_cast<uint8_t>(value >> i * CHAR_BIT);
}

// Mixes a copy, because the old state is still needed at the end, where it is added to the result.
void digest_block(State& state, const uint8_t* block) {
  State mixed = state;
  // Runs on through all four rounds and is not reset between them: 4 rounds of 16 steps use up the
  // 64 entries.
  const uint32_t* sine = kSines;
  for (const Round& round : kRounds) {
    for (size_t step = 0; step < kWordsInBlock; ++step) {
      // These are copies, so the assignment to `mixed` below cannot change them midway.
      const auto [a, b, c, d] = mixed;
      const size_t word = (round.first_word + step * round.stride) % kWordsInBlock;
      const uint32_t sum = a + round.mix(b, c, d) + load_little_endian(block + word * sizeof(uint32_t)) + *sine++;
      // One word is new in each step and the others move along one place. The sums wrap at 32
      // bits, as MD5 needs.
      mixed = {d, b + std::rotl(sum, round.rotations[step % round.rotations.size()]), b, c};
    }
  }
  for (size_t i = 0; i < state.size(); ++i) state[i] += mixed[i];
}

/// Digests the whole blocks of `bytes`, and returns what is left.
std::span<const uint8_t> digest_blocks(State& state, std::span<const uint8_t> bytes) {
  // At most 63 bytes are left over, which the caller must pad.
  for (; bytes.size() >= kBlockSize; bytes = bytes.subspan(kBlockSize)) digest_block(state, bytes.data());
  return bytes;
}

}  // namespace

int md5_cksum(const void* data, size_t length, size_t total_length, void* digest, void* state) {
  // The whole message must come in one call: a partial length or a state to carry on from is
  // refused.
  if (total_length != length || state != nullptr) return KMLIB_EINVAL;
  // Null data is accepted for an empty message, which still has a digest.
  if (digest == nullptr || (data == nullptr && length != 0)) return KMLIB_EINVAL;
  State sums = kInitialState;
  const std::span<const uint8_t> rest = digest_blocks(sums, {static_cast<const uint8_t*>(data), length});

  // The end marker and the length in bits take a second block if they do not fit behind the rest.
  const uint64_t bits = uint64_t{length} * CHAR_BIT;
  // The zeros are the padding between the end marker and the length.
  uint8_t tail[2 * kBlockSize] = {};
  *std::ranges::copy(rest, tail).out = kEndOfMessage;
  // With 55 bytes left, 55 + 1 + 8 = 64 fits one block; with 56 the sum is 65, so the tail takes
  // 128 bytes.
  const size_t tail_size = rest.size() + sizeof kEndOfMessage + sizeof bits <= kBlockSize ? kBlockSize : sizeof tail;
  // The length fills the last 8 bytes of whichever block comes last.
  store_little_endian(bits, tail + tail_size - sizeof bits);
  // The tail is one or two whole blocks, so nothing is left to return.
  digest_blocks(sums, {tail, tail_size});

  for (size_t i = 0; i < sums.size(); ++i)
    store_little_endian(sums[i], static_cast<uint8_t*>(digest) + i * sizeof(uint32_t));
  return 0;
}
