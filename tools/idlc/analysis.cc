#include "analysis.h"

#include <map>
#include <set>
#include <string_view>

#include "layout.h"

namespace idlc {
namespace {

/// Keywords, and macros that compilers and the C library define, which a schema might plausibly use as names.
bool is_reserved(const std::string& name) {
  static const std::set<std::string_view> kReserved = {
      "and",     "auto",     "bool",  "break",    "case",     "char",    "class",     "const",    "continue",
      "default", "delete",   "do",    "double",   "else",     "enum",    "errno",     "explicit", "export",
      "extern",  "float",    "for",   "friend",   "if",       "inline",  "int",       "linux",    "long",
      "mips",    "new",      "not",   "operator", "or",       "private", "protected", "public",   "register",
      "return",  "restrict", "short", "signed",   "sizeof",   "static",  "struct",    "switch",   "template",
      "this",    "try",      "union", "unix",     "unsigned", "virtual", "void",      "volatile", "while",
  };
  return kReserved.contains(name);
}

std::string quoted(const std::string& name) { return "'" + name + "'"; }

class Analysis {
 public:
  Analysis(Schemas& schemas, Diagnostics& diagnostics) : schemas_(schemas), diagnostics_(diagnostics) {}

  void run() {
    for (Schema& schema : schemas_) declare(schema);
    for (Schema& schema : schemas_) {
      for (Type& type : schema.types) complete(type);
    }
    for (const Schema& schema : schemas_) check_includes(schema);
  }

 private:
  enum class Progress { kNew, kOpen, kSound, kBroken };

  /// Reports `text` unless `holds`.
  bool require(bool holds, const Location& where, const std::string& text) {
    if (!holds) diagnostics_.error(where, text);
    return holds;
  }

  template <class Entry>
  void declare(std::map<std::string, Entry*>& table, Entry& entry) {
    const auto [found, added] = table.emplace(entry.name, &entry);
    const Location& first = found->second->where;
    require(
        added, entry.where,
        "repeated name " + quoted(entry.name) + " (first at " + first.file + ":" + std::to_string(first.line) + ")");
  }

  void declare(Schema& schema) {
    for (ConstantGroup& group : schema.constant_groups) {
      for (Constant& constant : group.constants) declare(constants_, constant);
    }
    for (Type& type : schema.types) {
      declare(types_, type);
      homes_[&type] = &schema;
      for (Arm& arm : type.arms) {
        for (Label& label : arm.labels) {
          if (label.defines_constant()) declare<Constant>(constants_, label);
        }
      }
    }
  }

  /// Resolves, checks and lays out `type` after all that it refers to. Returns whether its sizes are known.
  bool complete(Type& type) {
    Progress& progress = progress_[&type];
    // Refusing recursion bounds the depth of every decoder, whatever arrives.
    require(progress != Progress::kOpen, type.where, quoted(type.name) + " contains itself");
    if (progress != Progress::kNew) return progress == Progress::kSound;

    progress = Progress::kOpen;
    bool sound = true;
    for (Field& field : type.fields) sound &= resolve(type, field);
    for (Arm& arm : type.arms) sound &= resolve(type, arm.member);
    if (type.is_union) {
      check_arms(type);
    } else {
      sound &= check_fields(type);
    }
    if (sound) {
      lay_out(type);
      check_sizes(type);
      homes_[&type]->ordered_types.push_back(&type);
    }
    progress = sound ? Progress::kSound : Progress::kBroken;
    return sound;
  }

  bool resolve(Type& owner, Field& field) {
    if (!field.holds_records()) return true;
    const auto found = types_.find(field.type_name);
    if (!require(found != types_.end(), field.where, "unknown type " + quoted(field.type_name))) return false;
    field.type = found->second;
    if (!complete(*found->second)) return false;

    if (owner.internal && field.type->tagged_only) owner.tagged_only = true;
    const bool needs_fixed_layout = !owner.tagged_only || field.mark == Mark::kImage;
    require(!needs_fixed_layout || !field.type->tagged_only, field.where,
            quoted(field.type_name) + " has no fixed layout");
    return true;
  }

  void check_member_name(std::set<std::string>& names, const std::string& name, const Location& where) {
    if (name.empty()) return;
    require(!is_reserved(name), where, quoted(name) + " is reserved in C or C++");
    require(names.insert(name).second, where, "repeated name " + quoted(name));
  }

  bool check_fields(const Type& type) {
    std::set<std::string> names;
    std::set<uint32_t> tags;
    for (const Field& field : type.fields) {
      check_member_name(names, field.name, field.where);
      check_member_name(names, field.count_name, field.where);
      if (!field.travels()) continue;
      require(tags.insert(field.tag).second, field.where, "repeated tag " + std::to_string(field.tag));
      require(type.dialect != Dialect::kCompact || field.tag <= UINT16_MAX, field.where, "a compact tag has 16 bits");
      const bool bytewise = field.kind == FieldKind::kInteger || field.kind == FieldKind::kIntegerArray;
      require(!type.packed || bytewise, field.where, "a packed record holds only integers");
      check_mark(field);
    }
    return require(!type.custom || type.fields.front().kind == FieldKind::kRecord, type.where,
                   "a custom record starts with the record that travels in its place");
  }

  void check_mark(const Field& field) {
    const bool integer = field.kind == FieldKind::kInteger;
    switch (field.mark) {
      case Mark::kNone: break;
      case Mark::kFlex: require(integer, field.where, "only an integer can be 'flex'"); break;
      case Mark::kFamily:
        require(integer && field.integer.width <= kWord, field.where, "a 'family' is a u8, u16 or u32");
        break;
      case Mark::kImage:
        require(field.kind == FieldKind::kRecord || field.kind == FieldKind::kRecordArray, field.where,
                "an 'image' is a record or a fixed array of records");
        break;
    }
  }

  void check_arms(Type& type) {
    std::set<std::string> names;
    for (const std::string& name : {type.discriminator, type.arms_name, type.any_name}) {
      check_member_name(names, name, type.where);
    }
    std::set<uint64_t> values;
    for (auto& [labels, member] : type.arms) {
      check_member_name(names, member.name, member.where);
      for (Label& label : labels) {
        if (label.spelling.empty()) {
          const auto found = constants_.find(label.name);
          if (!require(found != constants_.end(), label.where, "unknown constant " + quoted(label.name))) continue;
          label.value = found->second->value;
        }
        require(label.value < UINT32_MAX, label.where, "a discriminator lies below 0xffffffff");
        require(values.insert(label.value).second, label.where,
                "repeated discriminator " + std::to_string(label.value));
      }
    }
  }

  void check_sizes(const Type& type) {
    require(type.internal || type.pinned_size, type.where, quoted(type.name) + " needs 'abi(record, mask)'");
    const auto check = [&](const std::string& what, std::optional<uint32_t> pinned, uint32_t actual) {
      require(pinned.value_or(actual) == actual, type.where,
              "the " + what + " of " + quoted(type.name) + " takes " + std::to_string(actual) + " bytes, not " +
                  std::to_string(pinned.value_or(0)));
    };
    check("record", type.pinned_size, type.record.size);
    check("mask", type.pinned_mask_size, type.mask_size);
    check("empty tagged encoding", type.pinned_tagged_size, type.empty_tagged_size);
    check("empty fixed layout", type.pinned_fixed_size, type.empty_fixed_size);
  }

  /// Follows the includes of `from`'s header, and reports each one that leads back to `start`.
  void check_includes(const Schema& start, const Schema& from, std::set<const Schema*>& seen) {
    for (const Type* type : from.ordered_types) {
      for (const Field* member : type->members()) {
        if (!type->embeds(*member) || member->type->schema == &from) continue;
        const Schema& next = *member->type->schema;
        if (require(&next != &start, member->where,
                    "schemas " + quoted(from.name) + " and " + quoted(start.name) + " would include each other") &&
            seen.insert(&next).second) {
          check_includes(start, next, seen);
        }
      }
    }
  }

  void check_includes(const Schema& schema) {
    std::set<const Schema*> seen;
    check_includes(schema, schema, seen);
  }

  Schemas& schemas_;
  Diagnostics& diagnostics_;
  std::map<std::string, Type*> types_;
  std::map<std::string, Constant*> constants_;
  std::map<const Type*, Schema*> homes_;
  std::map<const Type*, Progress> progress_;
};

}  // namespace

void analyze(Schemas& schemas, Diagnostics& diagnostics) { Analysis(schemas, diagnostics).run(); }

}  // namespace idlc
