#include "codec/tagged_reader.h"

namespace kmchan::codec {
namespace {

bool holds_memory(void* record, void* mask, const TypeInfo& type) {
  bool found = false;
  if (type.release != nullptr) type.release(record, mask, {idl_probe_free, &found});
  return found;
}

int32_t covered(uint32_t length) { return static_cast<int32_t>(length); }

/// Calls `visit(index, value, length)` for the element at `in`, which is whole, and those with its tag that follow it.
/// Each header lies at the very end of the value before it. Returns a failure or the bytes covered from the first
/// value's start. An item after the first that runs past the input ends the run before it, or is malformed.
template <class D, CutItem Cut, class Visit>
int32_t walk_run(Input in, Visit visit) {
  const uint8_t* const first_value = in.at() + D::kHeaderSize;
  const uint32_t tag = D::tag_of(in.at());
  for (uint32_t index = 0; in.has(D::kHeaderSize) && D::tag_of(in.at()) == tag; ++index) {
    const uint32_t length = D::length_of(in.at());
    if (!in.has(uint64_t{D::kHeaderSize} + length)) {
      if constexpr (Cut == CutItem::kIsGarbled) return IDL_GARBLED_MESSAGE;
      break;
    }
    in.skip(D::kHeaderSize);
    if (const int32_t result = visit(index, in.at(), length); result < 0) return result;
    in.skip(length);
  }
  return in.result(first_value);
}

/// The items of the run at `in`, whose first element is whole: the elements with its tag that follow one another, each
/// header at the very end of the value before it. An element whose header is there but whose value runs past the
/// input is the last that a list that refuses it counts; a list that ends before it does not count it.
template <class D, CutItem Cut>
uint32_t count_run(Input in) {
  const uint32_t tag = D::tag_of(in.at());
  uint32_t count = 0;
  do {
    const uint64_t size = uint64_t{D::kHeaderSize} + D::length_of(in.at());
    if (!in.has(size)) return Cut == CutItem::kIsGarbled ? count + 1 : count;
    ++count;
    in.skip(static_cast<uint32_t>(size));
  } while (in.has(D::kHeaderSize) && D::tag_of(in.at()) == tag);
  return count;
}

}  // namespace

void idl_probe_free(void* /*block*/, void* found) { *static_cast<bool*>(found) = true; }

template <class D>
Input TaggedReadRules<D>::skip(Input in) {
  return field(in, nullptr, {0, 0}, [](const uint8_t* /*value*/, uint32_t length) { return covered(length); });
}

/// Stores an integer of `width` bytes, read in the dialect's order, in host order.
template <class D>
void copy_integer(void* member, const uint8_t* value, uint32_t width) {
  switch (width) {
    case 1: return Native::store(member, D::template load<uint8_t>(value));
    case 2: return Native::store(member, D::template load<uint16_t>(value));
    case 4: return Native::store(member, D::template load<uint32_t>(value));
    default: return Native::store(member, D::template load<uint64_t>(value));
  }
}

template <class D>
Input TaggedReadRules<D>::integer_fields(Input in, void* record, void* mask, const IntegerTags& tags) {
  // The fields' presence bits share a word. A copy of it stays in a register meanwhile; without a mask, it is cleared
  // after each element, so that nothing is seen.
  const Presence word = tags.fields[0].presence;
  const uint32_t kept = mask != nullptr ? ~0U : 0;
  uint32_t seen = word.bits_in(mask);
  while (in.has(D::kHeaderSize)) {
    const IntegerField* const form = tags.find(D::tag_of(in.at()));
    if (form == nullptr) break;
    in = field(in, &seen, form->presence.alone(), [&](const uint8_t* value, uint32_t length) {
      void* const member = offset_by(record, form->offset);
      if (form->rule == IntegerRule::kFlexible) {
        store_integer(member, form->width, D::load_integer(value, length));
      } else if (length < form->width) {
        return IDL_GARBLED_MESSAGE;
      } else if (form->rule == IntegerRule::kFamily) {
        store_integer(member, form->width, decode_family(static_cast<uint32_t>(D::load_integer(value, form->width))));
      } else {
        copy_integer<D>(member, value, form->width);
      }
      return covered(length);
    });
    seen &= kept;
  }
  word.mark(mask, seen);
  return in;
}

template <class D>
Input TaggedReadRules<D>::integer_array(Input in, void* mask, void* items, uint32_t count, uint32_t width,
                                        Presence presence) {
  return field(in, mask, presence, [&](const uint8_t* value, uint32_t length) {
    D::copy_integers(items, value, std::min(count, length >> std::countr_zero(width)), width);
    return covered(length);
  });
}

template <class D>
Input TaggedReadRules<D>::integer_list(Input in, const DecodeContext& context, ListSlot list, uint32_t width,
                                       Presence presence) {
  return field(in, context.mask, presence, [&](const uint8_t* value, uint32_t length) {
    if (list.items.get() != nullptr) return IDL_GARBLED_MESSAGE;
    const uint32_t count = length >> std::countr_zero(width);
    return list.copy_integers<D>(value, count, width, context.allocator) ? covered(length) : IDL_ALLOCATION_FAILURE;
  });
}

template <class D>
Input TaggedReadRules<D>::byte_pointer(Input in, const DecodeContext& context, uint8_t*& byte, Presence presence) {
  return field(in, context.mask, presence, [&](const uint8_t* value, uint32_t length) {
    if (length == 0 || byte != nullptr) return IDL_GARBLED_MESSAGE;
    if (PointerSlot::of(byte).fill(context.allocator, 1) == nullptr) return IDL_ALLOCATION_FAILURE;
    *byte = *value;
    return covered(length);
  });
}

template <class D>
Input TaggedReadRules<D>::image(Input in, const DecodeContext& context, void* record, const TypeInfo& type,
                                Presence presence) {
  return field(in, context.mask, presence, [&](const uint8_t* value, uint32_t length) {
    if (holds_memory(record, nullptr, type)) return IDL_GARBLED_MESSAGE;
    return exactly(length, type.idr_decode(record, value, length, context.allocator));
  });
}

template <class D>
Input TaggedReadRules<D>::record_pointer(Input in, const DecodeContext& context, PointerSlot record,
                                         const TypeInfo& type, Presence presence) {
  return field(in, context.mask, presence, [&](const uint8_t* value, uint32_t length) {
    if (record.get() != nullptr) return IDL_GARBLED_MESSAGE;
    if (record.fill(context.allocator, type.size) == nullptr) return IDL_ALLOCATION_FAILURE;
    return exactly(length,
                   type.tlv_decode(record.get(), presence.nested(context.mask), value, length, context.allocator));
  });
}

template <class D>
template <CutItem Cut>
Input TaggedReadRules<D>::record_array(Input in, const DecodeContext& context, void* items, uint32_t count,
                                       const TypeInfo& type, Presence presence) {
  const auto decode_item = [&](uint32_t index, const uint8_t* value, uint32_t length) {
    if (index >= count) return covered(length);
    void* item = item_at(items, index, type, Items::kInPlace);
    void* mask = item_mask_at(presence.nested(context.mask), index, type);
    if (holds_memory(item, mask, type)) return IDL_GARBLED_MESSAGE;
    return exactly(length, type.tlv_decode(item, mask, value, length, context.allocator));
  };
  return field(in, context.mask, presence, [&](const uint8_t*, uint32_t) { return walk_run<D, Cut>(in, decode_item); });
}

template <class D>
Input TaggedReadRules<D>::image_array(Input in, const DecodeContext& context, void* items, uint32_t count,
                                      const TypeInfo& type, Presence presence) {
  return field(in, context.mask, presence, [&](const uint8_t* value, uint32_t length) {
    uint32_t offset = 0;
    for (uint32_t index = 0; index < count && offset < length; ++index) {
      void* item = item_at(items, index, type, Items::kInPlace);
      if (holds_memory(item, nullptr, type)) return IDL_GARBLED_MESSAGE;
      const int32_t result = type.idr_decode(item, value + offset, length - offset, context.allocator);
      if (result < 0) return result;
      offset += static_cast<uint32_t>(result);
    }
    return covered(length);
  });
}

template <class D>
template <CutItem Cut>
Input TaggedReadRules<D>::record_list(Input in, const DecodeContext& context, ListSlot list, const TypeInfo& type,
                                      Items layout, Presence presence) {
  return field(in, context.mask, presence, [&](const uint8_t* first_value, uint32_t) {
    if (list.items.get() != nullptr) return IDL_GARBLED_MESSAGE;

    // Count first, so that the list is allocated once, and only for items whose headers are there.
    const uint32_t count = count_run<D, Cut>(in);
    if (!list.allocate(count, type, layout, context.allocator)) return IDL_ALLOCATION_FAILURE;
    void* masks = nullptr;
    if (context.mask != nullptr) {
      masks = PointerSlot(presence.nested(context.mask)).fill(context.allocator, uint64_t{count} * type.mask_size);
      if (masks == nullptr) return IDL_ALLOCATION_FAILURE;
    }
    Input items = in;
    for (uint32_t index = 0; index < count; ++index) {
      const uint32_t length = D::length_of(items.at());
      // Only a list that refuses a cut item has counted one.
      if (!items.has(uint64_t{D::kHeaderSize} + length)) return IDL_GARBLED_MESSAGE;
      items.skip(D::kHeaderSize);
      void* item = list.make_item(index, type, layout, context.allocator);
      if (item == nullptr) return IDL_ALLOCATION_FAILURE;
      void* const mask = item_mask_at(masks, index, type);
      if (const int32_t result = exactly(length, type.tlv_decode(item, mask, items.at(), length, context.allocator));
          result < 0) {
        return result;
      }
      items.skip(length);
    }
    return items.result(first_value);
  });
}

template struct TaggedReadRules<Wide>;
template struct TaggedReadRules<Compact>;
template struct TaggedReadRules<Native>;

template Input TaggedReadRules<Wide>::record_array<CutItem::kEndsTheRun>(Input, const DecodeContext&, void*, uint32_t,
                                                                         const TypeInfo&, Presence);
template Input TaggedReadRules<Wide>::record_array<CutItem::kIsGarbled>(Input, const DecodeContext&, void*, uint32_t,
                                                                        const TypeInfo&, Presence);
template Input TaggedReadRules<Compact>::record_array<CutItem::kEndsTheRun>(Input, const DecodeContext&, void*,
                                                                            uint32_t, const TypeInfo&, Presence);
template Input TaggedReadRules<Compact>::record_array<CutItem::kIsGarbled>(Input, const DecodeContext&, void*, uint32_t,
                                                                           const TypeInfo&, Presence);
template Input TaggedReadRules<Native>::record_array<CutItem::kEndsTheRun>(Input, const DecodeContext&, void*, uint32_t,
                                                                           const TypeInfo&, Presence);
template Input TaggedReadRules<Native>::record_array<CutItem::kIsGarbled>(Input, const DecodeContext&, void*, uint32_t,
                                                                          const TypeInfo&, Presence);
template Input TaggedReadRules<Wide>::record_list<CutItem::kEndsTheRun>(Input, const DecodeContext&, ListSlot,
                                                                        const TypeInfo&, Items, Presence);
template Input TaggedReadRules<Wide>::record_list<CutItem::kIsGarbled>(Input, const DecodeContext&, ListSlot,
                                                                       const TypeInfo&, Items, Presence);
template Input TaggedReadRules<Compact>::record_list<CutItem::kEndsTheRun>(Input, const DecodeContext&, ListSlot,
                                                                           const TypeInfo&, Items, Presence);
template Input TaggedReadRules<Compact>::record_list<CutItem::kIsGarbled>(Input, const DecodeContext&, ListSlot,
                                                                          const TypeInfo&, Items, Presence);
template Input TaggedReadRules<Native>::record_list<CutItem::kEndsTheRun>(Input, const DecodeContext&, ListSlot,
                                                                          const TypeInfo&, Items, Presence);
template Input TaggedReadRules<Native>::record_list<CutItem::kIsGarbled>(Input, const DecodeContext&, ListSlot,
                                                                         const TypeInfo&, Items, Presence);

}  // namespace kmchan::codec
