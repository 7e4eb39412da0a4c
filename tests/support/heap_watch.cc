/*
 * Hooks an observer into the host layer for the lifetime of the object. A size is noted when an
 * allocation is asked for, then tied to its block; indexes into `sizes_` number the allocations.
 */
#include "support/heap_watch.h"

#include <utility>

namespace test {

HeapWatch::HeapWatch()
    : observer_{
          .context = this,
          .may_allocate = [](void* context, size_t size) -> int {
            auto& self = *static_cast<HeapWatch*>(context);
            self.sizes_.push_back(size);
            // With 3 sizes noted, `fail_allocation(1)` sets 4: index 3 passes, and index 4 gives
            // 0, which refuses it.
            return self.failing_ != self.sizes_.size() - 1;
          },
          // The host asks before each allocation, and tells of the block at once.
          .allocated =
              [](void* context, void* block) {
                auto& self = *static_cast<HeapWatch*>(context);
                self.live_bytes_ += self.live_[block] = self.sizes_.back();
              },
          .freed =
              [](void* context, void* block) {
                auto& self = *static_cast<HeapWatch*>(context);
                // Blocks that were allocated before the watch began are not in the map, and must
                // not change the count.
                if (const auto found = self.live_.find(block); found != self.live_.end()) {
                  self.live_bytes_ -= found->second;
                  self.live_.erase(found);
                }
              },
      } {
  kmhost_observe_heap(&observer_);
}

HeapWatch::~HeapWatch() { kmhost_observe_heap(nullptr); }

// A failure planned for index 4 has happened once 5 sizes are noted; with none planned, SIZE_MAX
// gives false.
bool HeapWatch::end_failure() { return std::exchange(failing_, std::nullopt).value_or(SIZE_MAX) < sizes_.size(); }

std::vector<size_t> HeapWatch::take_sizes() {
  return {sizes_.begin() + static_cast<ptrdiff_t>(std::exchange(taken_, sizes_.size())), sizes_.end()};
}

}  // namespace test
