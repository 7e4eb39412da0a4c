// The rules of the tagged decoder.
//
// A decoder makes passes over its fields in declaration order, and each field takes the next element if that carries
// its tag. Encoders write in the same order, so one pass is the rule and no tag is ever searched for. Elements in
// another order cost further passes, and an element that a whole pass leaves belongs to no field and is skipped.
#pragma once

#include "codec/type_info.h"

namespace kmchan::codec {

/// A free callback that frees nothing and sets the bool that its context points to. Handed to a release function, it
/// tells whether a record owns memory that decoding into it again would lose.
void idl_probe_free(void* block, void* found);

enum class IntegerRule : uint8_t {
  kExact,     ///< the value has at least the field's width
  kFlexible,  ///< the value has any width, and reads as 0 unless that is 1, 2, 4 or 8
  kFamily,    ///< as kExact, then translated
};

/// What a rule needs to know of an integer field; small enough to be one argument.
struct IntegerField {
  Presence presence;
  uint8_t width;
  IntegerRule rule;
};

/// The caller's mask and memory.
struct DecodeContext {
  void* mask;
  Allocator allocator;
};

/// The rules that are too long to be repeated for each field. Each is given an input at an element header that carries
/// its field's tag, and returns the input after what it consumed.
template <class D>
struct TaggedReadRules {
  static Input unknown(Input in);
  static Input integer(Input in, void* mask, void* member, IntegerField field);
  static Input integer_array(Input in, void* mask, void* items, uint32_t count, IntegerField field);
  static Input integer_list(Input in, const DecodeContext& context, ListSlot list, IntegerField field);
  static Input byte_pointer(Input in, const DecodeContext& context, uint8_t*& byte, Presence presence);
  static Input image(Input in, const DecodeContext& context, void* record, const TypeInfo& type, Presence presence);
  static Input record_pointer(Input in, const DecodeContext& context, PointerSlot record, const TypeInfo& type,
                              Presence presence);
  static Input record_array(Input in, const DecodeContext& context, void* items, uint32_t count, const TypeInfo& type,
                            Presence presence);
  static Input image_array(Input in, const DecodeContext& context, void* items, uint32_t count, const TypeInfo& type,
                           Presence presence);
  static Input record_list(Input in, const DecodeContext& context, ListSlot list, const TypeInfo& type, Items layout,
                           Presence presence);

  /// Nested records are frequent enough to be called directly, not through their TypeInfo.
  template <class T>
  [[gnu::noinline]] static Input nested(Input in, const DecodeContext& context, T& record, Presence presence) {
    return field(in, context.mask, presence, [&](const uint8_t* value, uint32_t length) {
      auto* mask = static_cast<MaskOf<T>*>(presence.nested(context.mask));
      if constexpr (Codec<T>::kOwnsMemory) {
        bool holds_memory = false;
        Codec<T>::tlv_release(&record, mask, idl_probe_free, &holds_memory);
        if (holds_memory) return IDL_GARBLED_MESSAGE;
      }
      const auto [alloc_fn, alloc_context] = context.allocator;
      return exactly(length, Codec<T>::tlv_decode(&record, mask, value, length, alloc_fn, alloc_context));
    });
  }

  /// The part common to every field. `decode` is given the element's value, and returns a failure or the bytes it
  /// covered from the value's start: the value's length, or more if it took a run of elements.
  template <class Decode>
  KM_INLINE static Input field(Input in, void* mask, Presence presence, Decode decode) {
    const uint32_t length = D::length_of(in.at());
    if (!in.has(uint64_t{D::kHeaderSize} + length)) {
      in.stop();
      return in;
    }
    const int32_t covered =
        presence.seen(mask) ? static_cast<int32_t>(length) : decode(in.at() + D::kHeaderSize, length);
    if (covered < 0) {
      in.fail(covered);
      return in;
    }
    presence.mark(mask);
    in.skip(D::kHeaderSize + static_cast<uint32_t>(covered));
    if (const uint32_t fill = padding(static_cast<uint32_t>(covered)); in.has(fill)) {
      in.skip(fill);
    } else {
      in.stop();
    }
    return in;
  }
};

template <class D>
class TaggedReader {
 public:
  template <class Record, class Mask>
  KM_INLINE TaggedReader(Record* record, Mask* mask, const void* in, uint32_t in_len, Allocator allocator)
      : mask_(mask), allocator_(allocator), in_(in, in_len), start_(in_.at()), pass_start_(start_) {
    std::memset(record, 0, sizeof(Record));
    if (mask != nullptr) std::memset(mask, 0, sizeof(Mask));
  }

  // Integers are reached through `void*`, since those of a packed record are not aligned.

  template <class T>
  KM_INLINE void integer(uint32_t tag, void* member, Presence presence) {
    plain_integer<T>(tag, member, {presence, sizeof(T), IntegerRule::kExact});
  }

  template <class T>
  KM_INLINE void flexible(uint32_t tag, void* member, Presence presence) {
    plain_integer<T>(tag, member, {presence, sizeof(T), IntegerRule::kFlexible});
  }

  template <class T>
  KM_INLINE void family(uint32_t tag, void* member, Presence presence) {
    if (next_is(tag)) in_ = Rules::integer(in_, mask_, member, {presence, sizeof(T), IntegerRule::kFamily});
  }

  template <class T, class Record, class Get, class Set>
  KM_INLINE void bit_field(uint32_t tag, Record* record, Get get, Set set, Presence presence) {
    if (!next_is(tag)) return;
    auto value = static_cast<T>(get(record));
    integer<T>(tag, &value, presence);
    set(record, value);
  }

  template <class T>
  KM_INLINE void integer_array(uint32_t tag, void* items, uint32_t count, Presence presence) {
    if (next_is(tag)) in_ = Rules::integer_array(in_, mask_, items, count, {presence, sizeof(T), IntegerRule::kExact});
  }

  template <class T>
  KM_INLINE void integer_list(uint32_t tag, T*& items, uint32_t& count, Presence presence) {
    if (!next_is(tag)) return;
    in_ = Rules::integer_list(in_, context(), {PointerSlot::of(items), &count},
                              {presence, sizeof(T), IntegerRule::kExact});
  }

  KM_INLINE void byte_pointer(uint32_t tag, uint8_t*& byte, Presence presence) {
    if (next_is(tag)) in_ = Rules::byte_pointer(in_, context(), byte, presence);
  }

  template <class T>
  KM_INLINE void nested(uint32_t tag, T& record, Presence presence) {
    if (next_is(tag)) in_ = Rules::nested(in_, context(), record, presence);
  }

  template <class T>
  KM_INLINE void image(uint32_t tag, T& record, Presence presence) {
    if (next_is(tag)) in_ = Rules::image(in_, context(), &record, kTypeInfo<T>, presence);
  }

  template <class T>
  KM_INLINE void record_pointer(uint32_t tag, T*& record, Presence presence) {
    if (next_is(tag)) in_ = Rules::record_pointer(in_, context(), PointerSlot::of(record), kTypeInfo<T>, presence);
  }

  template <class T>
  KM_INLINE void record_array(uint32_t tag, T* items, uint32_t count, Presence presence) {
    if (next_is(tag)) in_ = Rules::record_array(in_, context(), items, count, kTypeInfo<T>, presence);
  }

  template <class T>
  KM_INLINE void image_array(uint32_t tag, T* items, uint32_t count, Presence presence) {
    if (next_is(tag)) in_ = Rules::image_array(in_, context(), items, count, kTypeInfo<T>, presence);
  }

  template <class T>
  KM_INLINE void record_list(uint32_t tag, T*& items, uint32_t& count, Presence presence) {
    if (!next_is(tag)) return;
    in_ = Rules::record_list(in_, context(), {PointerSlot::of(items), &count}, kTypeInfo<T>, Items::kInPlace, presence);
  }

  template <class T>
  KM_INLINE void pointer_list(uint32_t tag, T**& items, uint32_t& count, Presence presence) {
    if (!next_is(tag)) return;
    in_ =
        Rules::record_list(in_, context(), {PointerSlot::of(items), &count}, kTypeInfo<T>, Items::kByPointer, presence);
  }

  /// Ends a pass over the fields, and returns whether an element is left for another.
  KM_INLINE bool another_pass() {
    if (!in_.has(D::kHeaderSize)) [[likely]]
      return false;
    if (in_.at() == pass_start_) in_ = Rules::unknown(in_);
    pass_start_ = in_.at();
    return true;
  }

  KM_INLINE int32_t result() const { return in_.result(start_); }

 private:
  using Rules = TaggedReadRules<D>;

  KM_INLINE DecodeContext context() const { return {mask_, allocator_}; }

  KM_INLINE bool next_is(uint32_t tag) const { return in_.has(D::kHeaderSize) && D::tag_of(in_.at()) == tag; }

  /// An integer as encoders write it has a constant size. Stepping by that constant, and not by the length just read,
  /// lets the processor work on many elements at once.
  template <class T>
  KM_INLINE void plain_integer(uint32_t tag, void* member, IntegerField field) {
    constexpr uint32_t kSize = D::kHeaderSize + sizeof(T) + padding(sizeof(T));
    if (!next_is(tag)) [[unlikely]]
      return;
    if (D::length_of(in_.at()) != sizeof(T) || !in_.has(kSize) || field.presence.seen(mask_)) [[unlikely]] {
      in_ = Rules::integer(in_, mask_, member, field);
      return;
    }
    Native::store(member, D::template load<T>(in_.at() + D::kHeaderSize));
    field.presence.mark(mask_);
    in_.skip(kSize);
  }

  void* mask_;
  Allocator allocator_;
  Input in_;
  const uint8_t* start_;
  const uint8_t* pass_start_;
};

}  // namespace kmchan::codec
