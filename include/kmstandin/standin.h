/// @file
/// A kernel inside the process, so that a daemon can run and be tested on a machine that is not a router. It keeps the
/// objects that it is given and tells the listeners; it forwards nothing. C++ can also script it: <kmstandin/kernel.h>.
#pragma once

#include <kmhost/api.h>

KMLIB_BEGIN_DECLS

/// Starts an empty kernel, in place of a running one. Handles opened from now on talk to it, from any thread: handles
/// in different threads never race in it. Start it before the threads that use it. A handle kept from a kernel before
/// fails with KMLIB_EBADF. Refused, with a C++ exception that ends a C program, while a kernel that a C++ test has made
/// itself is there.
KMLIB_API void kmstandin_start(void);

/// Stops it. Close its handles first, and stop the threads that use it.
KMLIB_API void kmstandin_stop(void);

KMLIB_END_DECLS
