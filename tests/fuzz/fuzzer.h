// What a fuzzer consists of. An input is a head, which says how to treat the rest, and the bytes under test.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kmchan::fuzz {

using Bytes = std::vector<uint8_t>;
using View = std::span<const uint8_t>;

struct Head {
  uint16_t subject;  ///< which type, or which way into the library
  uint16_t variant;
  uint16_t room;  ///< for the text of a trace
  uint8_t flags;
  uint8_t split;  ///< where the bytes are divided, if the fuzzer needs two pieces
};

struct Input {
  Head head;
  Bytes bytes;
};

// Each fuzzer defines these three.

/// A well-formed input for any number. Those below seed_count() reach everything once and start the corpus.
Input sample(uint32_t number);
uint32_t seed_count();

/// `bytes` are a block of just their size, so the sanitizer sees any read beyond them.
void run(const Head& head, View bytes);

/// Ends the run as a finding unless `holds`.
void require(bool holds, const char* promise);

}  // namespace kmchan::fuzz
