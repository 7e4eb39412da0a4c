// What the messages of the library hold in memory: decoded replies their record's size, and requests a buffer that a
// call made inside another does not share.
#include <kmchan/bulk.h>
#include <kmchan/cos.h>
#include <kmchan/idl/option.h>
#include <kmchan/route.h>
#include <malloc.h>

#include <array>

#include "channel/channel_test.h"

namespace test {
namespace {

class MessageMemory : public ChannelTest {};

// The replies of a large batch are what a daemon holds at once. Each is a route of 24 bits with a gateway, a record of
// a few hundred bytes, and its block must be of that order, not a buffer of the most that a message may hold.
TEST_F(MessageMemory, TheRepliesOfABatchOfRouteAddGetsHoldWhatTheirRoutesUse) {
  constexpr size_t kRoutes = 4096;
  constexpr size_t kLargestBlock = 1024;
  constexpr size_t kMostForAllReplies = 4 << 20;
  kmlib_sockaddr gateway{sizeof gateway, KMLIB_AF_INET};
  sockaddr_idl gateway_item{.saidl_native = &gateway};
  std::vector<std::array<uint8_t, 4>> prefixes(kRoutes);
  std::vector<rt_msg> routes(kRoutes);
  std::vector<kmlib_iov> entries(kRoutes);
  for (size_t n = 0; n < kRoutes; ++n) {
    prefixes[n] = {10, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    rt_msg& route = routes[n] =
        record_with<rt_msg>({.version = 'h', .type = KMLIB_TYPE_ROUTE, .op = KMLIB_OP_ADD_GET, .fixed_length = 248});
    route.rt_af = KMLIB_AF_INET;
    route.rt_nhidx.idx_value = static_cast<uint32_t>(n + 1);
    route.rt_prefix = {24, prefixes[n].data(), sizeof prefixes[n]};
    route.rt_addrs = &gateway_item;
    route.rt_addrs_count = 1;
    entries[n] = {&route, &entries[n].reply};
  }
  ASSERT_EQ(kmlib_set_sync_mode(handle, RTS_SYNC_BULK_ENABLE), 0);
  ASSERT_EQ(kmlib_msg_writev_idl(handle, kRoutes, entries.data(), nullptr), 0);

  size_t largest = 0;
  size_t all = 0;
  for (size_t n = 0; n < kRoutes; ++n) {
    const kmlib_iov& entry = entries[n];
    ASSERT_EQ(entry.write_err, 0U) << n;
    ASSERT_EQ(entry.read_err, 0U) << n;
    ASSERT_NE(entry.reply, &entry.reply) << n;
    const auto* reply = static_cast<const rt_msg*>(entry.reply);
    ASSERT_EQ(reply->rt_nhidx.idx_value, n + 1);
    ASSERT_EQ(Bytes(reply->rt_prefix.pfx_addr, 3), Bytes(prefixes[n].data(), 3));
    largest = std::max(largest, malloc_usable_size(entry.reply));
    all += malloc_usable_size(entry.reply);
  }
  EXPECT_LE(largest, kLargestBlock);
  EXPECT_LE(all, kMostForAllReplies);
  for (const kmlib_iov& entry : entries) kmlib_msg_idl_release(handle, entry.reply, nullptr);
}

// A reporter that makes a request of its own in the middle of a get, as a daemon's may when the get meets a message
// numbered after its request: the get holds the handle's request buffer meanwhile, so the reporter's request is built
// in a buffer of its own, gets its own answer, and the handle has its buffer back after both.
TEST_F(MessageMemory, ARequestMadeFromAReporterInsideAGetHasABufferOfItsOwn) {
  inject_at_write(handle, cos_info(3).put<uint32_t>(12, handle->seq + 10));
  kernel.reply(Message(cos_info(3)));
  struct Inside {
    int got = 0;
    bool shared = true;
  } inside;
  kmlib_lib_error_register(handle, &inside, [](kmlib_cookie* on, void* context, uint32_t, const char*) {
    auto& seen = *static_cast<Inside*>(context);
    if (seen.got != 0) return;
    seen.shared = on->request_block != nullptr;
    seen.got = device_get(on, 9);
  });
  kmlib_cos_info_msg* info = nullptr;
  EXPECT_EQ(kmlib_cim_get(handle, KMLIB_OP_GET, &info), KMLIB_SEQ_MISMATCH);
  kmlib_msg_free(handle, info);
  EXPECT_FALSE(inside.shared) << "the get's request was the reporter's to overwrite";
  EXPECT_EQ(inside.got, 9);
  EXPECT_NE(handle->request_block, nullptr);
  kernel.watch({});
  EXPECT_EQ(device_get(handle, 6), 6);
}

}  // namespace
}  // namespace test

namespace test {
namespace {

/// A device with `count` options, which take many times in memory what they take in the frame.
Bytes device_with_options(size_t count) {
  static iftlv_opcode opcode{1, 2};
  static rts_msg_info option = [] {
    rts_msg_info made{};
    made.rmi_code = RMI_IF_OPCODE_1;
    made.rmi_arm.if_opcode = {&opcode, 1};
    return made;
  }();
  std::vector<rts_msg_info*> options(count, &option);
  ifdev_msg message = device(1);
  message.ifdm_hdr.rtsh_info = options.data();
  message.ifdm_hdr.rtsh_info_len = static_cast<uint16_t>(count);
  return bytes_of(Message::framed(&message));
}

// A record that misses its first block is decoded again to learn its size, and then into a block of that size. The
// next record of its type on the handle gets a first block of what that one took, and is decoded once; one of that type
// that takes much less gives the block back to the next.
TEST_F(MessageMemory, TheNextRecordOfATypeThatMissedItsFirstBlockIsDecodedOnce) {
  const auto decode = [&](const Bytes& frame) {
    heap.take_sizes();
    void* record = nullptr;
    EXPECT_EQ(kmlib_msg_idl_decode(handle, frame.data(), static_cast<uint32_t>(frame.size()), &record, nullptr), 0);
    const std::vector<size_t> sizes = heap.take_sizes();
    const size_t block = malloc_usable_size(record);
    kmlib_msg_idl_release(handle, record, nullptr);
    return std::pair(sizes.size(), block);
  };
  const Bytes with_options = device_with_options(5);
  EXPECT_EQ(decode(with_options).first, 3U) << "the first block, the arena that measures, the block of the record";
  const auto [allocations, block] = decode(with_options);
  EXPECT_EQ(allocations, 1U);
  EXPECT_LE(block, 2 * (sizeof(ifdev_msg) + 5 * (sizeof(rts_msg_info) + sizeof(void*))));
  const Bytes plain = device_frame(2);
  EXPECT_EQ(decode(plain).first, 1U);
  EXPECT_LE(decode(plain).second, plain.size() * 2 + 128) << "the plain device gave the larger block back";
  EXPECT_EQ(decode(with_options).first, 3U);
}

}  // namespace
}  // namespace test
