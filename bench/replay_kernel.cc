/*
 * Stands in for the kernel with a table of calls, attached in the constructor and detached in the
 * destructor. The recv entry finds its object through the table's context pointer and answers from
 * the span that replay() last set, without consuming it. Refusals are returned as negated error
 * codes.
 */
#include "replay_kernel.h"

#include <kmchan/handle.h>
#include <kmchan/options.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace bench {
namespace {

/// Copies as much of `bytes` as fits, and returns how much that is.
size_t deliver(std::span<const uint8_t> bytes, void* buffer, size_t room) {
  const size_t size = std::min(bytes.size(), room);
  std::memcpy(buffer, bytes.data(), size);
  return size;
}

/// Knows the options that opening a handle and sizing its buffers ask for.
int get_option(void* /*context*/, int /*fd*/, int level, int option, void* value, uint32_t* size) {
  // `size` brings in the room and takes out the bytes copied, so a smaller buffer gets a cut list
  // and still success.
  if (level == ROUTE_OPTION_LEVEL && option == ROUTE_VERSION_INFO) {
    *size = static_cast<uint32_t>(deliver(kmlib_msg_versions, value, *size));
    return 0;
  }
  if (level == KMHOST_SOL_SOCKET && (option == KMHOST_SO_SNDBUF || option == KMHOST_SO_RCVBUF)) {
    *static_cast<int32_t*>(value) = KMLIB_SOCKET_BUFFER_SIZE;
    return 0;
  }
  return -KMLIB_EOPNOTSUPP;
}

}  // namespace

ReplayKernel::ReplayKernel()
    : calls_{
          .context = this,
          .socket = [](auto...) { return eventfd(0, EFD_CLOEXEC); },
          .close = [](void*, int fd) { return close(fd); },
          .fcntl = [](auto...) { return 0; },
          .recv = [](void* context, int, void* buffer, size_t size, int flags) -> ssize_t {
            const auto bytes = static_cast<ReplayKernel*>(context)->replayed_;
            // Until replay() is first called the span is empty, and a read finds nothing waiting.
            if (bytes.empty()) return -KMLIB_EAGAIN;
            const size_t copied = deliver(bytes, buffer, size);
            // With the flag, 100 bytes read into room for 16 return 100, though only 16 are
            // copied; without it, 16.
            return static_cast<ssize_t>((flags & KMHOST_MSG_TRUNC) != 0 ? bytes.size() : copied);
          },
          .write = [](void*, int, const void*, size_t size) { return static_cast<ssize_t>(size); },
          .getsockopt = get_option,
          .setsockopt = [](auto...) { return 0; },
          .getsockname = [](auto...) { return -KMLIB_EOPNOTSUPP; },
          .sysctl = [](auto...) { return -KMLIB_ENOENT; },
          .sysctlbyname = [](auto...) { return -KMLIB_ENOENT; },
      } {
  kmhost_attach_kernel(&calls_);
}

ReplayKernel::~ReplayKernel() { kmhost_attach_kernel(nullptr); }

}  // namespace bench
