// The rules of the tagged encoder: one call for each field, in declaration order.
#pragma once

#include <kmchan/sockaddr.h>

#include "codec/type_info.h"

namespace kmchan::codec {

/// The rules that are too long to be repeated for each field.
template <class D>
struct TaggedWriteRules {
  /// An element of `count` integers, written whole or not at all; its fill is written only if all of that fits too.
  static Output integers(Output out, uint32_t tag, const void* items, uint32_t count, uint32_t width);

  /// One element for each record; null items are skipped.
  static Output records(Output out, uint32_t tag, const void* items, uint32_t count, const void* masks,
                        const TypeInfo& type, Items layout);

  /// One element holding the fixed layouts of all the records, written whole or not at all.
  static Output images(Output out, uint32_t tag, const void* items, uint32_t count, const TypeInfo& type);

  /// For the one buffer in a thousand that ends inside the fill of a narrow integer.
  [[gnu::cold]] static void integer_without_fill(Output out, uint32_t tag, uint16_t value, uint32_t width);

  /// An element whose value another encoder writes. The header is written whenever it fits.
  template <class Encode>
  KM_INLINE static void element(Output& out, uint32_t tag, Encode encode) {
    const uint32_t length = out.delegate(D::kHeaderSize, encode);
    if (out.fits(D::kHeaderSize)) D::store_header(out.at(), tag, length);
    if (length > D::kLongestValue) out.overflow();
    out.skip(uint64_t{D::kHeaderSize} + length);
  }
};

template <class D>
class TaggedWriter {
 public:
  KM_INLINE TaggedWriter(const void* mask, void* out, uint32_t out_len)
      : mask_(mask), size_(out != nullptr ? out_len : 0), out_(out, size_) {}

  template <class T>
  KM_INLINE void integer(uint32_t tag, T value, Presence presence) {
    if (!presence.wanted(mask_)) return;
    constexpr uint32_t kFill = padding(sizeof(T));
    constexpr uint32_t kSize = D::kHeaderSize + sizeof(T) + kFill;
    if (out_.fits(kSize)) [[likely]] {
      uint8_t padded[sizeof(T) + kFill] = {};
      D::store(padded, value);
      D::store_header(out_.at(), tag, sizeof(T));
      std::memcpy(out_.at() + D::kHeaderSize, padded, sizeof padded);
    } else if (kFill != 0 && out_.fits(kSize - kFill)) {
      Rules::integer_without_fill(out_, tag, static_cast<uint16_t>(value), sizeof(T));
    }
    out_.skip(kSize);
  }

  template <class T>
  KM_INLINE void family(uint32_t tag, T value, Presence presence) {
    // The translation logs numbers it does not know, so it must not see a field that is left out.
    if (presence.wanted(mask_)) integer<T>(tag, rts_encode_af(value), presence);
  }

  template <class T>
  KM_INLINE void integer_array(uint32_t tag, const void* items, uint32_t count, Presence presence) {
    if (presence.wanted(mask_)) out_ = Rules::integers(out_, tag, items, count, sizeof(T));
  }

  template <class T>
  KM_INLINE void integer_list(uint32_t tag, const T* items, uint32_t count, Presence presence) {
    integer_array<T>(tag, items, count, presence);
  }

  KM_INLINE void byte_pointer(uint32_t tag, const uint8_t* byte, Presence presence) {
    if (byte != nullptr) integer_array<uint8_t>(tag, byte, 1, presence);
  }

  template <class T>
  KM_INLINE void nested(uint32_t tag, const T& record, Presence presence) {
    if (!presence.wanted(mask_)) return;
    const auto* mask = static_cast<const MaskOf<T>*>(presence.nested(mask_));
    Rules::element(out_, tag, [&](void* out, uint32_t room) { return Codec<T>::tlv_encode(&record, mask, out, room); });
  }

  template <class T>
  KM_INLINE void image(uint32_t tag, const T& record, Presence presence) {
    if (!presence.wanted(mask_)) return;
    Rules::element(out_, tag, [&](void* out, uint32_t room) { return Codec<T>::idr_encode(&record, out, room); });
  }

  template <class T>
  KM_INLINE void record_pointer(uint32_t tag, const T* record, Presence presence) {
    if (record != nullptr) nested(tag, *record, presence);
  }

  template <class T>
  KM_INLINE void record_array(uint32_t tag, const T* items, uint32_t count, Presence presence) {
    if (!presence.wanted(mask_)) return;
    out_ = Rules::records(out_, tag, items, count, presence.nested(mask_), kTypeInfo<T>, Items::kInPlace);
  }

  template <class T>
  KM_INLINE void image_array(uint32_t tag, const T* items, uint32_t count, Presence presence) {
    if (presence.wanted(mask_)) out_ = Rules::images(out_, tag, items, count, kTypeInfo<T>);
  }

  template <class T>
  KM_INLINE void record_list(uint32_t tag, const T* items, uint32_t count, Presence presence) {
    list(tag, items, count, presence, kTypeInfo<T>, Items::kInPlace);
  }

  template <class T>
  KM_INLINE void pointer_list(uint32_t tag, T* const* items, uint32_t count, Presence presence) {
    list(tag, items, count, presence, kTypeInfo<T>, Items::kByPointer);
  }

  KM_INLINE uint32_t result() const { return out_.position(size_); }

 private:
  using Rules = TaggedWriteRules<D>;

  KM_INLINE void list(uint32_t tag, const void* items, uint32_t count, Presence presence, const TypeInfo& type,
                      Items layout) {
    if (items == nullptr || !presence.wanted(mask_)) return;
    out_ = Rules::records(out_, tag, items, count, PointerSlot::read(presence.nested(mask_)), type, layout);
  }

  const void* mask_;
  uint32_t size_;
  Output out_;
};

}  // namespace kmchan::codec
