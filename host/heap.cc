/*
 * Allocates with malloc or calloc, and lets one observer refuse a request or hear of blocks given
 * out and freed. A refusal looks to the caller like exhausted memory: null, with KMLIB_ENOMEM in
 * errno.
 */
#include <kmhost/attach.h>

#include <algorithm>
#include <cstdlib>

#include "failure.h"

namespace {

const kmhost_heap_observer* observer = nullptr;

/// An observer may leave out any of its callbacks; one that is null is not called.
bool may_allocate(size_t size) {
  return observer == nullptr || observer->may_allocate == nullptr ||
         observer->may_allocate(observer->context, size) != 0;
}

void tell(void (*callback)(void* context, void* block), void* block) {
  if (callback != nullptr) callback(observer->context, block);
}

void* allocate(size_t size, bool zeroed) {
  void* block = nullptr;
  if (may_allocate(size)) {
    // malloc(0) may return null, which would pass for a failure.
    size = std::max<size_t>(size, 1);
    block = zeroed ? std::calloc(1, size) : std::malloc(size);
  }
  if (block == nullptr) {
    errno = KMLIB_ENOMEM;
  } else if (observer != nullptr) {
    tell(observer->allocated, block);
  }
  return block;
}

}  // namespace

// Only the pointer is kept, so the observer must outlive its use here.
void kmhost_observe_heap(const kmhost_heap_observer* new_observer) { observer = new_observer; }

void* kmhost_malloc(size_t size) { return allocate(size, false); }

void* kmhost_calloc(size_t size) { return allocate(size, true); }

void kmhost_free(void* block) {
  // Told before the release, while the block is still valid.
  if (block != nullptr && observer != nullptr) tell(observer->freed, block);
  std::free(block);
}
