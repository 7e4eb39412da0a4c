// The rules of the tagged decoder.
//
// Encoders write their fields in declaration order, so a decoder tries the fields in that order, and each takes the
// element in front if that carries its tag. When it does not, the generated code finds the element's field from its
// tag with a switch and goes on in declaration order from there. Elements in any order thus cost one step each, and
// an element whose tag is no field's is skipped.
#pragma once

#include "codec/fields.h"

namespace kmchan::codec {

/// A free callback that frees nothing and sets the bool that its context points to. Handed to a release function, it
/// tells whether a record owns memory that decoding into it again would lose.
void idl_probe_free(void* block, void* found);

/// What a list or a fixed array of records does with an item of its run whose value runs past the input. The schema
/// gives each its rule, since the kernel's families differ here: some keep what came whole, others refuse a message
/// that breaks off inside a run.
enum class CutItem {
  /// The run ends before it, as input may end anywhere: a list keeps the whole items before it, an array the items
  /// that they filled, and the record stops at the cut item, which an enclosing element's length check then refuses.
  kEndsTheRun,
  /// The decode is malformed. A list counts the item, so it is allocated for it before that shows.
  kIsGarbled,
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
  static Input integer_array(Input in, void* mask, void* items, uint32_t count, uint32_t width, Presence presence);
  static Input integer_list(Input in, const DecodeContext& context, ListSlot list, uint32_t width, Presence presence);
  static Input byte_pointer(Input in, const DecodeContext& context, uint8_t*& byte, Presence presence);
  static Input image(Input in, const DecodeContext& context, void* record, const TypeInfo& type, Presence presence);
  static Input record_pointer(Input in, const DecodeContext& context, PointerSlot record, const TypeInfo& type,
                              Presence presence);
  template <CutItem Cut>
  static Input record_array(Input in, const DecodeContext& context, void* items, uint32_t count, const TypeInfo& type,
                            Presence presence);
  static Input image_array(Input in, const DecodeContext& context, void* items, uint32_t count, const TypeInfo& type,
                           Presence presence);
  template <CutItem Cut>
  static Input record_list(Input in, const DecodeContext& context, ListSlot list, const TypeInfo& type, Items layout,
                           Presence presence);

  /// Passes over the element in front, which belongs to no field.
  static Input skip(Input in);

  /// Unlike the others, takes any input: consumes the elements in front for as long as each belongs to one of the
  /// fields.
  static Input integer_fields(Input in, void* record, void* mask, const IntegerTags& tags);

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
  KM_INLINE TaggedReader(Record* record, Mask* mask, const void* in, uint32_t in_len, const DecodeContext& context)
      : mask_(mask), context_(context), in_(in, in_len), start_(in_.at()) {
    clear(record);
    if (mask != nullptr) clear(mask);
  }

  /// Whether an element is left.
  KM_INLINE bool more() const { return in_.has(D::kHeaderSize); }
  /// The tag of the element in front, where more() holds.
  KM_INLINE uint32_t tag() const { return D::tag_of(in_.at()); }
  /// Passes over the element in front, where more() holds.
  KM_INLINE void skip() { in_ = Rules::skip(in_); }

  template <const auto& Fields>
  KM_INLINE bool integers(void* record) {
    using Run = IntegerRun<D, Fields>;
    if (in_.has(Run::kSize) && Run::lies_at(in_.at()) && Run::none_seen(mask_)) [[likely]] {
      Run::read(in_.at(), record, mask_);
      in_.skip(Run::kSize);
      return true;
    }
    const uint8_t* const before = in_.at();
    in_ = Rules::integer_fields(in_, record, mask_, Run::kTags);
    return in_.at() != before;
  }

  template <class T, class Record, class Get, class Set>
  KM_INLINE bool bit_field(uint32_t tag, Record* record, Get get, Set set, Presence presence) {
    if (!next_is(tag)) return false;
    auto value = static_cast<T>(get(record));
    const IntegerField field{tag, presence, 0, sizeof value};
    const uint8_t first = 0;
    in_ = Rules::integer_fields(in_, &value, mask_, {&field, &first, tag, 1});
    set(record, value);
    return true;
  }

  template <class T>
  KM_INLINE bool integer_array(uint32_t tag, void* items, uint32_t count, Presence presence) {
    return take(tag, [&] { return Rules::integer_array(in_, mask_, items, count, sizeof(T), presence); });
  }

  template <class T>
  KM_INLINE bool integer_list(uint32_t tag, T*& items, uint32_t& count, Presence presence) {
    if (!next_is(tag)) return false;
    if (D::length_of(in_.at()) == 0 && items == nullptr) {
      presence.mark(mask_);
      in_.skip(D::kHeaderSize);
      return true;
    }
    in_ = Rules::integer_list(in_, context_, {PointerSlot::of(items), &count}, sizeof(T), presence);
    return true;
  }

  KM_INLINE bool byte_pointer(uint32_t tag, uint8_t*& byte, Presence presence) {
    return take(tag, [&] { return Rules::byte_pointer(in_, context_, byte, presence); });
  }

  template <class T>
  KM_INLINE bool nested(uint32_t tag, T& record, Presence presence) {
    if constexpr (SingleInteger<T>) {
      using Run = typename Codec<T>::SoleInteger;
      if (in_.has(D::kHeaderSize + Run::kSize) && D::is_header(in_.at(), tag, Run::kSize) &&
          Run::lies_at(in_.at() + D::kHeaderSize) && !presence.seen(mask_)) [[likely]] {
        Run::read(in_.at() + D::kHeaderSize, &record, presence.nested(mask_));
        presence.mark(mask_);
        in_.skip(D::kHeaderSize + Run::kSize);
        return true;
      }
    }
    return take(tag, [&] { return Rules::nested(in_, context_, record, presence); });
  }

  template <class T>
  KM_INLINE bool image(uint32_t tag, T& record, Presence presence) {
    return take(tag, [&] { return Rules::image(in_, context_, &record, kTypeInfo<T>, presence); });
  }

  template <class T>
  KM_INLINE bool record_pointer(uint32_t tag, T*& record, Presence presence) {
    return take(tag,
                [&] { return Rules::record_pointer(in_, context_, PointerSlot::of(record), kTypeInfo<T>, presence); });
  }

  template <CutItem Cut, class T>
  KM_INLINE bool record_array(uint32_t tag, T* items, uint32_t count, Presence presence) {
    return take(tag,
                [&] { return Rules::template record_array<Cut>(in_, context_, items, count, kTypeInfo<T>, presence); });
  }

  template <class T>
  KM_INLINE bool image_array(uint32_t tag, T* items, uint32_t count, Presence presence) {
    return take(tag, [&] { return Rules::image_array(in_, context_, items, count, kTypeInfo<T>, presence); });
  }

  template <CutItem Cut, class T>
  KM_INLINE bool record_list(uint32_t tag, T*& items, uint32_t& count, Presence presence) {
    return take(tag, [&] {
      return Rules::template record_list<Cut>(in_, context_, {PointerSlot::of(items), &count}, kTypeInfo<T>,
                                              Items::kInPlace, presence);
    });
  }

  template <CutItem Cut, class T>
  KM_INLINE bool pointer_list(uint32_t tag, T**& items, uint32_t& count, Presence presence) {
    return take(tag, [&] {
      return Rules::template record_list<Cut>(in_, context_, {PointerSlot::of(items), &count}, kTypeInfo<T>,
                                              Items::kByPointer, presence);
    });
  }

  KM_INLINE int32_t result() const { return in_.result(start_); }

 private:
  using Rules = TaggedReadRules<D>;

  KM_INLINE bool next_is(uint32_t tag) const { return in_.has(D::kHeaderSize) && D::tag_of(in_.at()) == tag; }

  /// Has `rule` take the element in front if it carries `tag`.
  template <class Rule>
  KM_INLINE bool take(uint32_t tag, Rule rule) {
    if (!next_is(tag)) return false;
    in_ = rule();
    return true;
  }

  void* mask_;
  const DecodeContext& context_;
  Input in_;
  const uint8_t* start_;
};

}  // namespace kmchan::codec
