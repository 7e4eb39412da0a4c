// The kernel's side of notifications, as the stand-in plays it: who hears them, and whom they name as their sender.
#include <kmchan/ifd.h>
#include <kmchan/route.h>
#include <kmchan/route_class.h>
#include <kmchan/services.h>
#include <kmstandin/standin.h>

#include <sys/resource.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <tuple>

#include "async/listen_bits.h"
#include "channel/channel_test.h"

namespace test {
namespace {

using kmstandin::ListenWords;
using testing::AllOf;
using testing::Each;
using testing::Ge;
using testing::Lt;

/// The library's listen words and the kernel's are written apart; a difference would make some handler deaf.
TEST(StandInKernel, HearsByTheListenWordsThatTheRegistrationsSet) {
  for (int number = 0; number <= UINT8_MAX; ++number) {
    const auto type = static_cast<uint8_t>(number);
    SCOPED_TRACE(number);
    std::set<std::pair<uint32_t, uint32_t>> library;
    for (const kmchan::ListenBits bits : {kmchan::listen_bits_of(type), kmchan::alternate_listen_bits_of(type)}) {
      if ((bits.word0 | bits.word1) != 0) library.emplace(bits.word0, bits.word1);
    }
    std::set<std::pair<uint32_t, uint32_t>> kernel;
    for (const ListenWords& words : kmstandin::listen_words_of(type)) {
      kernel.emplace(words.word0, words.word1);
    }
    EXPECT_EQ(kernel, library);
  }
  EXPECT_THAT(kmstandin::listen_words_of(KMLIB_TYPE_IFADDR), ElementsAre(ListenWords{0, 0x8}, ListenWords{0, 0x20}));
  EXPECT_THAT(kmstandin::listen_words_of(KMLIB_TYPE_PK_CRYPTO_SYS_REPLY),
              ElementsAre(ListenWords{0x40000000, 0x20000}));
  EXPECT_THAT(kmstandin::listen_words_of(KMLIB_TYPE_DFWSTATS), IsEmpty());
}

TEST(StandInKernel, StampsASenderOnEachEncodingOfAMessage) {
  constexpr uint32_t kSender = 9;
  const Bytes sender = hex("09000000");

  const Bytes native_message = native(KMLIB_TYPE_ASYNC_OPAQUE, 32);
  EXPECT_EQ(bytes_of(Message(native_message).sent_by(kSender)), Bytes(native_message).put(16, kSender));
  EXPECT_EQ(bytes_of(Message(device_frame(1)).sent_by(kSender)), device_frame(1).put_bytes(28, sender.data(), 4));

  // A tagged get of type 0 whose header carries only its type and operation: it gains the sender, and nothing else.
  const Bytes tagged =
      hex("11500000 20000000 00000000  01000000 18000000  03000000 01000000 00000000"
          "04000000 01000000 04000000");
  EXPECT_EQ(bytes_of(Message(tagged).sent_by(kSender)),
            hex("11500000 2c000000 00000000  01000000 24000000  03000000 01000000 00000000"
                "04000000 01000000 04000000  08000000 04000000 09000000"));

  const Bytes cut(native_message.begin(), native_message.end() - 1);
  EXPECT_EQ(bytes_of(Message(cut).sent_by(kSender)), cut) << "a message that is not whole is passed on as it is";
}

// Descriptor numbers are not reused within a process, so that a handle kept past the end of its socket, even across a
// restart of the kernel, names no other handle's socket.
TEST(StandInKernel, AHandleKeptAcrossARestartNamesNoSocket) {
  const uint8_t network[4] = {192, 0, 2, 0};
  const auto add_route = [&](kmlib_cookie* on) {
    return kmlib_rtm_add(on, 0, KMLIB_AF_INET, KMLIB_RT_TYPE_USER, 0, KMLIB_NH_TYPE_DSCD, 0, 0, 0, 0, 0, 0, nullptr,
                         network, 24, nullptr, nullptr);
  };
  kmstandin_start();
  kmlib_cookie* kept = kmlib_open_set_liberr(7, nullptr, nullptr);
  ASSERT_NE(kept, nullptr);
  kmstandin_stop();
  kmstandin_start();
  kmlib_cookie* fresh = kmlib_open_set_liberr(7, nullptr, nullptr);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(add_route(kept), KMLIB_EBADF);
  kmlib_close(kept);
  EXPECT_EQ(add_route(fresh), 0) << "closing the kept handle leaves the socket of the new one alone";
  kmlib_close(fresh);

  const int closed = kmhost_socket(KMHOST_PF_ROUTE, KMHOST_SOCK_SEQPACKET, 0);
  EXPECT_EQ(kmhost_close(closed), 0);
  const int opened = kmhost_socket(KMHOST_PF_ROUTE, KMHOST_SOCK_SEQPACKET, 0);
  EXPECT_NE(opened, closed);
  EXPECT_EQ(kmhost_close(opened), 0);
  kmstandin_stop();
}

// Numbers run out only at the process's limit of descriptors; from there the lowest free ones come again.
TEST(StandInKernel, AProcessThatHasOpenedAsManySocketsAsItMayOpensMore) {
  const kmstandin::Kernel kernel;
  const int highest = kmhost_socket(KMHOST_PF_ROUTE, KMHOST_SOCK_SEQPACKET, 0);
  ASSERT_EQ(kmhost_close(highest), 0);
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  constexpr int kNumbersLeft = 3;
  const rlimit lowered{static_cast<rlim_t>(highest + 1 + kNumbersLeft), limit.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  std::vector<int> opened;
  for (int count = 0; count < 2 * kNumbersLeft; ++count) {
    opened.push_back(kmhost_socket(KMHOST_PF_ROUTE, KMHOST_SOCK_SEQPACKET, 0));
    kmhost_close(opened.back());
  }
  setrlimit(RLIMIT_NOFILE, &limit);
  EXPECT_GT(opened.front(), highest);
  EXPECT_THAT(opened, Each(AllOf(Ge(0), Lt(highest + 1 + kNumbersLeft))));
}

// There is one place in the host layer for a kernel, so a second one is refused while the first is there.
TEST(StandInKernel, ASecondKernelIsRefused) {
  const kmstandin::Kernel first;
  EXPECT_THAT([] { const kmstandin::Kernel second; },
              testing::ThrowsMessage<std::logic_error>(testing::HasSubstr("a stand-in kernel is already attached")));
  EXPECT_THROW(kmstandin_start(), std::logic_error);
  const int fd = kmhost_socket(KMHOST_PF_ROUTE, KMHOST_SOCK_SEQPACKET, 0);
  EXPECT_GE(fd, 0) << "the first kernel is still attached";
  EXPECT_EQ(kmhost_close(fd), 0);
}

// A call that is given a null pointer where the kernel reads or stores something fails as a kernel's does, and
// changes nothing; with a size of 0 there is nothing to read or store. A kernel variable's size may be null: the
// caller then has no room, and is told no size.
TEST(StandInKernel, ACallGivenANullPointerFaults) {
  kmstandin::Kernel kernel;
  const int fd = kmhost_socket(KMHOST_PF_ROUTE, KMHOST_SOCK_SEQPACKET, 0);
  const uint8_t waiting[] = {1, 2, 3};
  ASSERT_EQ(kernel.inject(fd, Message(waiting)), 0);
  // A write that the kernel refuses stops at its first message, and a faulted write keeps that record.
  kernel.refuse(KMLIB_EBUSY);
  ASSERT_EQ(kmhost_write(fd, waiting, sizeof waiting), -1);
  errno = 0;
  EXPECT_EQ(kmhost_write(fd, nullptr, 24), -1);
  EXPECT_EQ(errno, KMLIB_EFAULT);
  EXPECT_EQ(kernel.option(fd, ROUTE_OPTION_LEVEL, ROUTE_BULKW_INFO), zeros(8).put<uint32_t>(0, KMLIB_EBUSY));
  kernel.set_variable("a.name", {7, 8});
  kernel.set_variable({1, 2}, [] { return kmstandin::Blob{7, 8}; });
  const int numbers[] = {1, 2};
  uint8_t value[16] = {};
  uint32_t size = sizeof value;
  uint32_t no_size = 0;
  size_t variable_size = sizeof value;
  struct Row {
    const char* what;
    std::function<ssize_t()> call;
    int error;  // 0: the call succeeds
  };
  const Row rows[] = {
      {"read", [&] { return kmhost_read(fd, nullptr, 8); }, KMLIB_EFAULT},
      {"read of nothing", [&] { return kmhost_recv(fd, nullptr, 0, KMHOST_MSG_PEEK); }, 0},
      {"look", [&] { return kmhost_recv(fd, nullptr, 8, KMHOST_MSG_PEEK); }, KMLIB_EFAULT},
      {"write", [&] { return kmhost_write(fd, nullptr, 24); }, KMLIB_EFAULT},
      {"write of nothing", [&] { return kmhost_write(fd, nullptr, 0); }, 0},
      {"option's value", [&] { return kmhost_getsockopt(fd, KMHOST_SOL_SOCKET, KMHOST_SO_RCVBUF, nullptr, &size); },
       KMLIB_EFAULT},
      {"option's value of no bytes",
       [&] { return kmhost_getsockopt(fd, KMHOST_SOL_SOCKET, KMHOST_SO_RCVBUF, nullptr, &no_size); }, 0},
      {"option's size", [&] { return kmhost_getsockopt(fd, KMHOST_SOL_SOCKET, KMHOST_SO_RCVBUF, value, nullptr); },
       KMLIB_EFAULT},
      {"option set", [&] { return kmhost_setsockopt(fd, KMHOST_IPPROTO_IP, KMHOST_IP_SEND_INTERFACE, nullptr, 4); },
       KMLIB_EFAULT},
      {"option set of no bytes",
       [&] { return kmhost_setsockopt(fd, KMHOST_IPPROTO_IP, KMHOST_IP_SEND_INTERFACE, nullptr, 0); }, 0},
      {"receive buffer set",
       [&] { return kmhost_setsockopt(fd, KMHOST_SOL_SOCKET, KMHOST_SO_RCVBUF, nullptr, sizeof(int32_t)); },
       KMLIB_EFAULT},
      {"listen bits set", [&] { return kmhost_setsockopt(fd, ROUTE_OPTION_LEVEL, ROUTE_LISTEN_BITS, nullptr, 8); },
       KMLIB_EFAULT},
      {"listen bits of the wrong size",
       [&] { return kmhost_setsockopt(fd, ROUTE_OPTION_LEVEL, ROUTE_LISTEN_BITS, nullptr, 4); }, KMLIB_EINVAL},
      {"address", [&] { return kmhost_getsockname(fd, nullptr, &size); }, KMLIB_EFAULT},
      {"address of no bytes", [&] { return kmhost_getsockname(fd, nullptr, &no_size); }, 0},
      {"address's size", [&] { return kmhost_getsockname(fd, value, nullptr); }, KMLIB_EFAULT},
      {"variable's numbers", [&] { return sysctl(nullptr, 2, value, &variable_size, nullptr, 0); }, KMLIB_EFAULT},
      {"variable's name", [&] { return sysctlbyname(nullptr, value, &variable_size, nullptr, 0); }, KMLIB_EFAULT},
      {"variable's size, without a value", [&] { return sysctl(numbers, 2, nullptr, nullptr, nullptr, 0); }, 0},
      {"variable's size, with a value", [&] { return sysctlbyname("a.name", value, nullptr, nullptr, 0); },
       KMLIB_ENOMEM},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    errno = 0;
    const ssize_t result = row.call();
    EXPECT_EQ(result, row.error != 0 ? -1 : 0);
    EXPECT_EQ(errno, row.error);
  }
  EXPECT_EQ(no_size, 0U);
  EXPECT_EQ(size, sizeof value);
  EXPECT_EQ(variable_size, sizeof value);
  EXPECT_THAT(value, Each(0));
  EXPECT_EQ(kernel.writes(), 2U) << "only the refused write and the write of nothing";
  EXPECT_EQ(kernel.option(fd, KMHOST_SOL_SOCKET, KMHOST_SO_RCVBUF), kmstandin::Blob());
  EXPECT_EQ(kernel.option(fd, ROUTE_OPTION_LEVEL, ROUTE_LISTEN_BITS), kmstandin::Blob());
  uint8_t read[4] = {};
  EXPECT_EQ(kmhost_read(fd, read, sizeof read), 3) << "the faulted reads left the message queued";
  EXPECT_EQ(kmhost_close(fd), 0);
}

class StandIn : public KernelTest {};

TEST_F(StandIn, NotificationsNameTheDaemonWhoseRequestCausedThem) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  ASSERT_EQ(kmlib_async_opaque_register(listener, this, collect, nullptr), 0);
  // The fixture's handles name themselves 7 to the kernel.
  kmlib_cookie* other = handles.emplace_back(kmlib_open_set_liberr(9, this, note_report));
  ASSERT_NE(other, nullptr);

  ifmedia media{};
  ASSERT_EQ(kmlib_ifdm_add(handle, "eth-0/0/0", 1, 0, &media, nullptr, nullptr), 0);
  void* reply = nullptr;
  ASSERT_EQ(kmlib_async_opaque_handle(other, KMLIB_OP_ADD, "data", 4, &reply, 0, 0), 0);
  kernel.notify(Message(device_frame(2)));
  drain(listener);

  std::vector<std::pair<int, uint32_t>> types_and_senders;
  for (const Notification& seen : notifications)
    types_and_senders.emplace_back(seen.header.rtsh_type, seen.header.rtsh_id);
  EXPECT_EQ(types_and_senders, (decltype(types_and_senders){{5, 7}, {79, 9}, {5, 0}}));
}

// A service runs inside the write that asks for it, with the kernel held by its thread, and may call the kernel back.
TEST_F(StandIn, AServiceMayCallTheKernelBack) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_async_opaque_register(listener, this, collect, nullptr), 0);
  const int asking = handle->fd;
  kernel.serve(KMLIB_TYPE_XSR, [&](const Message&) {
    kernel.notify(Message(native(KMLIB_TYPE_ASYNC_OPAQUE, 32)));
    EXPECT_EQ(kernel.queued(listener->fd), 1U);
    EXPECT_EQ(kmhost_close(asking), 0);
    return kmstandin::Answer{};
  });
  const Bytes request = native(KMLIB_TYPE_XSR, 32);
  EXPECT_EQ(kmlib_write(handle, request.data(), request.length()), 0);
  EXPECT_EQ(kmhost_close(asking), -1) << "the service has closed it";
  drain(listener);
  ASSERT_EQ(notifications.size(), 1U);
  EXPECT_EQ(notifications[0].header.rtsh_type, KMLIB_TYPE_ASYNC_OPAQUE);
}

// A service may close the socket whose request it answers. The socket is gone at once: what the kernel has for it is
// dropped and a call that names it fails, while the write ends as it would have, the rest of its batch handled.
TEST_F(StandIn, ASocketThatAServiceClosesIsGoneForWhatFollows) {
  const Bytes request = native(KMLIB_TYPE_XSR, 32);
  const Bytes batch = request + request;
  struct Row {
    const char* what;
    kmstandin::Answer answer;
    const Bytes& written;
    uint32_t sync_mode;
    ssize_t result;
    int error;
    size_t handled;
  };
  const Row rows[] = {
      {"a reply", {.replies = {Message(request)}}, request, 0, 32, 0, 1},
      {"a refusal", {.error = KMLIB_EBUSY}, request, 0, -1, KMLIB_EBUSY, 1},
      {"a reply in a batch", {.replies = {Message(request)}}, batch, RTS_SYNC_BULK_ENABLE, 64, 0, 2},
  };
  kernel.take_requests();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const int fd = kmhost_socket(KMHOST_PF_ROUTE, KMHOST_SOCK_SEQPACKET, 0);
    ASSERT_EQ(kmhost_setsockopt(fd, ROUTE_OPTION_LEVEL, ROUTE_SYNC_MODE, &row.sync_mode, sizeof row.sync_mode), 0);
    kernel.serve(KMLIB_TYPE_XSR, [&](const Message&) {
      if (kernel.queued(fd).has_value()) kmhost_close(fd);
      return row.answer;
    });
    errno = 0;
    EXPECT_EQ(kmhost_write(fd, row.written.data(), row.written.size()), row.result);
    EXPECT_EQ(errno, row.error);
    EXPECT_EQ(kernel.take_requests().size(), row.handled);

    EXPECT_EQ(kernel.queued(fd), std::nullopt);
    EXPECT_EQ(kernel.option(fd, ROUTE_OPTION_LEVEL, ROUTE_SYNC_MODE), std::nullopt);
    EXPECT_EQ(kernel.inject(fd, Message(request)), KMLIB_EBADF);
    EXPECT_EQ(kernel.notify(fd, Message(request)), KMLIB_EBADF);
    EXPECT_EQ(kmhost_close(fd), -1);
  }
}

// A socket's queue holds no more bytes than its receive buffer, as a kernel's: what does not fit is dropped and
// counted, and a read makes room again.
TEST_F(StandIn, AListenerHoldsNoMoreNotificationsThanItsReceiveBuffer) {
  constexpr uint32_t kSize = 212;
  constexpr size_t kFit = 2473;  // in the 524,288 bytes that every handle sets
  constexpr size_t kSent = 2500;
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_async_opaque_register(listener, this, collect, nullptr), 0);
  const Message notification(native(KMLIB_TYPE_ASYNC_OPAQUE, kSize));
  for (size_t sent = 0; sent < kSent; ++sent) kernel.notify(notification);
  EXPECT_EQ(kernel.queued(listener->fd), kFit);
  EXPECT_EQ(kernel.dropped(listener->fd), kSent - kFit);
  EXPECT_EQ(kernel.notify(listener->fd, notification), KMLIB_ENOBUFS);

  uint8_t read[kSize];
  ASSERT_EQ(kmhost_read(listener->fd, read, sizeof read), static_cast<ssize_t>(kSize));
  EXPECT_EQ(kernel.notify(listener->fd, notification), 0);
  EXPECT_EQ(kernel.queued(listener->fd), kFit);
  EXPECT_EQ(kernel.dropped(listener->fd), kSent - kFit + 1);

  // A test in C reads the same counts, and their bytes.
  kmstandin_counts counts{};
  ASSERT_EQ(kmstandin_socket_counts(listener->fd, &counts), 0);
  EXPECT_EQ(counts.queued, kFit);
  EXPECT_EQ(counts.queued_bytes, kFit * kSize);
  EXPECT_EQ(counts.dropped, kSent - kFit + 1);
  EXPECT_EQ(counts.dropped_bytes, (kSent - kFit + 1) * kSize);
}

// A read takes the next message whole, however little of it the buffer holds: the whole message's room is free again,
// and with KMHOST_MSG_TRUNC the read tells the message's whole length.
TEST_F(StandIn, AReadOfPartOfAMessageFreesTheRoomOfAllOfIt) {
  constexpr int32_t kBuffer = 64;
  const Message part_read(native(KMLIB_TYPE_XSR, 40));
  const Message filling(native(KMLIB_TYPE_XSR, kBuffer));
  for (const auto& [flags, result] : {std::pair(0, 8), std::pair(KMHOST_MSG_TRUNC, 40)}) {
    SCOPED_TRACE(flags);
    const int fd = kmhost_socket(KMHOST_PF_ROUTE, KMHOST_SOCK_SEQPACKET, 0);
    ASSERT_EQ(kmhost_setsockopt(fd, KMHOST_SOL_SOCKET, KMHOST_SO_RCVBUF, &kBuffer, sizeof kBuffer), 0);
    ASSERT_EQ(kernel.inject(fd, part_read), 0);
    uint8_t buffer[8];
    EXPECT_EQ(kmhost_recv(fd, buffer, sizeof buffer, flags), result);
    kmstandin_counts counts{1, 1, 1, 1};
    ASSERT_EQ(kmstandin_socket_counts(fd, &counts), 0);
    EXPECT_EQ(counts.queued, 0U);
    EXPECT_EQ(counts.queued_bytes, 0U);
    EXPECT_EQ(kernel.inject(fd, filling), 0) << "a message that fills the buffer fits";
    EXPECT_EQ(kernel.dropped(fd), 0U);
    EXPECT_EQ(kmhost_close(fd), 0);
  }
}

// With KMHOST_MSG_TRUNC a look gives the whole length of the next message, whatever its buffer holds, and copies what
// fits.
TEST_F(StandIn, ALookWithTheTruncationFlagMeasuresTheNextMessage) {
  const int fd = handle->fd;
  ASSERT_EQ(kernel.inject(fd, Message(hex("0102030405"))), 0);
  ASSERT_EQ(kernel.inject(fd, Message(hex("060708"))), 0);
  constexpr int kLook = KMHOST_MSG_PEEK | KMHOST_MSG_TRUNC;
  EXPECT_EQ(kmhost_recv(fd, nullptr, 0, kLook), 5);
  uint8_t buffer[4] = {};
  EXPECT_EQ(kmhost_recv(fd, buffer, 2, kLook), 5);
  EXPECT_THAT(buffer, ElementsAre(1, 2, 0, 0));
  EXPECT_EQ(kmhost_recv(fd, buffer, 2, KMHOST_MSG_PEEK), 2) << "without the flag, what was copied";
  EXPECT_EQ(kernel.queued(fd), 2U);
  EXPECT_EQ(kmhost_recv(fd, buffer, 3, KMHOST_MSG_TRUNC), 5) << "a read with it takes the message";
  EXPECT_THAT(buffer, ElementsAre(1, 2, 3, 0));
  EXPECT_EQ(kmhost_recv(fd, buffer, sizeof buffer, kLook), 3);
  EXPECT_EQ(kmhost_recv(fd, buffer, sizeof buffer, KMHOST_MSG_TRUNC), 3);
  EXPECT_THAT(buffer, ElementsAre(6, 7, 8, 0));
  EXPECT_EQ(kernel.queued(fd), 0U);
  EXPECT_EQ(kmhost_recv(fd, nullptr, 0, kLook), -1);
  EXPECT_EQ(errno, KMLIB_EAGAIN);
}

// Replies count against the receive buffer too: the one that the socket reads for SO_RCVBUF, whether it has set its own
// or has the kernel's default.
TEST_F(StandIn, AReplyThatDoesNotFitTheReceiveBufferIsDropped) {
  const Bytes reply = native(KMLIB_TYPE_XSR, 32);
  const Bytes request = native(KMLIB_TYPE_XSR, 24);
  struct Case {
    const char* what;
    int32_t set;  // 0 for none
    int32_t preset;
    size_t queued;
  };
  const Case cases[] = {
      {"room for both", 64, 1, 2},
      {"a byte short for the second", 63, 1000, 1},
      {"the default, with room for both", 0, 64, 2},
      {"the default, a byte short", 0, 63, 1},
  };
  for (const auto& [what, set, preset, queued] : cases) {
    SCOPED_TRACE(what);
    kernel.set_default_option(KMHOST_SOL_SOCKET, KMHOST_SO_RCVBUF, {Bytes(4).put(0, preset)});
    const int fd = kmhost_socket(KMHOST_PF_ROUTE, KMHOST_SOCK_SEQPACKET, 0);
    if (set != 0) {
      ASSERT_EQ(kmhost_setsockopt(fd, KMHOST_SOL_SOCKET, KMHOST_SO_RCVBUF, &set, sizeof set), 0);
    }
    int32_t size = 0;
    uint32_t length = sizeof size;
    ASSERT_EQ(kmhost_getsockopt(fd, KMHOST_SOL_SOCKET, KMHOST_SO_RCVBUF, &size, &length), 0);
    EXPECT_EQ(size, set != 0 ? set : preset);

    kernel.script({.replies = {Message(reply), Message(reply)}});
    EXPECT_EQ(kmhost_write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    EXPECT_EQ(kernel.queued(fd), queued);
    EXPECT_EQ(kernel.dropped(fd), 2 - queued);
    EXPECT_EQ(kmhost_close(fd), 0);
  }

  const int32_t none = 0;
  EXPECT_EQ(kmhost_setsockopt(handle->fd, KMHOST_SOL_SOCKET, KMHOST_SO_RCVBUF, &none, sizeof none), -1);
  EXPECT_EQ(errno, KMLIB_EINVAL) << "a buffer holds at least a byte";
}

// A write is one datagram, which the kernel takes whole or refuses: one a byte longer than the socket's send buffer, as
// it was last set, fails with EMSGSIZE before any of it is handled. Its request is not taken, the answer scripted for
// it is left for the next, and no count moves; a write of exactly the buffer's size goes through.
TEST_F(StandIn, AWriteLongerThanTheSendBufferIsRefusedWhole) {
  const Bytes request = native(KMLIB_TYPE_XSR, 24);
  struct Case {
    const char* what;
    bool on_handle;                  // the fixture's handle, or a socket of the case's own
    std::vector<int32_t> sizes_set;  // in order; none for a socket that sets none
    uint32_t sync_mode;
    Bytes too_long;
    Bytes whole;
    size_t requests;  // that the whole write holds
  };
  const Case cases[] = {
      {"the handle's own, as it opened",
       true,
       {},
       0,
       native(KMLIB_TYPE_XSR, KMLIB_SOCKET_BUFFER_SIZE + 1),
       native(KMLIB_TYPE_XSR, KMLIB_SOCKET_BUFFER_SIZE),
       1},
      {"the size last set", false, {4096, 100}, 0, native(KMLIB_TYPE_XSR, 101), native(KMLIB_TYPE_XSR, 100), 1},
      {"the kernel's default", false, {}, 0, native(KMLIB_TYPE_XSR, 61), native(KMLIB_TYPE_XSR, 60), 1},
      {"a bulk write, none of whose requests is taken",
       false,
       {48},
       RTS_SYNC_BULK_ENABLE,
       request + native(KMLIB_TYPE_XSR, 25),
       request + request,
       2},
  };
  kernel.set_default_option(KMHOST_SOL_SOCKET, KMHOST_SO_SNDBUF, {Bytes(4).put<int32_t>(0, 60)});
  const auto counted = [&](int fd) {
    const kmstandin_counts counts = kernel.counts(fd).value();
    return std::tuple(counts.queued, counts.queued_bytes, counts.dropped, counts.dropped_bytes, kernel.writes());
  };
  for (const Case& with : cases) {
    SCOPED_TRACE(with.what);
    const int fd = with.on_handle ? handle->fd : kmhost_socket(KMHOST_PF_ROUTE, KMHOST_SOCK_SEQPACKET, 0);
    for (const int32_t size : with.sizes_set) {
      ASSERT_EQ(kmhost_setsockopt(fd, KMHOST_SOL_SOCKET, KMHOST_SO_SNDBUF, &size, sizeof size), 0);
    }
    ASSERT_EQ(kmhost_setsockopt(fd, ROUTE_OPTION_LEVEL, ROUTE_SYNC_MODE, &with.sync_mode, sizeof with.sync_mode), 0);
    ASSERT_EQ(kernel.inject(fd, Message(request)), 0) << "a message that waits to be read";
    kernel.take_requests();
    const auto before = counted(fd);

    kernel.reply(Message(native(KMLIB_TYPE_XSR, 32)));
    errno = 0;
    EXPECT_EQ(kmhost_write(fd, with.too_long.data(), with.too_long.size()), -1);
    EXPECT_EQ(errno, KMLIB_EMSGSIZE);
    EXPECT_TRUE(nothing_sent());
    EXPECT_EQ(counted(fd), before);

    EXPECT_EQ(kmhost_write(fd, with.whole.data(), with.whole.size()), static_cast<ssize_t>(with.whole.size()));
    EXPECT_EQ(kernel.take_requests().size(), with.requests);
    EXPECT_EQ(kernel.queued(fd), 2U) << "the scripted reply answers the write that went through";
    if (!with.on_handle) {
      EXPECT_EQ(kmhost_close(fd), 0);
    }
  }
}

// The kernel sends several messages in one piece at times. Each message of a notification's piece takes a number of the
// socket's stream, a frame too, although it carries none; each native message of a reply's piece carries the number
// of the request.
TEST_F(StandIn, EachMessageOfAPieceIsNumbered) {
  const int fd = kmhost_socket(KMHOST_PF_ROUTE, KMHOST_SOCK_SEQPACKET, 0);
  const Bytes unnumbered = native(KMLIB_TYPE_XSR, 24, 0);
  ASSERT_EQ(kernel.notify(fd, Message(unnumbered + device_frame(1) + unnumbered)), 0);
  ASSERT_EQ(kernel.notify(fd, Message(unnumbered)), 0);
  kernel.script({.replies = {Message(unnumbered + device_frame(2) + unnumbered)}});
  const Bytes request = native(KMLIB_TYPE_XSR, 24, 9);
  ASSERT_EQ(kmhost_write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));

  const auto numbered = [](uint32_t seq) { return native(KMLIB_TYPE_XSR, 24, seq); };
  const Bytes expected[] = {
      numbered(1) + device_frame(1) + numbered(3),
      numbered(4),
      numbered(9) + device_frame(2) + numbered(9),
  };
  for (const Bytes& piece : expected) {
    Bytes read(1024);
    const ssize_t count = kmhost_read(fd, read.data(), read.size());
    ASSERT_GE(count, 0);
    read.resize(static_cast<size_t>(count));
    EXPECT_EQ(read, piece);
  }
  EXPECT_EQ(kmhost_close(fd), 0);
}

// A socket hears a type once it has set every bit of one of the type's words; some of them are not enough.
TEST_F(StandIn, AListenerHearsATypeOnlyWithEveryBitOfOneOfItsWords) {
  kmlib_cookie* classes = open_listener();
  ASSERT_EQ(kmlib_rtclass_async_register(classes, this, collect), 0);
  EXPECT_EQ(listen_bits(classes), std::pair(0U, 0x200000U)) << "one of the route's bits 0x200380";
  kmlib_cookie* routes = open_listener();
  ASSERT_EQ(kmlib_rtm_async_register(routes, this, collect), 0);
  kmlib_cookie* redundancy = open_listener();
  ASSERT_EQ(kmlib_xsr_async_register(redundancy, this, collect, 1), 0);
  EXPECT_EQ(listen_bits(redundancy), std::pair(0x40000010U, 0U)) << "word 0 of the PKI reply's 0x40000000, 0x20000";

  const uint8_t network[4] = {192, 0, 2, 0};
  ASSERT_EQ(kmlib_rtm_add(handle, 0, KMLIB_AF_INET, KMLIB_RT_TYPE_USER, 0, KMLIB_NH_TYPE_DSCD, 0, 0, 0, 0, 0, 0,
                          nullptr, network, 24, nullptr, nullptr),
            0);
  kernel.notify(Message(native(KMLIB_TYPE_PK_CRYPTO_SYS_REPLY, 24)));
  EXPECT_EQ(kernel.queued(classes->fd), 0U);
  EXPECT_EQ(kernel.queued(redundancy->fd), 0U);
  drain(routes);
  ASSERT_EQ(notifications.size(), 1U);
  EXPECT_EQ(notifications[0].header.rtsh_type, KMLIB_TYPE_ROUTE);
}

}  // namespace
}  // namespace test
