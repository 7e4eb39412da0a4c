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

/// One read. Returns the bytes read, or -1 with `errno` set, after a fatal report unless nothing was queued.
int read_socket(kmlib_cookie* handle, void* buffer, uint32_t size);

/// Looks at the header of the next queued message without taking it. Returns how much of a header there is, or -1 with
/// `errno` set; `length` is the length that a whole header claims, else the count.
int peek_length(int fd, uint32_t& length, kmlib_native_hdr* header = nullptr);

/// Drops the next queued message, reading it into `into`, or into the handle's read buffer if that is empty; what does
/// not fit is dropped with it. Returns what was read, which is empty if nothing was queued. Keeps `errno`.
///
/// For a reply that cannot be delivered: left in the queue, it would answer the next request, and so on for ever.
ByteView discard_message(kmlib_cookie* handle, std::span<uint8_t> into = {});

/// The most parts that an answer may have: no message list holds more. A reader that drops what is left of an answer
/// drops no more messages than this, so that a kernel that says "more" for ever cannot keep it.
constexpr uint32_t kLongestAnswer = UINT16_MAX;

/// A long read for a reader of an answer in parts, which must know what came in each place. Returns the read's result.
/// What the read took off the queue is in `taken` until the next read: the whole message after 0 or a sequence mismatch
/// (-2), with `message` owning it; otherwise what there was of a message that it refused, or could not take and so
/// dropped, as far as the handle's read buffer holds it. `taken` has no value if nothing was queued.
int take_message(kmlib_cookie* handle, Owned<void>& message, std::optional<ByteView>& taken);

/// Whether a native message is the answer to a request made before the one that the handle waits for. Only a handle
/// without an asynchronous record keeps its request's number, and so can tell; a frame carries none.
bool is_stale(const kmlib_cookie* handle, ByteView message);

/// A copy of a message that lies in a buffer that will be used again, as kmlib_size_alloc() gives it; null without
/// memory.
Owned<void> copy_of(kmlib_cookie* handle, ByteView message);

/// Reports a read of less than a header, and returns KMLIB_EIO.
int report_too_small(kmlib_cookie* handle, uint32_t length);

}  // namespace kmchan
