/*
 * Checks the integer table, the Patricia tree and the parsing of interface names. The tests share
 * no state: each builds its own data on the stack and goes through one structure from filling to
 * lookup. Only the integer table runs under a heap watch, which both refuses an allocation and
 * counts what is left at the end.
 */
#include <gmock/gmock.h>
#include <kmhost/interface_names.h>
#include <kmhost/itable.h>
#include <kmhost/patricia.h>

#include "support/heap_watch.h"

namespace test {
namespace {

TEST(IntegerTable, StaysInOrderThroughGrowthRemovalAndAFailedInsert) {
  HeapWatch heap;
  itable32* table = itable32_create();
  int value = 0;
  // Inserted out of order and with both extremes of the range, so order and limits are tested
  // together.
  for (const uint32_t key : {7U, 0U, UINT32_MAX, 3U}) ASSERT_EQ(itable32_insert(table, &value, &key), 0);
  const uint32_t taken = 3;
  const uint32_t fifth = 5;
  EXPECT_EQ(itable32_insert(table, &value, &taken), KMLIB_EEXIST);
  // The fifth key needs an allocation. When that is refused, the table must stay as it was, which
  // the retry with the same key and the final listing confirm.
  heap.fail_allocation();
  EXPECT_EQ(itable32_insert(table, &value, &fifth), KMLIB_ENOMEM);
  EXPECT_EQ(itable32_insert(table, &value, &fifth), 0);
  EXPECT_EQ(itable32_remove(table, &taken), 0);
  EXPECT_EQ(itable32_remove(table, &taken), KMLIB_ENOENT);
  EXPECT_EQ(itable32_lookup(table, &taken), nullptr);
  EXPECT_EQ(itable32_lookup(table, &fifth), &value);

  std::vector<uint32_t> keys;
  // The same variable is input and output, so each step asks for the next greater key. Starting
  // from 0, the stored key 0 is itself passed over, and the walk ends after UINT32_MAX.
  for (uint32_t key = 0; itable32_getnext(table, &key, &key) != nullptr;) keys.push_back(key);
  EXPECT_THAT(keys, testing::ElementsAre(5, 7, UINT32_MAX));
  itable32_destroy(table);
  EXPECT_EQ(heap.live_blocks(), 0U);
}

TEST(Patricia, FindsWholeKeysAndDeletesOnlyItsOwnNodes) {
  struct Record {
    patnode node;
    const char* key;
  } first{{}, "ge1"}, twin{{}, "ge1"}, too_long{{}, "ge10"};
  patroot root;
  // The keys count their terminator: "ge1" fills the length of 4 exactly, while "ge10" needs 5 and
  // is refused.
  patricia_root_init(&root, 1, 4, 0);
  for (Record* record : {&first, &twin, &too_long}) patricia_node_init_length(&record->node, strlen(record->key) + 1);
  EXPECT_TRUE(patricia_add(&root, &first.node));
  EXPECT_FALSE(patricia_add(&root, &twin.node));
  EXPECT_FALSE(patricia_add(&root, &too_long.node));
  // `twin` has the same key as a node in the tree, but deletion goes by the node itself and must
  // not remove `first` in its place.
  EXPECT_FALSE(patricia_delete(&root, &twin.node));
  // Three bytes match the start of the stored key, but a lookup needs its full length, terminator
  // included.
  EXPECT_EQ(patricia_get(&root, 3, "ge1"), nullptr);
  EXPECT_EQ(patricia_get(&root, 4, "ge1"), &first.node);
  EXPECT_TRUE(patricia_delete(&root, &first.node));
  EXPECT_EQ(patricia_get(&root, 4, "ge1"), nullptr);
}

TEST(InterfaceNames, AreParsedAndTypedByAllTheirLeadingLetters) {
  kmlib_ifd_info parsed;
  // In turn: no name, no leading letter, a space inside, and a name that is too long.
  for (const std::string& bad : {std::string(), std::string("0ge"), std::string("ge 0"), std::string(60, 'n')}) {
    EXPECT_NE(parse_interface(bad.c_str(), 0, 0, &parsed, 0, 0), 0) << bad;
  }
  ASSERT_EQ(parse_interface("eth2", 0, 0, &parsed, 0, 0), 0);
  EXPECT_STREQ(parsed.ifi_name, "eth2");
  EXPECT_EQ(parsed.ifi_type, interface_info_index(interface_info_by_pfx_match("eth", 0)));
  // "et" is the beginning of "eth", yet each must find its own entry; a match on the first fitting
  // prefix would mix them up.
  EXPECT_NE(interface_info_by_pfx_match("eth2", 0), interface_info_by_pfx_match("et2", 0));
  EXPECT_EQ(interface_info_by_pfx_match("gem0", 0), nullptr);
}

}  // namespace
}  // namespace test
