#include "catalog/filler.h"

namespace kmchan::catalog {
namespace {

using codec::Items;
using codec::Native;
using codec::offset_by;

/// Long enough for every amount of fill behind a byte string.
constexpr uint32_t kMostIntegers = 7;
constexpr uint32_t kMostRecords = 2;

/// The odd local families from 39 up are those that the tagged encoding renumbers and restores.
constexpr uint32_t kFirstRenumberedFamily = 39;
constexpr uint32_t kRenumberedFamilies = 52;

/// An item of a byte string: its type and its length with this head, in host order.
struct ItemHead {
  uint16_t type;
  uint16_t length;
};

/// An item holds a word after its head.
constexpr uint16_t kItemSize = sizeof(ItemHead) + sizeof(uint32_t);

/// A socket address of every family fits in this, and the length byte says so.
constexpr uint8_t kAddressSize = 28;

}  // namespace

Instance Filler::make(const Type& type, const Member* arm) {
  const Instance instance{zeroed(type.size), fields_ != Fields::kAll ? zeroed(type.mask_size) : nullptr};
  fill(type, instance, arm);
  return instance;
}

uint32_t Filler::below(size_t limit) { return static_cast<uint32_t>((random_() >> 4) % limit); }

void* Filler::zeroed(size_t size) { return blocks_.emplace_back(std::make_unique<uint8_t[]>(size)).get(); }

/// Points the pointer at `slot` to a new block and returns that, unless there is no such slot.
void* Filler::attach(void* slot, size_t size) {
  if (slot == nullptr) return nullptr;
  void* block = zeroed(size);
  codec::PointerSlot(slot).set(block);
  return block;
}

void Filler::fill(const Type& type, Instance instance, const Member* arm) {
  switch (type.form) {
    case Form::kUnion: {
      const size_t chosen = values_ == Values::kCycled ? round_ % type.members.size() : below(type.members.size());
      return fill_arm(arm != nullptr ? *arm : type.members[chosen], instance);
    }
    case Form::kCustom: {
      // The parts of a link-level address must agree with each other, which random ones do not.
      const Type& form = *type.members.front().type;
      in_address_ = true;
      fill(form, instance, &form.members.front());
      in_address_ = false;
      return;
    }
    case Form::kRecord:
      for (const Member& field : type.members) {
        if (fields_ != Fields::kSome || instance.mask == nullptr || below(3) != 0) fill_field(field, instance);
      }
  }
}

void Filler::fill_arm(const Member& arm, Instance holder) {
  Native::store(holder.record, arm.tag);
  void* const storage = offset_by(holder.record, arm.offset);
  if (arm.kind == Kind::kInteger) return fill_field(arm, holder);
  if (arm.kind == Kind::kRecord) return fill(*arm.type, {storage, holder.mask});
  fill(*arm.type, {attach(storage, arm.type->size), attach(holder.mask, arm.type->mask_size)});
}

void Filler::fill_field(const Member& field, Instance holder) {
  field.presence.set(holder.mask);
  void* const place = offset_by(holder.record, field.offset);
  void* const masks = field.mark == Mark::kImage ? nullptr : offset_by(holder.mask, field.presence.nested_offset);
  const auto set_count = [&](uint32_t most) {
    const uint32_t count = count_below(most);
    Native::store(offset_by(holder.record, field.count_offset), count);
    return count;
  };

  switch (field.kind) {
    case Kind::kInteger: return fill_integers(field, place, 1);
    case Kind::kIntegerArray: return fill_integers(field, place, field.extent);
    case Kind::kBytePointer: return fill_integers(field, attach(place, 1), 1);
    case Kind::kIntegerList: {
      if (values_ == Values::kCycled && field.width == 1) {
        const std::vector<uint8_t> bytes = byte_string();
        Native::store(offset_by(holder.record, field.count_offset), static_cast<uint32_t>(bytes.size()));
        std::ranges::copy(bytes, static_cast<uint8_t*>(attach(place, bytes.size())));
        return;
      }
      const uint32_t count = set_count(kMostIntegers);
      return fill_integers(field, attach(place, count * field.width), count);
    }
    case Kind::kBitField:
      return idl_bits_set(static_cast<uint32_t*>(place), field.first_bit, field.extent,
                          values_ == Values::kCycled ? cycled_value() : below(UINT32_MAX) | 1);
    case Kind::kRecord: return fill(*field.type, {place, masks});
    case Kind::kRecordPointer: return fill_records(*field.type, {place, masks}, 1, Items::kByPointer);
    case Kind::kRecordArray: return fill_records(*field.type, {place, masks}, field.extent, Items::kInPlace);
    case Kind::kRecordList:
    case Kind::kPointerList: {
      const uint32_t count = set_count(kMostRecords);
      const bool pointers = field.kind == Kind::kPointerList;
      void* const items = attach(place, count * (pointers ? sizeof(void*) : field.type->size));
      return fill_records(*field.type, {items, attach(masks, count * field.type->mask_size)}, count,
                          pointers ? Items::kByPointer : Items::kInPlace);
    }
  }
}

uint32_t Filler::count_below(uint32_t most) {
  return values_ == Values::kCycled ? round_ % (most + 1) : 1 + below(most);
}

uint32_t Filler::cycled_value() const { return round_ == kRounds - 1 ? UINT32_MAX : round_; }

std::vector<uint8_t> Filler::byte_string() const {
  std::vector<uint8_t> bytes;
  const auto value = static_cast<uint8_t>(cycled_value());
  if (in_address_) {
    bytes.assign(kAddressSize, value);
    bytes[0] = kAddressSize;
    return bytes;
  }
  for (uint16_t type = 0; type < kItemTypes; ++type) {
    const ItemHead head{type, kItemSize};
    const auto* const head_bytes = reinterpret_cast<const uint8_t*>(&head);
    bytes.insert(bytes.end(), head_bytes, head_bytes + sizeof head);
    bytes.insert(bytes.end(), head.length - sizeof head, value);
  }
  return bytes;
}

void Filler::fill_integers(const Member& field, void* items, uint32_t count) {
  auto* const bytes = static_cast<uint8_t*>(items);
  if (values_ == Values::kCycled) {
    // The value in the low byte, in host order, or all bits set.
    const uint32_t value = cycled_value();
    const uint32_t low_byte = std::endian::native == std::endian::big ? field.width - 1 : 0;
    std::fill_n(bytes, count * field.width, value == UINT32_MAX ? UINT8_MAX : 0);
    if (value != UINT32_MAX) {
      for (uint32_t i = 0; i < count; ++i) bytes[i * field.width + low_byte] = static_cast<uint8_t>(value);
    }
    return;
  }
  if (field.mark == Mark::kFamily) {
    const uint32_t low_byte = std::endian::native == std::endian::big ? field.width - 1 : 0;
    bytes[low_byte] = static_cast<uint8_t>(kFirstRenumberedFamily + 2 * below(kRenumberedFamilies));
    return;
  }
  // No byte is zero, so that one which is dropped shows. They are drawn from the low end of each value, so that it is
  // the same number on every host.
  std::generate_n(bytes, count * field.width, [&] { return static_cast<uint8_t>(1 + below(UINT8_MAX)); });
  if constexpr (std::endian::native == std::endian::big) {
    for (uint32_t i = 0; i < count; ++i) std::reverse(bytes + i * field.width, bytes + (i + 1) * field.width);
  }
}

void Filler::fill_records(const Type& type, Instance first, uint32_t count, Items layout) {
  for (size_t i = 0; i < count; ++i) {
    void* const item = layout == Items::kByPointer ? attach(offset_by(first.record, i * sizeof(void*)), type.size)
                                                   : offset_by(first.record, i * type.size);
    fill(type, {item, offset_by(first.mask, i * type.mask_size)});
  }
}

}  // namespace kmchan::catalog
