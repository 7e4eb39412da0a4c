#include "channel/channel_test.h"

namespace test {
namespace {

constexpr uint32_t kFrameSize = 144;

using BulkSetUp = ChannelTest;

TEST_F(BulkSetUp, ModeAndBuffers) {
  Batch batch(handle, 1);
  EXPECT_EQ(kmlib_set_bulk_buffer(handle, 100), 22);
  EXPECT_EQ(kmlib_msg_writev_idl(nullptr, 1, batch.entries.data(), nullptr), 22);
  EXPECT_EQ(batch.write(), 22);
  EXPECT_EQ(kmlib_set_sync_mode(handle, 2), -1);
  for (const int skip : {0, 1}) {
    kernel.fail(Call::kGetOption, KMLIB_EBUSY, skip);
    EXPECT_EQ(kmlib_set_sync_mode(handle, 1), -1);
  }
  EXPECT_THAT(take_reports(), ElementsAre("FATAL ERROR kmlib_msg_writev_idl: iobuf not initialized for bulk write!\n",
                                          "ERROR kmlib_set_sync_mode: Unsupported setting for sync mode 2",
                                          "ERROR kmlib_set_sync_mode: Failed to get SO_SNDBUF Device busy",
                                          "ERROR kmlib_set_sync_mode: Failed to get SO_RCVBUF Device busy"));

  kmlib_cookie* other = open_handle();
  ASSERT_EQ(kmlib_set_buffers(other, 1000, 2000), 0);
  ASSERT_EQ(kmlib_set_sync_mode(other, 1), 0);
  heap.fail_allocation();
  EXPECT_EQ(kmlib_set_bulk_buffer(other, 100), 12);
  EXPECT_EQ(kmlib_set_sync_mode(other, 0), 0);
  EXPECT_EQ(std::pair(other->wbuf_sz, other->rbuf_sz), std::pair(1000U, 2000U));
  EXPECT_EQ(kmlib_set_sync_mode(other, 1), -1);
  EXPECT_EQ(kmlib_msg_writev_idl(other, 0, batch.entries.data(), nullptr), 22);
  EXPECT_THAT(reports,
              ElementsAre("ERROR kmlib_set_bulk_buffer: Failed to re-allocate wbuf Cannot allocate memory",
                          "ERROR kmlib_set_sync_mode: RTS_SYNC_BULK_ENABLE has already been set!",
                          StartsWith("FATAL ERROR kmlib_msg_writev_idl: Invalid input from caller: 0 entries, iov=")));
}

class Bulk : public ChannelTest {
 protected:
  Bulk() { EXPECT_EQ(kmlib_set_sync_mode(handle, 1), 0); }

  std::string outcome_of(uint16_t count) {
    Batch batch(handle, count);
    EXPECT_EQ(batch.write(), 0);
    EXPECT_EQ(handle->wbuf_pos, handle->wbuf_data);
    return batch.outcome();
  }

  /// What the kernel says about any write that it has not refused itself.
  void claim_stop(uint32_t error, uint32_t index) {
    kernel.set_default_option(17, 25, zeros(8).put(0, error).put(4, index));
  }

  /// Has the kernel answer the next `requests` requests with `replies` in a single message.
  void answer_at_once(int requests, const Bytes& replies) {
    while (--requests > 0) kernel.script({});
    kernel.reply(Message(replies));
  }

  const std::string reading = "kmlib_read_and_decode_bulk_iov: ";

  /// The report of a device reply that a failed batch left, which is owed to nobody.
  static auto dropped() { return StartsWith("ERROR dropped a message of type 5, "); }
};

TEST_F(Bulk, RepliesGoToTheEntriesThatExpectThem) {
  Batch batch(handle, 5);
  for (const size_t index : {0, 2, 4}) batch.expect_no_reply(index);
  EXPECT_EQ(batch.write(), 0);
  EXPECT_EQ(batch.outcome(), "- 2 - 4 -");
  EXPECT_EQ(kernel.writes(), 1U);
  EXPECT_EQ(kernel.take_requests().size(), 5U);

  answer_at_once(2, device_frame(1) + device_frame(2, Encoding::kTagged));
  EXPECT_EQ(outcome_of(3), "1 2 3") << "two replies in one read, and one in the next";
  // The cursors of the receive buffer: the last read, which held the third reply alone, is decoded to its end.
  EXPECT_EQ(handle->rbuf_pos, handle->rbuf_data + device_frame(3).size());
  EXPECT_EQ(handle->rbuf_end + 1, handle->rbuf_pos);

  Batch silent(handle, 1);
  silent.expect_no_reply(0);
  inject(handle, device_frame(9));
  EXPECT_EQ(silent.write(), 0);
  EXPECT_EQ(kernel.queued(handle->fd), 1U) << "nothing is read for a batch that expects nothing";
  EXPECT_THAT(reports, IsEmpty());
}

TEST_F(Bulk, WhatDoesNotFitStartsTheNextBatch) {
  ASSERT_EQ(kmlib_set_bulk_buffer(handle, 6 * kFrameSize), 0);
  EXPECT_EQ(outcome_of(12), "1 2 3 4 5 6 7 8 9 10 11 12");
  EXPECT_EQ(kernel.writes(), 2U);

  ASSERT_EQ(kmlib_set_bulk_buffer(handle, kFrameSize - 1), 0);
  EXPECT_EQ(outcome_of(2), "w40 -");
  EXPECT_EQ(kernel.writes(), 2U);
  EXPECT_THAT(reports, ElementsAre("FATAL ERROR kmlib_msg_writev_idl: Cookie buffer(143) not big enough for even one "
                                   "message(144)\n"));
}

// A bulk buffer larger than the socket's send buffer packs a batch longer than the kernel takes in one write: the
// kernel refuses that write whole, and the batch's first entry fails with KMLIB_EMSGSIZE, however an earlier write
// stopped. Nothing of the batch was done, so nothing is left for the next request; a batch that fills the send buffer
// exactly goes through, and so does one packed by a bulk buffer brought back to the send buffer's size.
TEST_F(Bulk, ABatchLongerThanTheSendBufferIsRefusedWhole) {
  kernel.reply(Message(device_frame(1)));
  kernel.refuse(KMLIB_EEXIST);
  EXPECT_EQ(outcome_of(3), "1 w17 -") << "the kernel stops at the second entry of this write";

  ASSERT_EQ(kmlib_set_buffers(handle, 4 * kFrameSize, KMLIB_SOCKET_BUFFER_SIZE), 0);
  ASSERT_EQ(handle->wbuf_sz, KMLIB_SOCKET_BUFFER_SIZE) << "the bulk buffer keeps the size that it was given";
  kernel.take_requests();
  const size_t writes = kernel.writes();
  EXPECT_EQ(outcome_of(5), "w40 - - - -");
  EXPECT_TRUE(nothing_sent());
  EXPECT_EQ(kernel.writes(), writes);
  EXPECT_THAT(reports, IsEmpty());
  expect_own_answers(handle, "after the refused batch");

  EXPECT_EQ(outcome_of(4), "1 2 3 4") << "a batch of exactly the send buffer's size";
  ASSERT_EQ(kmlib_set_bulk_buffer(handle, 4 * kFrameSize), 0);
  EXPECT_EQ(outcome_of(5), "1 2 3 4 5");
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
}

TEST_F(Bulk, MasksSelectTheEncodingAndReceiveTheRepliesMasks) {
  ifdev_msg_mask only_index{};
  IDL_SET(ifdev_msg, &only_index, ifdm_index);
  uint32_t* masks[] = {reinterpret_cast<uint32_t*>(&only_index), nullptr};
  answer_at_once(2, device_frame(1) + device_frame(2, Encoding::kTagged));
  Batch batch(handle, 2);
  EXPECT_EQ(batch.write(masks), 0);
  const std::vector<Message> requests = kernel.take_requests();
  EXPECT_EQ(requests.at(0).bytes()[0], 0x11);
  EXPECT_EQ(requests.at(1).bytes()[0], 0x22);
  EXPECT_EQ(masks[0], nullptr) << "a reply in the fixed layout has no mask";
  ASSERT_NE(masks[1], nullptr);
  EXPECT_TRUE(IDL_HAS(ifdev_msg, reinterpret_cast<ifdev_msg_mask*>(masks[1]), ifdm_flags));
}

TEST_F(Bulk, ARefusalIsRecordedOnItsEntryAndEndsTheCall) {
  kernel.refuse(KMLIB_EPERM);
  EXPECT_EQ(outcome_of(2), "w1 -");

  ASSERT_EQ(kmlib_set_bulk_buffer(handle, 3 * kFrameSize), 0);
  for (uint16_t index = 1; index <= 4; ++index) kernel.reply(Message(device_frame(index)));
  kernel.refuse(KMLIB_EEXIST);
  EXPECT_EQ(outcome_of(8), "1 2 3 4 w17 - - -") << "the kernel counts from the start of the second batch";

  kernel.fail(Call::kWrite, KMLIB_ENOBUFS);
  EXPECT_EQ(outcome_of(2), "w55 -") << "the write's error stands in where the kernel names none";
  EXPECT_THAT(reports, IsEmpty());
}

TEST_F(Bulk, WithoutAUsableIndexTheFirstEntryIsBlamed) {
  const std::string failed = "ERROR kmlib_write_bulk_iov: get_bulkw_info failed ";
  kernel.fail(Call::kWrite, KMLIB_ENOBUFS);
  kernel.fail(Call::kGetOption, KMLIB_EBUSY);
  EXPECT_EQ(outcome_of(3), "w55 - -");
  EXPECT_THAT(take_reports(), ElementsAre("ERROR Failed to get bulk write info Device busy",
                                          failed + "(16) when kmlib_write_sys returned errno(55)"));

  for (const uint32_t outside : {3U, UINT32_MAX}) {
    claim_stop(KMLIB_EEXIST, outside);
    kernel.fail(Call::kWrite, KMLIB_ENOBUFS);
    EXPECT_EQ(outcome_of(3), "w55 - -");
    EXPECT_THAT(take_reports(), ElementsAre(failed + "(22) when kmlib_write_sys returned errno(55)"));
  }

  // The kernel has carried out and answered all three: their replies are owed to nobody, and are dropped.
  kernel.misreport_write(200);
  EXPECT_EQ(outcome_of(3), "w22 - -");
  EXPECT_THAT(take_reports(),
              ElementsAre(failed + "(22) when kmlib_write_sys returned 200", dropped(), dropped(), dropped()));
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
}

TEST_F(Bulk, WritesOfAnotherLength) {
  kernel.misreport_write(1000);
  EXPECT_EQ(outcome_of(2), "1 2");
  kernel.script({});
  kernel.misreport_write(100);
  EXPECT_EQ(outcome_of(1), "w22");
  claim_stop(KMLIB_ENOSPC, 1);
  kernel.misreport_write(kFrameSize);
  EXPECT_EQ(outcome_of(3), "1 w28 -");
  EXPECT_THAT(reports,
              ElementsAre("FATAL ERROR kmlib_write_bulk_iov: wrote 288 bytes, got 1000!",
                          "ERROR kmlib_set_iov_err: errno is 0 when non-zero is expected!\n", dropped(), dropped()));
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
}

TEST_F(Bulk, AMissingReplyIsAReadError) {
  ASSERT_EQ(kmlib_set_bulk_buffer(handle, 3 * kFrameSize), 0);
  answer_at_once(3, device_frame(1));
  EXPECT_EQ(outcome_of(4), "1 r35 - -");
  EXPECT_EQ(kernel.writes(), 1U);
  EXPECT_THAT(reports, ElementsAre(StartsWith("ERROR " + reading + "read() errno 35, fd "),
                                   "ERROR " + reading + "read error, return failure on msg 1\n"));
}

TEST_F(Bulk, ADecodeErrorEndsTheCallAndLeavesNoReplyBehind) {
  ASSERT_EQ(kmlib_set_bulk_buffer(handle, 4 * kFrameSize), 0);
  answer_at_once(2, device_frame(1) + damaged_device_frame(2));
  EXPECT_EQ(outcome_of(5), "1 r22 - - -");
  EXPECT_THAT(reports,
              ElementsAre("DEBUG IDL IDR Decode Error -1(Garbled Message)",
                          "FATAL ERROR " + reading + "IDL decoding error(22) for msg 1\n", dropped(), dropped()));
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
  EXPECT_EQ(outcome_of(2), "1 2");
}

// A receive buffer that could not grow with the socket's size is no longer in step with it: a read larger than a
// standard one then lies in a block of its own, in which a reply that fails its entry is judged to the end.
TEST_F(Bulk, AFailedReplyInABlockOfItsOwn) {
  ASSERT_EQ(kmlib_set_buffers(handle, 16384, 16384), 0);
  heap.fail_allocation();
  ASSERT_EQ(kmlib_set_buffers(handle, 65536, 65536), KMLIB_ENOMEM);
  ASSERT_EQ(handle->rbuf_sz, 16384U);
  take_reports();
  kernel.reply(Message(with_frame_word(with_frame_word(Bytes(20000, 0xff), 0, 0x5022), 2, KMLIB_TYPE_IFDEV)
                           .put<uint32_t>(4, 20000 - 12)));
  EXPECT_EQ(outcome_of(2), "r22 -");
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
  EXPECT_THAT(take_reports(), Contains("FATAL ERROR " + reading + "IDL decoding error(22) for msg 0\n"));
}

TEST_F(Bulk, AReplyTooManyDiscreditsTheFirstOfItsRead) {
  kernel.reply(Message(device_frame(1)));
  answer_at_once(2, device_frame(2, Encoding::kTagged) + device_frame(3) + device_frame(4));
  uint32_t* masks[3] = {};
  Batch batch(handle, 3);
  EXPECT_EQ(batch.write(masks), 0);
  EXPECT_EQ(batch.outcome(), "1 r22 3");
  EXPECT_EQ(masks[1], nullptr) << "the mask went with its reply";
  EXPECT_THAT(reports,
              ElementsAre("ERROR " + reading + "144 bytes to read and 3 of 3 msgs were read while end of iov(0-2)\n"));
}

// A new receive buffer takes over what the reader holds of a read in the old one, which is freed: the rest of the read
// comes whole to the next reads, whether the new buffer can hold it or not. The old buffer is so large that the host
// gives it back to the system once it is freed, and a read that went on in it would fault.
TEST_F(Bulk, ANewReceiveBufferTakesOverTheRestOfARead) {
  for (const int32_t size : {1 << 20, 40}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(kmlib_set_buffers(handle, KMLIB_SOCKET_BUFFER_SIZE, 64 << 20), 0);
    inject(handle, native(4, 24, handle->seq) + native(4, 30, handle->seq) + native(4, 36, handle->seq));
    std::vector<uint32_t> lengths;
    void* message = nullptr;
    uint32_t length = 0;
    for (int read = 0; read < 3; ++read) {
      if (read == 1) {
        ASSERT_EQ(kmlib_set_buffers(handle, KMLIB_SOCKET_BUFFER_SIZE, size), 0);
      }
      EXPECT_EQ(kmlib_long_msg_read(handle, &message, &length), 0);
      lengths.push_back(length);
      kmlib_msg_free(handle, message);
    }
    EXPECT_THAT(lengths, ElementsAre(24, 30, 36));
    EXPECT_EQ(kmlib_long_msg_read(handle, &message, &length), KMLIB_EAGAIN);
  }
  EXPECT_THAT(reports, IsEmpty());
}

TEST_F(Bulk, TheFramingCallsLeaveTheCursorsAloneAndCheckThem) {
  const ifdev_msg request = device(7);
  uint32_t length = 0;
  ASSERT_EQ(kmlib_bulkmsg_idl_encode(handle, &length, &request, nullptr), 0);
  EXPECT_EQ(Bytes(handle->wbuf_pos, length), device_frame(7));
  handle->wbuf_pos += handle->wbuf_sz;
  EXPECT_EQ(kmlib_bulkmsg_idl_encode(handle, &length, &request, nullptr), 12);
  EXPECT_EQ(length, 0U);
  handle->wbuf_pos = handle->rbuf_data;
  EXPECT_EQ(kmlib_bulkmsg_idl_encode(handle, &length, &request, nullptr), 22);

  EXPECT_EQ(kmlib_bulkmsg_idl_decode(handle, &length, kept(), nullptr), 22) << "nothing has been read";
  handle->rbuf_pos = handle->rbuf_data;
  handle->rbuf_end = std::ranges::copy(device_frame(7) + zeros(30), handle->rbuf_data).out - 1;
  EXPECT_EQ(kmlib_bulkmsg_idl_decode(handle, &length, kept(), nullptr), 0);
  EXPECT_EQ(length, kFrameSize);
  EXPECT_EQ(handle->rbuf_pos, handle->rbuf_data);
  EXPECT_THAT(reports, ElementsAre("FATAL ERROR kmlib_bulkmsg_idl_encode: Invalid/Corrupted common send buffer\n",
                                   "FATAL ERROR kmlib_bulkmsg_idl_decode: Invalid/Corrupted common receive buffer\n"));
}

}  // namespace
}  // namespace test
