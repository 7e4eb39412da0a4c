// Writes the fixed-layout codecs of a record. Fields whose offsets from one another are known here are gathered into
// runs, so that the generated code checks its bounds once for each run and not for each field.
#include <algorithm>
#include <variant>

#include "emit.h"

namespace idlc {
namespace {

/// A run says in one 64-bit word where its pieces end.
constexpr uint32_t kLongestRun = 64;
/// Nested records up to this size join the run of their parent; a call would cost more than their fields.
constexpr uint32_t kLargestInlinedRecord = 16;

/// A field reached from the record being coded, such as `record->dst.length`.
struct Place {
  const Type* owner = nullptr;
  const Field* field = nullptr;
  std::string prefix;  ///< "record->" or "record->dst."

  std::string member() const { return prefix + field->name; }
};

/// What is written whole or not at all: an integer, a short byte array, or (without a field) a gap.
struct Piece {
  Place place;
  uint32_t offset;
  uint32_t size;
};

struct Run {
  std::vector<Piece> pieces;
  uint32_t size = 0;
};

/// Padding whose size depends on the data before it.
struct Align {
  uint32_t unit;
};

using Step = std::variant<Run, Align, Place>;

/// Where a union's layout ends: after its arm, which need not end on a word. Every arm that our encoders write does,
/// so a union that they write ends on one; a decoder reads unions from other senders too.
enum class UnionEnd { kOnAWord, kAnywhere };

bool is_piece(const Field& field) {
  const bool short_bytes =
      field.kind == FieldKind::kIntegerArray && field.integer.width == 1 && field.extent <= kLongestRun;
  return field.kind == FieldKind::kInteger || field.kind == FieldKind::kBitField || short_bytes;
}

bool is_inlined(const Field& field) {
  if (field.kind != FieldKind::kRecord) return false;
  const Type& type = *field.type;
  return !type.is_union && !type.custom && type.bit_group_words.empty() &&
         type.least_fixed_size <= kLargestInlinedRecord;
}

class Planner {
 public:
  Planner(const Type& type, UnionEnd union_end) : union_end_(union_end) { add_record(type, "record->"); }
  const std::vector<Step>& steps() const { return steps_; }

 private:
  void add_record(const Type& type, const std::string& prefix) {
    for (const Field& field : type.fields) {
      if (!field.travels()) continue;
      align(fixed_alignment(field));
      add_field({&type, &field, prefix});
    }
    align(kWord);
  }

  void add_field(const Place& place) {
    const Field& field = *place.field;
    const uint32_t size = field.integer.width * (field.kind == FieldKind::kIntegerArray ? field.extent : 1);
    if (is_piece(field)) return add_piece(place, size);
    if (is_inlined(field)) return add_record(*field.type, place.member() + ".");

    steps_.emplace_back(place);
    if (field.kind == FieldKind::kIntegerList) {
      modulus_ = std::min(field.integer.width, kWord);
    } else if (union_end_ == UnionEnd::kAnywhere && field.type != nullptr && field.type->travels_as_union()) {
      modulus_ = 1;  // the next field starts anywhere
    } else {
      position_ += size;  // 0 for records, which end on a word
    }
  }

  void align(uint32_t unit) {
    if (unit <= modulus_) return add_piece({}, round_up(position_, unit) - position_);
    steps_.emplace_back(Align{unit});
    modulus_ = unit;
    position_ = 0;
  }

  void add_piece(const Place& place, uint32_t size) {
    if (size == 0) return;
    Run* run = steps_.empty() ? nullptr : std::get_if<Run>(&steps_.back());
    if (run == nullptr || run->size + size > kLongestRun) run = &std::get<Run>(steps_.emplace_back(Run{}));
    run->pieces.push_back({place, run->size, size});
    run->size += size;
    position_ += size;
  }

  UnionEnd union_end_;
  std::vector<Step> steps_;
  // All that is known about the offset: it equals position_ modulo modulus_.
  uint32_t position_ = 0;
  uint32_t modulus_ = kWord;
};

std::string accessor(const Place& place, const char* verb) { return place.owner->name + verb + place.field->name; }

std::string integer_of(const Place& place) {
  return "<" + dialect_class(*place.owner) + ", " + place.field->integer.c_type + ">";
}

void write_encoder_run(Text& out, const Run& run) {
  uint64_t ends = 0;
  for (const Piece& piece : run.pieces) ends |= uint64_t{1} << (piece.offset + piece.size - 1);
  out.line("  writer.run<", run.size, ">(0x", std::hex, ends, std::dec, "u, [&](RunWriter run) {");
  for (const auto& [place, offset, size] : run.pieces) {
    if (place.field == nullptr) {
      out.line("    run.gap(", offset, ", ", size, ");");
    } else if (place.field->kind == FieldKind::kIntegerArray) {
      out.line("    run.bytes(", offset, ", ", place.member(), ", ", size, ");");
    } else if (place.field->kind == FieldKind::kBitField) {
      out.line("    run.integer", integer_of(place), "(", offset, ", static_cast<", place.field->integer.c_type, ">(",
               accessor(place, "_get_"), "(record)));");
    } else {
      out.line("    run.integer", integer_of(place), "(", offset, ", ", place.member(), ");");
    }
  }
  out.line("  });");
}

void write_decoder_run(Text& out, const Run& run) {
  out.line("  if (const RunReader run = reader.run(", run.size, ")) {");
  for (const auto& [place, offset, size] : run.pieces) {
    if (place.field == nullptr) continue;
    if (place.field->kind == FieldKind::kIntegerArray) {
      out.line("    run.bytes(", offset, ", ", place.member(), ", ", size, ");");
    } else if (place.field->kind == FieldKind::kBitField) {
      out.line("    ", accessor(place, "_set_"), "(record, run.integer", integer_of(place), "(", offset, "));");
    } else {
      out.line("    ", place.member(), " = run.integer", integer_of(place), "(", offset, ");");
    }
  }
  out.line("  }");
}

/// The call for a field outside any run, which the writer and the reader spell alike.
std::string call_for(const Place& place) {
  const Field& field = *place.field;
  const std::string order = "<" + dialect_class(*place.owner) + ">";
  const std::string single = "(" + place.member() + ");";
  const std::string array = "(" + place.member() + ", " + std::to_string(field.extent) + ");";
  const std::string list = "(" + place.member() + ", " + place.prefix + field.count_name + ");";
  using enum FieldKind;
  switch (field.kind) {
    case kIntegerArray: return "integer_array" + integer_of(place) + array;
    case kIntegerList: return "integer_list" + order + list;
    case kBytePointer: return "byte_pointer" + single;
    case kRecord: return "nested" + single;
    case kRecordPointer: return "record_pointer" + single;
    case kRecordArray: return "record_array" + array;
    case kRecordList: return "record_list" + order + list;
    default: return "pointer_list" + order + list;
  }
}

void write_steps(Text& out, const Planner& planner, const char* object, void (*write_run)(Text&, const Run&)) {
  for (const Step& step : planner.steps()) {
    if (const auto* run = std::get_if<Run>(&step)) {
      write_run(out, *run);
    } else if (const auto* align = std::get_if<Align>(&step)) {
      out.line("  ", object, ".align(", align->unit, ");");
    } else {
      out.line("  ", object, ".", call_for(std::get<Place>(step)));
    }
  }
  out.line("  return ", object, ".result();");
}

}  // namespace

void write_fixed_encoder(Text& out, const Type& type) {
  out.line("  FixedWriter writer(out, out_len);");
  write_steps(out, Planner(type, UnionEnd::kOnAWord), "writer", write_encoder_run);
}

void write_fixed_decoder(Text& out, const Type& type) {
  out.line("  FixedReader reader(record, in, in_len, {alloc_fn, ctx});");
  write_steps(out, Planner(type, UnionEnd::kAnywhere), "reader", write_decoder_run);
}

}  // namespace idlc
