// How the generated tagged codecs describe their fields to the rules.
#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "codec/address_family.h"
#include "codec/type_info.h"

namespace kmchan::codec {

/// Where a field's presence bit lies in its record's mask, and the masks of the records that the field holds. Packed
/// into one word, so that passing it costs one instruction.
class Presence {
 public:
  consteval Presence(size_t word_offset, uint32_t bit, size_t nested_offset = 0)
      : packed_(static_cast<uint32_t>(in_words(nested_offset) << kNestedShift | in_words(word_offset) << kWordShift |
                                      bit)) {}

  constexpr size_t word_offset() const { return size_t{packed_ >> kWordShift & kLastWord} * kWordSize; }
  constexpr uint32_t bit() const { return 1U << (packed_ & ((1U << kWordShift) - 1)); }

  /// The same bit, in a mask of one word.
  constexpr Presence alone() const {
    Presence bit_only = *this;
    bit_only.packed_ &= (1U << kWordShift) - 1;
    return bit_only;
  }

  /// Whether an encoder sends the field.
  KM_INLINE bool wanted(const void* mask) const { return has_all(mask, bit()); }
  /// Whether a decoder has the field already and skips further elements of it.
  KM_INLINE bool seen(const void* mask) const { return has_any(mask, bit()); }
  KM_INLINE void mark(void* mask) const { mark(mask, bit()); }

  // For several fields whose bits share this one's word.
  KM_INLINE bool has_all(const void* mask, uint32_t bits) const {
    return KM_USUALLY(mask == nullptr) || (word(mask) & bits) == bits;
  }
  KM_INLINE bool has_any(const void* mask, uint32_t bits) const {
    return !KM_USUALLY(mask == nullptr) && (word(mask) & bits) != 0;
  }
  /// The bits of this one's word; none without a mask.
  KM_INLINE uint32_t bits_in(const void* mask) const { return KM_USUALLY(mask == nullptr) ? 0 : word(mask); }
  KM_INLINE void mark(void* mask, uint32_t bits) const {
    if (!KM_USUALLY(mask == nullptr)) *static_cast<uint32_t*>(offset_by(mask, word_offset())) |= bits;
  }

  template <class Void>
  KM_INLINE Void* nested(Void* mask) const {
    return KM_USUALLY(mask == nullptr) ? nullptr : offset_by(mask, size_t{packed_ >> kNestedShift} * kWordSize);
  }

 private:
  static constexpr uint32_t kWordShift = 5;
  static constexpr uint32_t kNestedShift = 18;
  static constexpr uint32_t kLastWord = (1U << (kNestedShift - kWordShift)) - 1;

  KM_INLINE uint32_t word(const void* mask) const {
    return *static_cast<const uint32_t*>(offset_by(mask, word_offset()));
  }

  static consteval size_t in_words(size_t offset) {
    if (offset / kWordSize > kLastWord) __builtin_trap();  // does not compile: the mask is too large
    return offset / kWordSize;
  }

  uint32_t packed_;
};

enum class IntegerRule : uint8_t {
  kExact,     ///< a value has at least the field's width
  kFlexible,  ///< a value has any width, and reads as 0 unless that is 1, 2, 4 or 8
  kFamily,    ///< as kExact, and translated
};

struct IntegerField {
  uint32_t tag;
  Presence presence;
  uint16_t offset;  ///< in the record, where a packed one need not be aligned
  uint8_t width;
  IntegerRule rule = IntegerRule::kExact;
};

/// Finds, from its tag, which of a run of integer fields an element belongs to.
struct IntegerTags {
  static constexpr uint8_t kNoField = UINT8_MAX;

  const IntegerField* fields;
  const uint8_t* field_of;  ///< for each tag from `lowest`, the index of its field, or kNoField
  uint32_t lowest;
  uint32_t span;

  /// Null if the tag is none of the run's.
  KM_INLINE const IntegerField* find(uint32_t tag) const {
    const uint32_t at = tag - lowest;
    return at < span && field_of[at] != kNoField ? &fields[field_of[at]] : nullptr;
  }
};

template <size_t Width>
using Unsigned =
    std::conditional_t<Width == 1, uint8_t,
                       std::conditional_t<Width == 2, uint16_t, std::conditional_t<Width == 4, uint32_t, uint64_t>>>;

/// Consecutive integer fields whose presence bits share a word. Nearly always all of them travel, in their order and at
/// their own widths. Their elements then lie at offsets known here, and one check covers them all.
template <class D, const auto& Fields>
struct IntegerRun {
  static constexpr Presence kPresence = Fields[0].presence;

  static constexpr uint32_t offset_of(size_t index) {
    uint32_t offset = 0;
    for (size_t i = 0; i < index; ++i) offset += D::kHeaderSize + Fields[i].width + padding(Fields[i].width);
    return offset;
  }

  static constexpr uint32_t kSize = offset_of(std::size(Fields));

  static constexpr uint32_t kBits = [] {
    uint32_t bits = 0;
    for (const IntegerField& field : Fields) bits |= field.presence.bit();
    return bits;
  }();

  static constexpr uint32_t kLowestTag = std::ranges::min(Fields, {}, &IntegerField::tag).tag;
  static constexpr uint32_t kTagSpan = std::ranges::max(Fields, {}, &IntegerField::tag).tag - kLowestTag + 1;
  static constexpr auto kFieldOfTag = [] {
    static_assert(std::size(Fields) < IntegerTags::kNoField);
    std::array<uint8_t, kTagSpan> field_of{};
    field_of.fill(IntegerTags::kNoField);
    for (size_t i = 0; i < std::size(Fields); ++i) field_of[Fields[i].tag - kLowestTag] = static_cast<uint8_t>(i);
    return field_of;
  }();
  static constexpr IntegerTags kTags{Fields, kFieldOfTag.data(), kLowestTag, kTagSpan};

  KM_INLINE static bool all_wanted(const void* mask) { return kPresence.has_all(mask, kBits); }
  KM_INLINE static bool none_seen(const void* mask) { return !kPresence.has_any(mask, kBits); }

  /// These three touch kSize bytes.
  KM_INLINE static void write(uint8_t* out, const void* record) { write(out, record, Indexes()); }
  KM_INLINE static bool lies_at(const uint8_t* in) { return lies_at(in, Indexes()); }
  KM_INLINE static void read(const uint8_t* in, void* record, void* mask) {
    read(in, record, Indexes());
    kPresence.mark(mask, kBits);
  }

 private:
  using Indexes = std::make_index_sequence<std::size(Fields)>;

  template <size_t I>
  struct Element {
    static constexpr IntegerField kField = Fields[I];
    static constexpr uint32_t kAt = offset_of(I);
    using Value = Unsigned<kField.width>;

    KM_INLINE static void write(uint8_t* out, const void* record) {
      auto value = Native::load<Value>(static_cast<const uint8_t*>(record) + kField.offset);
      if constexpr (kField.rule == IntegerRule::kFamily) value = encode_family(value);
      D::store_header(out + kAt, kField.tag, kField.width);
      D::store_filled(out + kAt + D::kHeaderSize, value);
    }

    KM_INLINE static bool lies_at(const uint8_t* in) { return D::is_header(in + kAt, kField.tag, kField.width); }

    KM_INLINE static void read(const uint8_t* in, void* record) {
      auto value = D::template load<Value>(in + kAt + D::kHeaderSize);
      if constexpr (kField.rule == IntegerRule::kFamily) value = decode_family(value);
      Native::store(static_cast<uint8_t*>(record) + kField.offset, value);
    }
  };

  template <size_t... I>
  KM_INLINE static void write(uint8_t* out, const void* record, std::index_sequence<I...>) {
    (Element<I>::write(out, record), ...);
  }
  template <size_t... I>
  KM_INLINE static bool lies_at(const uint8_t* in, std::index_sequence<I...>) {
    return (Element<I>::lies_at(in) && ...);
  }
  template <size_t... I>
  KM_INLINE static void read(const uint8_t* in, void* record, std::index_sequence<I...>) {
    (Element<I>::read(in, record), ...);
  }
};

/// A record that is one integer, such as an index. Messages nest many, and a call would cost more than the field.
template <class T>
concept SingleInteger = requires {
  typename Codec<T>::SoleInteger;
};

}  // namespace kmchan::codec
