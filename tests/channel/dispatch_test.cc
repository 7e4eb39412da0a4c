// Reading notifications and handing them out.
#include "channel/channel_test.h"

namespace test {
namespace {

class Dispatch : public ChannelTest {
 protected:
  Dispatch() {
    EXPECT_EQ(kmlib_create_async_context(listener), 0);
    for (const uint8_t type : {4, 5, 9}) EXPECT_EQ(listen(listener, type), 0);
  }

  /// The result, with `errno` if that is a failure.
  std::pair<int, int> process() {
    const int result = kmlib_async_event_process(listener);
    return {result, result != 0 ? errno : 0};
  }

  static constexpr std::pair kSuccess{0, 0};
  kmlib_cookie* listener = open_handle();
};

TEST_F(Dispatch, OneReadHoldsMessagesOfBothKinds) {
  inject(listener, native(4, 101, 1) + device_frame(1) + device_frame(2, Encoding::kTagged) + native(9, 24, 4));
  heap.take_sizes();
  EXPECT_EQ(process(), kSuccess);
  EXPECT_THAT(heap.take_sizes(), ElementsAre(524288, 101, testing::Lt(1024), testing::Lt(1024), 24))
      << "a decoded frame's is its size";
  EXPECT_THAT(reports, IsEmpty()) << "frames count in the sequence";

  std::vector<std::pair<uint32_t, uint32_t>> words_and_lengths;
  for (const Notification& seen : notifications)
    words_and_lengths.emplace_back(seen.native_type, seen.header.rtsh_msglen);
  EXPECT_EQ(words_and_lengths, (decltype(words_and_lengths){{4, 101}, {0, 144}, {0, 432}, {9, 24}}));
}

TEST_F(Dispatch, ADroppedMessageDoesNotStopTheWalk) {
  const std::string unknown = "WARNING received async message of unknown type: ";
  const std::string unheard = "ERROR received async message with no handler: ";
  const struct {
    Bytes message;
    int error;
    std::string report;
    uint8_t heard_from_here = 0;  ///< a type that the listener hears from this row on
  } rows[] = {
      {native(109, 24, 1), 45, unknown + "109\n"},
      {native(108, 24, 3), 2, unheard + "108\n"},
      {device_frame(1).put<uint8_t>(17, 120), 45, unknown + "120\n"},
      {blob_frame({}), 2, unheard + "72\n"},
      {hex("22500000 00000000 4f000000"), 22, "ERROR Failed to decode the msg: error (22)\n"},
      // The listener has no hook to decompress with.
      {blob_frame(hex("62 [00000064]"), Encoding::kFixed, KMLIB_GENCFG_FLAG_COMPRESSED), 45,
       "ERROR Compression was not initialized for kmlib\n", KMLIB_TYPE_GENCFG},
  };
  // Each wake-up ends on its count of reads, not on a read that found nothing, which would set `errno` itself.
  kmlib_async_set_num_read_msg(listener, 1);
  for (const auto& [message, error, report, heard_from_here] : rows) {
    if (heard_from_here != 0) {
      ASSERT_EQ(listen(listener, heard_from_here), 0);
    }
    inject(listener, message + device_frame(1));
    errno = 0;
    EXPECT_EQ(process(), kSuccess);
    EXPECT_EQ(errno, error);
    EXPECT_THAT(take_reports(), ElementsAre(report));
    EXPECT_THAT(take_types(), ElementsAre(5));
  }

  inject(listener, native(4, 24, 50));
  EXPECT_EQ(process(), kSuccess);
  EXPECT_THAT(take_types(), ElementsAre(4)) << "a gap in the numbers drops nothing";
  EXPECT_THAT(reports, ElementsAre("ERROR async message seq mismatch: (12 != 50)\n"));
}

TEST_F(Dispatch, ACorruptedLengthCostsTheRestOfItsRead) {
  const Bytes trailing_bytes = device_frame(1) + hex("000000");
  inject(listener, trailing_bytes);
  inject(listener, device_frame(2));
  EXPECT_EQ(process(), kSuccess) << "running dry ends the call, and takes the place of the error";
  EXPECT_THAT(take_types(), ElementsAre(5, 5));
  EXPECT_THAT(reports, ElementsAre("FATAL ERROR corrupted msg_len (0) (3 bytes left)"));

  kmlib_async_set_num_read_msg(listener, 2);
  inject(listener, trailing_bytes);
  inject(listener, device_frame(2));
  EXPECT_EQ(process(), std::pair(-1, 22));
}

TEST_F(Dispatch, AWakeUpMakesAtMostItsNumberOfReads) {
  for (int i = 0; i < 12; ++i) inject(listener, device_frame(1));
  EXPECT_EQ(process(), kSuccess);
  EXPECT_EQ(notifications.size(), 10U);
  kmlib_async_set_num_read_msg(listener, 0);
  EXPECT_EQ(process(), kSuccess);
  EXPECT_EQ(notifications.size(), 11U);
}

TEST_F(Dispatch, FailedWakeUps) {
  kernel.fail(Call::kGetOption, KMLIB_EBUSY);
  EXPECT_EQ(process(), std::pair(-1, 22));
  EXPECT_EQ(process(), std::pair(-1, 35));
  inject(listener, device_frame(1));
  kernel.fail(Call::kRead, KMLIB_ENOBUFS, 1);
  EXPECT_EQ(process(), std::pair(-1, 55));
  kmlib_destroy_async_context(listener);
  EXPECT_EQ(process(), std::pair(-1, 22));
  EXPECT_THAT(reports, ElementsAre("ERROR kmlib_async_event_process: Failed to get SO_RCVBUF Device busy",
                                   "FATAL ERROR read failed: (55) No buffer space available",
                                   "FATAL ERROR async event callback with invalid cookie!\n"));
}

// A read that a receive buffer made smaller cannot hold lies in a block of its own, which the message handed out from
// it keeps however the rest of the read is dropped.
TEST_F(Dispatch, OneMessageForEachReadFromABlockOfItsOwn) {
  EXPECT_EQ(process(), std::pair(-1, 35));
  inject(listener, native(4, 20000) + native(9, 40));
  ASSERT_EQ(kmlib_set_buffers(listener, 16384, 16384), 0);
  ASSERT_EQ(kmlib_set_async_mode(listener, 0x401), 0);
  kmlib_async_set_num_read_msg(listener, 1);
  EXPECT_EQ(process(), kSuccess);
  EXPECT_THAT(take_types(), ElementsAre(4));
  EXPECT_THAT(reports, ElementsAre("FATAL ERROR Incorrect message length. 20000 != 20040"));
}

TEST_F(Dispatch, OneMessageForEachReadWithItsTrace) {
  ASSERT_EQ(kmlib_set_async_mode(listener, 0x401), 0);
  kmlib_async_set_num_read_msg(listener, 1);
  inject(listener, native(4, 24) + native(9, 40));
  kmlib_async_set_io_debug(1);
  EXPECT_EQ(process(), kSuccess);
  kmlib_async_set_io_debug(0);
  EXPECT_THAT(take_types(), ElementsAre(4));
  EXPECT_THAT(reports, ElementsAre("FATAL ERROR Incorrect message length. 24 != 64"));

  const auto line = [](const char* text) {
    return std::pair(7, std::string("kmlib_async_event_process, ") + getprogname() + " read " + text + "\n");
  };
  EXPECT_THAT(take_system_log(),
              ElementsAre(line("64 bytes"), line("one msg with bulk disabled."), line("and processed 1 msgs"),
                          line("1 msgs with 1 read calls before return to select")));
}

/// Two reads are queued. In the middle of each is a message whose handler meddles with the handle.
class MeddlingHandlers : public Dispatch {
 protected:
  /// Runs the handler's actions for the first and the second read, and returns the types collected.
  std::vector<int> run(
      std::function<void()> first, std::function<void()> second = [] {}) {
    actions_ = {std::move(first), std::move(second)};
    kmlib_seq_error_register(listener, nullptr, [](kmlib_cookie*, void*, uint32_t, uint32_t) {});
    // Through a subtype table, which is one more thing that can be freed under the walk.
    EXPECT_EQ(kmlib_async_subtype_handler_register(listener, 85, 0, 1, 24, 0, 0, 0, this, meddle), 0);
    inject(listener, native(4, 24) + native(85, 28) + native(9, 24));
    inject(listener, device_frame(1) + native(85, 28) + native(4, 24));
    EXPECT_EQ(process(), kSuccess);
    EXPECT_THAT(reports, IsEmpty());
    return take_types();
  }

  void close() { kmlib_close(disown(listener)); }

 private:
  static void meddle(kmlib_cookie* listener, void* test, void* message, uint32_t /*native_type*/) {
    kmlib_msg_free(listener, message);
    auto& self = *static_cast<MeddlingHandlers*>(test);
    self.actions_.at(self.next_action_++)();
  }

  std::vector<std::function<void()>> actions_;
  size_t next_action_ = 0;
};

TEST_F(MeddlingHandlers, ResizeTheBuffers) {
  const auto resize_twice = [&] {
    for (const int size : {24, 1000}) EXPECT_EQ(kmlib_set_buffers(listener, size, size), 0);
  };
  EXPECT_THAT(run(resize_twice, resize_twice), ElementsAre(4, 9, 5, 4));
}

TEST_F(MeddlingHandlers, DestroyTheContext) {
  EXPECT_THAT(run([&] { EXPECT_EQ(kmlib_destroy_async_context(listener), 0); }), ElementsAre(4));
  EXPECT_EQ(kernel.queued(listener->fd), 1U);
}

TEST_F(MeddlingHandlers, CloseTheHandle) {
  EXPECT_THAT(run([&] { close(); }), ElementsAre(4));
}

// A walk inside a handler first hands out the rest of the read that the outer one is walking, which came before
// anything it reads itself.
TEST_F(MeddlingHandlers, ReenterTheWalk) {
  EXPECT_THAT(run([&] { EXPECT_EQ(process(), kSuccess); }), ElementsAre(4, 9, 5, 4));
}

TEST_F(MeddlingHandlers, CloseTheHandleFromAnInnerWalk) {
  EXPECT_THAT(run([&] { process(); }, [&] { close(); }), ElementsAre(4, 9, 5));
}

TEST_F(Dispatch, AHandlerClosesTheHandleWhoseLoopIsRunning) {
  const kmlib_async_handler close = [](kmlib_cookie* own, void*, void* message, uint32_t) {
    kmlib_msg_free(own, message);
    kmlib_close(own);
  };
  ASSERT_EQ(kmlib_async_opaque_register(listener, nullptr, close, nullptr), 0);
  inject(listener, native(79, 32) + device_frame(1));
  EXPECT_EQ(kmlib_async_event_loop(disown(listener)), 0);
  EXPECT_THAT(notifications, IsEmpty());
}

}  // namespace
}  // namespace test
