/*
 * Drives the event loop with real sockets and checks whom it calls, when it ends and what it
 * refuses. Tests add sockets through `watch` or `watch_connection`, which select the near end and
 * hand the record's address to `call`. `call` checks the descriptor and the event mask, counts the
 * call and then runs the test's own action. Because a ready socket stays ready, a loop comes to an
 * end only when the actions have deselected what was selected, or when the context is destroyed or
 * an error stops it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kmhost/events.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <deque>
#include <functional>

#include "support/heap_watch.h"

namespace {

volatile std::sig_atomic_t signals_handled = 0;

class Events : public testing::Test {
 protected:
  /// A selected socket. Nothing reads from it, so once it is ready it stays so.
  struct Watched {
    std::function<void(Watched&)> action;
    // `ends[0]` is selected, and `ends[1]` is the far end that a test writes to or closes.
    int ends[2];
    // Filled in by `__evSelectFD` through a pointer; `deselect` passes it back.
    evFileID id;
    int calls;
    int expected_events = EV_READ;
  };

  Events() { EXPECT_EQ(__evCreate(&context), 0); }

  ~Events() override {
    // The context goes first, while its descriptors are still open. Only after that can the heap
    // count below show whether selections still held memory.
    destroy();
    for (const Watched& each : watched_) {
      // An end that a test has closed holds -1 here, so closing it again merely fails and cannot
      // hit a descriptor that has since been given the same number.
      for (const int fd : each.ends) close(fd);
    }
    EXPECT_EQ(heap.live_blocks(), 0U);
  }

  Watched& watch(std::function<void(Watched&)> action, bool ready = true) {
    // Only the action is given, so the identifier and the counter start at zero and
    // `expected_events` at its default, EV_READ.
    Watched& added = watched_.emplace_back(Watched{std::move(action)});
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, added.ends), 0);
    select(added);
    if (ready) make_ready(added);
    return added;
  }

  /// A TCP connection over the loopback, whose far end can send urgent data, and the events its callback expects.
  Watched& watch_connection(std::function<void(Watched&)> action, int expected_events) {
    Watched& added = watched_.emplace_back(Watched{std::move(action), {-1, -1}});
    added.expected_events = expected_events;
    connect_over_loopback(added.ends);
    select(added);
    return added;
  }

  void select(Watched& socket) const {
    // Both kinds of event are selected for each socket, so the exact comparison in `call` also
    // proves that the other kind was not reported.
    EXPECT_EQ(__evSelectFD(context, socket.ends[0], EV_READ | EV_EXCEPT, call, &socket, &socket.id), 0);
  }

  static void connect_over_loopback(int (&ends)[2]) {
    const int listening = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port stays 0, so the system picks a free one; `getsockname` then reads it back for the
    // `connect` below.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    EXPECT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), size), 0);
    // The backlog lets `connect` finish before `accept` is called, which is what allows one thread
    // to play both ends.
    EXPECT_EQ(listen(listening, 1), 0);
    EXPECT_EQ(getsockname(listening, reinterpret_cast<sockaddr*>(&address), &size), 0);
    ends[1] = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(connect(ends[1], reinterpret_cast<sockaddr*>(&address), size), 0);
    ends[0] = accept(listening, nullptr, nullptr);
    close(listening);
  }

  static void make_ready(const Watched& socket) { EXPECT_EQ(write(socket.ends[1], "x", 1), 1); }
  void deselect(const Watched& socket) const { EXPECT_EQ(__evDeselectFD(context, socket.id), 0); }
  // The member is emptied before the call, so the destructor does not pass the same context on
  // again after a callback has destroyed it.
  void destroy() { __evDestroy(std::exchange(context, {})); }

  static int call(evContext /*context*/, void* arg, int fd, int events) {
    auto& socket = *static_cast<Watched*>(arg);
    EXPECT_EQ(fd, socket.ends[0]);
    EXPECT_EQ(events, socket.expected_events);
    ++socket.calls;
    socket.action(socket);
    // The loop takes no notice of this result: sockets are called again after it, and
    // `__evMainLoop` still returns 0.
    return -1;
  }

  const std::function<void(Watched&)> once = [this](Watched& self) { deselect(self); };
  // As a member it exists before the constructor's body runs, so it also sees what `__evCreate`
  // allocates.
  test::HeapWatch heap;
  evContext context{};

 private:
  // The loop holds pointers to the elements, and callbacks add more while it runs. A deque's
  // `emplace_back` leaves existing elements where they are; a vector could move them.
  std::deque<Watched> watched_;
};

TEST_F(Events, OnlyReadyDescriptorsAreCalledUntilNoneIsSelected) {
  Watched& late = watch(once, false);
  const Watched& busy = watch([&](Watched& self) {
    EXPECT_EQ(late.calls, 0);
    if (self.calls < 3) return;
    deselect(self);
    // Readiness is handed over in the third call, so `late` keeps the loop going for exactly one
    // more call after `busy` has left.
    make_ready(late);
  });
  EXPECT_EQ(__evMainLoop(context), 0);
  EXPECT_EQ(busy.calls, 3);
  EXPECT_EQ(late.calls, 1);
}

TEST_F(Events, ACallbackDeselectsAndSelectsOthers) {
  Watched* removed = nullptr;
  Watched* added = nullptr;
  watch([&](Watched& self) {
    deselect(self);
    // `removed` is ready as well, yet must not be called once it has been deselected. A second
    // deselection with the same identifier fails.
    deselect(*removed);
    EXPECT_EQ(__evDeselectFD(context, removed->id), -1);
    added = &watch(once);
  });
  removed = &watch(once);
  EXPECT_EQ(__evMainLoop(context), 0);
  EXPECT_EQ(removed->calls, 0) << "although it was ready in the same round";
  EXPECT_EQ(added->calls, 1);
}

TEST_F(Events, ACallbackDestroysTheContextFromAnInnerLoop) {
  watch([&](Watched& self) {
    deselect(self);
    // The inner loop runs on the same context and reaches `destroyer`, which pulls the context
    // away from both loops. Both must then return 0 without calling `last`.
    EXPECT_EQ(__evMainLoop(context), 0);
  });
  const Watched& destroyer = watch([&](Watched&) { destroy(); });
  const Watched& last = watch(once);
  EXPECT_EQ(__evMainLoop(context), 0);
  EXPECT_EQ(destroyer.calls, 1);
  EXPECT_EQ(last.calls, 0);
}

TEST_F(Events, AHangUpIsReadableAndAClosedDescriptorAnError) {
  // The far end is closed and marked -1. End of file counts as EV_READ, so `once` runs and the
  // loop ends normally.
  close(std::exchange(watch(once, false).ends[1], -1));
  EXPECT_EQ(__evMainLoop(context), 0);
  // This time the selected descriptor itself is closed, so the loop fails instead of calling
  // anyone.
  close(std::exchange(watch(once, false).ends[0], -1));
  EXPECT_EQ(__evMainLoop(context), -1);
  EXPECT_EQ(errno, KMLIB_EBADF);
}

// Urgent data alone is an exceptional condition and nothing to read: a read would wait for data, or take what comes
// after the urgent byte.
TEST_F(Events, UrgentDataAloneIsExceptionalAndNotReadable) {
  const Watched& connection = watch_connection(once, EV_EXCEPT);
  ASSERT_EQ(send(connection.ends[1], "u", 1, MSG_OOB), 1);
  EXPECT_EQ(__evMainLoop(context), 0);
  EXPECT_EQ(connection.calls, 1);
}

TEST_F(Events, SignalsWaitForTheCallbackButNotForAnIdleMoment) {
  signals_handled = 0;
  const auto before = std::signal(SIGUSR1, [](int) { signals_handled = 1; });
  watch([&](Watched& self) {
    // The signal is raised inside the first callback and must stay pending until that returns. The
    // second call sees it handled although the socket was ready all along, so the loop had no idle
    // moment.
    if (self.calls == 1) std::raise(SIGUSR1);
    EXPECT_EQ(signals_handled, self.calls == 1 ? 0 : 1);
    if (self.calls == 2) deselect(self);
  });
  EXPECT_EQ(__evMainLoopSyncSighdl(context), 0);

  signals_handled = 0;
  std::raise(SIGUSR1);
  EXPECT_EQ(signals_handled, 1) << "the loop has restored the signal mask";
  std::signal(SIGUSR1, before);
}

TEST_F(Events, Refusals) {
  // `errno` counts only after a result of -1; otherwise a stale value could pass for an error.
  const auto error_of = [](int result) { return result == -1 ? errno : 0; };
  EXPECT_EQ(error_of(__evSelectFD({}, 0, EV_READ, call, nullptr, nullptr)), KMLIB_EINVAL);
  EXPECT_EQ(error_of(__evSelectFD(context, 0, EV_READ, nullptr, nullptr, nullptr)), KMLIB_EINVAL);
  EXPECT_EQ(error_of(__evSelectFD(context, 0, 2, call, nullptr, nullptr)), KMLIB_EINVAL);
  EXPECT_EQ(error_of(__evSelectFD(context, -1, EV_READ, call, nullptr, nullptr)), KMLIB_EBADF);
  heap.fail_allocation();
  EXPECT_EQ(error_of(__evSelectFD(context, 0, EV_READ, call, nullptr, nullptr)), KMLIB_ENOMEM);
  EXPECT_EQ(error_of(__evDeselectFD(context, {})), KMLIB_ENOENT);
  EXPECT_EQ(error_of(__evMainLoop({})), KMLIB_EINVAL);
  // Returning at once also shows that none of the refused selections left anything behind.
  EXPECT_EQ(__evMainLoop(context), 0) << "nothing has been selected";
}

}  // namespace
