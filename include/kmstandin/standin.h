/// @file
/// A kernel inside the process, so that a daemon can run and be tested on a machine that is not a router. It keeps the
/// objects that it is given and tells the listeners; it forwards nothing. C++ can also script it: <kmstandin/kernel.h>.
#pragma once

#include <kmhost/errors.h>

KMLIB_BEGIN_DECLS

/// Starts an empty kernel, in place of a running one. Handles opened from now on talk to it, from any thread: handles
/// in different threads never race in it. Start it before the threads that use it. A handle kept from a kernel before
/// fails with KMLIB_EBADF. Refused, with a C++ exception that ends a C program, while a kernel that a C++ test has made
/// itself is there.
KMLIB_API void kmstandin_start(void);

/// Stops it. Close its handles first, and stop the threads that use it.
KMLIB_API void kmstandin_stop(void);

/// What the kernel counts for one socket. A socket's queue holds no more bytes than its receive buffer (the socket's
/// KMHOST_SO_RCVBUF), and a message that does not fit is dropped, as a kernel drops it: so a test can tell that a
/// daemon never got a notification.
struct kmstandin_counts {
  size_t queued;         ///< messages that wait to be read
  size_t queued_bytes;   ///< their bytes
  size_t dropped;        ///< messages dropped, since the socket opened, because they did not fit
  size_t dropped_bytes;  ///< their bytes
};

/// Stores in `counts` what the kernel counts for the socket `fd` (a handle's `fd`). Returns 0; KMLIB_EBADF if `fd`
/// names no open socket, KMLIB_ENXIO while no stand-in kernel is there (none started, and none that a C++ test has
/// made), and KMLIB_EFAULT for a null `counts`. It leaves `counts` alone when it fails.
KMLIB_API int kmstandin_socket_counts(int fd, struct kmstandin_counts* counts);

KMLIB_END_DECLS
