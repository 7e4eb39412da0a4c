// Watches the memory that the library takes from the host layer.
#pragma once

#include <kmhost/attach.h>

#include <optional>
#include <set>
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

 private:
  kmhost_heap_observer observer_;
  std::vector<size_t> sizes_;
  size_t taken_ = 0;
  std::set<void*> live_;
  std::optional<size_t> failing_;
};

}  // namespace test
