// Writes the codecs. A generated function only names its fields; the rules are in lib/libkmchan/codec.
#include <set>
#include <utility>

#include "emit.h"

namespace idlc {
namespace {

std::string member(const Field& field) { return "record->" + field.name; }

std::string list(const Field& field) { return member(field) + ", record->" + field.count_name; }

std::string array(const Field& field) {
  return (field.extent == 0 ? "nullptr" : member(field)) + ", " + std::to_string(field.extent);
}

/// Where the field's bit lies in the mask, and its nested masks.
std::string presence(const Type& type, const Field& field) {
  const std::string offset_of = "offsetof(" + mask_type(type) + ", ";
  const std::string nested = field.holds_records() ? ", " + offset_of + field.name + ")" : "";
  return "{" + offset_of + mask_word(field) + "), " + std::to_string(field.mask_bit) + nested + "}";
}

struct Call {
  std::string rule;
  std::string arguments;
};

/// The call for a field that the tagged writer, the tagged reader and the releaser all spell alike.
Call call_for(const Field& field) {
  const bool image = field.mark == Mark::kImage;
  using enum FieldKind;
  switch (field.kind) {
    case kIntegerArray: return {"integer_array<" + field.integer.c_type + ">", array(field)};
    case kIntegerList: return {"integer_list", list(field)};
    case kBytePointer: return {"byte_pointer", member(field)};
    case kRecord: return {image ? "image" : "nested", member(field)};
    case kRecordPointer: return {"record_pointer", member(field)};
    case kRecordArray: return {image ? "image_array" : "record_array", array(field)};
    case kRecordList: return {"record_list", list(field)};
    default: return {"pointer_list", list(field)};
  }
}

Call encoder_call(const Type& type, const Field& field) {
  if (field.kind != FieldKind::kBitField) return call_for(field);
  return {"bit_field<" + field.integer.c_type + ">", type.name + "_get_" + field.name + "(record)"};
}

Call decoder_call(const Type& type, const Field& field) {
  if (field.is_record_run()) {
    Call call = call_for(field);
    call.rule += cut_item_of(type, field) == CutItem::kIsGarbled ? "<CutItem::kIsGarbled>" : "<CutItem::kEndsTheRun>";
    return call;
  }
  if (field.kind != FieldKind::kBitField) return call_for(field);
  return {"bit_field<" + field.integer.c_type + ">",
          "record, " + type.name + "_get_" + field.name + ", " + type.name + "_set_" + field.name};
}

/// The fields that travel, with consecutive integers whose presence bits share a word gathered into runs.
std::vector<std::vector<const Field*>> tagged_steps(const Type& type) {
  std::vector<std::vector<const Field*>> steps;
  for (const Field& field : type.fields) {
    if (!field.travels()) continue;
    const Field* last = steps.empty() ? nullptr : steps.back().back();
    const bool joins = last != nullptr && last->kind == FieldKind::kInteger && field.kind == FieldKind::kInteger &&
                       last->mask_word == field.mask_word;
    (joins ? steps.back() : steps.emplace_back()).push_back(&field);
  }
  return steps;
}

std::string run_name(const Field& first) { return "kFromTag" + std::to_string(first.tag); }

/// The call that codes a step, such as `nested(3, record->idx, {...})`.
std::string step_call(const Type& type, const std::vector<const Field*>& step,
                      Call (*call_of)(const Type&, const Field&)) {
  const Field& field = *step.front();
  if (field.kind == FieldKind::kInteger) {
    return "integers<Codec<" + record_type(type) + ">::" + run_name(field) + ">(record)";
  }
  const Call call = call_of(type, field);
  return call.rule + "(" + std::to_string(field.tag) + ", " + call.arguments + ", " + presence(type, field) + ")";
}

void write_tagged_encoder(Text& out, const Type& type) {
  out.line("  TaggedWriter<", dialect_class(type), "> writer(mask, out, out_len);");
  for (const std::vector<const Field*>& step : tagged_steps(type)) {
    out.line("  writer.", step_call(type, step, encoder_call), ";");
  }
  out.line("  return writer.result();");
}

/// Each field takes the element in front if it has the field's tag, and the next field is tried after it. An element
/// that the field in turn does not take is found by its tag with a switch, and the fields after its own are tried
/// next. The first element is nearly always the first field's, so a decoder starts there, before the switch.
void write_tagged_decoder(Text& out, const Type& type) {
  out.line("  const DecodeContext context{mask, {alloc_fn, ctx}};");
  out.line("  TaggedReader<", dialect_class(type), "> reader(record, mask, in, in_len, context);");
  const std::vector<std::vector<const Field*>> steps = tagged_steps(type);
  if (steps.empty()) {
    out.line("  while (reader.more()) reader.skip();\n  return reader.result();");
    return;
  }
  out.line(
      "  goto first;\n  while (reader.more()) {\n    switch (reader.tag()) {\n      default: reader.skip(); continue;");
  for (const std::vector<const Field*>& step : steps) {
    std::string labels;
    for (const Field* field : step) labels += "case " + std::to_string(field->tag) + ": ";
    if (&step == &steps.front()) labels += "first: ";
    const std::string call = "reader." + step_call(type, step, decoder_call);
    if (&step == &steps.back()) {
      out.line("      ", labels, call, ";");
    } else {
      out.line("      ", labels, "if (!", call, ") continue;\n        [[fallthrough]];");
    }
  }
  out.line("    }\n  }\n  return reader.result();");
}

void write_integer_runs(Text& out, const Type& type) {
  for (const std::vector<const Field*>& step : tagged_steps(type)) {
    if (step.front()->kind != FieldKind::kInteger) continue;
    out.line("  static constexpr IntegerField ", run_name(*step.front()), "[] = {");
    for (const Field* field : step) {
      const char* rule = field->mark == Mark::kFlex     ? ", IntegerRule::kFlexible"
                         : field->mark == Mark::kFamily ? ", IntegerRule::kFamily"
                                                        : "";
      out.line("      {", field->tag, ", ", presence(type, *field), ", offsetof(", record_type(type), ", ", field->name,
               "), ", field->integer.width, rule, "},");
    }
    out.line("  };");
  }
  if (type.fields.size() == 1 && type.fields.front().kind == FieldKind::kInteger) {
    out.line("  using SoleInteger = IntegerRun<", dialect_class(type), ", ", run_name(type.fields.front()), ">;");
  }
}

void write_release(Text& out, const Type& type) {
  out.line("  const Releaser releaser(mask, {free_fn, ctx});");
  for (const Field& field : type.fields) {
    const bool in_place = field.kind == FieldKind::kRecord || field.kind == FieldKind::kRecordArray;
    if (in_place ? !field.type->owns_memory : !field.holds_records()) {
      if (field.kind == FieldKind::kIntegerList || field.kind == FieldKind::kBytePointer) {
        out.line("  releaser.block(", member(field), ");");
      }
      continue;
    }
    const Call call = call_for(field);
    const std::string masks =
        field.mark == Mark::kImage ? "" : ", offsetof(" + mask_type(type) + ", " + field.name + ")";
    out.line("  releaser.", call.rule, "(", call.arguments, masks, ");");
  }
}

/// For each remainder, the position of the discriminator that leaves it, counted from 1. As few slots as will do.
std::vector<size_t> slots_for(const std::vector<uint64_t>& discriminators) {
  for (size_t count = discriminators.size();; ++count) {
    std::vector<size_t> slots(count);
    size_t placed = 0;
    for (; placed < discriminators.size(); ++placed) {
      if (std::exchange(slots[static_cast<size_t>(discriminators[placed] % count)], placed + 1) != 0) break;
    }
    if (placed == discriminators.size()) return slots;
  }
}

void write_union_table(Text& out, const Type& type) {
  out.line("\nconst Arm& arm_of_", type.name,
           "(uint32_t discriminator) {\n  static constexpr Arm kArms[] = {\n      {},");
  std::vector<uint64_t> discriminators;
  for (const auto& [labels, arm] : type.arms) {
    const std::string arm_type = arm.type != nullptr
                                     ? record_type(*arm.type)
                                     : "BareInteger<" + dialect_class(type) + ", " + arm.integer.c_type + ">";
    for (const Label& label : labels) {
      discriminators.push_back(label.value);
      out.line("      {&kTypeInfo<", arm_type, ">, ", arm.kind == FieldKind::kRecordPointer ? "true" : "false", ", ",
               label.value, "u},");
    }
  }
  std::string slots;
  for (const size_t slot : slots_for(discriminators)) slots += std::to_string(slot) + ",";
  out.line("  };\n  static constexpr uint16_t kSlots[] = {", slots, "};");
  out.line("  return find_arm(kArms, kSlots, discriminator);\n}");
  const std::string storage = type.arms_name.empty() ? type.arms.front().member.name : type.arms_name;
  out.line("\nusing ", type.name, "_union = Union<", dialect_class(type), ", arm_of_", type.name, ", offsetof(",
           record_type(type), ", ", storage, "), ", type.tagged_magic, ", ", type.fixed_magic, ">;");
}

void write_body(Text& out, const Type& type, Function function) {
  const std::string rule = "  return " + type.name + "_union::" + function_stem(function);
  using enum Function;
  switch (function) {
    case kTlvEncode:
      return type.is_union ? out.line(rule, "(record, mask, out, out_len);") : write_tagged_encoder(out, type);
    case kTlvDecode:
      return type.is_union ? out.line(rule, "(record, mask, in, in_len, {alloc_fn, ctx});")
                           : write_tagged_decoder(out, type);
    case kTlvRelease:
      if (!type.owns_memory) return;
      return type.is_union ? out.line(rule, "(record, mask, {free_fn, ctx});") : write_release(out, type);
    case kIdrEncode: return type.is_union ? out.line(rule, "(record, out, out_len);") : write_fixed_encoder(out, type);
    case kIdrDecode:
      return type.is_union ? out.line(rule, "(record, in, in_len, {alloc_fn, ctx});") : write_fixed_decoder(out, type);
    case kIdrRelease:
      if (!type.owns_memory) return;
      return out.line("  ", function_name(type, kTlvRelease), "(record, nullptr, free_fn, ctx);");
  }
}

void write_codecs(Text& out, const Type& type) {
  out.line("\n// ", type.name, "\n");
  out.line("static_assert(!kHasTargetAbi || sizeof(", record_type(type), ") == ", type.record.size, ");");
  out.line("static_assert(!kHasTargetAbi || sizeof(", mask_type(type), ") == ", type.mask_size, ");");
  for (const auto& [name, of] : size_constants_of(type)) out.line("const uint32_t ", name, " = sizeof(", of, ");");
  if (type.custom) return;
  if (type.is_union) write_union_table(out, type);
  for (const Function function : functions_of(type)) {
    // Knowing that the record is not the buffer lets the compiler copy neighbouring fields together.
    out.line("\n", signature(type, function, "__restrict "), " {");
    write_body(out, type, function);
    out.line("}");
  }
}

void write_traits(Text& out, const Type& type) {
  out.line();
  if (type.internal) {
    for (const Function function : functions_of(type)) out.line(signature(type, function), ";");
  }
  if (type.is_union) out.line("const kmchan::codec::Arm& arm_of_", type.name, "(uint32_t discriminator);");
  out.line("template <>\nstruct kmchan::codec::Codec<", record_type(type), "> {");
  out.line("  using Mask = ", mask_type(type), ";");
  out.line("  static constexpr bool kOwnsMemory = ", type.owns_memory ? "true" : "false", ";");
  out.line("  static constexpr bool kIsUnion = ", type.travels_as_union() ? "true" : "false", ";");
  out.line("  static constexpr uint32_t kLeastFixedSize = ", type.least_fixed_size, ";");
  out.line("  static constexpr uint32_t kTargetSize = ", type.record.size, ";");
  for (const Function function : functions_of(type)) {
    out.line("  static constexpr auto ", function_stem(function), " = ", function_name(type, function), ";");
  }
  write_integer_runs(out, type);
  out.line("};");
}

}  // namespace

std::string codec_header(const Schema& schema) {
  Text out;
  out.line(banner(schema), "\n#pragma once\n\n#include <kmchan/idl/", schema.name, ".h>\n");
  out.line("#include \"codec/fields.h\"");
  for (const Type* type : schema.ordered_types) write_traits(out, *type);
  return out.str();
}

std::string codec_source(const Schema& schema) {
  std::set<std::string> includes = {schema.name};
  for (const Type* type : schema.ordered_types) {
    for (const Field* field : type->members()) {
      if (field->type != nullptr) includes.insert(field->type->schema->name);
    }
  }
  Text out;
  out.line(banner(schema), "\n#include \"codec/engine.h\"");
  for (const std::string& name : includes) out.line("#include \"codecs/", name, ".h\"");
  out.line("\n// Every codec has the full signature, whether or not its type needs every argument.");
  out.line("#pragma GCC diagnostic ignored \"-Wunused-parameter\"\n\nusing namespace kmchan::codec;");
  for (const Type* type : schema.ordered_types) write_codecs(out, *type);
  return out.str();
}

}  // namespace idlc
