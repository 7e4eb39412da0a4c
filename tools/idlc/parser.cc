/*
 * Turns the text of one schema into the entries of a Schema, by recursive descent over a token
 * list made up front. parse() adds the schema and runs a Parser, whose constructor tokenizes the
 * source and whose parse_entries() picks a reader by the entry's leading keyword. The readers
 * share the cursor next_, which moves forward and never back. Errors leave them as a SyntaxError,
 * which parse() turns into one diagnostic. A type or constant group joins the schema once it has
 * been read whole, so a failure leaves the earlier ones in place.
 */
#include "parser.h"

#include <filesystem>
#include <map>

#include "lexer.h"

namespace idlc {
namespace {

// Yields nullopt for a name outside the table, which declarator() takes to mean that the name is
// that of a record.
std::optional<Integer> integer_named(const std::string& name) {
  static const std::map<std::string, Integer> kIntegers = {
      {"u8", {1, "uint8_t"}},   {"u16", {2, "uint16_t"}}, {"u32", {4, "uint32_t"}},
      {"u64", {8, "uint64_t"}}, {"i8", {1, "int8_t"}},    {"i16", {2, "int16_t"}},
      {"i32", {4, "int32_t"}},  {"i64", {8, "int64_t"}},  {"char", {1, "char"}},
  };
  const auto found = kIntegers.find(name);
  return found == kIntegers.end() ? std::nullopt : std::optional(found->second);
}

class Parser {
 public:
  Parser(std::string path, std::string_view source, Schema& schema) : path_(std::move(path)), schema_(schema) {
    TokenList list = tokenize(source);
    schema_.doc = std::move(list.file_doc);
    tokens_ = std::move(list.tokens);
  }

  void parse_entries() {
    while (peek().kind != Token::Kind::kEnd) {
      // Taken before accept() moves on, because the readers need this token's comments and keyword
      // text.
      const Token& first = peek();
      if (accept("constants")) {
        schema_.constant_groups.push_back(constant_group(first));
      } else if (accept("record") || accept("union")) {
        schema_.types.push_back(type(first));
      } else if (accept("lists")) {
        if (schema_.list_cut) refuse("the schema's lists have their rule already");
        expect("cut");
        schema_.list_cut = argument(&Parser::cut_item);
        expect(";");
      } else {
        expected("'record', 'union', 'constants' or 'lists'");
      }
    }
  }

 private:
  const Token& peek() const { return tokens_[next_]; }
  // Needs at least one consumed token, since it looks one place behind the cursor.
  const Token& previous() const { return tokens_[next_ - 1]; }
  Location here() const { return {path_, peek().line}; }

  [[noreturn]] void expected(const std::string& what) const {
    throw SyntaxError{peek().line, "expected " + what + ", found '" + peek().text + "'"};
  }

  // Blames the line of the last consumed token, as the offending value has been read by then;
  // expected() blames the token still to be read.
  [[noreturn]] void refuse(const std::string& why) const { throw SyntaxError{previous().line, why}; }

  // Compares the text alone, not the kind, and leaves the cursor in place on a mismatch, so
  // callers can try one word after another.
  bool accept(std::string_view text) {
    if (peek().text != text) return false;
    ++next_;
    return true;
  }

  void expect(const std::string& text) {
    if (!accept(text)) expected("'" + text + "'");
  }

  const Token& take(Token::Kind kind, const std::string& what) {
    if (peek().kind != kind) expected(what);
    return tokens_[next_++];
  }

  std::string name() { return take(Token::Kind::kName, "a name").text; }

  uint32_t number() {
    const uint64_t value = take(Token::Kind::kNumber, "a number").value;
    // Checked before the cast, which would drop the upper bits: 4294967295 passes, 4294967296 is
    // refused.
    if (value > UINT32_MAX) refuse("the number needs more than 32 bits");
    return static_cast<uint32_t>(value);
  }

  // Runs the given reader between parentheses; the reader may consume commas itself, as
  // two_numbers() does.
  template <class Value>
  Value argument(Value (Parser::*read)()) {
    expect("(");
    Value value = (this->*read)();
    expect(")");
    return value;
  }

  std::pair<uint32_t, uint32_t> two_numbers() {
    const uint32_t first = number();
    expect(",");
    return {first, number()};
  }

  CutItem cut_item() {
    if (accept("ends")) return CutItem::kEndsTheRun;
    if (accept("garbled")) return CutItem::kIsGarbled;
    expected("'ends' or 'garbled'");
  }

  uint32_t alignment() {
    const uint32_t value = number();
    // Decoders place records in memory that is aligned for a 64-bit integer and no more.
    if (value != 2 && value != 4 && value != 8) refuse("an alignment is 2, 4 or 8");
    return value;
  }

  /// The comments of the entry that began with `first` and has just ended.
  Doc doc_of(const Token& first) const {
    // Joins the comments above the first token with those behind the last consumed one, so it has
    // to run right after the closing ';'. Comments attached to tokens in between are not
    // collected.
    Doc doc = first.above;
    doc.insert(doc.end(), previous().behind.begin(), previous().behind.end());
    return doc;
  }

  // Keeps the number as written beside its value, without the 32-bit limit of number(). Arm labels
  // are filled through it too.
  void constant_value(Constant& constant) {
    const Token& token = take(Token::Kind::kNumber, "a number");
    constant.spelling = token.text;
    constant.value = token.value;
  }

  ConstantGroup constant_group(const Token& keyword) {
    ConstantGroup group{keyword.above, {}};
    expect("{");
    // An unclosed group still ends: at the end token accept() fails and name() throws.
    while (!accept("}")) {
      const Token& first = peek();
      Constant& constant = group.constants.emplace_back();
      constant.where = here();
      constant.name = name();
      expect("=");
      constant_value(constant);
      expect(";");
      constant.doc = doc_of(first);
    }
    return group;
  }

  Type type(const Token& keyword) {
    Type type;
    type.where = here();
    type.doc = keyword.above;
    // The type keeps the schema's address, so the schema has to stay where it is while its types
    // are in use.
    type.schema = &schema_;
    type.is_union = keyword.text == "union";
    // The C tag starts out equal to the name; on a record, a `ctag(...)` attribute read later
    // replaces it.
    type.name = type.c_tag = name();
    type.dialect = dialect();
    while (!accept("{")) attribute(type);
    // Waits for the attribute loop to finish, because `switch` may stand anywhere among the
    // attributes.
    if (type.is_union && type.discriminator.empty()) refuse("a union needs 'switch(...)'");
    while (!accept("}")) {
      if (type.is_union) {
        type.arms.push_back(arm());
      } else {
        type.fields.push_back(field());
      }
    }
    if (type.fields.empty() && type.arms.empty()) refuse("'" + type.name + "' is empty");
    return type;
  }

  Dialect dialect() {
    if (accept("wide")) return Dialect::kWide;
    if (accept("compact")) return Dialect::kCompact;
    if (accept("native")) return Dialect::kNative;
    expected("'wide', 'compact' or 'native'");
  }

  // Tries the attributes common to both kinds, then those of the kind at hand. The helpers return
  // false without consuming anything, so the error names the unknown word; `packed` on a union
  // ends there as well.
  void attribute(Type& type) {
    if (accept("abi")) {
      std::tie(type.pinned_size, type.pinned_mask_size) = argument(&Parser::two_numbers);
    } else if (accept("empty")) {
      expect("(");
      if (accept("tagged")) type.pinned_tagged_size = number();
      // A comma is needed only after a tagged size: `empty(tagged 16, fixed 8)` sets both sizes,
      // while `empty(fixed 8)` skips the comma test.
      if ((!type.pinned_tagged_size || accept(",")) && accept("fixed")) type.pinned_fixed_size = number();
      expect(")");
    } else if (accept("internal")) {
      type.internal = true;
    } else if (accept("tagged_only")) {
      type.tagged_only = true;
    } else if (accept("align")) {
      type.alignment = argument(&Parser::alignment);
    } else if (!(type.is_union ? union_attribute(type) : record_attribute(type))) {
      expected("an attribute or '{'");
    }
  }

  bool record_attribute(Type& type) {
    if (accept("packed")) {
      type.packed = true;
    } else if (accept("custom")) {
      type.custom = true;
    } else if (accept("ctag")) {
      type.c_tag = argument(&Parser::name);
    } else {
      return false;
    }
    return true;
  }

  bool union_attribute(Type& type) {
    if (accept("switch")) {
      expect("(");
      type.discriminator = name();
      if (accept(",")) type.arms_name = name();
      expect(")");
    } else if (accept("magic")) {
      std::tie(type.tagged_magic, type.fixed_magic) = argument(&Parser::two_numbers);
    } else if (accept("any")) {
      type.any_name = argument(&Parser::name);
    } else {
      return false;
    }
    return true;
  }

  Arm arm() {
    const Token& first = peek();
    Arm arm;
    do {
      Label& label = arm.labels.emplace_back();
      label.where = here();
      if (peek().kind == Token::Kind::kName) label.name = name();
      // A label is `5`, `kA` or `kA = 5`. Without a name a number must follow; a name without '='
      // leaves the value and spelling unset.
      if (label.name.empty() || accept("=")) constant_value(label);
    } while (accept(","));
    expect(":");
    Field& member = arm.member;
    member.where = here();
    declaration(member);
    // declaration() accepts more shapes than an arm may have, so bit fields, lists, arrays and
    // byte pointers are turned away here.
    if (member.kind != FieldKind::kInteger && member.kind != FieldKind::kRecord &&
        member.kind != FieldKind::kRecordPointer) {
      refuse("an arm is a record, a pointer to a record or an integer");
    }
    expect(";");
    member.doc = doc_of(first);
    return arm;
  }

  Field field() {
    const Token& first = peek();
    Field field;
    field.where = here();
    if (accept("unused")) {
      unused(field);
    } else {
      field.tag = number();
      expect(":");
      // Consumes at most one mark; any other word is left for declaration() to read as the start
      // of the type.
      field.mark = accept("flex")     ? Mark::kFlex
                   : accept("family") ? Mark::kFamily
                   : accept("image")  ? Mark::kImage
                                      : Mark::kNone;
      declaration(field);
      // Overrides the default count name set by declaration(), so it has to follow that call. On a
      // field that is not a list, `count` stays unread and the check for ';' reports it.
      if (field.is_list() && accept("count")) field.count_name = argument(&Parser::name);
      if (accept("cut")) {
        if (!field.is_record_run()) refuse("only a list or a fixed array of records has a rule for a cut item");
        field.cut = argument(&Parser::cut_item);
      }
      if (accept("align")) field.alignment = argument(&Parser::alignment);
    }
    expect(";");
    field.doc = doc_of(first);
    return field;
  }

  // The pointer form keeps a type and a name, the other two just an extent, which is free of the 1
  // to 32 limit on bit fields.
  void unused(Field& field) {
    if (accept("pointer")) {
      field.kind = FieldKind::kUnusedPointer;
      field.type_name = argument(&Parser::name);
      field.name = name();
    } else if (accept("bits") || accept("bytes")) {
      field.kind = previous().text == "bits" ? FieldKind::kUnusedBits : FieldKind::kUnusedBytes;
      field.extent = argument(&Parser::number);
    } else {
      expected("'bits', 'bytes' or 'pointer'");
    }
  }

  void declaration(Field& field) {
    if (accept("bits")) {
      field.kind = FieldKind::kBitField;
      field.extent = argument(&Parser::number);
      if (field.extent == 0 || field.extent > 32) refuse("a bit field has 1 to 32 bits");
      // `bits(3)` is held in a u8 and `bits(9)` in a u32. The lookup cannot come back empty, as
      // both names are in the table.
      field.integer = *integer_named(field.extent <= 8 ? "u8" : "u32");
      field.name = name();
    } else if (accept("bytes") || accept("text")) {
      field.kind = FieldKind::kIntegerList;
      field.integer = *integer_named(previous().text == "text" ? "char" : "u8");
      field.name = name();
      // `bytes key` gets the count name `key_len`, whereas a list written with brackets gets the
      // suffix `_count`.
      field.count_name = field.name + "_len";
    } else {
      declarator(field, name());
    }
  }

  /// Reads `name`, `*name`, `name[N]`, `name[]` or `*name[]`.
  void declarator(Field& field, const std::string& type_name) {
    const bool pointer = accept("*");
    field.name = name();
    const bool brackets = accept("[");
    const bool list = brackets && accept("]");
    // A '[' without an immediate ']' has to be a fixed array, so a number must come next.
    const bool array = brackets && !list;
    if (list) field.count_name = field.name + "_count";
    if (array) {
      field.extent = number();
      expect("]");
      if (pointer) refuse("a fixed array cannot hold pointers");
    }

    using enum FieldKind;
    if (const std::optional<Integer> integer = integer_named(type_name)) {
      // `u8 *p` passes; `u32 *p` fails on its width and `u8 *p[]` on being a list.
      if (pointer && (list || integer->width != 1)) refuse("only a single byte can be held by pointer");
      field.integer = *integer;
      field.kind = pointer ? kBytePointer : list ? kIntegerList : array ? kIntegerArray : kInteger;
    } else {
      // This limit is for records; an integer array such as `u32 x[0]` is accepted by the branch
      // above.
      if (array && field.extent == 0) refuse("a fixed array of records cannot be empty");
      field.type_name = type_name;
      // For a record type R, `R *x[]` becomes kPointerList, `R *x` kRecordPointer, `R x[]`
      // kRecordList and `R x[4]` kRecordArray.
      field.kind = pointer ? (list ? kPointerList : kRecordPointer)
                   : list  ? kRecordList
                   : array ? kRecordArray
                           : kRecord;
    }
  }

  std::string path_;
  Schema& schema_;
  // Filled by the constructor and not changed afterwards, so references such as `first` stay valid
  // while the cursor moves on.
  std::vector<Token> tokens_;
  size_t next_ = 0;
};

}  // namespace

void parse(const std::string& path, std::string_view source, Schemas& schemas, Diagnostics& diagnostics) {
  Schema& schema = schemas.emplace_back();
  // The name is the file name without directory and last extension: `dir/disk.idl` gives `disk`.
  schema.name = std::filesystem::path(path).stem().string();
  try {
    // The constructor runs inside the try as well, so a SyntaxError raised while tokenizing is
    // reported in the same way.
    Parser(path, source, schema).parse_entries();
  } catch (const SyntaxError& error) {
    diagnostics.error({path, error.line}, error.text);
  }
}

}  // namespace idlc
