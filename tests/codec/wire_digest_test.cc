// Every type's wire bytes against the committed record of them, so that a slip in one field of one schema, or in the
// schema compiler, fails here and names the types it touched, even where encoder and decoder agree on it. A change to
// the record is reviewed as docs/schema.md says.
#include "catalog/wire_digests.h"

#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

namespace test {
namespace {

using kmchan::catalog::DigestRecord;
using kmchan::catalog::WireDigest;
using testing::ElementsAre;

std::string line_of(const WireDigest& digest) { return digest.fixed + "  " + digest.tagged + "  " + digest.masked; }

TEST(EveryType, KeepsTheRecordedWireBytes) {
  std::ifstream file(kmchan::catalog::kRecordedDigests);
  ASSERT_TRUE(file) << "cannot read " << kmchan::catalog::kRecordedDigests;
  const DigestRecord record = DigestRecord::read(file);
  const std::vector<WireDigest> now = kmchan::catalog::wire_digests();

  std::string changes;
  size_t changed = 0;
  for (const WireDigest& digest : now) {
    const WireDigest* const recorded = record.find(digest.name);
    if (recorded != nullptr && *recorded == digest) continue;
    ++changed;
    changes += "\n  " + digest.name + "\n    recorded  " + (recorded != nullptr ? line_of(*recorded) : "nothing") +
               "\n    now       " + line_of(digest);
  }
  for (const std::string& name : record.names_missing_from(now)) {
    ++changed;
    changes += "\n  " + name + ": recorded, but no longer a type";
  }
  EXPECT_EQ(changed, 0U) << "types whose wire bytes (fixed, tagged, tagged with a mask) differ from the record:"
                         << changes
                         << "\nIf that is meant, build the target update_wire_digests on both byte orders and review "
                            "the change as docs/schema.md says.";
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += "\n  " + name;
  return text;
}

// The other order is checked on its own host, but a slip that made a wide type's bytes depend on the host, written
// into the record on one host alone, passes both: each finds its own line.
TEST(EveryType, OfTheWideDialectHasOneLineForBothOrders) {
  std::ifstream file(kmchan::catalog::kRecordedDigests);
  ASSERT_TRUE(file) << "cannot read " << kmchan::catalog::kRecordedDigests;
  const std::vector<std::string> split = DigestRecord::read(file).wide_names_split_by_order();
  EXPECT_TRUE(split.empty()) << "types of the wide dialect, whose bytes are the same on every host, with a line for "
                                "each byte order in the record:"
                             << joined(split)
                             << "\nTheir bytes depend on the host: mend the change that made them, and update the "
                                "record on both byte orders.";
}

TEST(EveryType, OfTheWideDialectIsNamedWhereItsLinesSplit) {
  // A wide record, an arm of a wide union, and a compact record, each split; and a wide record that is not.
  std::istringstream text(
      "prefix  little  12:1  24:1  24:1\n"
      "prefix  big     12:2  24:2  24:2\n"
      "rnh_info.generic=0  little  8:1  20:1  20:1\n"
      "rnh_info.generic=0  big     8:2  20:2  20:2\n"
      "cos_element_index  little  16:1  32:1  32:1\n"
      "cos_element_index  big     16:2  32:2  32:2\n"
      "idx  any  4:1  12:1  12:1\n");
  EXPECT_THAT(DigestRecord::read(text).wide_names_split_by_order(), ElementsAre("prefix", "rnh_info.generic=0"));
}

}  // namespace
}  // namespace test
