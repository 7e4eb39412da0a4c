// What the channel's files share about the socket and the handle's buffers.
#pragma once

#include <kmchan/options.h>
#include <kmhost/system.h>

#include <cerrno>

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

/// Drops the next queued message, which takes no memory. Returns false if there is none. Keeps `errno`.
///
/// For a reply that cannot be delivered: left in the queue, it would answer the next request, and so on for ever.
bool discard_message(kmlib_cookie* handle);

/// Reports a read of less than a header, and returns KMLIB_EIO.
int report_too_small(kmlib_cookie* handle, uint32_t length);

}  // namespace kmchan
