#include <kmchan/gencfg_lists.h>
#include <kmchan/idl/option.h>
#include <kmchan/ifset.h>

#include "support/call_table.h"

namespace test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

constexpr uint32_t kKid = 0x1, kKey = 0x2, kDepends = 0x4, kCompressed = 0x20000, kBulk = 0x400000, kPrefix = 0x800000;

/// A format for runs of one byte: that byte, then their length.
int compress(void* out, uint32_t* out_len, const void* in, uint32_t in_len) {
  if (*out_len < 5) return KMLIB_ERANGE;
  *out_len = 5;
  std::memcpy(out, zeros(5).put_bytes(0, in, 1).put(1, in_len).data(), 5);
  return 0;
}

int decompress(void* out, uint32_t* out_len, const void* in, uint32_t /*in_len*/) {
  uint32_t length;
  std::memcpy(&length, static_cast<const uint8_t*>(in) + 1, sizeof length);
  if (length > *out_len) return KMLIB_ERANGE;
  std::memset(out, *static_cast<const uint8_t*>(in), *out_len = length);
  return 0;
}

/// How many bytes more than its room `fill_room` claims to have written.
uint32_t overclaim = 0;

/// Fills all the room it is given, with a byte of its own.
int fill_room(void* out, uint32_t* out_len, const void* /*in*/, uint32_t /*in_len*/) {
  std::memset(out, 'p', *out_len);
  *out_len += overclaim;
  return 0;
}

Bytes request(uint8_t op, const std::function<void(gencfg_msg&)>& fill) {
  return frame<gencfg_msg>({'i', 72, op, 0, 112, 2, 0, 112}, fill);
}

class Gencfg : public OperationsTest {
 protected:
  kmlib_gencfg_req keyed(const Bytes& with_key, uint32_t flags = 0) const {
    return {.major_type = 15,
            .minor_type = 21,
            .blob_len = blob.length(),
            .key_len = uint16_t(with_key.size()),
            .blob = blob.data(),
            .key = with_key.data(),
            .flags = kKey | flags};
  }

  int op(uint8_t code, kmlib_gencfg_req req) {
    return kmlib_gencfg_op(handle, &req, code, kept<gencfg_msg>(), nullptr);
  }

  Bytes blob = Bytes(100, 'b');
  Bytes key = hex("01 02 03");
};

TEST_F(Gencfg, Requests) {
  echo(KMLIB_TYPE_GENCFG);
  gencfg_peerinfo peer{.peer_type = 0x10};
  gencfg_depinfo dependency{.field2 = 3};
  kmlib_gencfg_req req;
  const auto with = [&](uint32_t flags) {
    req = {8, 16, 100, 1, 3, 2, 77, 1, 1, blob.data(), key.data(), 9, flags, &dependency, &peer, 1600};
    return &req;
  };
  const auto expected = [&](uint8_t code, uint32_t flags) {
    return request(code, [&](gencfg_msg& m) {
      m.major_type = 8, m.minor_type = 16, m.seq_num = 77, m.lrid = 2, m.field16 = 1600, m.flags = flags;
      m.blob = blob.data(), m.blob_len = 100, m.peerinfo = &peer, m.peerinfo_count = 1;
      if (flags & kKid) m.kid = 9;
      if (flags & kKey) m.key = key.data(), m.key_len = 3;
      if (flags & kDepends) m.depinfo = &dependency, m.depinfo_count = 1;
    });
  };
  const auto reply = [&] { return kept<gencfg_msg>(); };
  const Bytes longest_key = zeros(250);

  expect_sent({
      {"add", [&] { return kmlib_gencfg_add(handle, with(kKey | kDepends)); }, expected(1, kKey | kDepends)},
      {"change", [&] { return kmlib_gencfg_change(handle, with(kKid)); }, expected(2, kKid)},
      {"a delete compresses nothing", [&] { return kmlib_gencfg_delete(handle, with(kCompressed)); },
       expected(3, kCompressed)},
      {"get without flags", [&] { return kmlib_gencfg_get(handle, with(0), 4, reply(), nullptr); }, expected(4, 0)},
      {"add and get", [&] { return kmlib_gencfg_add_and_get(handle, with(kKey), reply(), nullptr); },
       expected(8, kKey)},
      {"change and get", [&] { return kmlib_gencfg_change_and_get(handle, with(kKey), reply(), nullptr); },
       expected(9, kKey)},
      {"bulk delete", [&] { return kmlib_gencfg_bulk_delete(handle, with(0), reply(), nullptr); }, expected(9, kBulk)},
      {"prefix delete", [&] { return kmlib_gencfg_delete_prefix_key(handle, with(kKey), reply(), nullptr); },
       expected(9, kKey | kPrefix)},
      {"a length without a blob, and an empty bulk key", [&] { return op(9, {.blob_len = 5, .flags = kKey | kBulk}); },
       request(9, [](auto& m) { m.flags = kKey | kBulk; })},
      {"the longest key", [&] { return op(3, {.key_len = 250, .key = longest_key.data(), .flags = kKey}); },
       request(3, [&](auto& m) { m.flags = kKey, m.key = const_cast<uint8_t*>(longest_key.data()), m.key_len = 250; })},
      {"an add whose key is not sent, with a length and no key", [&] { return op(1, {.key_len = 4, .flags = kKid}); },
       request(1, [](auto& m) { m.flags = kKid; })},
      {"a delete the same", [&] { return op(3, {.key_len = 4, .flags = kKid}); },
       request(3, [](auto& m) { m.flags = kKid; })},
      {"a bulk request with a key length and no key", [&] { return op(9, {.key_len = 4, .flags = kKey | kBulk}); },
       request(9, [](auto& m) { m.flags = kKey | kBulk; })},
  });
  expect_registered({{"blobs", kmlib_gencfg_async_register, {72}, {0x1, 0}}});
}

TEST_F(Gencfg, RefusalsInTheirOrder) {
  kmlib_gencfg_req req = keyed(key, kKid);
  gencfg_depinfo dependency{};
  gencfg_depinfo dependencies[] = {{.data = key.data(), .data_len = 3}, {.data_len = 1}};
  expect_refused({
      {"no handle", [&] { return kmlib_gencfg_add(nullptr, &req); }, 22},
      {"no request", [&] { return kmlib_gencfg_bulk_delete(handle, nullptr, kept<gencfg_msg>(), nullptr); }, 22},
      {"no reply pointer", [&] { return kmlib_gencfg_add_and_get(handle, &req, nullptr, nullptr); }, 22},
      {"a prefix with a kernel id", [&] { return kmlib_gencfg_delete_prefix_key(handle, &req, nullptr, nullptr); }, 45},
      {"no flags", [&] { return op(8, {}); }, 22},
      {"no dependency storage", [&] { return op(1, {.depinfo_count = 1, .flags = kDepends}); }, 22},
      {"no dependencies", [&] { return op(1, {.flags = kDepends, .depinfo = &dependency}); }, 22},
      {"a dependency's length without its data",
       [&] { return op(1, {.depinfo_count = 2, .flags = kDepends, .depinfo = dependencies}); }, 22},
      {"no peers", [&] { return op(4, {.peer_count = 1}); }, 22},
      {"a long key before missing hooks", [&] { return op(1, keyed(zeros(251), kCompressed)); }, 22},
      {"missing hooks before a long blob", [&] { return op(2, {.blob_len = 512000, .flags = kCompressed}); }, 45},
      {"a long blob before an empty key", [&] { return op(1, {.blob_len = 512000, .flags = kKey}); }, 28},
      {"an empty key", [&] { return op(4, {.flags = kKey}); }, 22},
      {"an empty key that is not null", [&] { return op(5, {.key = "", .flags = kKey}); }, 22},
      {"a null key in a get-next", [&] { return op(5, {.key_len = 4, .flags = kKey}); }, 22},
      {"no memory", [&] { return heap.fail_allocation(), op(1, req); }, 12},
  });
}

TEST_F(Gencfg, WhenTheReplyIsCopiedBack) {
  const struct {
    uint8_t op;
    uint32_t flags, reply_flags;
    int error;
    bool copied;
  } rows[] = {
      {4, 0, 0, 0, true},
      {8, 0, 0, 0, false},
      {9, kBulk, 0, 0, true},
      // The handle has no hooks for these.
      {4, 0, kCompressed, 45, false},
      {4, kBulk, kCompressed, 45, true},
      {5, 0, kCompressed, 0, true},
      {4, 0, kKey, 0, true},
  };
  const Bytes reply_key = hex("0a 0b");
  for (const auto& row : rows) {
    SCOPED_TRACE(&row - rows);
    // Every reply carries a key, which the record points to only where the reply's flags say that it has one.
    kernel.reply(Message(request(row.op, [&](auto& m) {
      m.kid = 7, m.flags = row.reply_flags, m.blob = key.data(), m.blob_len = 3;
      m.key = const_cast<uint8_t*>(reply_key.data()), m.key_len = 2;
    })));
    kmlib_gencfg_req req = keyed(key, row.flags);
    gencfg_msg** reply = kept<gencfg_msg>();
    auto* mask = untouched<uint32_t>();
    EXPECT_EQ(kmlib_gencfg_op(handle, &req, row.op, reply, &mask), row.error);
    EXPECT_EQ(mask, untouched<uint32_t>());
    const bool compressed = (row.reply_flags & kCompressed) != 0;
    EXPECT_EQ((*reply)->blob_len, compressed ? 0U : 3U);
    EXPECT_EQ(req.kid, row.copied ? 7U : 0U);
    EXPECT_EQ(req.key, !row.copied ? key.data() : row.reply_flags & kKey ? (*reply)->key : nullptr);
    EXPECT_EQ(req.key_len, row.copied ? (*reply)->key_len : 3U);
    EXPECT_EQ(req.blob, !row.copied ? blob.data() : compressed ? nullptr : (*reply)->blob);
  }
}

// A frame of another type cannot be the answer: it is passed over, and this get has none.
TEST_F(Gencfg, AReplyOfAnotherTypeIsPassedOver) {
  const rts_base other{};
  kernel.reply(Message::framed(&other, Encoding::kTagged));
  kmlib_gencfg_req req = keyed(key, kBulk);
  auto* reply = untouched<gencfg_msg>();
  uint32_t* mask = nullptr;
  EXPECT_EQ(kmlib_gencfg_get(handle, &req, 4, &reply, &mask), KMLIB_EAGAIN);
  EXPECT_EQ(reply, nullptr);
  EXPECT_EQ(mask, nullptr);
  EXPECT_EQ(req.blob, blob.data());
}

// With the caller's own counter the request carries the caller's number, and its answer is the one to that number. A
// native message numbered as the handle's own last request answers that earlier request, and is passed over.
TEST_F(Gencfg, AnExportWithItsOwnCounterAwaitsTheNumberItSent) {
  handle->seq = 7;
  uint32_t seq = 40;
  const Bytes earlier = native_bytes({.version = 'e', .type = KMLIB_TYPE_IFDEV, .op = 4, .length = 24, .seq = 7});
  ASSERT_EQ(kernel.inject(handle->fd, Message(earlier)), 0);
  kernel.reply(Message(request(4, [](auto& m) { m.kid = 5; })));
  kmlib_gencfg_req req = keyed(key);
  gencfg_msg** reply = kept<gencfg_msg>();
  ASSERT_EQ(kmlib_gencfg_op_export(handle, &req, 4, reply, nullptr, &seq, nullptr, nullptr, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ((*reply)->kid, 5U);
  EXPECT_EQ(sent().header().rtsh_seq, 41U);
  EXPECT_EQ(std::pair(seq, handle->seq), std::pair(41U, 7U));
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
}

TEST_F(Gencfg, RunsOverTheCallersChannelWithoutAHandle) {
  static int live;
  const auto alloc_fn = [](uint32_t size) { return ++live, std::memset(std::malloc(size), 0xff, size); };
  const auto free_fn = [](void* block) { --live, std::free(block); };
  const auto write_fn = [](void* wire, gencfg_msg* m) {
    return *static_cast<Bytes*>(wire) = bytes_of(Message::framed(m)), 0;
  };
  const auto read_fn = [](void*, gencfg_msg**, uint32_t**) { return KMLIB_ETIMEDOUT; };
  kmlib_gencfg_req req{};
  Bytes wire;
  uint32_t seq = 1;
  gencfg_msg* reply;
  EXPECT_EQ(
      kmlib_gencfg_op_export(nullptr, &req, 4, &reply, nullptr, &seq, &wire, alloc_fn, free_fn, write_fn, read_fn),
      KMLIB_ETIMEDOUT);
  EXPECT_EQ(wire, request(4, [](auto&) {}));
  EXPECT_EQ(live, 0);

  // In place of the callbacks that it does not give, there is no handle to read with, and none to number the request.
  EXPECT_EQ(
      kmlib_gencfg_op_export(nullptr, &req, 4, &reply, nullptr, &seq, &wire, alloc_fn, free_fn, write_fn, nullptr), 22);
  EXPECT_EQ(wire, request(4, [](auto& m) { m.hdr.rtsh_seq = 3; }));
  EXPECT_EQ(reply, nullptr);
  wire = {};
  EXPECT_EQ(
      kmlib_gencfg_op_export(nullptr, &req, 4, &reply, nullptr, nullptr, &wire, alloc_fn, free_fn, write_fn, read_fn),
      22);
  EXPECT_TRUE(wire.empty());
  EXPECT_EQ(seq, 3U);
  EXPECT_EQ(live, 0);
}

TEST_F(Gencfg, ACompressedBlobWithPeersAndDependenciesReachesOtherHandles) {
  kmlib_cookie* reader = open_handle();
  kmlib_cookie* listener = open_listener();
  kmlib_cookie* without_hooks = open_listener();
  for (kmlib_cookie* each : {handle, reader, listener}) kmlib_init_blob_compression(each, compress, decompress);
  gencfg_msg** announced = kept<gencfg_msg>();
  const auto keep = [](kmlib_cookie*, void* to, void* message, uint32_t) { *static_cast<void**>(to) = message; };
  ASSERT_EQ(kmlib_gencfg_async_register(listener, announced, keep), 0);
  ASSERT_EQ(kmlib_gencfg_async_register(without_hooks, this, collect), 0);

  blob = Bytes(600000, 'b');  // The limit applies to what travels.
  kmlib_gencfg_req req = keyed(key, kCompressed);
  req.lrid = 4;
  const gencfg_peerinfo peer{.peer_type = 0x01, .peer_index = {.type_default = {11}}};
  ASSERT_EQ(kmlib_gencfg_create_peerinfo(&req, 2), 0);
  ASSERT_EQ(kmlib_gencfg_add_peerinfo(&req, &peer), 0);
  ASSERT_EQ(kmlib_gencfg_create_depend(&req), 0);
  ASSERT_EQ(kmlib_gencfg_add_depinfo(&req, 2, 3, 4, 5, "abcde", 1), 0);
  ASSERT_EQ(kmlib_gencfg_add(handle, &req), 0);
  EXPECT_EQ(sent().as<gencfg_msg>().blob_len, 5U);
  EXPECT_EQ(req.blob, blob.data());
  EXPECT_EQ(req.blob_len, 600000U);
  kmlib_gencfg_delete_peerinfo(&req);
  kmlib_gencfg_delete_depend(&req);

  gencfg_msg** fetched = kept<gencfg_msg>();
  req = {.major_type = 15, .minor_type = 21, .key_len = 3, .key = key.data(), .flags = kKey};
  ASSERT_EQ(kmlib_gencfg_get(reader, &req, 4, fetched, nullptr), 0);
  EXPECT_EQ(req.blob, (*fetched)->blob);
  drain(listener);
  for (const gencfg_msg* message : {*fetched, *announced}) {
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(Bytes(message->blob, message->blob_len) == blob);
    EXPECT_EQ(Bytes(message->key, message->key_len), key);
    EXPECT_EQ(message->lrid, 0) << "a plain copy leaves it out";
    EXPECT_EQ(kmlib_gencfg_get_peer_index(message, 0), 11);
    ASSERT_EQ(message->depinfo_count, 1U);
    const gencfg_depinfo& on = message->depinfo[0];
    EXPECT_THAT((std::vector<int>{on.field1, on.field2, on.field3, on.field4}), ElementsAre(1, 2, 3, 4));
    EXPECT_EQ(Bytes(on.data, on.data_len), Bytes("abcde", 5));
  }
  drain(without_hooks);
  EXPECT_TRUE(notifications.empty());
  EXPECT_THAT(
      take_reports(),
      ElementsAre(HasSubstr("compressed from 600000 to 5 bytes (rc 0)"), HasSubstr("decompressed from 5 to 600000"),
                  HasSubstr("decompressed from 5 to 600000"), HasSubstr("Compression was not initialized for kmlib")));
}

TEST_F(Gencfg, ADecompressedCopyHasItsOwnMaskAndOnlyWhatItCopies) {
  kmlib_init_blob_compression(handle, compress, decompress);
  Bytes packed = hex("62 [00000064]");
  gencfg_peerinfo peer{.peer_type = 0x10};
  gencfg_depinfo dependency{.data = key.data(), .data_len = 3};
  auto record = record_with<gencfg_msg>({'i', 72, 4, 0, 0, 5, 6});
  record.major_type = 15, record.minor_type = 21, record.seq_num = 8, record.flags = kCompressed | kKid, record.kid = 7;
  record.field16 = 16, record.blob = packed.data(), record.blob_len = 5;
  record.peerinfo = &peer, record.peerinfo_count = 1, record.depinfo = &dependency, record.depinfo_count = 1;
  gencfg_msg expected = record;
  // Neither the options nor these are copied.
  rts_msg_info option{RMI_IFTLV_GENERIC};
  rts_msg_info* options[] = {&option};
  record.hdr.rtsh_info = options, record.hdr.rtsh_info_len = 1, record.hdr.rtsh_flags = 0x10;
  record.hdr.rtsh_fixed_len = 112, record.hdr.rtsh_param = 3;
  record.field2 = 2, record.field5 = 5, record.field7 = 7, record.field14 = 14, record.field17 = 17, record.lrid = 9;
  kernel.reply(Message::framed(&record, Encoding::kTagged));

  kmlib_gencfg_req req{};
  gencfg_msg** reply = kept<gencfg_msg>();
  uint32_t* mask = nullptr;
  ASSERT_EQ(kmlib_gencfg_get(handle, &req, 4, reply, &mask), 0);
  ASSERT_NE(mask, nullptr);
  EXPECT_EQ(std::tuple(req.major_type, req.kid, req.seq_num, req.lrid), std::tuple(15, 7U, 8, 0));
  expected.blob = blob.data(), expected.blob_len = 100, expected.hdr.rtsh_msglen = (*reply)->hdr.rtsh_msglen;
  ASSERT_EQ(kmlib_msg_write_idl(handle, *reply, mask), KMLIB_ENOENT);
  EXPECT_EQ(bytes_of(kernel.take_requests().back()), bytes_of(Message::framed(&expected, Encoding::kTagged)));
}

TEST_F(Gencfg, FailuresOfCompression) {
  kmlib_init_blob_compression(handle, compress, decompress);
  expect_refused({
      {"the hook fails", [&] { return op(1, {.blob_len = 4, .blob = "abcd", .flags = kCompressed}); }, KMLIB_ERANGE},
      {"no blob, before a long one", [&] { return op(1, {.blob_len = 512000, .flags = kCompressed}); }, 22},
      {"no memory", [&] { return heap.fail_allocation(), op(1, keyed(key, kCompressed)); }, 12},
      {"a bad key afterwards", [&] { return op(1, keyed({}, kCompressed)); }, 22},
  });

  Bytes too_long = hex("62 [00300001]");
  gencfg_msg received{.flags = kCompressed, .blob = too_long.data()};
  gencfg_msg* message = &received;
  EXPECT_EQ(kmlib_gencfg_async(handle, &message), 0) << "an empty blob is passed on";
  for (const int error : {KMLIB_ERANGE, KMLIB_ENOMEM}) {
    received.blob_len = 5;
    if (error == KMLIB_ENOMEM) heap.fail_allocation();
    EXPECT_EQ(kmlib_gencfg_async(handle, &message), error);
    EXPECT_EQ(message, &received);
    EXPECT_EQ(received.blob_len, 0U);
  }
}

TEST_F(Gencfg, AHookMayFillItsRoomButClaimNoMore) {
  kmlib_init_blob_compression(handle, fill_room, fill_room);
  Bytes packed = hex("62 [00000064]");
  auto compressed = record_with<gencfg_msg>({'i', 72, 4});
  compressed.flags = kCompressed, compressed.blob = packed.data(), compressed.blob_len = 5;
  const auto publish = [&] { return op(1, {.blob_len = 4, .blob = "abcd", .flags = kCompressed}); };
  const auto fetch = [&](gencfg_msg** reply) {
    kernel.reply(Message::framed(&compressed));
    kmlib_gencfg_req req{};
    return kmlib_gencfg_get(handle, &req, 4, reply, nullptr);
  };

  overclaim = 0;
  ASSERT_EQ(publish(), 0);
  const Message published = sent();
  EXPECT_EQ(Bytes(published.as<gencfg_msg>().blob, published.as<gencfg_msg>().blob_len), Bytes("pppp", 4));
  gencfg_msg** reply = kept<gencfg_msg>();
  ASSERT_EQ(fetch(reply), 0);
  EXPECT_TRUE(Bytes((*reply)->blob, (*reply)->blob_len) == Bytes(0x300000, 'p'));
  kernel.take_requests();
  take_reports();

  overclaim = 1;
  EXPECT_EQ(publish(), KMLIB_EINVAL);
  EXPECT_TRUE(nothing_sent());
  reply = kept<gencfg_msg>();
  EXPECT_EQ(fetch(reply), KMLIB_EINVAL);
  ASSERT_NE(*reply, nullptr);
  EXPECT_EQ((*reply)->blob_len, 0U);
  EXPECT_THAT(take_reports(), ElementsAre("ERROR Failed to compress gencfg blob of 4 bytes (rc 22)\n",
                                          "DEBUG Gencfg blob was decompressed from 5 to 3145729 bytes (rc 22)\n",
                                          "ERROR Failed to decompress blob (rc 22)\n"));
}

TEST_F(Gencfg, TheLargestBlobMakesTheRoundTrip) {
  blob = zeros(511999).put_text(511996, "end");
  ASSERT_EQ(op(1, keyed(key)), 0);
  kmlib_gencfg_req req = keyed(key);
  req.blob = nullptr;
  ASSERT_EQ(kmlib_gencfg_get(handle, &req, 4, kept<gencfg_msg>(), nullptr), 0);
  EXPECT_TRUE(Bytes(req.blob, req.blob_len) == blob);
}

TEST_F(Gencfg, WalksAndDeletesOfManyStayWithinTheirType) {
  const auto walk = [&] {
    std::vector<Bytes> keys;
    kmlib_gencfg_req req = keyed({});
    while (kmlib_gencfg_get(handle, &req, 5, kept<gencfg_msg>(), nullptr) == 0) keys.emplace_back(req.key, req.key_len);
    return keys;
  };
  for (const char* digits : {"02 01", "01 02", "01 01"}) ASSERT_EQ(op(1, keyed(hex(digits))), 0);
  kmlib_gencfg_req other = keyed(key);
  other.minor_type = 22;
  ASSERT_EQ(op(1, other), 0);
  EXPECT_THAT(walk(), ElementsAre(hex("01 01"), hex("01 02"), hex("02 01")));
  ASSERT_EQ(op(9, keyed(hex("01"), kPrefix)), 0);
  EXPECT_THAT(walk(), ElementsAre(hex("02 01")));
  ASSERT_EQ(op(9, keyed({}, kBulk)), 0);
  EXPECT_THAT(walk(), ElementsAre());
  EXPECT_EQ(op(4, other), 0);
}

class InterfaceSets : public Gencfg {
 protected:
  /// Publishes under `index` a set that claims to be `claimed`, without the last `cut` bytes.
  void publish(uint32_t index, uint32_t claimed, std::string_view name, uint32_t cut = 0) {
    iflset_blob record{.index = claimed};
    std::ranges::copy(name, record.iflset_name);
    Bytes bytes = zeros(2048);
    const uint32_t length = tlv_encode_iflset_blob_0(&record, nullptr, bytes.data(), bytes.length());
    ASSERT_EQ(op(1, {.major_type = 10,
                     .blob_len = length - cut,
                     .key_len = 4,
                     .blob = bytes.data(),
                     .key = &index,
                     .flags = kKey}),
              0);
  }

  /// The index found, or the error with a minus sign.
  int by_name(const std::string& name, uint32_t code) {
    const int error = kmlib_iflsetm_get_by_name(handle, name.c_str(), code, &set);
    return error != 0 ? -error : static_cast<int>(set.index);
  }

  iflset_blob set{};
};

TEST_F(InterfaceSets, AreFoundByIndexAndByName) {
  publish(256, 256, std::string(128, 'n'));
  publish(2, 2, "two");
  publish(300, 300, "last");
  EXPECT_EQ(kmlib_iflsetm_get_by_index(handle, 2, 4, nullptr), 0);
  ASSERT_EQ(kmlib_iflsetm_get_by_index(handle, 256, 5, &set), 0);
  EXPECT_STREQ(set.iflset_name, "last");
  EXPECT_EQ(by_name("two", 4), 2);
  EXPECT_EQ(by_name("two", 5), 256);
  EXPECT_EQ(by_name(std::string(130, 'n'), 4), 256);
  EXPECT_EQ(by_name("last", 5), -KMLIB_ENOENT);
  EXPECT_EQ(by_name("tw", 4), -KMLIB_ENOENT);
  EXPECT_EQ(by_name("two", 6), -22);
}

TEST_F(InterfaceSets, AWalkGoesOnFromTheIndexThatEachBlobGives) {
  publish(1, 5, "first");
  publish(6, 2, "second");
  publish(3, 2, "third");
  EXPECT_EQ(by_name("third", 4), 2);
  EXPECT_STREQ(set.iflset_name, "third");
  EXPECT_EQ(by_name("second", 5), 2);
  EXPECT_STREQ(set.iflset_name, "third");
  EXPECT_EQ(by_name("none", 4), -KMLIB_ENOENT) << "the third leads to where the walk has asked";
}

TEST_F(InterfaceSets, AWalkThatGoesRoundALoopEnds) {
  publish(1, 5, "first");
  publish(6, 2, "second");
  publish(3, 5, "back to the second");
  kernel.fail(Call::kWrite, KMLIB_EIO, 100);  // so that a walk without an end fails rather than hangs
  EXPECT_EQ(by_name("none", 4), -KMLIB_ENOENT);
}

TEST_F(InterfaceSets, BadBlobsEndTheLookup) {
  publish(1, 1, "one");
  publish(2, 1, "claims to be the first");
  publish(3, 3, "cut", 6);
  EXPECT_EQ(by_name("other", 4), -KMLIB_ENOENT);
  EXPECT_EQ(kmlib_iflsetm_get_by_index(handle, 3, 4, &set), 22);
  EXPECT_EQ(set.index, 0U);
}

}  // namespace
}  // namespace test
