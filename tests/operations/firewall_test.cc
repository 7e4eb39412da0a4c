/*
 * Checks the calls that update firewall filters, decode their headers and look them up by index or
 * name. A filter can have a compiled form and a published header, and the fixture plays the kernel
 * for both: the tables `compiled` and `published` answer gets and get-nexts, and two switches make
 * the order loop or stand still. Tests fill the tables, make a call and look at `dfh`, the shared
 * record into which headers are decoded. It owns strings, so the helpers free them before each new
 * decode. The builders at the top produce the layouts that the decoders have to read.
 */
#include <kmchan/firewall.h>

#include <numeric>

#include "support/call_table.h"

namespace test {
namespace {

constexpr uint8_t kAppType = 3;
const std::string kKernelHash(16, 'K');
const std::string kConfigHash(16, 'C');
// What the merged view must give for a filter that has both hashes above. It goes with those two
// values, so changing either of them means changing it too.
const char* const kMasterHash = "d0700bf8b42d1c20eee0ad0dc4b39299";

/// The head of an image whose ten section lengths are all `length`. Its other words are not lengths.
Bytes image_head(uint32_t length) {
  // The filler makes a sum that picks up a wrong word come out visibly wrong. The head is 344
  // bytes and counts towards the length of the image.
  Bytes head(344, 0xef);
  for (const size_t offset : {284, 288, 300, 304, 308, 312, 316, 320, 328, 332}) head.put(offset, length);
  return head;
}

// Layout: the kind at byte 4, the lengths of the two names at 7 and 8, the name from 11, the hash
// from 139 and the interface name from 155. Each name has 128 bytes, so the header ends at 283.
Bytes compiled_head(std::string_view name, uint8_t kind = 2) {
  Bytes head = (hex("00000000 00 00 06 00 03 03 0a") + zeros(272)).put(4, kind).put<uint8_t>(7, name.size());
  return head.put_text(11, name).put_text(139, kKernelHash).put_text(155, "ge0");
}

// Layout: the index at byte 4, nine single bytes from 8, then a length and 128 bytes for each name
// from 17 and 146, the hash at 275 and five bytes at 291, for 296 in all. The bytes from 8 differ
// from one another, so a field read from the wrong place shows. The interface name's length of 4
// includes its terminator, unlike the 3 in a compiled header.
Bytes legacy_head(uint32_t index, std::string_view name, uint8_t app_type = kAppType) {
  Bytes head = (hex("00000001 00000000 08 09 0a 0b 0c 0d 00 0f 10") + zeros(279)).put(4, index).put(14, app_type);
  head.put<uint8_t>(17, name.size()).put_text(18, name).put<uint8_t>(146, 4).put_text(147, "ge1");
  return head.put_text(275, kConfigHash).put_text(291, "12345");
}

/// Has a kernel with `compiled` filters and `published` headers, each by its index.
class Filters : public OperationsTest {
 protected:
  using Table = std::map<uint32_t, Bytes>;

  Filters() {
    // An entry with empty bytes is answered with no data, which is how a filter without a compiled
    // header looks.
    kernel.serve(KMLIB_TYPE_FIREWALL, [this](const Message& request) {
      const dfw_msg& get = request.as<dfw_msg>();
      return look_up(compiled, get, get.idx, [](dfw_msg& reply, uint32_t index, Bytes& head) {
        reply.idx = index, reply.data = head.data(), reply.data_len = head.length();
      });
    });
    kernel.serve(KMLIB_TYPE_GENCFG, [this](const Message& request) {
      const gencfg_msg& get = request.as<gencfg_msg>();
      // Checked for each request, so a lookup that asks for the wrong blob fails in whichever test
      // it happens.
      EXPECT_EQ(std::tuple(get.major_type, get.minor_type, get.flags, get.key_len), std::tuple(15, 21, 2U, 4U));
      uint32_t key;
      // Copied out, because the key is a run of bytes that need not be aligned for a 32-bit read.
      std::memcpy(&key, get.key, sizeof key);
      return look_up(published, get, key, [](gencfg_msg& reply, uint32_t, Bytes& blob) {
        reply.blob = blob.data(), reply.blob_len = blob.length();
      });
    });
  }

  ~Filters() override { kmlib_free_dfh_var(&dfh); }

  // The request is taken by value and becomes the reply: `fill` overwrites the index and the data,
  // and the other fields go back as they were asked, the address family among them.
  template <class T, class Fill>
  kmstandin::Answer look_up(Table& table, T message, uint32_t index, Fill fill) {
    const uint8_t op = message.hdr.rtsh_op;
    // Updates are accepted without a reply, and do not count as answers.
    if (op != KMLIB_OP_GET && op != KMLIB_OP_GETNEXT) return {};
    // So that a walk without an end fails rather than hangs.
    if (++answered > kMostAnswers) return {.error = KMLIB_EIO};
    // A get needs the exact index; a get-next takes the smallest larger one, so 0 starts a walk.
    // When `stuck` is set, both are ignored.
    auto found = stuck ? table.begin() : op == KMLIB_OP_GET ? table.find(index) : table.upper_bound(index);
    // An entry in `after` overrides the numeric order, which lets a walk go backwards or in a
    // circle.
    if (op == KMLIB_OP_GETNEXT && after.contains(index)) found = table.find(after[index]);
    if (found == table.end()) return {.error = KMLIB_ESRCH};
    fill(message, found->first, found->second);
    return {.replies = {Message::framed(&message)}};
  }

  // Frees the strings of the previous decode first, since `dfh` is filled anew.
  int decode(const Bytes& blob) {
    kmlib_free_dfh_var(&dfh);
    return kmlib_dfwfhm_decode(blob.data(), blob.length(), &dfh);
  }

  int get_merged(uint32_t index, uint8_t op) {
    kmlib_free_dfh_var(&dfh);
    return kmlib_dfw_get_fheader_by_index(handle, index, op, &dfh);
  }

  // True if the record still points at any of its three allocated strings. The tests of failures
  // use it to see that nothing was left behind.
  bool holds_strings() const { return dfh.dfh_name != nullptr || dfh.dfh_ifname != nullptr || dfh.field_17 != nullptr; }

  // Well above what these small tables need, so reaching it means that a walk did not end by
  // itself.
  static constexpr size_t kMostAnswers = 1000;

  Table compiled;
  Table published;
  bool stuck = false;                  ///< every get is answered with the first entry
  std::map<uint32_t, uint32_t> after;  ///< where the kernel's order is not that of the numbers: what follows an index
  // Counts over the whole test and is not reset by a call, so a test with two walks may have to
  // clear it.
  size_t answered = 0;
  // Starts out zeroed, because it is passed to be freed before anything was decoded into it.
  _dfw_filter_head dfh{};
};

TEST_F(Filters, Requests) {
  // The next filter after 7, without which the get-next in the first row would have no answer.
  compiled[9] = compiled_head("f");
  // With 0x10 at byte 6 just the sections at 288 and 328 count, so the full length is 344 + 1000 +
  // 24 = 1368. The other eight hold 77, which would show in the sum.
  const Bytes two_sections = image_head(77).put<uint8_t>(6, 0x10).put(288, 1000).put(328, 24);
  Bytes head_only = image_head(0);
  const auto expected = [](uint8_t op, uint32_t length, uint32_t seq, const std::function<void(dfw_msg&)>& fill) {
    return frame<dfw_msg>({'d', 14, op, 0, length, seq, 0, 80}, [&](dfw_msg& m) { m.idx = 7, m.af = 28, fill(m); });
  };

  // A change sends the image and both lengths. A delete sends no data even if it is given an
  // image, but does state that image's full length.
  expect_sent({
      {"get", [&] { return kmlib_dfwm_get_by_index(handle, 7, 28, 5, kept<dfw_msg>(), nullptr); },
       expected(5, 80, 2, [](auto&) {})},
      {"change", [&] { return kmlib_dfwm_update(handle, 7, 28, 2, head_only.data()); },
       expected(2, 0, 1, [&](auto& m) { m.data = head_only.data(), m.fulllen = m.data_len = 344; })},
      {"delete", [&] { return kmlib_dfwm_update(handle, 7, 28, 3, nullptr); }, expected(3, 0, 0, [](auto&) {})},
      {"delete, with an image of two sections",
       [&] { return kmlib_dfwm_update(handle, 7, 28, 3, two_sections.data()); },
       expected(3, 0, 0, [](auto& m) { m.fulllen = 1368; })},
  });
}

TEST_F(Filters, Refusals) {
  // 344 plus this section length is 2^32, which is 0 in 32 bits.
  const Bytes wrapping = image_head(0).put(284, 0U - 344);
  // The 0 in the last row is not a success: the lookup returns an index, and 0 is its answer for
  // "not found".
  expect_refused({
      {"update without a handle", [&] { return kmlib_dfwm_update(nullptr, 7, 2, 0, nullptr); }, 22},
      {"update with a get", [&] { return kmlib_dfwm_update(handle, 7, 2, 4, nullptr); }, 45},
      {"add without an image", [&] { return kmlib_dfwm_update(handle, 7, 2, 1, nullptr); }, 22},
      {"an image whose length wraps", [&] { return kmlib_dfwm_update(handle, 7, 2, 1, wrapping.data()); }, 22},
      {"get with a clear", [&] { return kmlib_dfwm_get_by_index(handle, 7, 2, 6, kept<dfw_msg>(), nullptr); }, 22},
      {"a published header with an add", [&] { return kmlib_dfwfhm_get_by_index(handle, 7, 1, &dfh); }, 22},
      {"a merged header without a record", [&] { return kmlib_dfw_get_fheader_by_index(handle, 7, 4, nullptr); }, 22},
      {"a merged header without a handle", [&] { return kmlib_dfw_get_fheader_by_index(nullptr, 7, 4, &dfh); }, 22},
      {"a master hash of one hash", [&] { return kmlib_dfw_compute_master_hash(nullptr, dfh.dfh_hash, dfh.dfh_hash); },
       22},
      {"a lookup without a name", [&] { return kmlib_dfw_get_findex_by_name(handle, nullptr, 0, 0); }, 0},
  });
}

TEST_F(Filters, ALongImageGoesInPartsUntilOneFails) {
  // Nine sections of 3000 and one of 12656 make 39656, and with the head of 344 the image is
  // exactly 40000 bytes.
  Bytes image = image_head(3000).put(332, 12656) + zeros(39656);
  // A running pattern instead of zeros, so that parts swapped or sent twice do not add up to the
  // same image. A part's 16300 bytes are not a multiple of the pattern's 256.
  std::iota(image.begin() + 344, image.end(), 0);
  ASSERT_EQ(kmlib_dfwm_update(handle, 7, 2, KMLIB_OP_ADD, image.data()), 0);

  using Part = std::array<uint32_t, 4>;
  std::vector<Part> parts;
  Bytes received;
  for (const Message& request : kernel.take_requests()) {
    const dfw_msg& part = request.as<dfw_msg>();
    parts.push_back({part.hdr.rtsh_seq, part.offset, part.data_len, part.fulllen});
    received = received + Bytes(part.data, part.data_len);
  }
  // Each part carries at most 16300 bytes, and 16300 + 16300 + 7400 = 40000. Every part states the
  // full length and its own offset, so the receiver can place it.
  EXPECT_THAT(
      parts, testing::ElementsAre(Part{1, 0, 16300, 40000}, Part{2, 16300, 16300, 40000}, Part{3, 32600, 7400, 40000}));
  EXPECT_TRUE(received == image);
  // The parts count 2 and 3 in their own headers; the handle's number does not move with them.
  EXPECT_EQ(handle->seq, 1U);

  // The first part is accepted and the second refused. The third must not be sent, which leaves
  // two requests.
  kernel.script({});
  kernel.refuse(KMLIB_ENOBUFS);
  EXPECT_EQ(kmlib_dfwm_update(handle, 7, 2, KMLIB_OP_ADD, image.data()), KMLIB_ENOBUFS);
  EXPECT_EQ(kernel.take_requests().size(), 2U);
}

TEST_F(Filters, ALegacyHeaderDecodes) {
  ASSERT_EQ(decode(legacy_head(7, "web")), 0);
  EXPECT_EQ(dfh.dfh_key.filter_index, 7U);
  // The fourth value is 0 although the blob has 0b in that place: this byte is not taken over into
  // the record.
  EXPECT_EQ((Bytes{dfh.dfh_type, dfh.dfh_semantic, dfh.field_5, dfh.field_6, dfh.field_7, dfh.dfh_optimization,
                   dfh.dfh_app_type, dfh.dfh_af, dfh.field_11}),
            hex("08 09 0a 00 0c 0d 03 0f 10"));
  EXPECT_EQ(std::string(dfh.dfh_name, dfh.dfh_name_len), "web");
  EXPECT_EQ(Bytes(dfh.dfh_ifname, dfh.dfh_ifname_len), Bytes("ge1", 4));
  EXPECT_EQ(Bytes(dfh.dfh_hash, 16), Bytes(kConfigHash.data(), 16));
  EXPECT_EQ(Bytes(dfh.field_17, dfh.field_17_len), Bytes("12345", 5));

  // Lengths beyond the 128 bytes of a name are not believed. The name fills its space, so it is
  // cut to 127 characters and a terminator, with length 128. The 200 for "ge1" becomes 4, the text
  // and its terminator.
  ASSERT_EQ(decode(legacy_head(7, std::string(128, 'n')).put<uint8_t>(17, 255).put<uint8_t>(146, 200)), 0);
  EXPECT_EQ(dfh.dfh_name, std::string(127, 'n'));
  EXPECT_EQ(std::pair(dfh.dfh_name_len, dfh.dfh_ifname_len), std::pair(128U, 4U));
}

TEST_F(Filters, ATaggedHeaderDecodesWithItsNameTerminated) {
  // The first element nests another: its 8 bytes are a tag, a length and the 4-byte index. The
  // name comes without a terminator, so the decoder has to add one, and the length remains 4.
  ASSERT_EQ(decode(hex("00000002 [0002] [0008] [0001] [0004] [00000007] [000d] [0004] 61 62 63 64")), 0);
  EXPECT_EQ(dfh.dfh_key.filter_index, 7U);
  EXPECT_STREQ(dfh.dfh_name, "abcd");
  EXPECT_EQ(dfh.dfh_name_len, 4U);

  // A header without elements is an empty one.
  ASSERT_EQ(decode(hex("00000002")), 0);
  EXPECT_EQ(Bytes(&dfh, sizeof dfh), zeros(sizeof dfh));
}

TEST_F(Filters, AHeaderThatDoesNotDecodeLeavesNoStrings) {
  const Bytes legacy = legacy_head(7, "web");
  // The second blob fails after its name was already decoded, so that string has to be released.
  // The third is one byte short of the 296 that the layout needs.
  const std::pair<const char*, Bytes> cases[] = {
      {"less than a blob header", hex("000000")},
      {"a bad element after the name", hex("00000002 [000d] [0004] 61 62 63 00 [0015] [0000]")},
      {"a short legacy layout", Bytes(legacy.data(), 295)},
  };
  for (const auto& [what, blob] : cases) {
    EXPECT_EQ(decode(blob), KMLIB_EINVAL) << what;
    EXPECT_FALSE(holds_strings()) << what;
  }
  const Bytes tagged = hex("00000002 [0002] [0008] [0001] [0004] [00000007] [000d] [0004] 61 62 63 64");
  // The legacy form allocates three strings and the tagged form one. Each allocation is made to
  // fail in turn, after `skip` that succeed.
  for (const auto& [what, blob, allocations] : {std::tuple("legacy", legacy, 3U), std::tuple("tagged", tagged, 1U)}) {
    for (size_t skip = 0; skip < allocations; ++skip) {
      heap.fail_allocation(skip);
      EXPECT_EQ(decode(blob), KMLIB_ENOMEM) << what << ' ' << skip;
      // Confirms that the armed failure was really met. Otherwise the counts above would be wrong
      // and the round would prove nothing.
      EXPECT_TRUE(heap.end_failure()) << what << ' ' << skip;
      EXPECT_FALSE(holds_strings()) << what << ' ' << skip;
    }
  }
}

TEST_F(Filters, StateDecodesInBothForms) {
  // Takes the blob by value because the message needs a pointer to bytes that are not const. The
  // decoded state is an allocation of its own, freed here after its two values are read.
  const auto state_of = [&](Bytes blob) -> std::string {
    const gencfg_msg message{.blob = blob.data(), .blob_len = blob.length()};
    _dfw_filter_state* state = kmlib_dfwfsm_decode(&message);
    if (state == nullptr) return "none";
    const std::string text = std::to_string(state->key.filter_index) + ' ' + std::to_string(state->flags);
    kmlib_msg_free(handle, state);
    return text;
  };
  EXPECT_EQ(state_of(hex("00000002 [0002] [0008] [0001] [0004] [00000007] [0003] [0001] 05 000000")), "7 5");
  EXPECT_EQ(state_of(hex("02000000 [00000007] 05")), "7 5");
  // Unlike a filter header, a tagged state without elements is refused and not taken as empty.
  for (const char* bad : {"000000", "00000002", "00000000 [00000007]"}) EXPECT_EQ(state_of(hex(bad)), "none") << bad;
}

TEST_F(Filters, ACompiledHeaderIsConvertedWithinItsBounds) {
  // The caller supplies the buffers in this conversion. The filler shows which bytes were written.
  std::vector<char> name(128, '?');
  std::vector<char> ifname(128, '?');
  _dfw_filter_head head{.field_5 = 55, .dfh_name = name.data(), .dfh_ifname = ifname.data()};
  const auto convert = [&](Bytes data) {
    const dfw_msg reply{.af = 28, .idx = 7, .data = data.data(), .data_len = data.length()};
    kmlib_dfwm_to_dfwfhm(&reply, &head);
  };

  convert(compiled_head("web"));
  EXPECT_EQ(head.dfh_key.filter_index, 7U);
  // The 55 was set beforehand and must survive, as a compiled header has nothing for that field.
  // The 28 comes from the message and not from the data. Kind 2 becomes semantic 1; below, 7
  // becomes 5 and 1 becomes 0.
  EXPECT_EQ((Bytes{head.dfh_type, head.dfh_semantic, head.field_5, head.field_6, head.dfh_app_type, head.dfh_af,
                   head.field_11}),
            (Bytes{1, 1, 55, 6, 3, 28, 10}));
  EXPECT_EQ(Bytes(head.dfh_name, 5), Bytes("web\0?", 5));
  EXPECT_STREQ(head.dfh_ifname, "ge0");
  EXPECT_EQ(std::pair(head.dfh_name_len, head.dfh_ifname_len), std::pair(3U, 3U));

  convert(compiled_head("web", 7));
  EXPECT_EQ(head.dfh_semantic, 5);

  // Cut after 13 bytes, which is 11 of fixed fields and the first two of the name. What is not
  // there reads as zero, the hash included.
  convert(Bytes(compiled_head("web", 1).data(), 13));
  EXPECT_EQ(head.dfh_semantic, 0);
  EXPECT_STREQ(head.dfh_name, "we");
  EXPECT_EQ(Bytes(head.dfh_hash, 16), zeros(16));
}

TEST_F(Filters, ACompiledHeaderClaimsTheLengthsOfItsNames) {
  const struct {
    uint8_t claimed;
    std::string name;
    std::string written;  ///< to the buffer, before the bytes that stay as they were
    uint32_t length;
  } rows[] = {
      {10, "abc", std::string("abc\0\0\0\0\0\0\0\0", 11), 10},
      {3, "abcdef", "abcd", 3},
      {0, "abc", "a", 0},
      {127, std::string(128, 'n'), std::string(128, 'n'), 127},
      {255, std::string(128, 'n'), std::string(128, 'n'), 128},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name + " of " + std::to_string(row.claimed));
    std::vector<char> name(128, '?');
    std::vector<char> ifname(128, '?');
    _dfw_filter_head head{.dfh_name = name.data(), .dfh_ifname = ifname.data()};
    Bytes data = compiled_head(row.name).put<uint8_t>(7, row.claimed).put<uint8_t>(8, row.claimed);
    // The space is cleared first, so that nothing of the builder's "ge0" remains behind the row's
    // name.
    data.put_text(155, std::string(128, '\0')).put_text(155, row.name.substr(0, 128));
    const dfw_msg reply{.idx = 7, .data = data.data(), .data_len = data.length()};
    kmlib_dfwm_to_dfwfhm(&reply, &head);
    for (const std::vector<char>* buffer : {&name, &ifname}) {
      EXPECT_EQ(std::string(buffer->data(), 128), (row.written + std::string(128, '?')).substr(0, 128));
    }
    EXPECT_EQ(std::pair(head.dfh_name_len, head.dfh_ifname_len), std::pair(row.length, row.length));
  }
}

TEST_F(Filters, TheMergedViewTakesWhatEachSideHas) {
  // Filter 2 is published alone, 4 is on both sides, and 6 and 11 are compiled alone. Filters 8
  // and 9 exist in the kernel without a compiled header, and 8 stays out of the view even though
  // it is published.
  for (const uint32_t index : {2, 4, 8}) published[index] = legacy_head(index, "published");
  for (const uint32_t index : {4, 6, 11}) compiled[index] = compiled_head("compiled");
  compiled[8] = compiled[9] = {};

  struct Row {
    uint32_t index;
    uint8_t type;
    const char* name;
    Bytes hash;
  };
  // A compiled header adds 1 to the type: 8 becomes 9 where both exist, and stands as 1 by itself.
  // Names come from the published header when there is one, and the hash is the combined one where
  // both exist.
  const Row rows[] = {
      {2, 8, "published", Bytes(kConfigHash.data(), 16)},
      {4, 9, "published", hex(kMasterHash)},
      {6, 1, "compiled", Bytes(kKernelHash.data(), 16)},
      {11, 1, "compiled", Bytes(kKernelHash.data(), 16)},
  };
  for (const uint8_t op : {KMLIB_OP_GET, KMLIB_OP_GETNEXT}) {
    uint32_t previous = 0;
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << "operation " << +op << ", filter " << row.index);
      // A get asks for the row's index, while a get-next starts from the row before. The step from
      // 6 therefore has to pass over 8 and 9 to reach 11.
      ASSERT_EQ(get_merged(op == KMLIB_OP_GET ? row.index : previous, op), 0);
      EXPECT_EQ(std::pair(dfh.dfh_key.filter_index, dfh.dfh_type), std::pair(row.index, row.type));
      EXPECT_STREQ(dfh.dfh_name, row.name);
      EXPECT_EQ(Bytes(dfh.dfh_hash, 16), row.hash);
      EXPECT_EQ(dfh.dfh_optimization, row.type == 1 ? 0 : 0x0d);
      previous = row.index;
    }
  }
  EXPECT_EQ(dfh.dfh_af, 2) << "the family in which the kernel was asked";
  // The end of the walk gives ESRCH, whereas a get of a filter without a compiled header gives
  // ENOENT.
  EXPECT_EQ(get_merged(11, KMLIB_OP_GETNEXT), KMLIB_ESRCH);
  EXPECT_EQ(get_merged(9, KMLIB_OP_GET), KMLIB_ENOENT);
  EXPECT_EQ(get_merged(8, KMLIB_OP_GET), KMLIB_ENOENT);
  EXPECT_FALSE(holds_strings());

  // One byte short is an error here, although the direct conversion accepts a cut header. The
  // published name must not remain either.
  compiled[4].pop_back();
  EXPECT_EQ(get_merged(4, KMLIB_OP_GET), KMLIB_EINVAL);
  EXPECT_FALSE(holds_strings());
}

TEST_F(Filters, TheMergedViewLeavesNothingBehindWithoutMemory) {
  published[8] = legacy_head(8, "published");
  // In the first round filter 8 has both headers. The second adds filter 6, which comes earlier
  // and is compiled alone, so both ways of filling the record are covered.
  for (const auto& [index, name] : {std::pair(8, "published"), std::pair(6, "compiled")}) {
    compiled[index] = compiled_head("compiled");
    // There is no fixed count of allocations: the loop ends with the first round in which the
    // armed failure was not met, and that round must have succeeded.
    for (size_t skip = 0;; ++skip) {
      heap.fail_allocation(skip);
      const int error = get_merged(0, KMLIB_OP_GETNEXT);
      EXPECT_EQ(holds_strings(), error == 0) << name << ' ' << skip;
      if (!heap.end_failure()) break;
      // A failed call can leave answers unread. They are drained so that the next round does not
      // take them for its own.
      for (void* unread; kmlib_long_msg_read(handle, &unread, nullptr) == 0;) kmlib_msg_free(handle, unread);
    }
    EXPECT_STREQ(dfh.dfh_name, name);
  }
}

TEST_F(Filters, NamesAreLookedUpOnEachSideAndOnBoth) {
  published = {{1, legacy_head(1, "web", kAppType + 1)}, {2, legacy_head(2, "")}, {7, legacy_head(7, "web")}};
  compiled = {{3, compiled_head("website")}, {4, {}}, {5, compiled_head("web")}, {9, compiled_head("web")}};

  // Filter 3 is passed over because the whole name must match, not its beginning, and filter 4
  // because it has no header.
  EXPECT_EQ(kmlib_dfwm_get_index_by_name(handle, "web", kAppType, 0), 5U);
  // The search begins after the given index, so passing the last result finds the next match.
  EXPECT_EQ(kmlib_dfwm_get_index_by_name(handle, "web", kAppType, 5), 9U);
  EXPECT_EQ(kmlib_dfwm_get_index_by_name(handle, "web", kAppType + 1, 0), 0U);
  // Filter 1 has the right name but another application type.
  EXPECT_EQ(kmlib_dfwfhm_get_index_by_name(handle, "web", kAppType, 0), 7U);
  // An empty name matches nothing, not even filter 2, whose name is empty.
  EXPECT_EQ(kmlib_dfwfhm_get_index_by_name(handle, "", kAppType, 0), 0U);
  EXPECT_EQ(kmlib_dfw_get_findex_by_name(handle, "web", kAppType, 0), 5U);
  // The combined search goes through both sides in order of index, so the published 7 comes before
  // the compiled 9.
  EXPECT_EQ(kmlib_dfw_get_findex_by_name(handle, "web", kAppType, 5), 7U);
  EXPECT_EQ(kmlib_dfw_get_findex_by_name(handle, "web", kAppType, 9), 0U);
}

TEST_F(Filters, AWalkThatDoesNotAdvanceEnds) {
  stuck = true;
  published[5] = legacy_head(5, "other");
  compiled[5] = compiled_head("other");
  EXPECT_EQ(kmlib_dfwm_get_index_by_name(handle, "web", kAppType, 0), 0U);
  EXPECT_EQ(kmlib_dfwfhm_get_index_by_name(handle, "web", kAppType, 0), 0U);
  // Two requests for each walk: the first moves from 0 to 5, the second gets 5 again and ends it.
  EXPECT_EQ(kernel.take_requests().size(), 2U + 2U);
  EXPECT_EQ(kmlib_dfw_get_findex_by_name(handle, "web", kAppType, 5), 0U);
  // The combined search does not stop at the first repeat. It gives up after 22 requests, which is
  // eleven for each side.
  EXPECT_EQ(kernel.take_requests().size(), 11U * 2U);

  compiled[5] = {};
  EXPECT_EQ(get_merged(0, KMLIB_OP_GETNEXT), KMLIB_ENOENT);
}

TEST_F(Filters, AWalkOfOneSideGoesOnFromEachIndexItComesTo) {
  // The kernel's order: 0, 9, 4, 6.
  after = {{0, 9}, {9, 4}, {4, 6}};
  // Going from 9 to 4 is a step back in number but a step on in the kernel's order. A walk that
  // stopped at a smaller index would miss the match at 6.
  compiled = {{9, compiled_head("other")}, {4, compiled_head("other")}, {6, compiled_head("web")}};
  published = {{9, legacy_head(9, "other")}, {4, legacy_head(4, "other")}, {6, legacy_head(6, "web")}};
  EXPECT_EQ(kmlib_dfwm_get_index_by_name(handle, "web", kAppType, 0), 6U);
  EXPECT_EQ(kmlib_dfwfhm_get_index_by_name(handle, "web", kAppType, 0), 6U);

  compiled = {{9, {}}, {4, {}}, {6, compiled_head("compiled")}};
  published = {};
  ASSERT_EQ(get_merged(0, KMLIB_OP_GETNEXT), 0) << "filters without a compiled header are passed over";
  EXPECT_EQ(dfh.dfh_key.filter_index, 6U);
}

TEST_F(Filters, AWalkThatGoesRoundALoopEnds) {
  // The kernel's order: 0, then 9, 4, 9, 4 ... for ever.
  after = {{0, 9}, {9, 4}, {4, 9}};
  // No index follows itself here, so comparing an answer with the one just before it is not enough
  // to notice the loop.
  compiled = {{9, compiled_head("other")}, {4, compiled_head("other")}};
  published = {{9, legacy_head(9, "other")}, {4, legacy_head(4, "other")}};
  EXPECT_EQ(kmlib_dfwm_get_index_by_name(handle, "web", kAppType, 0), 0U);
  EXPECT_EQ(kmlib_dfwfhm_get_index_by_name(handle, "web", kAppType, 0), 0U);
  // Shows that the library ended the walks, and not the fixture's limit, whose error could also
  // have led to a result of 0.
  EXPECT_LT(answered, kMostAnswers);

  compiled = {{9, {}}, {4, {}}};
  published = {};
  // The walks above have used up some of the limit, and this one starts afresh. Reaching the limit
  // would give EIO instead of ENOENT.
  answered = 0;
  EXPECT_EQ(get_merged(0, KMLIB_OP_GETNEXT), KMLIB_ENOENT);
}

}  // namespace
}  // namespace test
