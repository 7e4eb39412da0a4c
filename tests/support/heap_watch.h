// Watches the memory that the library takes from the host layer.
#pragma once

#include <kmhost/attach.h>

#include <map>
#include <optional>
#include <vector>

namespace test {

/// Sees every allocation for as long as it lives.
class HeapWatch {
 public:
  HeapWatch();
  HeapWatch(const HeapWatch&) = delete;
  HeapWatch& operator=(const HeapWatch&) = delete;
  ~HeapWatch();

  /// Lets `skip` allocations pass and makes the next one fail.
  void fail_allocation(size_t skip = 0) { failing_ = sizes_.size() + skip; }

  /// Withdraws a failure that has not happened, and returns whether it had.
  bool end_failure();

  /// The size of every allocation asked for since the last call.
  std::vector<size_t> take_sizes();

  size_t live_blocks() const { return live_.size(); }
  /// The bytes asked for by the blocks that are live.
  size_t live_bytes() const { return live_bytes_; }

 private:
  kmhost_heap_observer observer_;
  std::vector<size_t> sizes_;
  size_t taken_ = 0;
  std::map<void*, size_t> live_;  ///< each block and the bytes asked for it
  size_t live_bytes_ = 0;
  std::optional<size_t> failing_;
};

}  // namespace test
