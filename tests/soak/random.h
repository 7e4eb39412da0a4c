// The soak's one source of chance. A seed gives the same run on every host, so a failure can be repeated anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test::soak {

/// SplitMix64, whose numbers, unlike those of the standard distributions, do not depend on the library that draws them.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}

  uint64_t next() {
    uint64_t mixed = state_ += kGoldenGamma;
    mixed = (mixed ^ (mixed >> 30)) * kFirstMultiplier;
    mixed = (mixed ^ (mixed >> 27)) * kSecondMultiplier;
    return mixed ^ (mixed >> 31);
  }

  /// 0 to `count` - 1; `count` is not 0. The bias of taking the rest is far below anything that a run could notice.
  uint32_t below(size_t count) { return static_cast<uint32_t>(next() % count); }

  /// From `low` to `high`, both included.
  uint32_t between(uint32_t low, uint32_t high) { return low + below(high - low + size_t{1}); }

  bool one_in(uint32_t count) { return below(count) == 0; }

  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[below(items.size())];
  }

 private:
  static constexpr uint64_t kGoldenGamma = 0x9e3779b97f4a7c15;
  static constexpr uint64_t kFirstMultiplier = 0xbf58476d1ce4e5b9;
  static constexpr uint64_t kSecondMultiplier = 0x94d049bb133111eb;

  uint64_t state_;
};

}  // namespace test::soak
