// What the schemas say, as the parser reads it and the analysis completes it.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace idlc {

struct Location {
  std::string file;
  int line = 0;
};

/// Collects errors, so that one run shows all of them.
class Diagnostics {
 public:
  void error(const Location& where, const std::string& text) {
    messages_.push_back(where.file + ":" + std::to_string(where.line) + ": error: " + text);
  }
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  std::vector<std::string> messages_;
};

/// The lines of a documentation comment, without their slashes.
using Doc = std::vector<std::string>;

enum class Dialect { kWide, kCompact, kNative };

struct Integer {
  uint32_t width = 0;  ///< in bytes
  std::string c_type;
};

enum class FieldKind {
  kInteger,        ///< u32 x
  kIntegerArray,   ///< u32 x[N]
  kIntegerList,    ///< u32 x[], bytes x, text x
  kBytePointer,    ///< u8 *x
  kBitField,       ///< bits(N) x
  kRecord,         ///< T x
  kRecordPointer,  ///< T *x
  kRecordArray,    ///< T x[N]
  kRecordList,     ///< T x[]
  kPointerList,    ///< T *x[]
  kUnusedBits,
  kUnusedBytes,
  kUnusedPointer,
};

enum class Mark { kNone, kFlex, kFamily, kImage };

/// What a list or a fixed array of records does with an item that runs past the input: end before it, or make the
/// decode malformed.
enum class CutItem { kEndsTheRun, kIsGarbled };

struct Type;
struct Schema;

struct Field {
  Location where;
  Doc doc;
  FieldKind kind = FieldKind::kInteger;
  Mark mark = Mark::kNone;
  uint32_t tag = 0;
  std::string name;
  std::string count_name;      ///< the length or count member of a list
  Integer integer;             ///< of the integer kinds; for a bit field, the integer it travels as
  std::string type_name;       ///< of the record kinds
  uint32_t extent = 0;         ///< items of a fixed array, bits of a bit field, or what `unused` skips
  uint32_t alignment = 0;      ///< 0: natural
  std::optional<CutItem> cut;  ///< of a run of records, where the field itself says

  // Set by the analysis.
  const Type* type = nullptr;
  uint32_t mask_word = 0;  ///< counts the words that hold presence bits, not all words
  uint32_t mask_bit = 0;
  uint32_t bit_group = 0;  ///< which run of consecutive bit fields
  uint32_t first_bit = 0;  ///< within that run, from the most significant bit of its first word

  bool travels() const { return kind < FieldKind::kUnusedBits; }
  bool holds_records() const { return kind >= FieldKind::kRecord && kind <= FieldKind::kPointerList; }
  bool is_record_list() const { return kind == FieldKind::kRecordList || kind == FieldKind::kPointerList; }
  bool is_list() const { return kind == FieldKind::kIntegerList || is_record_list(); }
  /// Whether the field travels as a run of elements, one for each record: a list, or a fixed array of other than
  /// images.
  bool is_record_run() const { return is_record_list() || (kind == FieldKind::kRecordArray && mark != Mark::kImage); }
  bool is_bits() const { return kind == FieldKind::kBitField || kind == FieldKind::kUnusedBits; }
};

struct Constant {
  Location where;
  Doc doc;
  std::string name;
  std::string spelling;  ///< the number as the schema writes it
  uint64_t value = 0;
};

struct ConstantGroup {
  Doc doc;
  std::vector<Constant> constants;
};

/// One discriminator value: a number, a constant's name, or both, which defines the constant.
struct Label : Constant {
  bool defines_constant() const { return !name.empty() && !spelling.empty(); }
};

struct Arm {
  std::vector<Label> labels;
  Field member;  ///< an integer, a record or a record pointer
};

struct Extent {
  uint32_t size = 0;
  uint32_t alignment = 1;
};

/// A record or a union.
struct Type {
  Location where;
  Doc doc;
  const Schema* schema = nullptr;
  std::string name;
  std::string c_tag;
  Dialect dialect = Dialect::kWide;
  bool is_union = false;
  bool internal = false;
  bool tagged_only = false;
  bool packed = false;
  bool custom = false;
  uint32_t alignment = 0;
  std::optional<uint32_t> pinned_size, pinned_mask_size, pinned_tagged_size, pinned_fixed_size;

  std::vector<Field> fields;

  std::string discriminator;
  std::string arms_name;  ///< empty: the arms lie in an anonymous union
  std::string any_name;
  uint32_t tagged_magic = 0;
  uint32_t fixed_magic = 0;
  std::vector<Arm> arms;

  // Set by the analysis. Sizes in memory are those of the 32-bit target.
  Extent record;
  uint32_t mask_size = 0;
  uint32_t empty_tagged_size = 0;
  uint32_t empty_fixed_size = 0;
  uint32_t least_fixed_size = 0;
  bool owns_memory = false;
  std::vector<uint32_t> bit_group_words;

  /// The fields of a record or the members of a union.
  std::vector<const Field*> members() const {
    std::vector<const Field*> all;
    for (const Field& field : fields) all.push_back(&field);
    for (const Arm& arm : arms) all.push_back(&arm.member);
    return all;
  }

  /// Whether the type is coded as a union: a union, or a custom record that travels as one.
  bool travels_as_union() const { return is_union || (custom && fields.front().type->is_union); }

  /// Whether C needs the complete type of `member`, or of its mask, to declare this type.
  bool embeds(const Field& member) const {
    return member.holds_records() && (is_union ? member.kind == FieldKind::kRecord : !member.is_record_list());
  }
};

struct Schema {
  std::string name;  ///< the file's name without directory and extension
  Doc doc;
  std::optional<CutItem> list_cut;  ///< of the lists that do not say
  std::vector<ConstantGroup> constant_groups;
  std::deque<Type> types;

  // Set by the analysis.
  std::vector<const Type*> ordered_types;  ///< each after the types it refers to
};

/// The rule of a run of records in `owner`: its own; else, of a list, its schema's, else that the list ends before a
/// cut item; of a fixed array, that a cut item is malformed.
inline CutItem cut_item_of(const Type& owner, const Field& run) {
  if (run.cut) return *run.cut;
  if (run.kind == FieldKind::kRecordArray) return CutItem::kIsGarbled;
  return owner.schema->list_cut.value_or(CutItem::kEndsTheRun);
}

/// Types and schemas point at each other, so they live in containers that never move them.
using Schemas = std::deque<Schema>;

constexpr uint32_t round_up(uint32_t value, uint32_t unit) { return (value + unit - 1) / unit * unit; }

/// In the fixed layout every record, length and count is aligned to a word, and no integer to more.
constexpr uint32_t kWord = 4;

inline uint32_t fixed_alignment(const Field& field) {
  return field.is_list() || field.holds_records() ? kWord : std::min(field.integer.width, kWord);
}

}  // namespace idlc
