#include "support/heap_watch.h"

#include <utility>

namespace test {

HeapWatch::HeapWatch()
    : observer_{
          .context = this,
          .may_allocate = [](void* context, size_t size) -> int {
            auto& self = *static_cast<HeapWatch*>(context);
            self.sizes_.push_back(size);
            return self.failing_ != self.sizes_.size() - 1;
          },
          .allocated = [](void* context, void* block) { static_cast<HeapWatch*>(context)->live_.insert(block); },
          .freed = [](void* context, void* block) { static_cast<HeapWatch*>(context)->live_.erase(block); },
      } {
  kmhost_observe_heap(&observer_);
}

HeapWatch::~HeapWatch() { kmhost_observe_heap(nullptr); }

bool HeapWatch::end_failure() { return std::exchange(failing_, std::nullopt).value_or(SIZE_MAX) < sizes_.size(); }

std::vector<size_t> HeapWatch::take_sizes() {
  return {sizes_.begin() + static_cast<ptrdiff_t>(std::exchange(taken_, sizes_.size())), sizes_.end()};
}

}  // namespace test
