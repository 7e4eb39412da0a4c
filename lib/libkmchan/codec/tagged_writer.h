// The rules of the tagged encoder: one call for each field, in declaration order.
#pragma once

#include "codec/fields.h"

namespace kmchan::codec {

/// The rules that are too long to be repeated for each field.
template <class D>
struct TaggedWriteRules {
  /// An element of `count` integers, written whole or not at all; its fill is written only if all of that fits too.
  static Output integers(Output out, uint32_t tag, const void* items, uint32_t count, uint32_t width);

  /// One element for each record.
  static Output records(Output out, uint32_t tag, const void* items, uint32_t count, const void* masks,
                        const TypeInfo& type);

  /// One element holding the fixed layouts of all the records, written whole or not at all.
  static Output images(Output out, uint32_t tag, const void* items, uint32_t count, const TypeInfo& type);

  /// One element for each wanted field.
  static Output integer_fields(Output out, const void* record, const void* mask, const IntegerField* fields,
                               size_t count);

  /// Nested records are frequent enough to be called directly, not through their TypeInfo.
  template <class T>
  KM_INLINE static Output nested(Output out, uint32_t tag, const T& record, const MaskOf<T>* mask) {
    element(out, tag, [&](void* to, uint32_t room) { return Codec<T>::tlv_encode(&record, mask, to, room); });
    return out;
  }

  /// An element whose value another encoder writes. The header is written whenever it fits.
  template <class Encode>
  KM_INLINE static void element(Output& out, uint32_t tag, Encode encode) {
    const uint32_t length = out.delegate(D::kHeaderSize, encode);
    if (KM_USUALLY(out.fits(D::kHeaderSize))) D::store_header(out.at(), tag, length);
    if (!KM_USUALLY(length <= D::kLongestValue)) out.overflow();
    out.skip(uint64_t{D::kHeaderSize} + length);
  }
};

template <class D>
class TaggedWriter {
 public:
  KM_INLINE TaggedWriter(const void* mask, void* out, uint32_t out_len)
      : mask_(mask), size_(out_len), out_(out, size_) {}

  template <const auto& Fields>
  KM_INLINE void integers(const void* record) {
    using Run = IntegerRun<D, Fields>;
    if (KM_USUALLY(out_.fits(Run::kSize)) && Run::all_wanted(mask_)) {
      Run::write(out_.at(), record);
      out_.skip(Run::kSize);
    } else {
      out_ = Rules::integer_fields(out_, record, mask_, Fields, std::size(Fields));
    }
  }

  template <class T>
  KM_INLINE void bit_field(uint32_t tag, uint32_t value, Presence presence) {
    const auto item = static_cast<T>(value);
    integer_array<T>(tag, &item, 1, presence);
  }

  template <class T>
  KM_INLINE void integer_array(uint32_t tag, const void* items, uint32_t count, Presence presence) {
    if (presence.wanted(mask_)) out_ = Rules::integers(out_, tag, items, count, sizeof(T));
  }

  template <class T>
  KM_INLINE void integer_list(uint32_t tag, const T* items, uint32_t count, Presence presence) {
    if (items != nullptr) return integer_array<T>(tag, items, count, presence);
    if (presence.wanted(mask_)) Rules::element(out_, tag, [](void*, uint32_t) { return 0U; });
  }

  KM_INLINE void byte_pointer(uint32_t tag, const uint8_t* byte, Presence presence) {
    if (byte != nullptr) integer_array<uint8_t>(tag, byte, 1, presence);
  }

  template <class T>
  KM_INLINE void nested(uint32_t tag, const T& record, Presence presence) {
    if (!presence.wanted(mask_)) return;
    const auto* mask = static_cast<const MaskOf<T>*>(presence.nested(mask_));
    if constexpr (SingleInteger<T>) {
      using Run = typename Codec<T>::SoleInteger;
      if (KM_USUALLY(out_.fits(D::kHeaderSize + Run::kSize)) && Run::all_wanted(mask)) {
        D::store_header(out_.at(), tag, Run::kSize);
        Run::write(out_.at() + D::kHeaderSize, &record);
        return out_.skip(D::kHeaderSize + Run::kSize);
      }
    }
    out_ = Rules::nested(out_, tag, record, mask);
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
    out_ = Rules::records(out_, tag, items, count, presence.nested(mask_), kTypeInfo<T>);
  }

  template <class T>
  KM_INLINE void image_array(uint32_t tag, const T* items, uint32_t count, Presence presence) {
    if (presence.wanted(mask_)) out_ = Rules::images(out_, tag, items, count, kTypeInfo<T>);
  }

  template <class T>
  KM_INLINE void record_list(uint32_t tag, const T* items, uint32_t count, Presence presence) {
    if (items == nullptr || !presence.wanted(mask_)) return;
    out_ = Rules::records(out_, tag, items, count, PointerSlot::read(presence.nested(mask_)), kTypeInfo<T>);
  }

  template <class T>
  KM_INLINE void pointer_list(uint32_t tag, T* const* items, uint32_t count, Presence presence) {
    if (items == nullptr || !presence.wanted(mask_)) return;
    const auto* masks = static_cast<const MaskOf<T>*>(PointerSlot::read(presence.nested(mask_)));
    for (uint32_t i = 0; i < count; ++i) {
      if (items[i] != nullptr) out_ = Rules::nested(out_, tag, *items[i], masks != nullptr ? &masks[i] : nullptr);
    }
  }

  KM_INLINE uint32_t result() const { return out_.position(size_); }

 private:
  using Rules = TaggedWriteRules<D>;

  const void* mask_;
  uint32_t size_;
  Output out_;
};

}  // namespace kmchan::codec
