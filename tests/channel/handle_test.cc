// The handle, its reports, and the handshake.
#include <fcntl.h>

#include "channel/channel_test.h"

namespace test {
namespace {

using Handle = ChannelTest;
using testing::Pair;

TEST_F(Handle, StartsUnconnectedAndConnectsOnce) {
  kmlib_cookie* fresh = kmlib_open_nc();
  EXPECT_EQ(kmlib_getsockfd(fresh), -1);
  EXPECT_EQ(kmlib_get_rtsock_version_info(fresh), nullptr);
  uint32_t seq = 0;
  // A new handle's count stands at 1 and is advanced before it is handed out, so the first number
  // is 2.
  EXPECT_EQ(kmlib_seq_get_next(fresh, &seq), 0);
  EXPECT_EQ(seq, 2U);

  ASSERT_EQ(kmlib_set_defaults(fresh, 9), fresh);
  // The descriptor is saved now because the second kmlib_set_defaults consumes the handle, which
  // cannot be asked afterwards. F_GETFD gives -1 once the descriptor is closed.
  const int fd = kmlib_getsockfd(fresh);
  EXPECT_THAT(kernel.option(fd, 17, 4).value(), ElementsAre(9));
  EXPECT_EQ(kmlib_set_defaults(fresh, 9), nullptr);
  EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "a failed connection consumes the handle";
}

TEST_F(Handle, NullHandles) {
  uint32_t seq = 0;
  EXPECT_EQ(kmlib_getsockfd(nullptr), 22);
  EXPECT_EQ(kmlib_seq_get_next(nullptr, &seq), 22);
  EXPECT_EQ(kmlib_seq_get_next(handle, nullptr), 22);
  EXPECT_EQ(kmlib_lib_error_register(nullptr, nullptr, nullptr), 22);
  EXPECT_EQ(kmlib_seq_error_register(nullptr, nullptr, nullptr), 22);
  EXPECT_EQ(kmlib_set_defaults(nullptr, 1), nullptr);
  EXPECT_EQ(kmlib_size_alloc(nullptr, 8), nullptr);
  kmlib_close(nullptr);

  // The block is allocated before the live count is taken, so the count includes it. A free
  // without a handle must neither release nor alter it.
  void* block = *kept() = kmlib_msg_malloc(handle);
  const size_t live = heap.live_blocks();
  kmlib_msg_free(nullptr, block);
  EXPECT_EQ(heap.live_blocks(), live);
  EXPECT_EQ(Bytes(block, 16384), zeros(16384));
}

TEST_F(Handle, ReportsAreCutAndKeepErrno) {
  kmlib_lib_error_register(handle, this, [](kmlib_cookie* from, void* test, uint32_t level, const char* text) {
    note_report(from, test, level, text);
    errno = 1;
  });
  errno = 55;
  kmlib_err(handle, 2, "%s", std::string(300, 'x').c_str());
  EXPECT_EQ(errno, 55);
  // The limit of 255 characters covers the prefix "kmlib: WARNING ", which takes 15 of them, so
  // 240 of the 300 x's remain.
  EXPECT_THAT(take_reports(), ElementsAre("WARNING " + std::string(255 - 15, 'x')));

  // A null reporter silences the handle instead of restoring the default one: nothing is logged,
  // and level 4, at which the default ends the process, returns.
  kmlib_lib_error_register(handle, this, nullptr);
  kmlib_err(handle, 4, "silenced");
  EXPECT_THAT(reports, IsEmpty());
  EXPECT_THAT(take_system_log(), IsEmpty());
}

TEST_F(Handle, DefaultReporterLogsAndEndsTheProcessAtTheFatalLevel) {
  // The format yields "0%s" for level 0. That the %s reaches the log unchanged shows that finished
  // text is not formatted a second time.
  for (uint32_t level = 0; level < 4; ++level) kmlib_err(nullptr, level, "%u%%s", level);
  EXPECT_THAT(take_system_log(), ElementsAre(Pair(7, "kmlib: DEBUG 0%s\n"), Pair(6, "kmlib: INFO 1%s\n"),
                                             Pair(4, "kmlib: WARNING 2%s\n"), Pair(3, "kmlib: ERROR 3%s\n")));
  EXPECT_EXIT((kmlib_lib_error(nullptr, nullptr, 5, "odd level"), _exit(7)), testing::ExitedWithCode(7), "odd level\n");

  // EXPECT_EXIT runs its statement in a child process, whose captured log the parent cannot see.
  // The exit handler prints it to stderr, where the pattern is matched.
  const auto show_log = [] {
    for (const auto& [priority, line] : take_system_log()) std::fprintf(stderr, "<%d>%s", priority, line.c_str());
  };
  EXPECT_EXIT((std::atexit(show_log), kmlib_err(nullptr, 4, "the end")), testing::ExitedWithCode(1),
              "<2>kmlib: FATAL ERROR the end\n");
}

class Handshake : public ChannelTest {
 protected:
  /// The count, the interface version, and the letters of the types 1 to 108.
  static Bytes version_block() {
    // Byte 0 is one more than the highest type, byte 1 the interface version, and type n has byte
    // n + 1: ifdev, type 5, has the 'j' (106) in byte 6. A dash marks a type without a letter,
    // which becomes 0.
    Bytes block = zeros(110).put<uint8_t>(0, 109).put_text(
        1,
        "bbhhejkfe-mcccdcdcceeeeecdcqcdbbbcbcbcbbccceccdcccceefcbideddddddddddddbieeeeecbcbbcbbibbbc--bbbbcbcbbcc----"
        "-");
    std::ranges::replace(block, '-', 0);
    return block;
  }

  kmlib_cookie* open_on(const Bytes& block) {
    kernel.set_default_option(17, 5, block);
    return handles.emplace_back(kmlib_open_set_liberr(1, this, note_report));
  }

  const std::string advice = ",a reboot or software upgrade may be required\n";
};

TEST_F(Handshake, SetsTheSocketUp) {
  EXPECT_EQ(Bytes(kmlib_msg_versions, 110), version_block());
  EXPECT_EQ(option(KMHOST_SO_SNDBUF, KMHOST_SOL_SOCKET), hex("[00080000]"));
  EXPECT_EQ(option(KMHOST_SO_RCVBUF, KMHOST_SOL_SOCKET), hex("[00080000]"));
  EXPECT_THAT(reports, IsEmpty());
}

TEST_F(Handshake, SurvivesDifferencesInTypes) {
  // In the last row the kernel's count of 103 leaves out types 103 to 108. The library has a
  // letter only for 103, 'c' (99); the five after it are 0 on both sides, so a single mismatch is
  // reported.
  const std::pair<Bytes, Reports> rows[] = {
      {version_block().put<uint8_t>(0, 110) + hex("62"),
       {"WARNING kernel has new unknown messages: expected 109 got 110" + advice}},
      {version_block().put(6, 'k'), {"WARNING version mismatch for msg ifdev (5): expected 106 got 107" + advice}},
      {version_block().put(109, 'b'), {"WARNING version mismatch for msg unknown (108): expected 0 got 98" + advice}},
      {Bytes(version_block().put<uint8_t>(0, 103).data(), 104),
       {"ERROR kernel does not support all messages: expected 109 got 103" + advice,
        "WARNING version mismatch for msg macsec (103): expected 99 got 0" + advice}},
  };
  for (const auto& [block, expected] : rows) {
    const kmlib_cookie* opened = open_on(block);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(take_reports(), expected);
    // The handle keeps the kernel's block and not the library's table, at whatever length the
    // kernel gave: 111 bytes in the first row, 104 in the last.
    EXPECT_EQ(Bytes(kmlib_get_rtsock_version_info(opened), block.size()), block);
  }
}

TEST_F(Handshake, RefusesAnotherInterfaceVersion) {
  EXPECT_EQ(open_on(version_block().put(1, 'c')), nullptr);
  EXPECT_EQ(errno, 61);
  EXPECT_THAT(reports, ElementsAre("FATAL ERROR interface version mismatch: kernel=99 library=98" + advice));
  // The same mismatch ends the process here, since kmlib_open uses the default reporter, which
  // exits at the fatal level. With note_report the open returns null.
  EXPECT_EXIT(kmlib_open(1), testing::ExitedWithCode(1), "");
}

TEST_F(Handshake, EachSystemCallFailsInTurn) {
  const std::string failed = "ERROR kmlib_connect(): Failed to ";
  const struct {
    Call call;
    // How many calls of this kind succeed before one fails: kFcntl with 1 lets the nonblocking
    // call pass and fails the close-on-exec one.
    int skip;
    bool opens;
    Reports expected;
  } rows[] = {
      {Call::kSocket, 0, false, {failed + "open a new routing socket with errno 13\n"}},
      {Call::kFcntl, 0, false, {failed + "set nonblocking behaviour on the socket with errno 13\n"}},
      {Call::kFcntl, 1, false, {failed + "set close-on-exec flag on the socket with errno 13\n"}},
      {Call::kGetOption, 0, false, {"FATAL ERROR version sockopt failed: Permission denied"}},
      {Call::kSetOption, 1, false, {}},
      {Call::kSetOption, 2, false, {}},
      {Call::kSetOption, 0, true, {"WARNING setsockopt(ROUTE_SENDER_ID) failed, Permission denied"}},
  };
  for (const auto& [call, skip, opens, expected] : rows) {
    kernel.fail(call, 13, skip);
    errno = 0;
    EXPECT_EQ(open_on(version_block()) != nullptr, opens);
    EXPECT_TRUE(opens || errno == 13) << errno;
    EXPECT_EQ(take_reports(), expected);
  }
}

TEST(NoKernel, OpeningFailsWithAReport) {
  // Lines logged by earlier tests in this process are dropped first, or they would be matched
  // below.
  take_system_log();
  EXPECT_EQ(kmlib_open(1), nullptr);
  EXPECT_EQ(errno, 47);
  EXPECT_THAT(take_system_log(), ElementsAre(Pair(3, testing::HasSubstr("Failed to open a new routing socket"))));
}

}  // namespace
}  // namespace test
