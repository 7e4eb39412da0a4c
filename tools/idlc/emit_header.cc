// Writes the public headers, which daemon authors read.
#include <algorithm>
#include <set>

#include "emit.h"

namespace idlc {
namespace {

void write_doc(Text& out, const Doc& doc, const std::string& indent = "") {
  for (const std::string& line : doc) out.line(indent, "///", line.empty() ? "" : " ", line);
}

/// A short comment goes behind its line, a longer one above it.
void write_documented(Text& out, const std::string& indent, const std::string& code, const Doc& doc) {
  if (doc.size() == 1) return out.line(indent, code, "  ///< ", doc.front());
  write_doc(out, doc, indent);
  out.line(indent, code);
}

void write_constant(Text& out, const Constant& constant, const Doc& doc) {
  const char* const suffix = constant.value > UINT32_MAX ? "ull" : constant.value > INT32_MAX ? "u" : "";
  write_documented(out, "", "#define " + constant.name + " " + constant.spelling + suffix, doc);
}

std::string aligned(uint32_t alignment) {
  return alignment == 0 ? "" : " __attribute__((aligned(" + std::to_string(alignment) + ")))";
}

std::string brackets(uint32_t extent) { return "[" + std::to_string(extent) + "]"; }

std::string bit_words(const Field& field) { return "bit_words" + std::to_string(field.bit_group); }

/// The declaration of the member that holds `field`, without its count.
std::string declaration(const Field& field) {
  const std::string item = field.type != nullptr ? record_type(*field.type) : field.integer.c_type;
  using enum FieldKind;
  switch (field.kind) {
    case kInteger:
    case kRecord: return item + " " + field.name;
    case kIntegerArray:
    case kRecordArray: return item + " " + field.name + brackets(field.extent);
    case kPointerList: return item + "** " + field.name;
    case kUnusedPointer: return "struct " + field.type_name + "* " + field.name;
    default: return item + "* " + field.name;
  }
}

void write_fields(Text& out, const Type& type) {
  int unused_members = 0;
  for (const Field& field : type.fields) {
    if (field.is_bits()) {
      if (field.first_bit != 0) continue;
      out.line("  uint32_t ", bit_words(field), brackets(type.bit_group_words[field.bit_group]),
               ";  ///< bit fields: use the accessors below");
    } else if (field.kind == FieldKind::kUnusedBytes) {
      out.line("  uint8_t idl_unused", unused_members++, brackets(field.extent), ";  ///< never sent");
    } else if (field.kind == FieldKind::kIntegerArray && field.extent == 0) {
      out.line("  // ", field.name, " has no bytes, so it has a presence bit but no member.");
    } else {
      write_documented(out, "  ", declaration(field) + aligned(field.alignment) + ";", field.doc);
      if (field.is_list()) out.line("  uint32_t ", field.count_name, ";");
    }
  }
}

void write_arms(Text& out, const Type& type) {
  out.line("  uint32_t ", type.discriminator, ";  ///< selects the arm; IDL_NO_ARM if none was decoded");
  out.line("  union {");
  if (!type.any_name.empty()) out.line("    void* ", type.any_name, ";  ///< whichever arm is selected");
  for (const auto& [labels, member] : type.arms) {
    std::string selectors;
    for (const Label& label : labels) {
      selectors += (selectors.empty() ? "" : ", ") + (label.name.empty() ? label.spelling : label.name);
    }
    Doc doc = member.doc;
    if (doc.size() == 1) {
      doc.front().insert(0, selectors + ": ");
    } else {
      doc.push_back(selectors);
    }
    write_documented(out, "    ", declaration(member) + ";", doc);
  }
  out.line("  }", type.arms_name.empty() ? "" : " ", type.arms_name, ";");
}

void write_accessors(Text& out, const Type& type) {
  for (const Field& field : type.fields) {
    if (field.kind != FieldKind::kBitField) continue;
    const std::string place =
        "record->" + bit_words(field) + ", " + std::to_string(field.first_bit) + ", " + std::to_string(field.extent);
    out.line();
    write_doc(out, field.doc);
    out.line("static inline uint32_t ", type.name, "_get_", field.name, "(const ", record_type(type), "* record) {");
    out.line("  return idl_bits_get(", place, ");\n}");
    out.line("static inline void ", type.name, "_set_", field.name, "(", record_type(type),
             "* record, uint32_t value) {");
    out.line("  idl_bits_set(", place, ", value);\n}");
  }
}

void write_union_mask(Text& out, const Type& type) {
  out.line("  union {");
  if (!type.any_name.empty()) out.line("    void* ", type.any_name, ";");
  for (const Field* member : type.members()) {
    if (member->type == nullptr) {
      out.line("    uint32_t ", member->name, ";  ///< IDL_ARM_PRESENT or 0");
    } else {
      out.line("    ", mask_type(*member->type), type.embeds(*member) ? " " : "* ", member->name, ";");
    }
  }
  out.line("  };");
}

void write_record_mask(Text& out, const Type& type) {
  constexpr uint32_t kFirstBit = 31;
  for (const Field& field : type.fields) {
    if (!field.travels()) continue;
    if (field.mask_bit == kFirstBit && !type.custom) out.line("  uint32_t ", mask_word(field), ";");
    if (field.is_record_list()) {
      out.line("  ", mask_type(*field.type), "* ", field.name, ";  ///< one for each item; null: all fields");
    } else if (field.holds_records()) {
      out.line("  ", mask_type(*field.type), " ", field.name,
               field.kind == FieldKind::kRecordArray ? brackets(field.extent) : "", ";");
    }
  }
}

void write_presence_bits(Text& out, const Type& type) {
  if (type.custom) return;
  for (const Field& field : type.fields) {
    if (!field.travels()) continue;
    out.line("#define IDL_PRESENCE_", type.name, "_FIELD_", field.name, " ", mask_word(field), ", ", field.mask_bit,
             "  ///< tag ", field.tag);
  }
}

void write_type(Text& out, const Type& type) {
  out.line();
  for (const auto& [labels, member] : type.arms) {
    for (const Label& label : labels) {
      if (label.defines_constant()) write_constant(out, label, {});
    }
  }
  write_doc(out, type.doc);
  out.line(record_type(type), " {");
  (type.is_union ? write_arms : write_fields)(out, type);
  out.line("}", type.packed ? " __attribute__((packed))" : "", aligned(type.alignment), ";");
  out.line("#define IDL_TARGET_SIZEOF_", type.name, " ", type.record.size);
  write_accessors(out, type);

  out.line("\n", mask_type(type), " {");
  (type.is_union ? write_union_mask : write_record_mask)(out, type);
  out.line("};");
  write_presence_bits(out, type);
}

void write_exports(Text& out, const Type& type) {
  if (type.internal) return;
  out.line();
  for (const Function function : functions_of(type)) out.line("KMLIB_API ", signature(type, function), ";");
  for (const SizeConstant& size : size_constants_of(type)) out.line("KMLIB_API extern const uint32_t ", size.name, ";");
}

void write_dependencies(Text& out, const Schema& schema) {
  std::set<std::string> includes;
  std::set<std::string> declarations;
  for (const Type* type : schema.ordered_types) {
    for (const Field* member : type->members()) {
      if (member->kind == FieldKind::kUnusedPointer) declarations.insert("struct " + member->type_name);
      if (member->type == nullptr || member->type->schema == &schema) continue;
      if (type->embeds(*member)) {
        includes.insert(member->type->schema->name);
      } else {
        declarations.insert({record_type(*member->type), mask_type(*member->type)});
      }
    }
  }
  out.line("#include <kmchan/idl.h>");
  for (const std::string& name : includes) out.line("#include <kmchan/idl/", name, ".h>");
  out.line("\nKMLIB_BEGIN_DECLS");
  if (!declarations.empty()) out.line();
  for (const std::string& type : declarations) out.line(type, ";");
}

}  // namespace

std::string public_header(const Schema& schema) {
  Text out;
  out.line(banner(schema), "\n/// @file");
  write_doc(out, schema.doc);
  out.line("#pragma once\n");
  write_dependencies(out, schema);
  for (const ConstantGroup& group : schema.constant_groups) {
    out.line();
    write_doc(out, group.doc);
    for (const Constant& constant : group.constants) write_constant(out, constant, constant.doc);
  }
  for (const Type* type : schema.ordered_types) write_type(out, *type);
  if (!schema.types.empty()) out.line("\n// Codecs and size constants; <kmchan/idl.h> gives their contract.");
  for (const Type* type : schema.ordered_types) write_exports(out, *type);
  out.line("\nKMLIB_END_DECLS");
  return out.str();
}

std::string umbrella_header(const Schemas& schemas) {
  Text out;
  out.line("// Generated. Do not edit.\n/// @file\n/// Every record type with its codecs.\n#pragma once\n");
  for (const Schema& schema : schemas) out.line("#include <kmchan/idl/", schema.name, ".h>");
  return out.str();
}

}  // namespace idlc
