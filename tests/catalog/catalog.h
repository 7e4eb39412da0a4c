// What the schemas say about every type, for code that treats all types alike. `idlc --catalog` writes the table.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "codec/type_info.h"

namespace kmchan::catalog {

enum class Kind : uint8_t {
  kInteger,
  kIntegerArray,
  kIntegerList,
  kBytePointer,
  kBitField,
  kRecord,
  kRecordPointer,
  kRecordArray,
  kRecordList,
  kPointerList,
};

enum class Mark : uint8_t { kNone, kFlex, kFamily, kImage };

enum class Form : uint8_t {
  kRecord,
  kUnion,
  kCustom,  ///< travels as its only member, with that member's mask
};

/// Where a member's presence bit lies in its holder's mask, and the masks of the records that the member holds.
struct Presence {
  uint32_t word_offset;
  uint32_t bit;
  uint32_t nested_offset;

  bool is_set(void* mask) const { return mask != nullptr && (word(mask) >> bit & 1) != 0; }
  void set(void* mask) const {
    if (mask != nullptr) word(mask) |= 1U << bit;
  }
  uint32_t& word(void* mask) const { return static_cast<uint32_t*>(mask)[word_offset / sizeof(uint32_t)]; }
};

struct Type;

/// A field that travels, or one discriminator of a union with its arm. Offsets are this host's.
struct Member {
  const char* name;
  uint32_t tag;  ///< of an arm: the discriminator
  Kind kind;
  Mark mark;
  const Type* type;    ///< of the record kinds
  uint32_t width;      ///< of the integer kinds, in bytes
  uint32_t extent;     ///< items of a fixed array, or bits of a bit field
  uint32_t first_bit;  ///< of a bit field, within the words at `offset`
  uint32_t offset;
  uint32_t count_offset;  ///< of a list
  Presence presence;      ///< of a field or a bare-integer arm
};

/// The exported functions of a type. The last three are null if it has no fixed layout.
struct Codecs {
  uint32_t (*tlv_encode)(const void* record, const void* mask, void* out, uint32_t out_len);
  int32_t (*tlv_decode)(void* record, void* mask, const void* in, uint32_t in_len, idl_alloc_fn alloc_fn, void* ctx);
  void (*tlv_release)(void* record, void* mask, idl_free_fn free_fn, void* ctx);
  uint32_t (*idr_encode)(const void* record, void* out, uint32_t out_len);
  int32_t (*idr_decode)(void* record, const void* in, uint32_t in_len, idl_alloc_fn alloc_fn, void* ctx);
  void (*idr_release)(void* record, idl_free_fn free_fn, void* ctx);
};

/// The exported size constants; null for those that a type does not have.
struct Constants {
  const uint32_t* tlv_sizeof;
  const uint32_t* tlv_sizeof_map;
  const uint32_t* idr_sizeof;
};

/// The two words that head an element of the tagged encoding.
struct ElementHeader {
  uint32_t tag;
  uint32_t length;
  uint32_t size;  ///< of the header itself
};

template <class Dialect>
ElementHeader element_header(const uint8_t* at) {
  return {Dialect::tag_of(at), Dialect::length_of(at), Dialect::kHeaderSize};
}

struct Type {
  std::string_view name;
  std::string_view schema;  ///< the name of the file that describes it, without directory and extension
  Form form;
  ElementHeader (*header)(const uint8_t* at);  ///< in the type's dialect
  bool in_host_order;                          ///< of the compact and native dialects: its bytes follow the host's
  std::span<const Member> members;
  uint32_t size;
  uint32_t mask_size;
  Codecs codecs;  ///< all null for an internal type
  Constants constants;
  // What the schema pins for the all-zero record.
  std::optional<uint32_t> empty_tagged_size;
  std::optional<uint32_t> empty_fixed_size;

  bool has_fixed_layout() const { return codecs.idr_encode != nullptr; }

  /// The arm that `discriminator` selects in a union, or null.
  const Member* arm(uint32_t discriminator) const {
    const auto found = std::ranges::find(members, discriminator, &Member::tag);
    return found != members.end() ? &*found : nullptr;
  }
};

/// A record, and its mask or null.
struct Instance {
  void* record;
  void* mask;
};

/// Every type with exported codecs. Internal types are reached through the members of these.
std::span<const Type* const> exported_types();

/// The codecs of `T` without the type.
template <class T>
constexpr Codecs codecs_of() {
  using C = codec::Codec<T>;
  using Mask = codec::MaskOf<T>;
  Codecs codecs{};
  codecs.tlv_encode = [](const void* record, const void* mask, void* out, uint32_t out_len) {
    return C::tlv_encode(static_cast<const T*>(record), static_cast<const Mask*>(mask), out, out_len);
  };
  codecs.tlv_decode = [](void* record, void* mask, const void* in, uint32_t in_len, idl_alloc_fn alloc_fn, void* ctx) {
    return C::tlv_decode(static_cast<T*>(record), static_cast<Mask*>(mask), in, in_len, alloc_fn, ctx);
  };
  codecs.tlv_release = [](void* record, void* mask, idl_free_fn free_fn, void* ctx) {
    C::tlv_release(static_cast<T*>(record), static_cast<Mask*>(mask), free_fn, ctx);
  };
  if constexpr (requires { C::idr_encode; }) {
    codecs.idr_encode = [](const void* record, void* out, uint32_t out_len) {
      return C::idr_encode(static_cast<const T*>(record), out, out_len);
    };
    codecs.idr_decode = [](void* record, const void* in, uint32_t in_len, idl_alloc_fn alloc_fn, void* ctx) {
      return C::idr_decode(static_cast<T*>(record), in, in_len, alloc_fn, ctx);
    };
    codecs.idr_release = [](void* record, idl_free_fn free_fn, void* ctx) {
      C::idr_release(static_cast<T*>(record), free_fn, ctx);
    };
  }
  return codecs;
}

}  // namespace kmchan::catalog
