#include "codec/fixed_writer.h"

namespace kmchan::codec {

const void* FixedWriter::missing_record(bool is_union) {
  alignas(std::max_align_t) static constexpr uint8_t kZeros[kLargestMissingRecord] = {};
  alignas(std::max_align_t) static constexpr uint32_t kArmless[kLargestMissingRecord / kWordSize] = {IDL_NO_ARM};
  return is_union ? static_cast<const void*>(kArmless) : kZeros;
}

void FixedWriter::write_whole_pieces(Output out, const uint8_t* run, uint64_t ends) {
  if (!out.fits(1)) return;
  // The run does not fit, so fewer than its 64 bytes are left.
  const uint64_t ends_inside = ends & ((uint64_t{1} << out.room()) - 1);
  std::memcpy(out.at(), run, static_cast<size_t>(std::bit_width(ends_inside)));
}

template <class D>
Output FixedWriter::integers(Output out, const void* items, uint32_t count, uint32_t width) {
  const uint64_t size = uint64_t{count} * width;
  if (out.fits(size)) {
    D::copy_integers(out.at(), items, count, width);
  } else if (width > 1 && out.fits(width)) {
    // Bytes are one value, written whole or not at all. Wider integers are each a value of their own.
    D::copy_integers(out.at(), items, out.room() / width, width);
  }
  out.skip(size);
  return out;
}

template <class D>
[[gnu::flatten]] Output FixedWriter::counted_integers(Output out, const void* items, uint32_t count, uint32_t width) {
  // The length of a byte string is written only together with its bytes.
  if (out.fits(uint64_t{kWordSize} + (width == 1 ? count : 0))) D::store(out.at(), count);
  out.skip(kWordSize);
  return integers<D>(out, items, count, width);
}

Output FixedWriter::records(Output out, const void* items, uint32_t count, const TypeInfo& type) {
  for (uint32_t i = 0; i < count; ++i) {
    const void* item = item_at(items, i, type, Items::kInPlace);
    out.skip(out.delegate(0, [&](void* to, uint32_t room) { return type.idr_encode(item, to, room); }));
  }
  return out;
}

template Output FixedWriter::integers<Wide>(Output, const void*, uint32_t, uint32_t);
template Output FixedWriter::integers<Compact>(Output, const void*, uint32_t, uint32_t);
template Output FixedWriter::integers<Native>(Output, const void*, uint32_t, uint32_t);
template Output FixedWriter::counted_integers<Wide>(Output, const void*, uint32_t, uint32_t);
template Output FixedWriter::counted_integers<Compact>(Output, const void*, uint32_t, uint32_t);
template Output FixedWriter::counted_integers<Native>(Output, const void*, uint32_t, uint32_t);

}  // namespace kmchan::codec
