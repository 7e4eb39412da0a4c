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
Bytes device_with_options(size_t count, Encoding encoding = Encoding::kFixed) {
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
  return bytes_of(Message::framed(&message, encoding));
}

class DecodedBlocks : public MessageMemory {
 protected:
  struct Decoded {
    size_t allocations;
    size_t block;  ///< what the C library's heap holds for the caller's block
  };

  /// Decodes `frame` on `on`, checks that it is whole, and releases it.
  Decoded decode(kmlib_cookie* on, const Bytes& frame) {
    heap.take_sizes();
    void* record = nullptr;
    EXPECT_EQ(kmlib_msg_idl_decode(on, frame.data(), static_cast<uint32_t>(frame.size()), &record, nullptr), 0);
    const size_t allocations = heap.take_sizes().size();
    if (record == nullptr) return {allocations, 0};
    const auto& header = *static_cast<const rts_hdr*>(record);
    EXPECT_EQ(header.rtsh_msglen, frame.size());
    if (header.rtsh_info_len != 0) {
      EXPECT_EQ(header.rtsh_info[header.rtsh_info_len - 1]->rmi_code, RMI_IF_OPCODE_1);
    }
    const size_t block = malloc_usable_size(record);
    kmlib_msg_idl_release(on, record, nullptr);
    return {allocations, block};
  }

  /// The block that a record gets on a handle that has decoded nothing before.
  size_t fresh_block(const Bytes& frame) {
    kmlib_cookie* fresh = disown(open_handle());
    const size_t block = decode(fresh, frame).block;
    kmlib_close(fresh);
    return block;
  }
};

// Whatever records a handle decoded before, none gets a block of more than twice the block that it gets on a fresh
// handle: its frame and a quarter more and 128 bytes, or what it takes where that does not hold it. A record that uses
// less than half of a block that the last of its type made it take is decoded once more into a block that fits.
TEST_F(DecodedBlocks, NoRecordsBlockIsMoreThanTwiceWhatItGetsOnAFreshHandleWhateverCameBefore) {
  const std::vector<std::pair<std::string, Bytes>> records = {
      {"a plain device", device_frame(2)},
      {"a device with 2 options", device_with_options(2)},
      {"a device with 5 options", device_with_options(5)},
      {"a device with 20 options", device_with_options(20)},
      {"a device with 22 options", device_with_options(22)},
      {"a device with 24 options", device_with_options(24)},
      {"a device with 400 options", device_with_options(400)},
      {"a tagged plain device", device_frame(2, Encoding::kTagged)},
      {"a tagged device with 20 options", device_with_options(20, Encoding::kTagged)},
  };
  std::vector<size_t> fresh;
  for (const auto& [name, frame] : records) fresh.push_back(fresh_block(frame));

  // Each record twice, then each other, then a plain device: as devices with 20, 20 and 2 options and a plain one.
  for (size_t before = 0; before < records.size(); ++before) {
    for (size_t after = 0; after < records.size(); ++after) {
      SCOPED_TRACE(records[before].first + ", twice, then " + records[after].first + " and a plain device");
      kmlib_cookie* on = disown(open_handle());
      for (const size_t n : {before, before, after, size_t{0}}) {
        EXPECT_LE(decode(on, records[n].second).block, 2 * fresh[n]) << records[n].first;
      }
      kmlib_close(on);
    }
  }
}

// A record that misses its first block is decoded again to learn its size, and then into a block of that size. The
// next record of its type on the handle, and one with a few options more, gets a first block of what that one took
// and a quarter of its frame more, and is decoded once.
TEST_F(DecodedBlocks, ARecordWithOptionsThatFollowsOneLikeItIsDecodedOnce) {
  EXPECT_EQ(decode(handle, device_with_options(20)).allocations, 3U)
      << "the first block, the arena that measures, the block of the record";
  for (const size_t count : {20, 22, 24}) {
    EXPECT_EQ(decode(handle, device_with_options(count)).allocations, 1U) << count;
  }

  // A plain device takes a block of its own size again, and gives the next plain device the first block of a fresh
  // handle.
  const size_t fresh = fresh_block(device_frame(2));
  const Decoded plain = decode(handle, device_frame(2));
  EXPECT_EQ(plain.allocations, 2U) << "the hinted block, and the one that fits";
  EXPECT_LE(plain.block, fresh);
  EXPECT_EQ(decode(handle, device_frame(2)).allocations, 1U);
  EXPECT_EQ(decode(handle, device_frame(2)).block, fresh);

  // After a device with far more options, one with 5 is decoded into a block that fits it, and the next such device
  // gets one that holds it, and an option more.
  EXPECT_GT(decode(handle, device_with_options(400)).allocations, 3U) << "the arena that measures grows";
  EXPECT_EQ(decode(handle, device_with_options(400)).allocations, 1U);
  EXPECT_EQ(decode(handle, device_with_options(5)).allocations, 2U) << "the hinted block, and the one that fits";
  for (const size_t count : {5, 6}) EXPECT_EQ(decode(handle, device_with_options(count)).allocations, 1U) << count;
}

// A record is measured in arenas that grow only where its first block is too small, and reports each step of their
// growing past 16,384 bytes there alone: the second such record of a type on a handle, which its first block holds,
// reports nothing.
TEST_F(DecodedBlocks, ARecordThatNeedsMoreThanAMessageBufferReportsItsGrowingOnlyWhenItsFirstBlockIsTooSmall) {
  const Bytes large = device_with_options(400);
  decode(handle, large);
  EXPECT_THAT(take_reports(), testing::Contains("DEBUG Insufficient buffer. Growing the buffer and retrying"));
  EXPECT_EQ(decode(handle, large).allocations, 1U);
  EXPECT_THAT(take_reports(), ElementsAre());
  kmlib_cookie* fresh = open_handle();
  decode(fresh, large);
  EXPECT_THAT(take_reports(), testing::Contains("DEBUG Insufficient buffer. Growing the buffer and retrying"));
}

// A record that takes a hundred times its frame and more, as options that point to large records do in a tagged frame
// that names none of their fields, is decoded once the second time too: the hint holds any such ratio. So it is after
// a record of its type that hinted a far smaller block, which it outgrows: it hints its own.
TEST_F(DecodedBlocks, ARecordThatTakesAHundredTimesItsFrameIsDecodedOnceTheSecondTime) {
  static if_pfe_autoconf_ifd_options autoconf{};
  static if_pfe_autoconf_ifd_options_mask no_fields{};
  rts_msg_info option{};
  option.rmi_code = RMI_IF_PFE_AUTOCONF_IFD_OPTIONS;
  option.rmi_arm.if_pfe_autoconf_ifd_options = &autoconf;
  std::vector<rts_msg_info*> options(3, &option);
  ifdev_msg message = device(1);
  message.ifdm_hdr.rtsh_info = options.data();
  message.ifdm_hdr.rtsh_info_len = static_cast<uint16_t>(options.size());
  std::vector<rts_msg_info_mask> option_masks(options.size());
  for (rts_msg_info_mask& each : option_masks) each.if_pfe_autoconf_ifd_options = &no_fields;
  ifdev_msg_mask mask{};
  mask.idl_bits0 = ~0U;
  mask.ifdm_hdr.idl_bits0 = ~0U;
  mask.ifdm_hdr.rtsh_info = option_masks.data();
  void* encoded = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(kmlib_msg_idl_encode(handle, &message, reinterpret_cast<const uint32_t*>(&mask), &encoded, &length), 0);
  const Bytes frame(static_cast<const uint8_t*>(encoded), static_cast<const uint8_t*>(encoded) + length);
  kmlib_msg_free(handle, encoded);
  ASSERT_GT(3 * sizeof autoconf, 100 * frame.size()) << "the record takes a hundred times its frame";

  const auto decoded = [&](kmlib_cookie* on) {
    heap.take_sizes();
    void* record = nullptr;
    EXPECT_EQ(kmlib_msg_idl_decode(on, frame.data(), length, &record, nullptr), 0);
    const size_t allocations = heap.take_sizes().size();
    const auto* header = static_cast<const rts_hdr*>(record);
    const bool whole = header != nullptr && header->rtsh_info_len == 3;
    EXPECT_TRUE(whole) << (header != nullptr ? header->rtsh_info_len : 0);
    EXPECT_EQ(whole ? header->rtsh_info[2]->rmi_code : 0U, RMI_IF_PFE_AUTOCONF_IFD_OPTIONS);
    kmlib_msg_idl_release(on, record, nullptr);
    return allocations;
  };
  for (const bool after_smaller : {false, true}) {
    SCOPED_TRACE(after_smaller ? "after a device with 20 options" : "on a fresh handle");
    kmlib_cookie* on = open_handle();
    if (after_smaller) {
      EXPECT_EQ(decode(on, device_with_options(20)).allocations, 3U) << "measured, and hinting its block";
    }
    EXPECT_GT(decoded(on), 3U) << "the arena that measures grows";
    take_reports();
    EXPECT_EQ(decoded(on), 1U);
    EXPECT_THAT(take_reports(), ElementsAre());
  }
}

}  // namespace
}  // namespace test
