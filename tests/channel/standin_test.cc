// The kernel's side of notifications, as the stand-in plays it: who hears them, and whom they name as their sender.
#include <kmchan/ifd.h>
#include <kmchan/route.h>
#include <kmchan/route_class.h>
#include <kmchan/services.h>
#include <kmstandin/standin.h>

#include <sys/resource.h>

#include <set>
#include <stdexcept>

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
