#include "codec/tagged_writer.h"

namespace kmchan::codec {

template <class D>
Output TaggedWriteRules<D>::integers(Output out, uint32_t tag, const void* items, uint32_t count, uint32_t width) {
  if (items == nullptr) count = 0;
  const uint64_t length = uint64_t{count} * width;
  if (length > D::kLongestValue) out.overflow();
  if (out.fits(D::kHeaderSize + length)) {
    D::store_header(out.at(), tag, static_cast<uint32_t>(length));
    D::copy_integers(out.at() + D::kHeaderSize, items, count, width);
  }
  out.skip(D::kHeaderSize + length);
  out.gap(padding(length));
  return out;
}

template <class D>
Output TaggedWriteRules<D>::records(Output out, uint32_t tag, const void* items, uint32_t count, const void* masks,
                                    const TypeInfo& type) {
  for (uint32_t i = 0; i < count; ++i) {
    const void* item = item_at(items, i, type, Items::kInPlace);
    element(out, tag,
            [&](void* to, uint32_t room) { return type.tlv_encode(item, item_mask_at(masks, i, type), to, room); });
  }
  return out;
}

template <class D>
Output TaggedWriteRules<D>::images(Output out, uint32_t tag, const void* items, uint32_t count, const TypeInfo& type) {
  const auto encode_all = [&](void* to, uint32_t room) {
    Output value(to, room);
    for (uint32_t i = 0; i < count; ++i) {
      const void* item = item_at(items, i, type, Items::kInPlace);
      value.skip(value.delegate(0, [&](void* at, uint32_t left) { return type.idr_encode(item, at, left); }));
    }
    return value.position(room);
  };
  const uint32_t length = encode_all(nullptr, 0);
  if (length > D::kLongestValue) out.overflow();
  if (out.fits(uint64_t{D::kHeaderSize} + length)) {
    element(out, tag, encode_all);
  } else {
    out.skip(uint64_t{D::kHeaderSize} + length);
  }
  return out;
}

template <class D>
Output TaggedWriteRules<D>::integer_fields(Output out, const void* record, const void* mask, const IntegerField* fields,
                                           size_t count) {
  for (const IntegerField& field : std::span(fields, count)) {
    if (!field.presence.wanted(mask)) continue;
    uint64_t value = Native::load_integer(offset_by(record, field.offset), field.width);
    // The translation logs numbers that it does not know, which merely measuring must not do.
    if (field.rule == IntegerRule::kFamily && out.fits(D::kHeaderSize + field.width)) {
      value = encode_family(static_cast<uint32_t>(value));
    }
    uint8_t item[sizeof value];
    store_integer(item, field.width, value);
    out = integers(out, field.tag, item, 1, field.width);
  }
  return out;
}

template struct TaggedWriteRules<Wide>;
template struct TaggedWriteRules<Compact>;
template struct TaggedWriteRules<Native>;

}  // namespace kmchan::codec
