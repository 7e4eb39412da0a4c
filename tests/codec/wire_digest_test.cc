// Every type's wire bytes against the committed record of them, so that a slip in one field of one schema, or in the
// schema compiler, fails here and names the types it touched, even where encoder and decoder agree on it. A change to
// the record is reviewed as docs/schema.md says.
#include "catalog/wire_digests.h"

#include <gtest/gtest.h>

#include <fstream>

namespace test {
namespace {

using kmchan::catalog::DigestRecord;
using kmchan::catalog::WireDigest;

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

}  // namespace
}  // namespace test
