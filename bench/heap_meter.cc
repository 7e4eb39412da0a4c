/*
 * Hooks an observer into the host layer's heap for the meter's lifetime, and keeps its totals from
 * the callbacks. Blocks count at their usable size, which can exceed the request, both when
 * allocated and when freed, so the two cancel out.
 */
#include "heap_meter.h"

#include <malloc.h>

#include <algorithm>

namespace bench {

HeapMeter::HeapMeter()
    : observer_{
          .context = this,
          .may_allocate = [](void*, size_t) { return 1; },
          .allocated =
              [](void* context, void* block) {
                auto& self = *static_cast<HeapMeter*>(context);
                ++self.allocations_;
                self.live_bytes_ += malloc_usable_size(block);
                self.peak_bytes_ = std::max(self.peak_bytes_, self.live_bytes_);
              },
          .freed = [](void* context,
                      void* block) { static_cast<HeapMeter*>(context)->live_bytes_ -= malloc_usable_size(block); },
      } {
  kmhost_observe_heap(&observer_);
}

HeapMeter::~HeapMeter() { kmhost_observe_heap(nullptr); }

}  // namespace bench
