#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kmhost/events.h>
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
    int ends[2];
    evFileID id;
    int calls;
  };

  Events() { EXPECT_EQ(__evCreate(&context), 0); }

  ~Events() override {
    destroy();
    for (const Watched& each : watched_) {
      for (const int fd : each.ends) close(fd);
    }
    EXPECT_EQ(heap.live_blocks(), 0U);
  }

  Watched& watch(std::function<void(Watched&)> action, bool ready = true) {
    Watched& added = watched_.emplace_back(Watched{std::move(action)});
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, added.ends), 0);
    EXPECT_EQ(__evSelectFD(context, added.ends[0], EV_READ | EV_EXCEPT, call, &added, &added.id), 0);
    if (ready) make_ready(added);
    return added;
  }

  static void make_ready(const Watched& socket) { EXPECT_EQ(write(socket.ends[1], "x", 1), 1); }
  void deselect(const Watched& socket) const { EXPECT_EQ(__evDeselectFD(context, socket.id), 0); }
  void destroy() { __evDestroy(std::exchange(context, {})); }

  static int call(evContext /*context*/, void* arg, int fd, int events) {
    auto& socket = *static_cast<Watched*>(arg);
    EXPECT_EQ(fd, socket.ends[0]);
    EXPECT_EQ(events, EV_READ);
    ++socket.calls;
    socket.action(socket);
    return -1;
  }

  const std::function<void(Watched&)> once = [this](Watched& self) { deselect(self); };
  test::HeapWatch heap;
  evContext context{};

 private:
  std::deque<Watched> watched_;
};

TEST_F(Events, OnlyReadyDescriptorsAreCalledUntilNoneIsSelected) {
  Watched& late = watch(once, false);
  const Watched& busy = watch([&](Watched& self) {
    EXPECT_EQ(late.calls, 0);
    if (self.calls < 3) return;
    deselect(self);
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
    EXPECT_EQ(__evMainLoop(context), 0);
  });
  const Watched& destroyer = watch([&](Watched&) { destroy(); });
  const Watched& last = watch(once);
  EXPECT_EQ(__evMainLoop(context), 0);
  EXPECT_EQ(destroyer.calls, 1);
  EXPECT_EQ(last.calls, 0);
}

TEST_F(Events, AHangUpIsReadableAndAClosedDescriptorAnError) {
  close(std::exchange(watch(once, false).ends[1], -1));
  EXPECT_EQ(__evMainLoop(context), 0);
  close(std::exchange(watch(once, false).ends[0], -1));
  EXPECT_EQ(__evMainLoop(context), -1);
  EXPECT_EQ(errno, KMLIB_EBADF);
}

TEST_F(Events, SignalsWaitForTheCallbackButNotForAnIdleMoment) {
  signals_handled = 0;
  const auto before = std::signal(SIGUSR1, [](int) { signals_handled = 1; });
  watch([&](Watched& self) {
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
  const auto error_of = [](int result) { return result == -1 ? errno : 0; };
  EXPECT_EQ(error_of(__evSelectFD({}, 0, EV_READ, call, nullptr, nullptr)), KMLIB_EINVAL);
  EXPECT_EQ(error_of(__evSelectFD(context, 0, EV_READ, nullptr, nullptr, nullptr)), KMLIB_EINVAL);
  EXPECT_EQ(error_of(__evSelectFD(context, 0, 2, call, nullptr, nullptr)), KMLIB_EINVAL);
  EXPECT_EQ(error_of(__evSelectFD(context, -1, EV_READ, call, nullptr, nullptr)), KMLIB_EBADF);
  heap.fail_allocation();
  EXPECT_EQ(error_of(__evSelectFD(context, 0, EV_READ, call, nullptr, nullptr)), KMLIB_ENOMEM);
  EXPECT_EQ(error_of(__evDeselectFD(context, {})), KMLIB_ENOENT);
  EXPECT_EQ(error_of(__evMainLoop({})), KMLIB_EINVAL);
  EXPECT_EQ(__evMainLoop(context), 0) << "nothing has been selected";
}

}  // namespace
