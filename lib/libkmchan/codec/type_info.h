// What the encoding rules know about a type, and how they reach a caller's masks and memory.
#pragma once

#include <cstddef>

#include "codec/wire.h"

namespace kmchan::codec {

/// Whether this build lays records out as the router does, so that the schemas' pinned sizes apply.
constexpr bool kHasTargetAbi = sizeof(void*) == 4 && alignof(uint64_t) == 8;

/// Specialised by the schema compiler for every type: its mask, its codec functions, kOwnsMemory, kIsUnion,
/// kLeastFixedSize and kTargetSize.
template <class T>
struct Codec;

template <class T>
using MaskOf = typename Codec<T>::Mask;

struct Allocator {
  idl_alloc_fn function;
  void* context;

  /// Null without a callback, if it fails, or if it cannot be asked for that much.
  void* allocate(uint64_t size) const {
    return function != nullptr && size <= UINT32_MAX ? function(static_cast<uint32_t>(size), context) : nullptr;
  }

  /// Records and masks start zeroed, so that a release is safe however far their decode got.
  void* allocate_zeroed(uint64_t size) const {
    void* block = allocate(size);
    return block != nullptr ? std::memset(block, 0, static_cast<size_t>(size)) : nullptr;
  }
};

struct Deallocator {
  idl_free_fn function;
  void* context;

  void free(void* block) const {
    if (block != nullptr && function != nullptr) function(block, context);
  }
};

/// A type's codecs without the type, so that lists and unions need one copy of their rules and not one for each item.
struct TypeInfo {
  uint32_t size;
  uint32_t mask_size;
  uint32_t least_fixed_size;
  bool is_union;
  uint32_t (*tlv_encode)(const void* record, const void* mask, void* out, uint32_t out_len);
  int32_t (*tlv_decode)(void* record, void* mask, const void* in, uint32_t in_len, Allocator allocator);
  // Null for a type without a fixed layout.
  uint32_t (*idr_encode)(const void* record, void* out, uint32_t out_len);
  int32_t (*idr_decode)(void* record, const void* in, uint32_t in_len, Allocator allocator);
  // Serves both encodings. Null for a type that owns no memory.
  void (*release)(void* record, void* mask, Deallocator deallocator);
};

template <class T>
constexpr TypeInfo describe() {
  using C = Codec<T>;
  using Mask = MaskOf<T>;
  TypeInfo info{sizeof(T), sizeof(Mask), C::kLeastFixedSize, C::kIsUnion, {}, {}, {}, {}, {}};
  info.tlv_encode = [](const void* record, const void* mask, void* out, uint32_t out_len) {
    return C::tlv_encode(static_cast<const T*>(record), static_cast<const Mask*>(mask), out, out_len);
  };
  info.tlv_decode = [](void* record, void* mask, const void* in, uint32_t in_len, Allocator with) {
    return C::tlv_decode(static_cast<T*>(record), static_cast<Mask*>(mask), in, in_len, with.function, with.context);
  };
  if constexpr (requires { C::idr_encode; }) {
    info.idr_encode = [](const void* record, void* out, uint32_t out_len) {
      return C::idr_encode(static_cast<const T*>(record), out, out_len);
    };
    info.idr_decode = [](void* record, const void* in, uint32_t in_len, Allocator with) {
      return C::idr_decode(static_cast<T*>(record), in, in_len, with.function, with.context);
    };
  }
  if constexpr (C::kOwnsMemory) {
    info.release = [](void* record, void* mask, Deallocator with) {
      C::tlv_release(static_cast<T*>(record), static_cast<Mask*>(mask), with.function, with.context);
    };
  }
  return info;
}

template <class T>
inline constexpr TypeInfo kTypeInfo = describe<T>();

/// What a discriminator selects. `type` is null for a value without an arm.
struct Arm {
  const TypeInfo* type = nullptr;
  bool by_pointer = false;
  uint32_t discriminator = 0;
};

/// Finds an arm without a search. The schema compiler has chosen the number of slots so that no two discriminators
/// leave the same remainder. A slot holds an index into `arms`, whose first entry stands for no arm.
template <size_t Slots>
KM_INLINE const Arm& find_arm(const Arm* arms, const uint16_t (&slots)[Slots], uint32_t discriminator) {
  const Arm& candidate = arms[slots[discriminator % Slots]];
  return KM_USUALLY(candidate.discriminator == discriminator) ? candidate : arms[0];
}

/// A nested decoder's result, given that it had to consume all its `length` bytes.
KM_INLINE int32_t exactly(uint32_t length, int32_t result) {
  return result < 0 || static_cast<uint32_t>(result) == length ? result : IDL_GARBLED_MESSAGE;
}

/// The address `offset` bytes into a record or mask that may be absent.
template <class Void>
KM_INLINE Void* offset_by(Void* base, size_t offset) {
  using Byte = std::conditional_t<std::is_const_v<Void>, const uint8_t, uint8_t>;
  return base != nullptr ? static_cast<Byte*>(base) + offset : nullptr;
}

/// A pointer member of any type, seen as `void*`.
class PointerSlot {
 public:
  template <class T>
  static PointerSlot of(T*& member) {
    return PointerSlot(&member);
  }
  explicit PointerSlot(void* address) : address_(address) {}

  /// The pointer at `address`, or null if there is no such place.
  static void* read(const void* address) {
    void* pointer = nullptr;
    if (address != nullptr) std::memcpy(&pointer, address, sizeof pointer);
    return pointer;
  }

  void* get() const { return read(address_); }
  void set(void* pointer) const { std::memcpy(address_, &pointer, sizeof pointer); }

  /// Stores a new zeroed block, and returns it or null.
  void* fill(Allocator allocator, uint64_t size) const {
    void* block = allocator.allocate_zeroed(size);
    set(block);
    return block;
  }

 private:
  void* address_;
};

/// How the items of a list lie in memory.
enum class Items : bool { kInPlace, kByPointer };

/// Item `index` of a list; null if the list holds pointers and this one is null.
template <class Void>
Void* item_at(Void* items, uint32_t index, const TypeInfo& type, Items layout) {
  return layout == Items::kByPointer ? PointerSlot::read(offset_by(items, size_t{index} * sizeof(void*)))
                                     : offset_by(items, size_t{index} * type.size);
}

/// The mask of item `index`; null where the items have none.
template <class Void>
Void* item_mask_at(Void* masks, uint32_t index, const TypeInfo& type) {
  return offset_by(masks, size_t{index} * type.mask_size);
}

/// The two members of a list that a decoder fills.
struct ListSlot {
  PointerSlot items;
  uint32_t* count;

  /// Allocates `length` zeroed items, or the pointers to them.
  bool allocate(uint32_t length, const TypeInfo& type, Items layout, Allocator allocator) const {
    const uint64_t stride = layout == Items::kByPointer ? sizeof(void*) : type.size;
    if (items.fill(allocator, length * stride) == nullptr) return false;
    *count = length;
    return true;
  }

  /// The record into which item `index` is decoded, allocated now if the list holds pointers. Null if that fails. Such
  /// an item is not cleared here: it is handed straight to a decoder, and every decoder clears its record first.
  void* make_item(uint32_t index, const TypeInfo& type, Items layout, Allocator allocator) const {
    if (layout == Items::kInPlace) return item_at(items.get(), index, type, layout);
    void* const item = allocator.allocate(type.size);
    PointerSlot(offset_by(items.get(), size_t{index} * sizeof(void*))).set(item);
    return item;
  }

  /// Allocates and copies `length` integers from the wire. An empty list stays null.
  template <class D>
  bool copy_integers(const uint8_t* from, uint32_t length, uint32_t width, Allocator allocator) const {
    if (length == 0) return true;
    void* block = allocator.allocate(uint64_t{length} * width);
    if (block == nullptr) return false;
    D::copy_integers(block, from, length, width);
    items.set(block);
    *count = length;
    return true;
  }
};

}  // namespace kmchan::codec
