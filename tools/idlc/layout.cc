#include "layout.h"

#include <algorithm>

namespace idlc {
namespace {

constexpr uint32_t kPointerSize = 4;
constexpr uint32_t kUnionHeaderSize = 12;
constexpr uint32_t kWordBits = 32;

uint32_t element_header_size(const Type& type) { return type.dialect == Dialect::kCompact ? 4 : 8; }

uint32_t item_count(const Field& field) {
  return field.kind == FieldKind::kIntegerArray || field.kind == FieldKind::kRecordArray ? field.extent : 1;
}

/// Gives each bit field its place in the words that its run of bit fields shares.
void pack_bit_fields(Type& type) {
  uint32_t bits = 0;
  for (Field& field : type.fields) {
    if (!field.is_bits()) {
      bits = 0;
      continue;
    }
    if (bits == 0) type.bit_group_words.push_back(0);
    field.bit_group = static_cast<uint32_t>(type.bit_group_words.size() - 1);
    field.first_bit = bits;
    bits += field.extent;
    type.bit_group_words.back() = round_up(bits, kWordBits) / kWordBits;
  }
}

Extent member_extent(const Type& owner, const Field& field) {
  using enum FieldKind;
  switch (field.kind) {
    case kInteger:
    case kIntegerArray: return {field.integer.width * item_count(field), field.integer.width};
    case kRecord:
    case kRecordArray: return {field.type->record.size * item_count(field), field.type->record.alignment};
    case kBitField:
    case kUnusedBits: return {field.first_bit == 0 ? owner.bit_group_words[field.bit_group] * kWord : 0, kWord};
    case kUnusedBytes: return {field.extent, 1};
    default: return {field.is_list() ? kPointerSize + kWord : kPointerSize, kPointerSize};
  }
}

void append(Extent& record, Extent member) {
  record.size = round_up(record.size, member.alignment) + member.size;
  record.alignment = std::max(record.alignment, member.alignment);
}

void lay_out_mask(Type& type) {
  uint32_t words = 0;
  uint32_t free_bits = 0;
  for (Field& field : type.fields) {
    if (!field.travels()) continue;
    if (free_bits == 0) {
      ++words;
      free_bits = kWordBits;
      type.mask_size += kWord;
    }
    field.mask_word = words - 1;
    field.mask_bit = --free_bits;
    if (field.holds_records()) {
      type.mask_size += field.is_record_list() ? kPointerSize : field.type->mask_size * item_count(field);
      free_bits = 0;
    }
  }
}

/// The bytes that `field` of an all-zero record takes in the tagged encoding.
uint32_t empty_tagged_size(const Type& owner, const Field& field) {
  const uint32_t header = element_header_size(owner);
  using enum FieldKind;
  switch (field.kind) {
    case kInteger:
    case kIntegerArray:
    case kBitField: return header + round_up(field.integer.width * item_count(field), kWord);
    case kIntegerList: return header;
    case kRecord:
    case kRecordArray:
      return field.mark == Mark::kImage ? header + field.type->empty_fixed_size * item_count(field)
                                        : (header + field.type->empty_tagged_size) * item_count(field);
    default: return 0;
  }
}

/// The size of the fixed layout with every list empty, each nested record taking its `nested_size`.
uint32_t fixed_size(const Type& type, uint32_t Type::*nested_size) {
  Extent image;
  for (const Field& field : type.fields) {
    if (!field.travels()) continue;
    const uint32_t item = field.is_list()         ? kWord
                          : field.type != nullptr ? field.type->*nested_size
                                                  : field.integer.width;
    append(image, {item * item_count(field), fixed_alignment(field)});
  }
  return round_up(image.size, kWord);
}

void lay_out_record(Type& type) {
  pack_bit_fields(type);
  lay_out_mask(type);
  for (const Field& field : type.fields) {
    Extent member = member_extent(type, field);
    member.alignment = std::max(type.packed ? 1 : member.alignment, field.alignment);
    append(type.record, member);
    type.empty_tagged_size += empty_tagged_size(type, field);
  }
  type.empty_fixed_size = fixed_size(type, &Type::empty_fixed_size);
  type.least_fixed_size = fixed_size(type, &Type::least_fixed_size);

  if (type.custom) {
    const Type& form = *type.fields.front().type;
    type.mask_size = form.mask_size;
    type.empty_tagged_size = form.empty_tagged_size;
  }
}

void lay_out_union(Type& type) {
  Extent storage;
  type.empty_tagged_size = type.empty_fixed_size = type.least_fixed_size = kUnionHeaderSize;
  for (const auto& [labels, member] : type.arms) {
    const Extent extent = member_extent(type, member);
    storage = {std::max(storage.size, extent.size), std::max(storage.alignment, extent.alignment)};
    type.mask_size = std::max(type.mask_size, type.embeds(member) ? member.type->mask_size : kWord);

    const bool chosen_by_zero = std::ranges::any_of(labels, [](const Label& label) { return label.value == 0; });
    if (!chosen_by_zero || member.kind == FieldKind::kRecordPointer) continue;
    type.empty_tagged_size += member.type != nullptr ? member.type->empty_tagged_size : empty_tagged_size(type, member);
    type.empty_fixed_size += member.type != nullptr ? member.type->empty_fixed_size : round_up(extent.size, kWord);
  }
  append(type.record, {kWord, kWord});
  append(type.record, storage);
}

bool owns_memory(const Field* field) {
  return field->is_list() || field->kind == FieldKind::kBytePointer || field->kind == FieldKind::kRecordPointer ||
         (field->type != nullptr && field->type->owns_memory);
}

}  // namespace

void lay_out(Type& type) {
  if (type.is_union) {
    lay_out_union(type);
  } else {
    lay_out_record(type);
  }
  type.record.alignment = std::max(type.record.alignment, type.alignment);
  type.record.size = round_up(type.record.size, type.record.alignment);
  type.owns_memory = std::ranges::any_of(type.members(), owns_memory);
}

}  // namespace idlc
