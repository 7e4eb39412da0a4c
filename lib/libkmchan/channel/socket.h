// What the channel's files share about the socket and the handle's buffers.
#pragma once

#include <kmchan/options.h>
#include <kmhost/system.h>

#include <cerrno>
#include <span>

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

/// One read. Returns the bytes read, or -1 with `errno` set, after a fatal report unless nothing was queued.
int read_socket(kmlib_cookie* handle, void* buffer, uint32_t size);

/// Drops the next queued message, reading it into `into`, or into the handle's read buffer if that is empty; what does
/// not fit is dropped with it. Returns what was read, which is empty if nothing was queued. Keeps `errno`.
///
/// For a reply that cannot be delivered: left in the queue, it would answer the next request, and so on for ever.
ByteView discard_message(kmlib_cookie* handle, std::span<uint8_t> into = {});

/// Drops `count` messages that are still queued. Replies may come several to a read, back to back, and each read counts
/// for all that lie in it. Every read drops one message at least, and an empty socket ends it at once.
void discard_messages(kmlib_cookie* handle, size_t count, std::span<uint8_t> into = {});

/// The most parts that an answer may have: no message list holds more.
constexpr uint32_t kLongestAnswer = UINT16_MAX;

/// Whether a part of an answer says that another follows it.
using MoreFollows = bool (*)(ByteView part);

/// Drops the parts of an answer that follow `part`, which is the last one that the reader saw, for as long as the part
/// just dropped says that more follow. An answer that a reader gives up on must not answer the next request.
///
/// It always ends: at an empty `part` (nothing was seen), at the first read that finds nothing queued, and after
/// kLongestAnswer parts, so that a kernel that says "more" for ever cannot keep it.
void discard_rest(kmlib_cookie* handle, ByteView part, MoreFollows more);

/// Reports a read of less than a header, and returns KMLIB_EIO.
int report_too_small(kmlib_cookie* handle, uint32_t length);

}  // namespace kmchan
