// Socket options, and the set-up calls that are nothing more.
#include <kmchan/async.h>
#include <kmchan/bulk.h>

#include <cstring>

#include "channel/dispatch.h"
#include "channel/reader.h"
#include "channel/socket.h"

namespace kmchan {

int set_option(kmlib_cookie* handle, int option, const void* value, uint32_t size, const char* failure,
               uint32_t level) {
  if (kmlib_setsockopt(handle, option, value, size) == 0) return 0;
  kmlib_err(handle, level, "%s %s", failure, last_error());
  return -1;
}

int get_option(kmlib_cookie* handle, int option, void* value, uint32_t size, const char* failure) {
  if (kmhost_getsockopt(handle->fd, ROUTE_OPTION_LEVEL, option, value, &size) == 0) return 0;
  kmlib_err(handle, KMLIB_LEVEL_ERROR, "%s %s", failure, last_error());
  return -1;
}

bool get_socket_buffer_size(kmlib_cookie* handle, int option, const char* caller, uint32_t& size) {
  uint32_t length = sizeof size;
  if (kmhost_getsockopt(handle->fd, KMHOST_SOL_SOCKET, option, &size, &length) == 0) return true;
  kmlib_err(handle, KMLIB_LEVEL_ERROR, "%s: Failed to get %s %s", caller,
            option == KMHOST_SO_SNDBUF ? "SO_SNDBUF" : "SO_RCVBUF", last_error());
  return false;
}

namespace {

/// Sets an option whose value is one 32-bit word: the modes and the minimum elapsed times. KMLIB_EINVAL for a null
/// handle; a refusal is reported and gives -1.
int set_word_option(kmlib_cookie* handle, int option, uint32_t value, const char* failure) {
  return handle != nullptr ? set_option(handle, option, &value, sizeof value, failure) : KMLIB_EINVAL;
}

/// The handle works without an identity, so a refusal is only a warning.
template <class Identity>
int set_identity(kmlib_cookie* handle, int option, Identity value, const char* failure) {
  if (handle == nullptr) return KMLIB_EINVAL;
  set_option(handle, option, &value, sizeof value, failure, KMLIB_LEVEL_WARNING);
  return 0;
}

bool are_valid_buffer_sizes(kmlib_cookie* handle, int32_t send_size, int32_t receive_size) {
  const bool needs_default_size = handle->async_info != nullptr && (handle->async_info->mode & KMLIB_ASYNC_ENABLE) != 0;
  if (send_size < 1) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "Attempted to set an invalid send buffer size %d\n", send_size);
  } else if (receive_size < 1) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "Attempted  to set an invalid receive buffer size %d\n", receive_size);
  } else if (needs_default_size && std::min(send_size, receive_size) < KMLIB_SOCKET_BUFFER_SIZE) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "Attempted to set an invalid buffer size(send size: %d, recv size: %d)\n",
              send_size, receive_size);
  } else {
    return true;
  }
  return false;
}

}  // namespace
}  // namespace kmchan

using namespace kmchan;

int kmlib_setsockopt(kmlib_cookie* handle, int option, const void* value, uint32_t length) {
  if (handle == nullptr) return KMLIB_EINVAL;
  const int result = kmhost_setsockopt(handle->fd, ROUTE_OPTION_LEVEL, option, value, length);
  // Whether the kernel notifies the handle follows the listen bits that it last took, from either option.
  constexpr uint32_t kListenWords = 2 * sizeof(uint32_t);
  if (result == 0 && (option == ROUTE_LISTEN_BITS || option == ROUTE_FILTERS) && value != nullptr &&
      length >= kListenWords) {
    uint32_t words[2];
    std::memcpy(words, value, sizeof words);
    handle->listens = (words[0] | words[1]) != 0 ? 1 : 0;
    stopped_hearing(handle);
  }
  return result;
}

int kmlib_set_buffers(kmlib_cookie* handle, int32_t send_size, int32_t receive_size) {
  if (handle == nullptr || !are_valid_buffer_sizes(handle, send_size, receive_size)) return KMLIB_EINVAL;
  if (kmhost_setsockopt(handle->fd, KMHOST_SOL_SOCKET, KMHOST_SO_SNDBUF, &send_size, sizeof send_size) != 0 ||
      kmhost_setsockopt(handle->fd, KMHOST_SOL_SOCKET, KMHOST_SO_RCVBUF, &receive_size, sizeof receive_size) != 0) {
    return errno;
  }

  const bool buffer_in_use = (handle->sync_flags & RTS_SYNC_BULK_ENABLE) != 0 ||
                             (handle->async_info != nullptr && handle->rbuf_data != nullptr);
  forget_kept_limit(handle);
  // The socket keeps what it has queued whole, and a receive buffer that it did not follow must not cut that.
  handle->rbuf_bound = std::max(handle->rbuf_bound, handle->rbuf_socket != 0 ? handle->rbuf_socket : handle->rbuf_sz);
  handle->rbuf_socket = static_cast<uint32_t>(receive_size);
  if (buffer_in_use && !replace_receive_buffer(handle, static_cast<uint32_t>(receive_size))) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "%s: Failed to re-allocate rbuf %s", __func__, last_error());
    return KMLIB_ENOMEM;
  }
  return 0;
}

int kmlib_set_sender_id(kmlib_cookie* handle, uint8_t sender_id) {
  return set_identity(handle, ROUTE_SENDER_ID, sender_id, "setsockopt(ROUTE_SENDER_ID) failed,");
}

int kmlib_set_lr_id(kmlib_cookie* handle, uint16_t logical_router) {
  return set_identity(handle, ROUTE_LR_ID, logical_router, "setsockopt(ROUTE_LR_ID) failed,");
}

int kmlib_setup_master_mode(kmlib_cookie* handle, uint32_t value) {
  return set_word_option(handle, ROUTE_MASTER_MODE, value, "failed to set master mode");
}

int kmlib_setup_slave_mode(kmlib_cookie* handle, uint32_t value) {
  return set_word_option(handle, ROUTE_SLAVE_MODE, value, "failed to set slave mode");
}

int kmlib_setup_local_slave_mode(kmlib_cookie* handle, uint32_t value) {
  return set_word_option(handle, ROUTE_LOCAL_SLAVE_MODE, value, "failed to set local slave mode");
}

int kmlib_set_async_mode(kmlib_cookie* handle, uint32_t mode) {
  if (handle == nullptr || handle->async_info == nullptr) return KMLIB_EINVAL;
  if (mode != 0 && ((mode & KMLIB_ASYNC_ENABLE) == 0 || (mode & ~uint32_t{KMLIB_ASYNC_VALID_BITS}) != 0)) {
    return KMLIB_EINVAL;
  }
  if (kmlib_setsockopt(handle, ROUTE_ASYNC_MODE, &mode, sizeof mode) != 0) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "failed to set async mode bits=0x%x, error=%s", mode, last_error());
    return -1;
  }
  handle->async_info->mode = mode;
  return 0;
}

int kmlib_set_io_min_elapse(kmlib_cookie* handle, uint32_t value, int32_t kind) {
  if (handle == nullptr) return -1;
  switch (kind) {
    case KMLIB_IO_SYNC_SEND:
      return set_word_option(handle, ROUTE_SYNC_SND_MIN_ELAPSE, value, "failed to set sync snd min elapsed time");
    case KMLIB_IO_ASYNC_RECEIVE:
      return set_word_option(handle, ROUTE_ASYNC_RCV_MIN_ELAPSE, value, "failed to set asnyc rcv min elapsed time");
    default: kmlib_err(handle, KMLIB_LEVEL_FATAL, "Illegal socket type: %d", kind); return 0;
  }
}
