// Counts the memory that the library takes from the host layer.
#pragma once

#include <kmhost/attach.h>

namespace bench {

/// Sees every allocation for as long as it lives. No block that is older than the meter may be freed meanwhile.
class HeapMeter {
 public:
  HeapMeter();
  HeapMeter(const HeapMeter&) = delete;
  HeapMeter& operator=(const HeapMeter&) = delete;
  ~HeapMeter();

  size_t allocations() const { return allocations_; }

  /// The most bytes that were held at one time.
  size_t peak_bytes() const { return peak_bytes_; }

 private:
  kmhost_heap_observer observer_;
  size_t allocations_ = 0;
  size_t live_bytes_ = 0;
  size_t peak_bytes_ = 0;
};

}  // namespace bench
