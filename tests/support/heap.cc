/*
 * Serves the codecs' allocation callbacks from `operator new` and keeps the live blocks in a set,
 * which checks each release and frees leftovers at the end.
 */
#include "support/heap.h"

#include <gtest/gtest.h>

#include <cstring>

namespace test {

Heap::~Heap() {
  for (void* block : live_) operator delete(block);
}

void* Heap::allocate(uint32_t size, void* heap) {
  Heap& self = *static_cast<Heap*>(heap);
  // Compared before the push, so the first request is number 0.
  const bool fails = self.failing_ == self.requests_.size();
  self.requests_.push_back(size);
  if (fails) return nullptr;
  return *self.live_.insert(std::memset(operator new(size), 0xa5, size)).first;
}

void Heap::release(void* block, void* heap) {
  // On failure this returns at once, so an unknown block is not deleted.
  ASSERT_EQ(static_cast<Heap*>(heap)->live_.erase(block), 1U) << "freed a block that is not allocated";
  operator delete(block);
}

}  // namespace test
