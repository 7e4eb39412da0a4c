// Owners for the memory that the library allocates.
#pragma once

#include <kmchan/idl.h>
#include <kmhost/system.h>

#include <memory>

namespace kmchan {

struct HeapDeleter {
  void operator()(void* block) const { kmhost_free(block); }
};

/// A block from the host's heap, as kmlib_size_alloc() returns them. No constructor or destructor is run.
template <class T>
using Owned = std::unique_ptr<T, HeapDeleter>;

/// `size` zeroed bytes that start with a T; null if there is no memory.
template <class T>
Owned<T> allocate(size_t size = sizeof(T)) {
  return Owned<T>(static_cast<T*>(kmhost_calloc(size)));
}

/// The callbacks with which a codec decodes onto the heap and releases from it.
inline void* heap_alloc(uint32_t size, void* /*context*/) { return kmhost_malloc(size); }
inline void heap_free(void* block, void* /*context*/) { kmhost_free(block); }

}  // namespace kmchan
