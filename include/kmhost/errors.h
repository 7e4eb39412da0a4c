/// @file
/// The router's error numbers. Results and `errno` use them on every host, so compare with these names and not with
/// those of <errno.h>, which differ from 35 on.
#pragma once

#include <kmhost/api.h>

KMLIB_BEGIN_DECLS

#define KMLIB_EPERM 1
#define KMLIB_ENOENT 2
#define KMLIB_ESRCH 3
#define KMLIB_EINTR 4
#define KMLIB_EIO 5
#define KMLIB_ENXIO 6
#define KMLIB_EBADF 9
#define KMLIB_ENOMEM 12
#define KMLIB_EACCES 13
#define KMLIB_EFAULT 14
#define KMLIB_EBUSY 16
#define KMLIB_EEXIST 17
#define KMLIB_ENODEV 19
#define KMLIB_EINVAL 22
#define KMLIB_EMFILE 24
#define KMLIB_ENOSPC 28
#define KMLIB_EPIPE 32
#define KMLIB_ERANGE 34
#define KMLIB_EAGAIN 35
#define KMLIB_ENOTSOCK 38
#define KMLIB_EMSGSIZE 40
#define KMLIB_ENOPROTOOPT 42
#define KMLIB_EPROTONOSUPPORT 43
#define KMLIB_EOPNOTSUPP 45
#define KMLIB_EAFNOSUPPORT 47
#define KMLIB_ENOBUFS 55
#define KMLIB_ETIMEDOUT 60
#define KMLIB_ECONNREFUSED 61

/// The text of an error number; never null. A number without a text of its own gives "Unknown error: <number>",
/// which lasts through the next seven calls for such numbers in the same thread: each thread has its own texts, so
/// that calls in other threads neither change nor end it, and it ends with its thread.
KMLIB_API const char* kmhost_strerror(int error);

KMLIB_END_DECLS
