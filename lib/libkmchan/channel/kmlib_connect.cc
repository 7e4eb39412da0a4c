// Opening the routing socket, and the version handshake.
#include <kmchan/names.h>

#include <cstring>

#include "channel/socket.h"

using namespace kmchan;

// clang-format off
const uint8_t kmlib_msg_versions[KMLIB_TYPE_COUNT + 1] = {
    KMLIB_TYPE_COUNT,
    'b',  // the interface version, in the place of object type 0
    'b', 'h', 'h', 'e', 'j', 'k', 'f', 'e', 0,   'm',  // 1 to 10
    'c', 'c', 'c', 'd', 'c', 'd', 'c', 'c', 'e', 'e',  // 11 to 20
    'e', 'e', 'e', 'c', 'd', 'c', 'q', 'c', 'd', 'b',  // 21 to 30
    'b', 'b', 'c', 'b', 'c', 'b', 'c', 'b', 'b', 'c',  // 31 to 40
    'c', 'c', 'e', 'c', 'c', 'd', 'c', 'c', 'c', 'c',  // 41 to 50
    'e', 'e', 'f', 'c', 'b', 'i', 'd', 'e', 'd', 'd',  // 51 to 60
    'd', 'd', 'd', 'd', 'd', 'd', 'd', 'd', 'd', 'd',  // 61 to 70
    'b', 'i', 'e', 'e', 'e', 'e', 'e', 'c', 'b', 'c',  // 71 to 80
    'b', 'b', 'c', 'b', 'b', 'i', 'b', 'b', 'b', 'c',  // 81 to 90
    0,   0,   'b', 'b', 'b', 'b', 'c', 'b', 'c', 'b',  // 91 to 100
    'b', 'c', 'c', 0,   0,   0,   0,   0,              // 101 to 108
};
// clang-format on

namespace {

constexpr size_t kTypeCountAt = 0;
constexpr size_t kInterfaceVersionAt = 1;

bool report_socket_failure(kmlib_cookie* handle, const char* action) {
  kmlib_err(handle, KMLIB_LEVEL_ERROR, "%s(): Failed to %s with errno %u\n", "kmlib_connect", action,
            static_cast<unsigned>(errno));
  return false;
}

bool kmlib_connect(kmlib_cookie* handle) {
  handle->fd = kmhost_socket(KMHOST_PF_ROUTE, KMHOST_SOCK_SEQPACKET, 0);
  if (handle->fd == -1) return report_socket_failure(handle, "open a new routing socket");
  if (kmhost_fcntl(handle->fd, KMHOST_F_SETFL, KMHOST_O_NONBLOCK) == -1) {
    return report_socket_failure(handle, "set nonblocking behaviour on the socket");
  }
  if (kmhost_fcntl(handle->fd, KMHOST_F_SETFD, KMHOST_FD_CLOEXEC) == -1) {
    return report_socket_failure(handle, "set close-on-exec flag on the socket");
  }
  return true;
}

/// These differences are survivable: the daemon may never use the object types concerned.
void report_type_differences(kmlib_cookie* handle, const uint8_t* kernel) {
  const int count = kernel[kTypeCountAt];
  if (count != KMLIB_TYPE_COUNT) {
    const bool more = count > KMLIB_TYPE_COUNT;
    kmlib_err(handle, more ? KMLIB_LEVEL_WARNING : KMLIB_LEVEL_ERROR,
              "kernel %s: expected %d got %d,a reboot or software upgrade may be required\n",
              more ? "has new unknown messages" : "does not support all messages", KMLIB_TYPE_COUNT, count);
  }
  for (int type = 1; type < KMLIB_TYPE_COUNT; ++type) {
    if (kernel[1 + type] == kmlib_msg_versions[1 + type]) continue;
    kmlib_err(handle, KMLIB_LEVEL_WARNING,
              "version mismatch for msg %s (%d): expected %d got %d,a reboot or software upgrade may be required\n",
              rtm_types[type], type, kmlib_msg_versions[1 + type], kernel[1 + type]);
  }
}

bool shake_hands(kmlib_cookie* handle) {
  // Zeroed, so that each type missing from a short block shows as a difference.
  uint8_t kernel[KMLIB_VERSION_INFO_SIZE] = {};
  uint32_t size = sizeof kernel;
  if (kmhost_getsockopt(handle->fd, ROUTE_OPTION_LEVEL, ROUTE_VERSION_INFO, kernel, &size) == -1) {
    kmlib_err(handle, KMLIB_LEVEL_FATAL, "version sockopt failed: %s", last_error());
    return false;
  }
  if (kernel[kInterfaceVersionAt] != kmlib_msg_versions[kInterfaceVersionAt]) {
    kmlib_err(handle, KMLIB_LEVEL_FATAL,
              "interface version mismatch: kernel=%d library=%d,a reboot or software upgrade may be required\n",
              kernel[kInterfaceVersionAt], kmlib_msg_versions[kInterfaceVersionAt]);
    errno = KMLIB_ECONNREFUSED;
    return false;
  }
  report_type_differences(handle, kernel);

  handle->version_info = static_cast<uint8_t*>(kmlib_size_alloc(handle, size));
  if (handle->version_info == nullptr) {
    kmlib_err(handle, KMLIB_LEVEL_WARNING, "Malloc failure for version_info");
    return false;
  }
  std::memcpy(handle->version_info, kernel, size);
  return true;
}

}  // namespace

kmlib_cookie* kmlib_set_defaults(kmlib_cookie* handle, uint8_t sender_id) {
  if (handle == nullptr) return nullptr;
  if (handle->fd != -1 || handle->version_info != nullptr) {
    errno = KMLIB_EINVAL;
  } else if (kmlib_connect(handle) && shake_hands(handle)) {
    kmlib_set_sender_id(handle, sender_id);
    if (kmlib_set_buffers(handle, KMLIB_SOCKET_BUFFER_SIZE, KMLIB_SOCKET_BUFFER_SIZE) == 0) return handle;
  }
  const int cause = errno;
  kmlib_cookie_destroy(handle);
  errno = cause;
  return nullptr;
}

kmlib_cookie* kmlib_open_nc() { return kmlib_cookie_create(); }

kmlib_cookie* kmlib_open(uint8_t sender_id) { return kmlib_set_defaults(kmlib_cookie_create(), sender_id); }

kmlib_cookie* kmlib_open_set_liberr(uint8_t sender_id, void* context, kmlib_error_fn reporter) {
  kmlib_cookie* handle = kmlib_cookie_create();
  kmlib_lib_error_register(handle, context, reporter);
  return kmlib_set_defaults(handle, sender_id);
}

const uint8_t* kmlib_get_rtsock_version_info(const kmlib_cookie* handle) {
  return handle != nullptr ? handle->version_info : nullptr;
}
