#include <kmhost/events.h>
#include <kmhost/system.h>
#include <poll.h>

#include <csignal>
#include <new>
#include <utility>

#include "failure.h"

namespace {

using kmhost::fail;

struct Selection {
  Selection* next;
  int fd;
  int events;
  evFileFunc callback;  ///< null once deselected
  void* arg;
};

/// A wait that finds a descriptor ready lets no signal in, so a busy daemon would otherwise never see one.
void deliver_signals(const sigset_t& mask) {
  sigset_t blocked;
  pthread_sigmask(SIG_SETMASK, &mask, &blocked);
  pthread_sigmask(SIG_SETMASK, &blocked, nullptr);
}

/// Callbacks may deselect and destroy, so while a loop runs both only leave a mark, and the outermost loop sweeps.
class Context {
 public:
  Selection* select(const Selection& wanted) {
    void* memory = kmhost_malloc(sizeof(Selection));
    if (memory == nullptr) return nullptr;
    Selection** end = &first_;
    while (*end != nullptr) end = &(*end)->next;
    return *end = new (memory) Selection(wanted);
  }

  bool deselect(const void* id) {
    Selection* found = first_;
    while (found != nullptr && found != id) found = found->next;
    if (found == nullptr || std::exchange(found->callback, nullptr) == nullptr) return false;
    if (running_loops_ == 0) sweep();
    return true;
  }

  void destroy() {
    for (Selection* each = first_; each != nullptr; each = each->next) each->callback = nullptr;
    destroyed_ = true;
    if (running_loops_ != 0) return;
    sweep();
    kmhost_free(this);
  }

  /// `waiting_signals` is the signal mask while waiting; null leaves the mask alone.
  int run(const sigset_t* waiting_signals) {
    ++running_loops_;
    int result = 0;
    while (result == 0 && selected() != 0) {
      result = wait_and_dispatch(waiting_signals);
      if (waiting_signals != nullptr) deliver_signals(*waiting_signals);
      if (running_loops_ == 1) sweep();
    }
    --running_loops_;
    if (destroyed_) destroy();
    return result;
  }

 private:
  size_t selected() const {
    size_t count = 0;
    for (const Selection* each = first_; each != nullptr; each = each->next) count += each->callback != nullptr ? 1 : 0;
    return count;
  }

  void sweep() {
    for (Selection** link = &first_; *link != nullptr;) {
      if ((*link)->callback == nullptr) {
        kmhost_free(std::exchange(*link, (*link)->next));
      } else {
        link = &(*link)->next;
      }
    }
  }

  int wait_and_dispatch(const sigset_t* waiting_signals) {
    size_t count = 0;
    for (const Selection* each = first_; each != nullptr; each = each->next) ++count;
    if (count == 0) return 0;
    // On the stack, so that a wake-up costs no allocation. A daemon selects a handful of descriptors.
    auto* const polled = static_cast<pollfd*>(__builtin_alloca(count * sizeof(pollfd)));
    const Selection* each = first_;
    for (size_t i = 0; i < count; ++i, each = each->next) {
      const int events = ((each->events & EV_READ) != 0 ? POLLIN : 0) | ((each->events & EV_EXCEPT) != 0 ? POLLPRI : 0);
      polled[i] = {each->callback != nullptr ? each->fd : -1, static_cast<short>(events), 0};
    }
    if (ppoll(polled, count, nullptr, waiting_signals) < 0) return errno == EINTR ? 0 : kmhost::fail_as_router();

    // New selections go to the end of the list, so the first `count` still match.
    each = first_;
    for (size_t i = 0; i < count; ++i, each = each->next) {
      const int occurred = polled[i].revents;
      if (occurred == 0 || each->callback == nullptr) continue;
      if ((occurred & POLLNVAL) != 0) return fail(KMLIB_EBADF);
      const int events = ((occurred & ~POLLPRI) != 0 ? EV_READ : 0) | ((occurred & POLLPRI) != 0 ? EV_EXCEPT : 0);
      each->callback({this}, each->arg, each->fd, events & each->events);
    }
    return 0;
  }

  Selection* first_ = nullptr;
  int running_loops_ = 0;
  bool destroyed_ = false;
};

Context* context_of(evContext context) { return static_cast<Context*>(context.opaque); }

}  // namespace

int __evCreate(evContext* context) {
  if (context == nullptr) return fail(KMLIB_EINVAL);
  void* memory = kmhost_malloc(sizeof(Context));
  if (memory == nullptr) return -1;
  context->opaque = new (memory) Context;
  return 0;
}

int __evDestroy(evContext context) {
  if (context.opaque == nullptr) return fail(KMLIB_EINVAL);
  context_of(context)->destroy();
  return 0;
}

int __evSelectFD(evContext context, int fd, int events, evFileFunc callback, void* arg, evFileID* id) {
  const bool known_events = events != 0 && (events & ~(EV_READ | EV_EXCEPT)) == 0;
  if (context.opaque == nullptr || callback == nullptr || !known_events) return fail(KMLIB_EINVAL);
  if (fd < 0) return fail(KMLIB_EBADF);
  Selection* selection = context_of(context)->select({nullptr, fd, events, callback, arg});
  if (selection == nullptr) return -1;
  if (id != nullptr) id->opaque = selection;
  return 0;
}

int __evDeselectFD(evContext context, evFileID id) {
  if (context.opaque == nullptr) return fail(KMLIB_EINVAL);
  return context_of(context)->deselect(id.opaque) ? 0 : fail(KMLIB_ENOENT);
}

int __evMainLoop(evContext context) {
  return context.opaque != nullptr ? context_of(context)->run(nullptr) : fail(KMLIB_EINVAL);
}

int __evMainLoopSyncSighdl(evContext context) {
  if (context.opaque == nullptr) return fail(KMLIB_EINVAL);
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  // A fault cannot wait, and blocking it would only hide the daemon's own report of it.
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigdelset(&all, fault);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  const int result = context_of(context)->run(&before);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return result;
}
