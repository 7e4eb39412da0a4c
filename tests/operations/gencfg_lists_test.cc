#include <kmchan/gencfg_lists.h>

#include "support/kernel_test.h"

namespace test {
namespace {

using Words = std::vector<uint32_t>;

class GencfgLists : public KernelTest {
 protected:
  void start(uint16_t major_type) {
    req = {.major_type = major_type};
    ASSERT_EQ(kmlib_gencfg_add_peerinfo_storage(&req, 3, peers, sizeof peers), 0);
  }

  int add(uint8_t type, uint16_t index, uint32_t choice = 0) {
    const gencfg_peerinfo peer{.peer_type = type, .peer_index = {.choice = choice, .type_default = {index}}};
    return kmlib_gencfg_add_peerinfo(&req, &peer);
  }

  int index_at(uint32_t position) {
    const gencfg_msg message{.peerinfo = peers, .peerinfo_count = req.peer_count};
    return kmlib_gencfg_get_peer_index(&message, position);
  }

  Words mask() {
    const gencfg_msg message{.peerinfo = peers, .peerinfo_count = req.peer_count};
    const uint32_t* words = kmlib_gencfg_get_peer_info(&message);
    return words != nullptr ? Words(words, words + 8) : Words();
  }

  kmlib_gencfg_req req{};
  gencfg_peerinfo peers[3];
};

TEST_F(GencfgLists, EachPeerHasItsBitsInTheMask) {
  const struct {
    uint8_t type;
    uint16_t index;
    Words mask;  ///< none: refused
    /// The first peer that the mask is read to hold, slot by slot: a bit that two slots share is a sub-unit of the
    /// first.
    int read_back = -1;
  } rows[] = {
      {0x10, 47, {0, 0, 0, 0, 0, 0, 0, 1U << 25}, 47},
      {0x01, 10, {1U << 8, 0, 0, 0, 0, 0, 0, 0}, 7},
      {0x11, 10, {1U << 8 | 1U << 5, 0, 0, 0, 0, 0, 0, 0}, 4},
      {0x01, 6, {1U << 7, 0, 0, 0, 0, 0, 0, 0}, 6},
      {0x01, 4, {1U << 5, 0, 0, 0, 0, 0, 0, 0}, 4},
      {0x01, 45, {1U << 31, 0, 0, 0, 0, 0, 0, 0}, 45},
      // Sub-units 6 and 7 of the last slot of a word have no bit, but the slot has.
      {0x11, 46, {1U << 25, 0, 0, 0, 0, 0, 0, 0}, 36},
      {0x11, 47, {1U << 25, 0, 0, 0, 0, 0, 0, 0}, 36},
      {0x10, 65532, Words(8)},
      {0x10, 48},
      {0x11, 384},
      {0x01, 384},
      {0x01, 46},
      {0x03, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(&row - rows);
    start(15);
    EXPECT_EQ(add(row.type, row.index), row.mask.empty() ? -1 : 0);
    EXPECT_EQ(req.peer_count, row.mask.empty() ? 0 : 1);
    EXPECT_EQ(mask(), row.mask);
    EXPECT_EQ(index_at(0), row.read_back);
    EXPECT_EQ(kmlib_gencfg_is_peer_present_in_peerinfo(&req, row.type, row.index),
              row.read_back >= 0 && row.type != 0x11);
  }
}

TEST_F(GencfgLists, PeersMergeIntoOneMaskForTheTypesThatUseIt) {
  const auto entries_for = [&](uint16_t major_type) {
    start(major_type);
    for (const uint16_t slot : {0, 5, 47}) EXPECT_EQ(add(0x10, slot), 0);
    return req.peer_count;
  };
  EXPECT_EQ(entries_for(8), 3);
  EXPECT_EQ(entries_for(4), 3);
  kernel.set_variable("kern.gencfg_cfg2_peermask", hex("[00000002]"));
  EXPECT_EQ(entries_for(4), 3);
  kernel.set_variable("kern.gencfg_cfg2_peermask", hex("[00000001]"));
  for (const uint16_t major_type : {4, 15, 73, 85}) EXPECT_EQ(entries_for(major_type), 1);
  EXPECT_EQ(mask(), (Words{1 | 1U << 25, 0, 0, 0, 0, 0, 0, 1U << 25}));

  gencfg_peerinfo other = peers[0];
  EXPECT_EQ(add(0x01, 384), -1);
  EXPECT_EQ(peers[0].peer_type, 0x10) << "a refused peer changes nothing";
  EXPECT_EQ(kmlib_gencfg_peer_info_compare(peers, 1, &other, 1), 0);
  EXPECT_EQ(kmlib_gencfg_peer_info_compare(peers, 2, &other, 1), 1);
  EXPECT_EQ(kmlib_gencfg_peer_info_compare(peers + 1, 1, peers + 1, 1), 1) << "not masks";
  other.peer_index.type_peer_mask.words[7] = 0;
  EXPECT_EQ(kmlib_gencfg_peer_info_compare(peers, 1, &other, 1), 1);
  req.peer_count = 0;
  EXPECT_EQ(kmlib_gencfg_is_peer_present_in_peerinfo(&req, 0x10, 0), 0) << "an entry that is not in use";
}

TEST_F(GencfgLists, AListKeepsToOneKindOfIndexAndToItsCapacity) {
  start(15);
  EXPECT_EQ(add(0x10, 1, 2), -1);
  EXPECT_EQ(add(0x10, 500, 1), 0);
  EXPECT_EQ(add(0x10, 1, 0), -1);
  EXPECT_EQ(add(0x10, 501, 1), 0);
  EXPECT_EQ(add(0x10, 502, 1), 0);
  EXPECT_EQ(add(0x10, 503, 1), -1);
  EXPECT_EQ(index_at(2), 502);
  EXPECT_EQ(index_at(3), -1);

  EXPECT_EQ(kmlib_gencfg_add_peerinfo_storage(&req, 3, peers, 119), -1);
  EXPECT_EQ(kmlib_gencfg_create_peerinfo(&req, 65), -1);
  ASSERT_EQ(kmlib_gencfg_create_peerinfo(&req, 64), 0);
  kmlib_gencfg_delete_peerinfo(&req);
  EXPECT_EQ(add(0x10, 1), -1);
}

TEST_F(GencfgLists, DependenciesFillTheirEntriesOrTheirData) {
  const Bytes data = zeros(6461);
  const auto depend = [&](uint16_t size, uint8_t field2 = 54) {
    return kmlib_gencfg_add_depinfo(&req, field2, 0, 0, size, data.data(), 0);
  };
  kmlib_gencfg_depinfo storage;
  EXPECT_EQ(kmlib_gencfg_add_depend_storage(&req, &storage, sizeof storage - 1), -1);
  EXPECT_EQ(depend(1), -1);

  ASSERT_EQ(kmlib_gencfg_add_depend_storage(&req, &storage, sizeof storage), 0);
  EXPECT_EQ(req.flags, 0x4U);
  EXPECT_EQ(depend(0), -1);
  EXPECT_EQ(depend(1, 55), -1);
  EXPECT_EQ(depend(6461), -1);
  EXPECT_EQ(depend(6460), 0);
  EXPECT_EQ(depend(1), -1);

  ASSERT_EQ(kmlib_gencfg_add_depend_storage(&req, &storage, sizeof storage), 0);
  for (int i = 0; i < 72; ++i) ASSERT_EQ(depend(5), 0);
  EXPECT_EQ(depend(5), -1);
  EXPECT_EQ(req.depinfo[71].data, storage.data + 71 * 8);
}

}  // namespace
}  // namespace test
