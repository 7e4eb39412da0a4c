// What the channel's files share about the socket and the handle's buffers.
#pragma once

#include <kmchan/io.h>
#include <kmchan/options.h>
#include <kmhost/system.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <span>

#include "channel/memory.h"
#include "channel/views.h"

namespace kmchan {

/// One byte more than the longest message, so that a longer one shows.
constexpr uint32_t kReadBufferSize = KMLIB_MSG_SIZE + 1;

/// The text of the current `errno`.
inline const char* last_error() { return kmhost_strerror(errno); }

/// For the calls that fail with -1 and `errno`.
inline int fail_with(int error) {
  errno = error;
  return -1;
}

/// Set or get one of the routing socket's options. If the kernel refuses, they report `failure` followed by a blank and
/// the error's text, and return -1.
int set_option(kmlib_cookie* handle, int option, const void* value, uint32_t size, const char* failure,
               uint32_t level = KMLIB_LEVEL_ERROR);
int get_option(kmlib_cookie* handle, int option, void* value, uint32_t size, const char* failure);

/// Reads KMHOST_SO_SNDBUF or KMHOST_SO_RCVBUF. A failure is reported under the name of `caller`.
bool get_socket_buffer_size(kmlib_cookie* handle, int option, const char* caller, uint32_t& size);

/// Repeats a system call that a signal interrupted before it did anything, as the system does for a handler installed
/// with SA_RESTART: a signal that arrives during a read must not cost its answer, nor a failure be reported for it.
template <class SystemCall>
auto restarted(SystemCall call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != KMLIB_EINTR) return result;
  }
}

/// kmhost_wait_readable(), which a signal does not end: the wait goes on for what is left of its time, so that the time
/// still bounds it however many signals come. A negative time waits for ever.
inline int wait_readable(int fd, int milliseconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
  for (int left = milliseconds;;) {
    const int ready = kmhost_wait_readable(fd, left);
    if (ready >= 0 || errno != KMLIB_EINTR) return ready;
    if (milliseconds < 0) continue;
    const auto rest = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    left = static_cast<int>(std::max<decltype(rest)>(rest, 0));
  }
}

/// The most parts that an answer may have: no message list holds more. No reader passes over, keeps or drops more
/// messages than this in one call, so that a kernel that says "more" for ever, or answers every read with an answer
/// to an earlier request, cannot keep it.
constexpr uint32_t kLongestAnswer = UINT16_MAX;

}  // namespace kmchan
