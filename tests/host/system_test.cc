// The router's system calls: where they go, and how they fail.
#include <gtest/gtest.h>
#include <kmstandin/kernel.h>
#include <unistd.h>

#include <climits>

namespace {

// Reads `errno` only when the call has failed, so an earlier error cannot leak into a successful
// result.
int error_of(ssize_t result) { return result == -1 ? errno : 0; }

TEST(System, NoCallReachesThisMachinesKernel) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  size_t size = 0;
  EXPECT_EQ(error_of(kmhost_socket(17, 5, 0)), 47);
  EXPECT_EQ(error_of(sysctlbyname("kernel.ostype", nullptr, &size, nullptr, 0)), 2);
  EXPECT_EQ(error_of(kmhost_write(ends[1], "x", 1)), 9);

  const kmstandin::Kernel kernel;
  for (const int fd : ends) {
    EXPECT_EQ(error_of(kmhost_close(fd)), 9);
    EXPECT_EQ(close(fd), 0);
  }
}

TEST(System, ASocketIsReadableExactlyWhileAMessageIsQueued) {
  kmstandin::Kernel kernel;
  const int fd = kmhost_socket(17, 5, 0);
  const uint8_t bytes[] = {1, 2, 3};
  for (int i = 0; i < 2; ++i) kernel.inject(fd, kmstandin::Message(bytes));

  uint8_t buffer[8];
  // Peeking leaves the message queued, so the next read starts again at its first byte.
  EXPECT_EQ(kmhost_recv(fd, buffer, sizeof buffer, KMHOST_MSG_PEEK), 3);
  // Two of three bytes are taken and the third is dropped: the next read returns 3, the whole
  // second message, and not 1.
  EXPECT_EQ(kmhost_read(fd, buffer, 2), 2) << "the rest of the message is lost";
  EXPECT_EQ(kmhost_wait_readable(fd, 0), 1);
  EXPECT_EQ(kmhost_read(fd, buffer, sizeof buffer), 3);
  EXPECT_EQ(kmhost_wait_readable(fd, 0), 0);
  // An empty queue gives an error at once instead of blocking.
  EXPECT_EQ(error_of(kmhost_read(fd, buffer, sizeof buffer)), 35);
  EXPECT_EQ(kmhost_close(fd), 0);
  EXPECT_EQ(error_of(kmhost_wait_readable(fd, 0)), 9);
}

TEST(System, KernelVariablesAreMeasuredAndReadButNotSet) {
  kmstandin::Kernel kernel;
  kernel.set_variable("a.name", {7, 8});
  uint8_t value[2] = {};
  size_t size = 1;
  // One byte of room for a two-byte value is an error, not a shortened copy.
  EXPECT_EQ(error_of(sysctlbyname("a.name", value, &size, nullptr, 0)), 12);
  // With no buffer, the call only stores the needed size, here 2, which the next read then uses.
  EXPECT_EQ(sysctlbyname("a.name", nullptr, &size, nullptr, 0), 0);
  ASSERT_EQ(size, 2U);
  EXPECT_EQ(sysctlbyname("a.name", value, &size, nullptr, 0), 0);
  EXPECT_EQ(value[1], 8);
  // Passing a new value is refused, even one of the right size.
  EXPECT_EQ(error_of(sysctlbyname("a.name", nullptr, &size, value, 2)), 1);
}

TEST(System, ErrorTextsFollowTheRoutersNumbers) {
  EXPECT_STREQ(kmhost_strerror(35), "Resource temporarily unavailable");
  EXPECT_STREQ(kmhost_strerror(61), "Connection refused");
}

TEST(System, AnErrorWithoutATextIsNamedByItsNumber) {
  // Taken together, as in one report that names several errors: no text overwrites another.
  const char* texts[] = {kmhost_strerror(-1), kmhost_strerror(62), kmhost_strerror(INT_MIN), kmhost_strerror(INT_MAX)};
  EXPECT_STREQ(texts[0], "Unknown error: -1");
  EXPECT_STREQ(texts[1], "Unknown error: 62");
  // INT_MIN gives the longest text: 15 characters before the number and 11 for it, so 27 bytes
  // with the terminator.
  EXPECT_STREQ(texts[2], "Unknown error: -2147483648");
  EXPECT_STREQ(texts[3], "Unknown error: 2147483647");
  // Asked for last, to show that the made-up texts have not disturbed the fixed ones.
  EXPECT_STREQ(kmhost_strerror(61), "Connection refused");
}

}  // namespace
