// Writes the reflection table that tests/catalog/catalog.h declares. It is for tests and fuzzers, not for the library.
#include <array>

#include "emit.h"

namespace idlc {
namespace {

std::string offset_in(const std::string& type, const std::string& member) {
  return "offsetof(" + type + ", " + member + ")";
}

std::string kind_and_mark(const Field& field) {
  constexpr std::array kKinds = {"Integer", "IntegerArray",  "IntegerList", "BytePointer", "BitField",
                                 "Record",  "RecordPointer", "RecordArray", "RecordList",  "PointerList"};
  constexpr std::array kMarks = {"None", "Flex", "Family", "Image"};
  return std::string(".kind = Kind::k") + kKinds.at(static_cast<size_t>(field.kind)) + ", .mark = Mark::k" +
         kMarks.at(static_cast<size_t>(field.mark));
}

std::string member_offset(const Type& owner, const Field& field) {
  if (field.kind == FieldKind::kIntegerArray && field.extent == 0) return "0";
  if (field.kind == FieldKind::kBitField) {
    return offset_in(record_type(owner), "bit_words" + std::to_string(field.bit_group));
  }
  return offset_in(record_type(owner), owner.arms_name.empty() ? field.name : owner.arms_name);
}

std::string presence(const Type& owner, const Field& field) {
  if (owner.is_union || owner.custom) return "{0, 31}";
  const std::string nested = field.holds_records() ? ", " + offset_in(mask_type(owner), field.name) : "";
  return "{" + offset_in(mask_type(owner), mask_word(field)) + ", " + std::to_string(field.mask_bit) + nested + "}";
}

void write_member(Text& out, const Type& owner, const Field& field, uint64_t tag) {
  out.line("    {.name = \"", field.name, "\", .tag = ", tag, "u, ", kind_and_mark(field), ",");
  out.line("     .type = ", field.type != nullptr ? "&type_" + field.type->name : "nullptr",
           ", .width = ", field.integer.width, ", .extent = ", field.extent, ", .first_bit = ", field.first_bit, ",");
  out.line("     .offset = ", member_offset(owner, field),
           ", .count_offset = ", field.is_list() ? offset_in(record_type(owner), field.count_name) : "0", ",");
  out.line("     .presence = ", presence(owner, field), "},");
}

std::string figure(std::optional<uint32_t> pinned) { return pinned ? std::to_string(*pinned) : "std::nullopt"; }

void write_type(Text& out, const Type& type) {
  out.line("\nconstexpr Member members_", type.name, "[] = {");
  for (const Field& field : type.fields) {
    if (field.travels()) write_member(out, type, field, field.tag);
  }
  for (const auto& [labels, member] : type.arms) {
    for (const Label& label : labels) write_member(out, type, member, label.value);
  }
  out.line("};\nconstinit const Type type_", type.name, " = {");
  const char* const form = type.is_union ? "kUnion" : type.custom ? "kCustom" : "kRecord";
  out.line("    .name = \"", type.name, "\", .schema = \"", type.schema->name, "\", .form = Form::", form,
           ", .header = element_header<codec::", dialect_class(type), ">,");
  out.line("    .in_host_order = ", type.dialect == Dialect::kWide ? "false" : "true", ",");
  out.line("    .members = members_", type.name, ",");
  out.line("    .size = sizeof(", record_type(type), "), .mask_size = sizeof(", mask_type(type), "),");
  if (!type.internal) out.line("    .codecs = codecs_of<", record_type(type), ">(),");
  std::string constants;
  for (const SizeConstant& size : size_constants_of(type)) constants += (constants.empty() ? "&" : ", &") + size.name;
  out.line("    .constants = {", constants, "},");
  out.line("    .empty_tagged_size = ", figure(type.pinned_tagged_size),
           ", .empty_fixed_size = ", figure(type.pinned_fixed_size), "};");
}

}  // namespace

std::string catalog_source(const Schemas& schemas) {
  Text out;
  out.line("// Generated. Do not edit.\n#include \"catalog/catalog.h\"");
  std::vector<const Type*> types;
  for (const Schema& schema : schemas) {
    out.line("#include \"codecs/", schema.name, ".h\"");
    types.insert(types.end(), schema.ordered_types.begin(), schema.ordered_types.end());
  }
  out.line("\nnamespace kmchan::catalog {\nnamespace {\n");
  for (const Type* type : types) out.line("extern const Type type_", type->name, ";");
  for (const Type* type : types) write_type(out, *type);
  out.line("\nconstexpr const Type* kExported[] = {");
  for (const Type* type : types) {
    if (!type->internal) out.line("    &type_", type->name, ",");
  }
  out.line("};\n\n}  // namespace\n\nstd::span<const Type* const> exported_types() { return kExported; }");
  out.line("\n}  // namespace kmchan::catalog");
  return out.str();
}

}  // namespace idlc
