#include <kmhost/attach.h>
#include <poll.h>

#include "failure.h"

namespace {

using kmhost::fail;

const kmhost_kernel* attached_kernel = nullptr;

/// Passes a call on to the kernel, or fails with `without_kernel`.
template <class Result, class... Parameters, class... Arguments>
Result ask(Result (*kmhost_kernel::*call)(void*, Parameters...), int without_kernel, Arguments... arguments) {
  if (attached_kernel == nullptr) return fail(without_kernel);
  const Result result = (attached_kernel->*call)(attached_kernel->context, arguments...);
  return result >= 0 ? result : fail(static_cast<int>(-result));
}

}  // namespace

void kmhost_attach_kernel(const kmhost_kernel* kernel) { attached_kernel = kernel; }

int kmhost_socket(int family, int type, int protocol) {
  return ask(&kmhost_kernel::socket, KMLIB_EAFNOSUPPORT, family, type, protocol);
}

int kmhost_close(int fd) { return ask(&kmhost_kernel::close, KMLIB_EBADF, fd); }

int kmhost_fcntl(int fd, int command, int value) { return ask(&kmhost_kernel::fcntl, KMLIB_EBADF, fd, command, value); }

ssize_t kmhost_recv(int fd, void* buffer, size_t size, int flags) {
  return ask(&kmhost_kernel::recv, KMLIB_EBADF, fd, buffer, size, flags);
}

ssize_t kmhost_read(int fd, void* buffer, size_t size) { return kmhost_recv(fd, buffer, size, 0); }

ssize_t kmhost_write(int fd, const void* buffer, size_t size) {
  return ask(&kmhost_kernel::write, KMLIB_EBADF, fd, buffer, size);
}

int kmhost_getsockopt(int fd, int level, int option, void* value, uint32_t* size) {
  return ask(&kmhost_kernel::getsockopt, KMLIB_EBADF, fd, level, option, value, size);
}

int kmhost_setsockopt(int fd, int level, int option, const void* value, uint32_t size) {
  return ask(&kmhost_kernel::setsockopt, KMLIB_EBADF, fd, level, option, value, size);
}

int kmhost_getsockname(int fd, void* address, uint32_t* size) {
  return ask(&kmhost_kernel::getsockname, KMLIB_EBADF, fd, address, size);
}

int kmhost_wait_readable(int fd, int timeout_ms) {
  if (fd < 0) return fail(KMLIB_EBADF);
  pollfd wanted{fd, POLLIN, 0};
  const int ready = poll(&wanted, 1, timeout_ms);
  if (ready < 0) return kmhost::fail_as_router();
  if (ready == 0 || (wanted.revents & POLLIN) != 0) return ready;
  return fail((wanted.revents & POLLNVAL) != 0 ? KMLIB_EBADF : KMLIB_EPIPE);
}

int sysctl(const int* name, unsigned name_count, void* value, size_t* size, const void* new_value,
           size_t /*new_size*/) {
  return new_value != nullptr ? fail(KMLIB_EPERM)
                              : ask(&kmhost_kernel::sysctl, KMLIB_ENOENT, name, name_count, value, size);
}

int sysctlbyname(const char* name, void* value, size_t* size, const void* new_value, size_t /*new_size*/) {
  return new_value != nullptr ? fail(KMLIB_EPERM) : ask(&kmhost_kernel::sysctlbyname, KMLIB_ENOENT, name, value, size);
}

const char* getprogname() { return program_invocation_short_name; }
