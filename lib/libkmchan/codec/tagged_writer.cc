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
                                    const TypeInfo& type, Items layout) {
  for (uint32_t i = 0; i < count; ++i) {
    const void* item = item_at(items, i, type, layout);
    if (item == nullptr) continue;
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
void TaggedWriteRules<D>::integer_without_fill(Output out, uint32_t tag, uint16_t value, uint32_t width) {
  const auto byte = static_cast<uint8_t>(value);
  integers(out, tag, width == 1 ? static_cast<const void*>(&byte) : &value, 1, width);
}

template struct TaggedWriteRules<Wide>;
template struct TaggedWriteRules<Compact>;
template struct TaggedWriteRules<Native>;

}  // namespace kmchan::codec
