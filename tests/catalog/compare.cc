/*
 * Walks two records in step along the member table of their type and stops at the first
 * difference. A pair of pointers, left and right, takes the same offsets and pointer hops on both
 * sides, for records and masks alike. The form of the type selects the walk, and fields, list
 * items and union arms that hold records recurse into it. On the way back each level puts its
 * member name or index before the message, which builds the path.
 */
#include "catalog/compare.h"

namespace kmchan::catalog {
namespace {

using codec::Items;
using codec::offset_by;

/// The same place in both records, or in both masks.
struct Both {
  void* left = nullptr;
  void* right = nullptr;

  Both at(size_t offset) const { return {offset_by(left, offset), offset_by(right, offset)}; }
  Both follow() const { return {codec::PointerSlot::read(left), codec::PointerSlot::read(right)}; }
  bool present() const { return left != nullptr && right != nullptr; }
  uint32_t left_word() const { return codec::Native::load<uint32_t>(left); }
  // Size 0 is equal whatever the pointers are, so two empty lists match even if only one has a
  // null pointer. Otherwise a null matches only another null.
  bool same(size_t size) const {
    return size == 0 || (present() ? std::memcmp(left, right, size) == 0 : left == right);
  }
};

/// Empty if there is none.
using Difference = std::string;

Difference unless(bool same, const char* what) { return same ? "" : what; }

Difference compare(const Type& type, Both records, Both masks);

Difference compare_items(const Type& type, Both items, Both masks, uint32_t count, Items layout) {
  for (size_t i = 0; i < count; ++i) {
    // A pointer list is stepped by pointer size and each slot followed; records in place are
    // stepped by their own size. The masks lie in a row in both cases.
    const Both item = layout == Items::kByPointer ? items.at(i * sizeof(void*)).follow() : items.at(i * type.size);
    const Difference found = compare(type, item, masks.at(i * type.mask_size));
    if (!found.empty()) return "[" + std::to_string(i) + "]" + found;
  }
  return {};
}

Difference compare_list(const Member& field, Both records, Both item_masks) {
  const Both counts = records.at(field.count_offset);
  // Checked before any item, because the left count then bounds the walk through both lists.
  if (!counts.same(sizeof(uint32_t))) return ": count";
  const uint32_t count = counts.left_word();
  const Both items = records.at(field.offset).follow();
  if (field.kind == Kind::kIntegerList) return unless(items.same(size_t{count} * field.width), ": items");
  const Both masks = item_masks.follow();
  // Passes if both sides have item masks or neither has; one alone is a difference.
  if (!masks.present() && masks.left != masks.right) return ": item masks";
  return compare_items(*field.type, items, masks, count,
                       field.kind == Kind::kPointerList ? Items::kByPointer : Items::kInPlace);
}

Difference compare_field(const Member& field, Both records, Both masks) {
  // A null mask reads as not set. Equal bits do not end the comparison: the values of a field
  // absent on both sides are compared too.
  if (field.presence.is_set(masks.left) != field.presence.is_set(masks.right)) return ": presence";
  const Both place = records.at(field.offset);
  // An image is compared without masks for the records inside it.
  const Both nested = field.mark == Mark::kImage ? Both{} : masks.at(field.presence.nested_offset);
  const auto bits = [&](void* words) {
    return idl_bits_get(static_cast<uint32_t*>(words), field.first_bit, field.extent);
  };
  switch (field.kind) {
    case Kind::kInteger: return unless(place.same(field.width), ": value");
    case Kind::kIntegerArray: return unless(place.same(size_t{field.extent} * field.width), ": items");
    // Only the one byte pointed to is compared.
    case Kind::kBytePointer: return unless(place.follow().same(1), ": value");
    case Kind::kBitField: return unless(bits(place.left) == bits(place.right), ": value");
    case Kind::kRecord: return compare(*field.type, place, nested);
    case Kind::kRecordPointer: return compare(*field.type, place.follow(), nested);
    case Kind::kRecordArray: return compare_items(*field.type, place, nested, field.extent, Items::kInPlace);
    // The three list kinds end here, as would any kind added without a case of its own.
    default: return compare_list(field, records, nested);
  }
}

Difference compare_arm(const Member& arm, Both records, Both masks) {
  const Both storage = records.at(arm.offset);
  if (arm.kind == Kind::kInteger) return compare_field(arm, records, masks);
  // A record arm uses the union's mask directly, while a pointer arm finds its mask through a
  // pointer stored there.
  if (arm.kind == Kind::kRecord) return compare(*arm.type, storage, masks);
  return compare(*arm.type, storage.follow(), masks.follow());
}

Difference within(const Member& member, const Difference& found) {
  return found.empty() ? found : std::string(".") + member.name + found;
}

Difference compare(const Type& type, Both records, Both masks) {
  if (!records.present()) return unless(records.left == records.right, ": null");
  // The only member stands for the whole type: same address, same mask, and no name added to the
  // path.
  if (type.form == Form::kCustom) return compare(*type.members.front().type, records, masks);
  if (type.form == Form::kUnion) {
    if (!records.same(sizeof(uint32_t))) return ": discriminator";
    const Member* arm = type.arm(records.left_word());
    // Equal discriminators that select no arm count as no difference.
    return arm != nullptr ? within(*arm, compare_arm(*arm, records, masks)) : Difference();
  }
  for (const Member& field : type.members) {
    // A differing flag in the second item returns as ": value", then ".peer_flags: value", then
    // "[1].peer_flags: value", and gets the list's name here.
    if (const Difference found = compare_field(field, records, masks); !found.empty()) return within(field, found);
  }
  return {};
}

}  // namespace

std::string first_difference(const Type& type, Instance left, Instance right) {
  const Both masks{left.mask, right.mask};
  // With a mask on one side only, both are dropped; otherwise each bit set in it would be reported
  // as a difference.
  return compare(type, {left.record, right.record}, masks.present() ? masks : Both{});
}

}  // namespace kmchan::catalog
