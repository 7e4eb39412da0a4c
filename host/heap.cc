#include <kmhost/attach.h>

#include <algorithm>
#include <cstdlib>

#include "failure.h"

namespace {

const kmhost_heap_observer* observer = nullptr;

void* allocate(size_t size, bool zeroed) {
  void* block = nullptr;
  if (observer == nullptr || observer->may_allocate(observer->context, size) != 0) {
    size = std::max<size_t>(size, 1);
    block = zeroed ? std::calloc(1, size) : std::malloc(size);
  }
  if (block == nullptr) {
    errno = KMLIB_ENOMEM;
  } else if (observer != nullptr) {
    observer->allocated(observer->context, block);
  }
  return block;
}

}  // namespace

void kmhost_observe_heap(const kmhost_heap_observer* new_observer) { observer = new_observer; }

void* kmhost_malloc(size_t size) { return allocate(size, false); }

void* kmhost_calloc(size_t size) { return allocate(size, true); }

void kmhost_free(void* block) {
  if (block != nullptr && observer != nullptr) observer->freed(observer->context, block);
  std::free(block);
}
