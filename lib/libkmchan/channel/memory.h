// Owners for the memory that the library allocates.
#pragma once

#include <kmchan/handle.h>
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

/// Message memory of `handle`, as kmlib_size_alloc() hands it out but not zeroed, for a block whose user writes every
/// byte before anyone reads it: clearing a whole block that holds a few hundred bytes costs more than the work done in
/// it. A null handle gets none, as there.
inline void* allocate_unzeroed(kmlib_cookie* handle, uint32_t size) {
  return handle != nullptr ? kmhost_malloc(size) : nullptr;
}

/// The callbacks with which a codec decodes onto the heap and releases from it.
inline void* heap_alloc(uint32_t size, void* /*context*/) { return kmhost_malloc(size); }
inline void heap_free(void* block, void* /*context*/) { kmhost_free(block); }

}  // namespace kmchan
