// Every list and every fixed array of records against the rule for a cut item that docs/schema.md names for it. The
// rules are the kernel families', and the document is where they are written down: a rule that changes in a schema, in
// the schema compiler or in the decoder, a run that the document does not name, and a name that is no run, fail here.
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>

#include "catalog/catalog.h"
#include "codec/coding.h"

namespace test {
namespace {

using namespace kmchan::catalog;

enum class Rule { kEnds, kGarbled };

/// What one row of a table names: the runs under each rule, and the rule of the rest, where every run takes one.
struct Row {
  std::map<std::string, Rule> named;
  std::optional<Rule> every;
  bool reached = false;
};

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

/// The rows, by schema, of the table after the line `title`: | `schema` | `cut(garbled)` | `cut(ends)` |.
std::map<std::string, Row> table_after(const std::string& document, const std::string& title) {
  std::map<std::string, Row> rows;
  std::istringstream lines(document.substr(document.find("\n" + title + "\n") + title.size() + 2));
  const std::regex name("`([^`]+)`");
  std::string line;
  while (std::getline(lines, line) && (line.empty() || line.starts_with("|"))) {
    if (!line.starts_with("| `")) continue;
    std::vector<std::string> cells;
    for (size_t at = 1, bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1) {
      cells.push_back(trimmed(line.substr(at, bar - at)));
    }
    Row& row = rows[cells.at(0).substr(1, cells.at(0).size() - 2)];
    for (const auto& [cell, rule] : {std::pair{cells.at(1), Rule::kGarbled}, std::pair{cells.at(2), Rule::kEnds}}) {
      if (cell.starts_with("every ")) row.every = rule;
      for (std::sregex_iterator it(cell.begin(), cell.end(), name); it != std::sregex_iterator(); ++it) {
        row.named[(*it)[1]] = rule;
      }
    }
  }
  return rows;
}

/// The header of an element in the type's dialect.
Bytes header(const Type& type, uint32_t tag, uint32_t length) {
  const uint8_t probe[8] = {};
  if (type.header(probe).size == 4) {
    return zeros(4).put(0, static_cast<uint16_t>(tag)).put(2, static_cast<uint16_t>(length));
  }
  return type.in_host_order ? zeros(8).put(0, tag).put(4, length) : word(tag) + word(length);
}

int32_t decode(const Type& type, const Bytes& input) {
  Heap heap;
  std::vector<uint8_t> record(type.size), mask(type.mask_size);
  const int32_t result =
      type.codecs.tlv_decode(record.data(), mask.data(), input.data(), input.length(), Heap::allocate, &heap);
  type.codecs.tlv_release(record.data(), mask.data(), Heap::release, &heap);
  return result;
}

TEST(EveryRun, TakesTheRuleThatTheSchemaDocumentNames) {
  std::ifstream file(KMCHAN_SCHEMA_DOCUMENT);
  ASSERT_TRUE(file) << "cannot read " << KMCHAN_SCHEMA_DOCUMENT;
  const std::string document{std::istreambuf_iterator<char>(file), {}};
  std::map<std::string, Row> tables[] = {table_after(document, "Lists:"),
                                         table_after(document, "Fixed arrays of records:")};
  ASSERT_FALSE(tables[0].empty() || tables[1].empty()) << "docs/schema.md has no table of lists or of fixed arrays";

  for (const Type* type : exported_types()) {
    if (type->form != Form::kRecord) continue;
    for (const Member& member : type->members) {
      const bool is_list = member.kind == Kind::kRecordList || member.kind == Kind::kPointerList;
      if (!is_list && (member.kind != Kind::kRecordArray || member.mark == Mark::kImage)) continue;
      const std::string name = std::string(type->name) + "." + member.name;
      SCOPED_TRACE((is_list ? "the list " : "the array ") + name + " of " + std::string(type->schema));
      Row& row = tables[is_list ? 0 : 1][std::string(type->schema)];
      row.reached = true;
      const auto named = row.named.find(name);
      const std::optional<Rule> rule = named != row.named.end() ? std::optional(named->second) : row.every;
      if (named != row.named.end()) row.named.erase(named);
      if (!rule) {
        ADD_FAILURE() << "docs/schema.md names no rule for it";
        continue;
      }

      // An empty item, then one that claims 64 bytes where 4 are left.
      const Bytes item = header(*type, member.tag, 0);
      ASSERT_EQ(decode(*type, item + item), std::ssize(item + item)) << "a run of two empty items does not decode";
      EXPECT_EQ(decode(*type, item + header(*type, member.tag, 64) + zeros(4)),
                *rule == Rule::kGarbled ? IDL_GARBLED_MESSAGE : std::ssize(item))
          << "docs/schema.md names " << (*rule == Rule::kGarbled ? "cut(garbled)" : "cut(ends)");
    }
  }
  for (const std::map<std::string, Row>& table : tables) {
    for (const auto& [schema, row] : table) {
      if (!row.reached) ADD_FAILURE() << "docs/schema.md names " << schema << ", which has no such runs";
      for (const auto& [name, rule] : row.named) ADD_FAILURE() << "docs/schema.md names " << name << " in " << schema;
    }
  }
}

}  // namespace
}  // namespace test
