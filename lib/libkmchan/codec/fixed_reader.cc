#include "codec/fixed_reader.h"

namespace kmchan::codec {

template <class D>
Input FixedReader::integers(Input in, ListSlot list, uint32_t count, uint32_t width, Allocator allocator) {
  if (!in.has(uint64_t{count} * width)) {
    in.fail(IDL_GARBLED_MESSAGE);
  } else if (!list.copy_integers<D>(in.at(), count, width, allocator)) {
    in.fail(IDL_ALLOCATION_FAILURE);
  } else {
    in.skip(count * width);
  }
  return in;
}

Input FixedReader::records(Input in, const uint8_t* start, ListSlot list, const TypeInfo& type, Items layout,
                           Allocator allocator) {
  for (uint32_t i = 0; i < *list.count && !in.failed(); ++i) {
    // Every item starts on a word, also after a union whose arm ends off one.
    align(in, start, kWordSize);
    if (in.failed()) break;
    void* item = list.make_item(i, type, layout, allocator);
    step_over(in, item != nullptr ? type.idr_decode(item, in.at(), in.left(), allocator) : IDL_ALLOCATION_FAILURE,
              type.is_union);
  }
  return in;
}

Input FixedReader::new_records(Input in, const uint8_t* start, ListSlot list, uint32_t count, const TypeInfo& type,
                               Items layout, Allocator allocator) {
  // The count comes off the wire: it gets memory only if the input has room for that many items.
  if (!in.has(uint64_t{count} * std::max(type.least_fixed_size, 1U))) {
    in.fail(IDL_GARBLED_MESSAGE);
  } else if (!list.allocate(count, type, layout, allocator)) {
    in.fail(IDL_ALLOCATION_FAILURE);
  }
  return records(in, start, list, type, layout, allocator);
}

template Input FixedReader::integers<Wide>(Input, ListSlot, uint32_t, uint32_t, Allocator);
template Input FixedReader::integers<Compact>(Input, ListSlot, uint32_t, uint32_t, Allocator);
template Input FixedReader::integers<Native>(Input, ListSlot, uint32_t, uint32_t, Allocator);

}  // namespace kmchan::codec
