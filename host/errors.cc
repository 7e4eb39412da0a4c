#include <algorithm>
#include <cstdio>
#include <iterator>

#include "failure.h"

namespace {

struct Error {
  int router;
  int local;
  const char* text;
};

constexpr Error kErrors[] = {
    {0, 0, "No error"},
    {KMLIB_EPERM, EPERM, "Operation not permitted"},
    {KMLIB_ENOENT, ENOENT, "No such file or directory"},
    {KMLIB_ESRCH, ESRCH, "No such process"},
    {KMLIB_EINTR, EINTR, "Interrupted system call"},
    {KMLIB_EIO, EIO, "Input/output error"},
    {KMLIB_ENXIO, ENXIO, "Device not configured"},
    {KMLIB_EBADF, EBADF, "Bad file descriptor"},
    {KMLIB_ENOMEM, ENOMEM, "Cannot allocate memory"},
    {KMLIB_EACCES, EACCES, "Permission denied"},
    {KMLIB_EFAULT, EFAULT, "Bad address"},
    {KMLIB_EBUSY, EBUSY, "Device busy"},
    {KMLIB_EEXIST, EEXIST, "File exists"},
    {KMLIB_ENODEV, ENODEV, "Operation not supported by device"},
    {KMLIB_EINVAL, EINVAL, "Invalid argument"},
    {KMLIB_EMFILE, EMFILE, "Too many open files"},
    {KMLIB_ENOSPC, ENOSPC, "No space left on device"},
    {KMLIB_EPIPE, EPIPE, "Broken pipe"},
    {KMLIB_ERANGE, ERANGE, "Result too large"},
    {KMLIB_EAGAIN, EAGAIN, "Resource temporarily unavailable"},
    {KMLIB_ENOTSOCK, ENOTSOCK, "Socket operation on non-socket"},
    {KMLIB_EMSGSIZE, EMSGSIZE, "Message too long"},
    {KMLIB_ENOPROTOOPT, ENOPROTOOPT, "Protocol not available"},
    {KMLIB_EPROTONOSUPPORT, EPROTONOSUPPORT, "Protocol not supported"},
    {KMLIB_EOPNOTSUPP, EOPNOTSUPP, "Operation not supported"},
    {KMLIB_EAFNOSUPPORT, EAFNOSUPPORT, "Address family not supported"},
    {KMLIB_ENOBUFS, ENOBUFS, "No buffer space available"},
    {KMLIB_ETIMEDOUT, ETIMEDOUT, "Operation timed out"},
    {KMLIB_ECONNREFUSED, ECONNREFUSED, "Connection refused"},
};

/// A number without a text is named by its value, as the router's C library does. Each such text takes the next of
/// a few slots in turn, so that a report which names several errors keeps each of them. Each thread has slots of its
/// own, so that a listener and a writer in threads of their own never hand out each other's texts; plain arrays need
/// no constructor, which the library runs none of.
const char* unknown_error(int error) {
  constexpr size_t kSlots = 8;
  thread_local char texts[kSlots][sizeof "Unknown error: -2147483648"];
  thread_local size_t next = 0;
  char* text = texts[next];
  next = (next + 1) % kSlots;
  std::snprintf(text, sizeof texts[0], "Unknown error: %d", error);
  return text;
}

}  // namespace

const char* kmhost_strerror(int error) {
  const Error* found = std::ranges::find(kErrors, error, &Error::router);
  return found != std::end(kErrors) ? found->text : unknown_error(error);
}

int kmhost::fail_as_router() {
  const Error* found = std::ranges::find(kErrors, errno, &Error::local);
  return fail(found != std::end(kErrors) ? found->router : KMLIB_EIO);
}
