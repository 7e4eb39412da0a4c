// The compiler's accepted output is tested through the codecs; here is what it must refuse.
#include <gmock/gmock.h>

#include "analysis.h"
#include "parser.h"

namespace idlc {
namespace {

using testing::ElementsAre;

/// Compiles `first` as a.idl and `second` as b.idl.
std::vector<std::string> errors_of(std::string_view first, std::string_view second = "") {
  // Both sources go into one set of schemas before the analysis, because a.idl may use records
  // that b.idl, parsed after it, declares. The analysis also runs after a syntax error, so the
  // messages returned would include any that merely followed from it.
  Schemas schemas;
  Diagnostics diagnostics;
  parse("a.idl", first, schemas, diagnostics);
  parse("b.idl", second, schemas, diagnostics);
  analyze(schemas, diagnostics);
  return diagnostics.messages();
}

// `line` counts from 1 within a.idl, and `error` is the text after the "error: " mark.
struct Case {
  std::string source;
  int line;
  std::string error;
};

/// Each source may use the records `part` and `loose`, and has exactly one error.
void check(std::initializer_list<Case> cases) {
  // Compiled as b.idl, so these records do not shift the line numbers of the source under test.
  const char* const kShared =
      "record part wide abi(4, 4) { 1: u32 x; }\n"
      "record loose wide tagged_only abi(4, 4) { 1: u32 x; }";
  for (const auto& [source, line, error] : cases) {
    // The list must match in full: a second message fails the case just as a missing one does.
    EXPECT_THAT(errors_of(source, kShared), ElementsAre("a.idl:" + std::to_string(line) + ": error: " + error))
        << source;
  }
}

/// A record or union whose members start on line 2.
std::string record_of(const std::string& fields) { return "record r wide internal {\n" + fields + "\n}"; }
std::string union_of(const std::string& arms) { return "union u wide internal switch(kind) {\n" + arms + "\n}"; }

TEST(SchemaErrors, Syntax) {
  check({
      {"// remark\n\nstruct r", 3, "expected 'record', 'union', 'constants' or 'lists', found 'struct'"},
      {"lists cut(garbled);\nlists cut(ends);", 2, "the schema's lists have their rule already"},
      {"lists cut(whole);", 1, "expected 'ends' or 'garbled', found 'whole'"},
      {"record r {", 1, "expected 'wide', 'compact' or 'native', found '{'"},
      {"record r wide switch(kind) {", 1, "expected an attribute or '{', found 'switch'"},
      {"record r wide {\n1: u8 x;", 2, "expected a number, found 'end of file'"},
      {record_of("1: u8 x\n2: u8 y;"), 3, "expected ';', found '2'"},
      {record_of("1: u8 x-y;"), 2, "unexpected character '-'"},
      {record_of("010: u8 x;"), 2, "bad number '010'"},
      {record_of("1: u8 x[0x100000000];"), 2, "the number needs more than 32 bits"},
      {"record r wide {\n}", 2, "'r' is empty"},
      {"union u wide {", 1, "a union needs 'switch(...)'"},
  });
}

TEST(SchemaErrors, Names) {
  // Some names are taken without being written as fields: `bytes x` also claims `x_len`, and a
  // union claims the name in its `switch`. Constants are resolved before discriminators are
  // compared, so `ONE` collides with a plain 1. A record that holds a list of itself is refused
  // too, and reported at the record's own line, not the field's.
  check({
      {record_of("1: u8 x;\n2: missing y;"), 3, "unknown type 'missing'"},
      {record_of("1: u8 x;\n1: u8 y;"), 3, "repeated tag 1"},
      {record_of("1: u8 x;\n2: u8 x;"), 3, "repeated name 'x'"},
      {record_of("1: bytes x;\n2: u8 x_len;"), 3, "repeated name 'x_len'"},
      {record_of("1: u8 class;"), 2, "'class' is reserved in C or C++"},
      {record_of("1: u8 x;") + "\n" + record_of("1: u8 x;"), 4, "repeated name 'r' (first at a.idl:1)"},
      {union_of("A = 1: u32 x;") + "\nconstants { B = 1; }\nconstants { B = 2; }", 5,
       "repeated name 'B' (first at a.idl:4)"},
      {union_of("1: u32 kind;"), 2, "repeated name 'kind'"},
      {union_of("MISSING: u32 x;"), 2, "unknown constant 'MISSING'"},
      {union_of("1: u32 x;\nONE: u16 y;") + "constants { ONE = 1; }", 3, "repeated discriminator 1"},
      {union_of("0xffffffff: u32 x;"), 2, "a discriminator lies below 0xffffffff"},
      {record_of("1: r next[];"), 1, "'r' contains itself"},
  });
}

TEST(SchemaErrors, FieldsThatNoCodecCanCarry) {
  check({
      {"record r compact internal {\n65536: u8 x; }", 2, "a compact tag has 16 bits"},
      {"record r wide internal packed {\n1: bytes x; }", 2, "a packed record holds only integers"},
      {"record r wide internal custom {\n1: u8 x; }", 1,
       "a custom record starts with the record that travels in its place"},
      {"record r wide abi(4, 8) {\n1: loose x; }", 2, "'loose' has no fixed layout"},
      {"record r wide tagged_only abi(4, 8) {\n1: image loose x; }", 2, "'loose' has no fixed layout"},
      {record_of("1: flex bytes x;"), 2, "only an integer can be 'flex'"},
      {record_of("1: family u64 x;"), 2, "a 'family' is a u8, u16 or u32"},
      {record_of("1: image part x[];"), 2, "an 'image' is a record or a fixed array of records"},
      {record_of("1: bits(33) x;"), 2, "a bit field has 1 to 32 bits"},
      {record_of("1: u32 x align(16);"), 2, "an alignment is 2, 4 or 8"},
      {record_of("1: image part x[2] cut(ends);"), 2,
       "only a list or a fixed array of records has a rule for a cut item"},
      {record_of("1: u32 x[] cut(ends);"), 2, "only a list or a fixed array of records has a rule for a cut item"},
      {record_of("1: u32 *x;"), 2, "only a single byte can be held by pointer"},
      {record_of("1: part *x[2];"), 2, "a fixed array cannot hold pointers"},
      {record_of("1: part x[0];"), 2, "a fixed array of records cannot be empty"},
      {union_of("1: bytes x;"), 2, "an arm is a record, a pointer to a record or an integer"},
  });
}

TEST(SchemaErrors, PinnedSizes) {
  const std::string fields = " { 1: u8 x; 2: u64 y; 3: part z[]; }";
  check({
      {"\nrecord r wide" + fields, 2, "'r' needs 'abi(record, mask)'"},
      {"record r wide abi(20, 8)" + fields, 1, "the record of 'r' takes 24 bytes, not 20"},
      {"record r wide abi(24, 4)" + fields, 1, "the mask of 'r' takes 8 bytes, not 4"},
      {"record r wide abi(24, 8) empty(tagged 36)" + fields, 1,
       "the empty tagged encoding of 'r' takes 28 bytes, not 36"},
      {"record r wide abi(24, 8) empty(fixed 20)" + fields, 1, "the empty fixed layout of 'r' takes 16 bytes, not 20"},
  });
}

TEST(SchemaErrors, OneRunShowsAllButNoneThatFollowFromAnother) {
  // With `s` unknown, `r` has no size, and neither has `t`, which contains it. Their pinned sizes
  // must therefore bring no messages, while the unrelated error in b.idl must still appear.
  EXPECT_THAT(errors_of("record r wide abi(1, 1) { 1: s x; }\nrecord t wide abi(1, 1) { 1: r x; }",
                        "record q wide internal {\n1: u8 x; 1: u8 y; }"),
              ElementsAre("a.idl:1: error: unknown type 's'", "b.idl:2: error: repeated tag 1"));
}

TEST(SchemaErrors, SchemasMayOnlyPointAtEachOther) {
  const std::string first = "record a1 wide internal { 1: u8 x; }\nrecord a2 wide internal { 1: b1 x; }";
  const std::string second = "record b1 wide internal { 1: u8 x; }\nrecord b2 wide internal { 1: ";
  // `a2` contains `b1` whole, but `b2` has only a list of `a1`, which does not need that record's
  // layout. So no error is expected.
  EXPECT_THAT(errors_of(first, second + "a1 x[]; }"), ElementsAre());
  // Now each schema contains a record of the other. No record contains itself; the circle exists
  // only between the two schemas, and each reports it on the line of its own field.
  EXPECT_THAT(errors_of(first, second + "a1 x; }"),
              ElementsAre("b.idl:2: error: schemas 'b' and 'a' would include each other",
                          "a.idl:2: error: schemas 'a' and 'b' would include each other"));
}

}  // namespace
}  // namespace idlc
