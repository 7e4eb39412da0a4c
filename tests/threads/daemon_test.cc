// A daemon's two threads, each with a handle of its own: a listener that runs the event processing, and a writer that
// adds and changes objects and plans the kernel's failures of its own requests, while the test notifies and looks at
// the stand-in kernel from a third; two writers that make framed requests at once; and a thread that opens and closes
// handles while the test notifies a listener. `scripts/test tsan` runs this under ThreadSanitizer, where any race in
// the stand-in or in what the library keeps for the whole process fails it.
#include <kmchan/ifd.h>
#include <kmchan/io.h>
#include <kmchan/route.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <latch>
#include <thread>
#include <tuple>

#include "support/kernel_test.h"

namespace test {
namespace {

constexpr uint16_t kDevices = 100;
constexpr uint16_t kNotifiedByTheTest = 1000;  // the first of the devices that the test itself notifies
constexpr size_t kExpected = 4 * kDevices;     // add and change of each device, add of a route, one from the test
constexpr size_t kWrites = 5 * kDevices;       // add, get, refused change and change of each device, add of a route
constexpr size_t kRoutesOfEachWriter = 500;
constexpr auto kPatience = std::chrono::seconds(60);

/// A notification: its type, its operation, and the device's index or the third byte of the route's prefix.
using Heard = std::tuple<int, int, int>;

/// What happens on one handle, seen only by its own thread until that ends.
struct Daemon {
  static void note_report(kmlib_cookie* /*from*/, void* daemon, uint32_t /*level*/, const char* text) {
    static_cast<Daemon*>(daemon)->reports.emplace_back(text);
  }

  /// Every notification here should come decoded; a native one is noted as type -1.
  static void note(kmlib_cookie* handle, void* daemon, void* message, uint32_t native_type) {
    Heard heard{-1, 0, 0};
    if (native_type == 0) {
      kmlib_native_hdr header;
      std::memcpy(&header, message, sizeof header);
      const int key = header.rtsh_type == KMLIB_TYPE_ROUTE ? static_cast<const rt_msg*>(message)->rt_prefix.pfx_addr[2]
                                                           : static_cast<const ifdev_msg*>(message)->ifdm_index;
      heard = {header.rtsh_type, header.rtsh_op, key};
      kmlib_msg_idl_release(handle, message, nullptr);
    } else {
      kmlib_msg_free(handle, message);
    }
    static_cast<Daemon*>(daemon)->heard.push_back(heard);
  }

  kmlib_cookie* open(uint8_t sender) {
    kmlib_cookie* handle = kmlib_open_set_liberr(sender, this, note_report);
    EXPECT_NE(handle, nullptr);
    return handle;
  }

  std::vector<Heard> heard;
  std::vector<std::string> reports;
};

/// Registers for devices and routes, lets the others start, and runs its own event loop until it has heard enough.
void listen(Daemon& daemon, std::latch& listening) {
  kmlib_cookie* handle = daemon.open(1);
  int fd = -1;
  const bool ready = handle != nullptr && kmlib_set_async_info_nocontext(handle, &fd) == 0 &&
                     kmlib_ifdm_async_register(handle, &daemon, Daemon::note) == 0 &&
                     kmlib_rtm_async_register(handle, &daemon, Daemon::note) == 0;
  EXPECT_TRUE(ready);
  listening.count_down();
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (ready && daemon.heard.size() < kExpected && std::chrono::steady_clock::now() < deadline) {
    if (kmhost_wait_readable(fd, 100) > 0) kmlib_async_event_process(handle);
  }
  kmlib_close(handle);
}

/// Adds a route that discards, in the main table, with one framed request.
int add_route(kmlib_cookie* handle, const std::array<uint8_t, 4>& prefix, uint16_t length) {
  return kmlib_rtm_add(handle, 0, KMLIB_AF_INET, KMLIB_RT_TYPE_USER, 0, KMLIB_NH_TYPE_DSCD, 0, 0, 0, 0, 0, 0, nullptr,
                       prefix.data(), length, nullptr, nullptr);
}

/// Adds and changes objects. The kernel refuses the first try of each change and fails the write of each route's first
/// try, as planned here, in this thread, while the others use the kernel: no other thread writes, so the plans meet
/// these requests. Planning that left the kernel held would stop the other threads.
void write(Daemon& daemon, kmstandin::Kernel& kernel) {
  kmlib_cookie* handle = daemon.open(2);
  const ifmedia media{};
  for (uint16_t index = 1; index <= kDevices; ++index) {
    const std::string name = "eth-0/0/" + std::to_string(index);
    EXPECT_EQ(kmlib_ifdm_add(handle, name.c_str(), index, 0, &media, nullptr, nullptr), 0);
    kernel.refuse(KMLIB_EBUSY);
    EXPECT_EQ(kmlib_ifdm_change_flags(handle, index, 0x8000, 0), KMLIB_EBUSY);
    EXPECT_EQ(kmlib_ifdm_change_flags(handle, index, 0x8000, 0), 0);
    const std::array<uint8_t, 4> network{10, 0, static_cast<uint8_t>(index), 0};
    kernel.fail(Call::kWrite, KMLIB_ENOBUFS);
    EXPECT_EQ(add_route(handle, network, 24), KMLIB_ENOBUFS);
    EXPECT_EQ(add_route(handle, network, 24), 0);
  }
  kmlib_close(handle);
}

TEST(Threads, AListenerHearsEveryChangeThatAWriterInAnotherThreadMakes) {
  kmstandin::Kernel kernel;
  Daemon listener;
  Daemon writer;
  std::latch listening(1);
  std::atomic<bool> written = false;
  std::thread listening_thread(listen, std::ref(listener), std::ref(listening));
  listening.wait();
  std::thread writing_thread([&] {
    write(writer, kernel);
    written = true;
  });

  // Meanwhile the test sends notifications of its own, and reads the kernel's requests.
  size_t requests = 0;
  for (uint16_t index = kNotifiedByTheTest; index < kNotifiedByTheTest + kDevices; ++index) {
    auto device = record_with<ifdev_msg>({.version = 'j', .type = KMLIB_TYPE_IFDEV, .op = KMLIB_OP_CHANGE});
    device.ifdm_index = index;
    kernel.notify(Message::framed(&device));
    requests += kernel.take_requests().size();
    std::this_thread::yield();
  }
  while (!written) requests += kernel.take_requests().size();
  writing_thread.join();
  listening_thread.join();
  requests += kernel.take_requests().size();

  std::vector<Heard> from_the_writer;
  std::vector<Heard> from_the_test;
  for (uint16_t index = 1; index <= kDevices; ++index) {
    from_the_writer.insert(from_the_writer.end(), {{KMLIB_TYPE_IFDEV, KMLIB_OP_ADD, index},
                                                   {KMLIB_TYPE_IFDEV, KMLIB_OP_CHANGE, index},
                                                   {KMLIB_TYPE_ROUTE, KMLIB_OP_ADD, index}});
    from_the_test.emplace_back(KMLIB_TYPE_IFDEV, KMLIB_OP_CHANGE, kNotifiedByTheTest - 1 + index);
  }
  std::vector<Heard> heard_from_the_writer;
  std::vector<Heard> heard_from_the_test;
  for (const Heard& heard : listener.heard) {
    (std::get<2>(heard) < kNotifiedByTheTest ? heard_from_the_writer : heard_from_the_test).push_back(heard);
  }
  EXPECT_EQ(heard_from_the_writer, from_the_writer);
  EXPECT_EQ(heard_from_the_test, from_the_test);
  EXPECT_EQ(requests, kWrites);
  EXPECT_EQ(kernel.writes(), kWrites);
  EXPECT_THAT(listener.reports, testing::IsEmpty());
  EXPECT_THAT(writer.reports, testing::IsEmpty());
}

/// Adds routes of its own, each a framed request, as soon as the other writer is ready too.
void add_routes(Daemon& daemon, uint8_t sender, std::latch& ready) {
  kmlib_cookie* handle = daemon.open(sender);
  ready.arrive_and_wait();
  for (uint16_t index = 1; index <= kRoutesOfEachWriter; ++index) {
    EXPECT_EQ(add_route(handle, {10, sender, static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)}, 32), 0);
  }
  kmlib_close(handle);
}

// Every framed write sets the process-wide kmlib_msglen; two writers in threads of their own must not race on it.
TEST(Threads, WritersInTwoThreadsShareTheLengthOfTheLastFrame) {
  kmstandin::Kernel kernel;
  Daemon first;
  Daemon second;
  std::latch ready(2);
  std::thread first_thread(add_routes, std::ref(first), 1, std::ref(ready));
  std::thread second_thread(add_routes, std::ref(second), 2, std::ref(ready));
  first_thread.join();
  second_thread.join();

  const std::vector<Message> requests = kernel.take_requests();
  ASSERT_EQ(requests.size(), 2 * kRoutesOfEachWriter);
  EXPECT_TRUE(requests.back().is_frame());
  EXPECT_EQ(kmlib_msglen, requests.back().bytes().size()) << "every route of both is the same length";
  EXPECT_THAT(first.reports, testing::IsEmpty());
  EXPECT_THAT(second.reports, testing::IsEmpty());
}

// The kernel walks its sockets to notify those that listen, while another thread opens sockets, sets what they hear
// and closes them: a walk that did not hold the kernel would race with those changes.
TEST(Threads, NotificationsReachTheirListenersWhileAnotherThreadOpensAndClosesHandles) {
  constexpr uint16_t kNotifications = 1000;
  constexpr int kMostHandles = 100000;
  kmstandin::Kernel kernel;
  Daemon listener;
  kmlib_cookie* listening = listener.open(1);
  ASSERT_EQ(kmlib_set_async_info_nocontext(listening, nullptr), 0);
  ASSERT_EQ(kmlib_ifdm_async_register(listening, &listener, Daemon::note), 0);

  Daemon opener;
  std::latch opening(1);
  std::atomic<bool> notified = false;
  std::thread opening_thread([&] {
    for (int opened = 0; opened < kMostHandles && (opened == 0 || !notified); ++opened) {
      kmlib_cookie* handle = opener.open(2);
      EXPECT_EQ(kmlib_set_async_info_nocontext(handle, nullptr), 0);
      EXPECT_EQ(kmlib_ifdm_async_register(handle, &opener, Daemon::note), 0);
      if (opened == 0) opening.count_down();
      kmlib_close(handle);
    }
  });
  opening.wait();
  for (uint16_t index = 1; index <= kNotifications; ++index) {
    auto device = record_with<ifdev_msg>({.version = 'j', .type = KMLIB_TYPE_IFDEV, .op = KMLIB_OP_CHANGE});
    device.ifdm_index = index;
    kernel.notify(Message::framed(&device));
  }
  notified = true;
  opening_thread.join();

  while (kmlib_async_event_process(listening) == 0) {
  }
  kmlib_close(listening);
  std::vector<Heard> expected;
  for (uint16_t index = 1; index <= kNotifications; ++index)
    expected.emplace_back(KMLIB_TYPE_IFDEV, KMLIB_OP_CHANGE, index);
  EXPECT_EQ(listener.heard, expected);
  EXPECT_THAT(listener.reports, testing::IsEmpty());
  EXPECT_THAT(opener.reports, testing::IsEmpty());
}

}  // namespace
}  // namespace test
