/*
 * Tests the calls that set and read a handle's socket options, against a simulated kernel that
 * keeps what was set and can be told to refuse a call. A refusal is armed just before the call
 * that is to meet it; the test then checks the result, the stored value and the report. Most tests
 * first give the handle its async info, without which setting the async mode is refused.
 */
#include "channel/channel_test.h"

namespace test {
namespace {

using Options = ChannelTest;

TEST_F(Options, EachCallSetsItsOptionOrReportsTheRefusal) {
  ASSERT_EQ(kmlib_set_async_info_nocontext(handle, nullptr), 0);
  static const Bytes subtypes(16, 0x5a);
  static const Bytes filters(728, 0x3c);
  const struct {
    int (*call)(kmlib_cookie*);
    int number;
    Bytes value;
    // Most calls answer a null handle with 22, but the two elapse calls and the sync mode give -1.
    int without_handle;
    // It is 0 for the two options whose refusal is only a warning, so their caller learns of it
    // from the report alone.
    int refused;
    std::string report;
  } rows[] = {
      {[](auto* h) { return kmlib_set_sender_id(h, 0x91); }, 4, hex("91"), 22, 0,
       "WARNING setsockopt(ROUTE_SENDER_ID) failed, "},
      {[](auto* h) { return kmlib_set_lr_id(h, 0x102); }, 20, hex("[0102]"), 22, 0,
       "WARNING setsockopt(ROUTE_LR_ID) failed, "},
      {[](auto* h) { return kmlib_setup_master_mode(h, 1); }, 11, hex("[00000001]"), 22, -1,
       "ERROR failed to set master mode "},
      {[](auto* h) { return kmlib_setup_slave_mode(h, 2); }, 8, hex("[00000002]"), 22, -1,
       "ERROR failed to set slave mode "},
      {[](auto* h) { return kmlib_setup_local_slave_mode(h, 3); }, 16, hex("[00000003]"), 22, -1,
       "ERROR failed to set local slave mode "},
      {[](auto* h) { return kmlib_set_async_mode(h, 0x401); }, 7, hex("[00000401]"), 22, -1,
       "ERROR failed to set async mode bits=0x401, error="},
      {[](auto* h) { return kmlib_set_io_min_elapse(h, 4, 0); }, 22, hex("[00000004]"), -1, -1,
       "ERROR failed to set sync snd min elapsed time "},
      {[](auto* h) { return kmlib_set_io_min_elapse(h, 5, 1); }, 23, hex("[00000005]"), -1, -1,
       "ERROR failed to set asnyc rcv min elapsed time "},
      {[](auto* h) { return kmlib_set_sync_mode(h, 1); }, 24, hex("[00000001]"), -1, -1,
       "ERROR kmlib_set_sync_mode: Failed to set sync mode "},
      {[](auto* h) { return kmlib_set_async_msg_subtype(h, subtypes.data()); }, 9, subtypes, 22, -1,
       "ERROR failed to set listen subtypes "},
      {kmlib_input_async_register, 1, hex("[00200000] [00000000]"), 22, -1,
       "ERROR failed to set RTSO_INPUT listen bit "},
      {[](auto* h) { return kmlib_async_register_filters(h, filters.data()); }, 10,
       hex("[00200000] [00000000]") + filters, 22, -1, "ERROR failed to set listen bit "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(row.call(nullptr), row.without_handle);
    // The refusal is spent on the next call, so the one after it succeeds and leaves the value
    // checked below.
    kernel.fail(Call::kSetOption, KMLIB_EPERM);
    EXPECT_EQ(row.call(handle), row.refused);
    EXPECT_EQ(row.call(handle), 0);
    EXPECT_EQ(option(row.number), row.value);
    // One report for three calls: neither the null handle nor the success adds any.
    EXPECT_THAT(take_reports(), ElementsAre(row.report + "Operation not permitted"));
  }

  EXPECT_EQ(kmlib_setsockopt(handle, 99, "x", 1), -1);
  EXPECT_EQ(errno, KMLIB_ENOPROTOOPT);
  // Type 0 sets option 22 and type 1 option 23, as in the rows above; any trace of type 2 is in
  // the report, since the result is 0.
  EXPECT_EQ(kmlib_set_io_min_elapse(handle, 5, 2), 0);
  EXPECT_THAT(reports, ElementsAre("FATAL ERROR Illegal socket type: 2"));
}

TEST_F(Options, SubtypesAreReadBack) {
  ASSERT_EQ(kmlib_set_async_info_nocontext(handle, nullptr), 0);
  const Bytes stored(16, 0x5a);
  ASSERT_EQ(kmlib_set_async_msg_subtype(handle, stored.data()), 0);
  // Filled with something other than the stored bytes, so that a failed read that touched the
  // block would show.
  Bytes block(16, 1);
  kernel.fail(Call::kGetOption, KMLIB_EBUSY);
  EXPECT_EQ(kmlib_get_async_msg_subtype(handle, block.data()), -1);
  EXPECT_EQ(block, Bytes(16, 1));
  EXPECT_THAT(reports, ElementsAre("ERROR failed to get listen subtypes Device busy"));
  EXPECT_EQ(kmlib_get_async_msg_subtype(handle, block.data()), 0);
  EXPECT_EQ(block, stored);
}

TEST_F(Options, AsynchronousModeBits) {
  EXPECT_EQ(kmlib_set_async_mode(handle, 1), 22);
  ASSERT_EQ(kmlib_set_async_info_nocontext(handle, nullptr), 0);
  // 0x400 is refused alone but accepted above as 0x401, so it needs bit 0. The others have bit 0
  // and add one refused bit: 5, 6, 17 or 31.
  for (const uint32_t mode : {0x400U, 0x21U, 0x41U, 0x20001U, 0x80000001U}) {
    EXPECT_EQ(kmlib_set_async_mode(handle, mode), 22) << mode;
  }
  // The bad modes were turned down before any of them reached the kernel.
  EXPECT_THAT(option(7), IsEmpty());
  // 0x1ff9f is bits 0 to 16 without 0x60, the two refused bits 5 and 6.
  for (const uint32_t mode : {0x1ff9fU, 0U}) EXPECT_EQ(kmlib_set_async_mode(handle, mode), 0);

  kernel.fail(Call::kSetOption, KMLIB_EPERM);
  EXPECT_EQ(kmlib_set_async_mode(handle, 1), -1);
  // The handle still holds the 0 of the last call that succeeded, not the refused 1.
  EXPECT_EQ(handle->async_info->mode, 0U);
}

TEST_F(Options, BufferSizesAreChecked) {
  // The send size is checked first: only its 0 is reported, not the -1 behind it.
  EXPECT_EQ(kmlib_set_buffers(handle, 0, -1), 22);
  EXPECT_EQ(kmlib_set_buffers(handle, 100, 0), 22);
  // The 1 lets one call through, so that the refusal meets the second of the two sizes.
  kernel.fail(Call::kSetOption, KMLIB_ENOBUFS, 1);
  EXPECT_EQ(kmlib_set_buffers(handle, 100, 200), 55);

  ASSERT_EQ(kmlib_set_async_info_nocontext(handle, nullptr), 0);
  ASSERT_EQ(kmlib_set_async_mode(handle, 1), 0);
  // With the mode on, each size must be at least 524288, and 524287 is one short. Before, a size
  // of 100 got as far as the kernel.
  EXPECT_EQ(kmlib_set_buffers(handle, 524288, 524287), 22);
  EXPECT_EQ(kmlib_set_buffers(handle, 524288, 524288), 0);
  EXPECT_THAT(reports,
              ElementsAre("ERROR Attempted to set an invalid send buffer size 0\n",
                          "ERROR Attempted  to set an invalid receive buffer size 0\n",
                          "ERROR Attempted to set an invalid buffer size(send size: 524288, recv size: 524287)\n"));
}

TEST_F(Options, TheReceiveBufferFollowsOnlyOnceItIsInUse) {
  kmlib_cookie* listener = open_listener();
  EXPECT_EQ(kmlib_set_buffers(listener, 100, 200), 0);
  EXPECT_EQ(listener->rbuf_data, nullptr);
  // The first event processing makes the buffer, with the receive size of 200 set before it.
  kmlib_async_event_process(listener);
  EXPECT_EQ(listener->rbuf_sz, 200U);
  EXPECT_EQ(kmlib_set_buffers(listener, 100, 300), 0);
  EXPECT_EQ(listener->rbuf_sz, 300U);

  ASSERT_EQ(kmlib_set_sync_mode(handle, 1), 0);
  EXPECT_EQ(kmlib_set_buffers(handle, 100, 400), 0);
  heap.fail_allocation();
  // The failed allocation leaves the recorded size at 400.
  EXPECT_EQ(kmlib_set_buffers(handle, 100, 500), 12);
  EXPECT_EQ(handle->rbuf_sz, 400U);
  EXPECT_THAT(reports, ElementsAre("ERROR kmlib_set_buffers: Failed to re-allocate rbuf Cannot allocate memory"));
}

}  // namespace
}  // namespace test
