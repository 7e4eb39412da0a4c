// Single writes and reads, the sequence check, and opaque messages.
#include "channel/channel_test.h"

namespace test {
namespace {

class SingleMessages : public ChannelTest {
 protected:
  int read() { return kmlib_msg_read(handle, buffer.data(), &length); }
  Bytes received() const { return {buffer.data(), length}; }

  // kmlib_msg_read is told no buffer size, so the buffer must hold the 16,384 bytes that a
  // standard read may deliver.
  Bytes buffer = zeros(16384);
  uint32_t length = 0;
};

TEST_F(SingleMessages, FailedAndShortWrites) {
  const Bytes request = native(4, 24);
  kernel.refuse(KMLIB_EEXIST);
  // The kernel's refusal comes back as its own error number and is not reported. A write that
  // returns a wrong count, 0 included, gives 5 and a fatal report.
  EXPECT_EQ(kmlib_write(handle, request.data(), 24), 17);
  kernel.misreport_write(10);
  EXPECT_EQ(kmlib_write(handle, request.data(), 24), 5);
  kernel.script({});
  kernel.misreport_write(0);
  EXPECT_EQ(kmlib_write(handle, request.data(), 1), 5);
  EXPECT_THAT(reports, ElementsAre("FATAL ERROR wrote 24 bytes to routing socket, got 10",
                                   "FATAL ERROR wrote 1 byte to routing socket, got 0"));
}

TEST_F(SingleMessages, AnEmptySocketIsNotReportedButAFailureIs) {
  // The pointer starts at a marker and the length at 1, so the null and the 0 found below must
  // have been written by the reads.
  void* message = untouched<void>();
  length = 1;
  EXPECT_EQ(read(), 35);
  EXPECT_EQ(kmlib_long_msg_read(handle, &message, &length), 35);
  EXPECT_EQ(message, nullptr);
  EXPECT_EQ(length, 0U);
  EXPECT_EQ(kmlib_peek_pkt_len(handle->fd), -1);
  EXPECT_EQ(errno, 35);
  EXPECT_THAT(reports, IsEmpty());

  inject(handle, native(4, 24));
  kernel.fail(Call::kRead, KMLIB_ENOBUFS);
  EXPECT_EQ(kmlib_long_msg_read(handle, &message, nullptr), 35) << "a failed peek, whatever its cause";
  // The peek is itself a read, so one call is skipped to let it pass and fail the read that
  // follows. This needs the message still queued, which the failed peek above left in place.
  kernel.fail(Call::kRead, KMLIB_ENOBUFS, 1);
  EXPECT_EQ(kmlib_long_msg_read(handle, &message, nullptr), 55);
  EXPECT_THAT(reports, ElementsAre("FATAL ERROR read failed: (55) No buffer space available"));
}

// A datagram shorter than a header has no length to tell: the look says that no header is queued, and takes nothing.
TEST_F(SingleMessages, APeekFindsNoHeaderInADatagramShorterThanOne) {
  for (const size_t size : {0, 10, 23}) {
    SCOPED_TRACE(size);
    inject(handle, zeros(size));
    errno = 0;
    EXPECT_EQ(kmlib_peek_pkt_len(handle->fd), -1);
    EXPECT_EQ(errno, 35);
    EXPECT_EQ(kernel.queued(handle->fd), 1U);
    // Reading the datagram at its full size shows that the peek left it whole, and empties the
    // queue for the next size.
    EXPECT_EQ(kmhost_read(handle->fd, buffer.data(), buffer.size()), static_cast<ssize_t>(size));
  }
  EXPECT_THAT(reports, IsEmpty());
}

TEST_F(SingleMessages, TheStandardReadTakesUpTo16384Bytes) {
  inject(handle, native(4, 16384).put(16383, 'z'));
  EXPECT_EQ(read(), 0);
  EXPECT_EQ(received(), native(4, 16384).put(16383, 'z'));

  // The datagram has 120 bytes but its header claims 100. The read succeeds with the header's
  // length and merely warns about the surplus.
  inject(handle, native(4, 100) + zeros(20));
  EXPECT_EQ(read(), 0);
  EXPECT_EQ(length, 100U);

  // Both are reported as 16385, though the frame carries over 20,000 bytes: the figure stops one
  // byte past the limit and is not the message's true size.
  for (const Bytes& large : {native(4, 16385), blob_frame(zeros(20000))}) {
    inject(handle, large);
    EXPECT_EQ(read(), 5);
  }
  const std::string too_large = "FATAL ERROR msg read too large for rtsock message: 16385\n";
  EXPECT_THAT(reports, ElementsAre("WARNING msg read too long got (120), expected 100\n", too_large, too_large));
}

TEST_F(SingleMessages, TheLongReadTakesWhatThePeekAnnounces) {
  for (const Bytes& sent : {native(4, 24), native(4, 70000), blob_frame(Bytes(513000, 7))}) {
    inject(handle, sent);
    EXPECT_EQ(kmlib_peek_pkt_len(handle->fd), std::ssize(sent));
    void** message = kept();
    // Earlier allocations are dropped from the record, so the check below sees those of the read
    // alone: one block, of exactly the message's size.
    heap.take_sizes();
    ASSERT_EQ(kmlib_long_msg_read(handle, message, &length), 0);
    EXPECT_THAT(heap.take_sizes(), ElementsAre(sent.size()));
    EXPECT_TRUE(Bytes(*message, length) == sent);
  }
}

TEST_F(SingleMessages, AReplyWithAnotherNumberIsStillDelivered) {
  // The handle expects 1 and the message carries 9. The result -2 does not mean that nothing was
  // read: buffer and length are filled in, and a long read likewise leaves the caller a block to
  // free.
  inject(handle, native(4, 24, 9));
  EXPECT_EQ(read(), -2);
  EXPECT_EQ(received(), native(4, 24, 9));
  EXPECT_THAT(take_reports(), ElementsAre("FATAL ERROR request/reply seq mismatch: (1 != 9)\n"));

  std::vector<uint32_t> told;
  // A registered sequence reporter takes the place of the text report, so the reports stay empty
  // after the next mismatch.
  kmlib_seq_error_register(handle, &told, [](kmlib_cookie*, void* context, uint32_t expected, uint32_t got) {
    *static_cast<std::vector<uint32_t>*>(context) = {expected, got};
  });
  inject(handle, native(4, 24, 8));
  void** message = kept();
  EXPECT_EQ(kmlib_long_msg_read(handle, message, nullptr), -2);
  EXPECT_NE(*message, nullptr);
  EXPECT_THAT(told, ElementsAre(1, 8));
  EXPECT_THAT(reports, IsEmpty());
}

// An asynchronous handle follows the kernel's numbers, ahead and back, at the check and at the daemon's reads of a
// native message alike: the count becomes the number after the message's, so that a gap, or a step back, is reported
// once.
TEST_F(SingleMessages, AnAsynchronousHandleFollowsTheKernelsNumbers) {
  using Check = std::function<int(kmlib_cookie*, const Bytes&)>;
  const std::pair<const char*, Check> checks[] = {
      {"kmlib_check_read_seq",
       [](kmlib_cookie* on, const Bytes& message) { return kmlib_check_read_seq(on, message.data()); }},
      {"kmlib_msg_read",
       [this](kmlib_cookie* on, const Bytes& message) {
         inject(on, message);
         return kmlib_msg_read(on, buffer.data(), &length);
       }},
      {"kmlib_long_msg_read",
       [this](kmlib_cookie* on, const Bytes& message) {
         inject(on, message);
         return kmlib_long_msg_read(on, kept(), nullptr);
       }},
  };
  for (const auto& [what, check] : checks) {
    SCOPED_TRACE(what);
    kmlib_cookie* listener = open_listener();
    std::vector<int> got;
    // The count starts at 1 and moves to 2, 3, 16, 17, 6 and 7. So 15 fails against 3 and 5
    // against 17, while 16 and 6 pass as the successors of the numbers that failed.
    for (const uint32_t seq : {1, 2, 15, 16, 5, 6}) got.push_back(check(listener, native(4, 24, seq)));
    EXPECT_THAT(got, ElementsAre(0, 0, -2, 0, -2, 0));
    EXPECT_THAT(take_reports(), ElementsAre("ERROR async message seq mismatch: (3 != 15)\n",
                                            "ERROR async message seq mismatch: (17 != 5)\n"));
    EXPECT_EQ(kernel.queued(listener->fd), 0U);
  }

  kmlib_cookie* listener = open_listener();
  const auto check = [&](uint32_t seq) { return kmlib_check_read_seq(listener, native(4, 24, seq).data()); };
  // With the statistics setting on, a native message numbered 0 passes and leaves the count at 17.
  // Without it the same message is a mismatch.
  listener->seq = 17;
  kmlib_set_used_by_stats(listener, 1);
  EXPECT_EQ(check(0), 0);
  EXPECT_EQ(kmlib_check_read_seq(listener, device_frame(1).data()), 0);
  EXPECT_EQ(listener->seq, 17U);
  kmlib_set_used_by_stats(listener, 0);
  EXPECT_EQ(check(0), -2);

  kmlib_set_used_by_stats(handle, 1);
  EXPECT_EQ(kmlib_check_read_seq(handle, native(4, 24, 0).data()), -2) << "a reply is never exempt";
}

// No read checks the number in a frame's record: whatever lies where a native message's number would be, it passes, on
// a plain handle and on one that follows the kernel's numbers alike, and the check neither reports nor moves the
// handle's number.
TEST_F(SingleMessages, AFrameIsNeverHeldToANumber) {
  const Bytes frame = device_frame(1).put<uint32_t>(offsetof(kmlib_native_hdr, rtsh_seq), 9);
  for (kmlib_cookie* each : {handle, open_listener()}) {
    const uint32_t expected = each->seq;
    // If the handle happened to expect 9, the check below would pass even if it did compare
    // numbers.
    ASSERT_NE(expected, 9U);
    EXPECT_EQ(kmlib_check_read_seq(each, frame.data()), 0);
    EXPECT_EQ(each->seq, expected);
  }
  EXPECT_THAT(reports, IsEmpty());
}

TEST_F(SingleMessages, DecodingReads) {
  for (const auto read_idl : {kmlib_msg_read_idl, kmlib_long_msg_read_idl}) {
    void** record = kept();
    uint32_t* mask = nullptr;
    inject(handle, native(4, 24));
    inject(handle, native(4, 24, 9));
    inject(handle, device_frame(7, Encoding::kTagged));
    // The number is checked before the decoding: the first native message has the expected number
    // and fails with 45 as no frame, the second fails with -2 for its 9. Unlike the raw reads,
    // these hand out nothing with a -2.
    EXPECT_EQ(read_idl(handle, record, &mask), 45);
    EXPECT_EQ(read_idl(handle, record, &mask), -2);
    EXPECT_EQ(*record, nullptr);
    ASSERT_EQ(read_idl(handle, record, &mask), 0);
    EXPECT_EQ(index_of(*record), 7);
    EXPECT_NE(mask, nullptr);
  }
  for (const auto read_into : {kmlib_msg_read_idl_pa, kmlib_long_msg_read_idl_pa}) {
    void* record = nullptr;
    inject(handle, device_frame(7));
    inject(handle, device_frame(8));
    // An area of 100 bytes is too small for the record, and the message is lost with the failure:
    // the next read yields device 8, not 7.
    EXPECT_EQ(read_into(handle, &record, nullptr, buffer.data(), 100), 12);
    EXPECT_EQ(record, nullptr);
    ASSERT_EQ(read_into(handle, &record, nullptr, buffer.data(), 1000), 0);
    EXPECT_EQ(record, buffer.data());
    EXPECT_EQ(index_of(record), 8);
  }

  // A standard read takes its buffer through the handle, so without one it has no memory; a long read looks at the
  // socket first.
  void* record = nullptr;
  EXPECT_EQ(kmlib_msg_read_idl(nullptr, &record, nullptr), 12);
  EXPECT_EQ(kmlib_msg_read_idl_pa(nullptr, &record, nullptr, buffer.data(), 1000), 12);
  EXPECT_EQ(kmlib_long_msg_read_idl(nullptr, &record, nullptr), 22);
  EXPECT_EQ(kmlib_long_msg_read_idl_pa(nullptr, &record, nullptr, buffer.data(), 1000), 22);
  EXPECT_EQ(record, nullptr);
}

using OpaqueMessages = ChannelTest;

TEST_F(OpaqueMessages, ReachTheDaemonsThatRegistered) {
  kmlib_cookie* listener = open_listener();
  Bytes subtypes(16, 1);
  ASSERT_EQ(kmlib_async_opaque_register(listener, this, collect, subtypes.data()), 0);
  EXPECT_EQ(listen_bits(listener), std::pair(8U, 0U));
  // The first byte of the subtypes is not passed on as given: the socket gets 35 there, and the
  // caller's values in the other 15.
  EXPECT_EQ(kernel.option(listener->fd, 17, 9), Bytes(16, 1).put<uint8_t>(0, 35));

  void* reply = untouched<void>();
  EXPECT_EQ(kmlib_async_opaque_handle(handle, 3, "hello, world", 5, &reply, 0x77, 0x0102), 0);
  EXPECT_EQ(reply, nullptr);
  // The length 0x28 is 40: a header of 32 (0x20), the 5 bytes of "hello" that the length argument
  // admits, and 3 of padding. 0x4f is type 79, and the number is 2 because the handle's count went
  // on from 1.
  EXPECT_EQ(bytes_of(sent()), hex("00000000 62 4f 03 00 [00000028] [00000002] 00000000 [0020] 00 77"
                                  "[0102] 0000 [00000005] 68656c6c 6f000000"));
  drain(listener);
  EXPECT_THAT(take_types(), ElementsAre(79));
  EXPECT_THAT(reports, IsEmpty());
}

TEST_F(OpaqueMessages, RepliesAndFailures) {
  // A header of 32 bytes and 16,352 of payload make exactly the 16,384 that a message may hold, so
  // this buffer has one byte too many when sent whole.
  const Bytes payload(16353, 7);
  void** longest = kept();
  ASSERT_EQ(kmlib_async_opaque_handle(handle, 1, payload.data(), 16352, longest, 0, 1), 0);
  EXPECT_TRUE(Bytes(*longest, 16384) == bytes_of(sent()));

  const auto expect_failure = [&](const void* data, uint32_t length, int error) {
    void* reply = untouched<void>();
    EXPECT_EQ(kmlib_async_opaque_handle(handle, 1, data, length, &reply, 0, 1), error);
    EXPECT_EQ(reply, nullptr);
  };
  expect_failure(payload.data(), 16353, 22);
  // Adding the header's 32 to this length would wrap to 31 in 32 bits and look small, yet it must
  // be refused like any other excess.
  expect_failure(payload.data(), UINT32_MAX, 22);
  expect_failure(nullptr, 1, 22);
  EXPECT_EQ(kmlib_async_opaque_handle(handle, 1, nullptr, 0, nullptr, 0, 0), 22);
  EXPECT_TRUE(nothing_sent());

  kernel.refuse(KMLIB_EPERM);
  // Null data is accepted when the length is 0, so these calls get as far as the kernel: one is
  // refused, one finds no answer, and one meets a reply numbered 999. Even that mismatch leaves
  // the reply null, unlike a raw read.
  expect_failure(nullptr, 0, 1);
  kernel.script({});
  expect_failure(nullptr, 0, 35);
  inject_at_write(handle, native(79, 32, 999));
  expect_failure(nullptr, 0, -2);
}

}  // namespace
}  // namespace test
