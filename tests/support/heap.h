// The allocation callbacks of the codecs, with the bookkeeping that tests need.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace test {

/// Pass `Heap::allocate` or `Heap::release` with the heap as context. Blocks come filled with rubbish; freeing one that
/// the heap does not hold fails the test.
class Heap {
 public:
  Heap() = default;
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;
  ~Heap();

  static void* allocate(uint32_t size, void* heap);
  static void release(void* block, void* heap);

  /// Makes the request with this number, counted from 0, fail.
  void fail_request(size_t number) { failing_ = number; }

  /// The size of every request so far.
  const std::vector<uint32_t>& requests() const { return requests_; }
  size_t live_blocks() const { return live_.size(); }

 private:
  std::vector<uint32_t> requests_;
  std::set<void*> live_;
  std::optional<size_t> failing_;
};

}  // namespace test
