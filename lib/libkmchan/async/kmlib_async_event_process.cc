// The one place where notifications enter a daemon: read, split into messages, decode, and hand to the handlers.
#include <kmchan/gencfg.h>
#include <kmchan/unnum.h>
#include <syslog.h>

#include <optional>
#include <utility>

#include "async/registration.h"
#include "async/set_aside.h"
#include "channel/dispatch.h"
#include "channel/framing.h"
#include "channel/socket.h"

int kmlib_async_io_debug = 0;

using namespace kmchan;

namespace {

constexpr const char* kRoutine = "kmlib_async_event_process";

/// Copies the registration of `type`, since a handler may free its own. Returns why a message of the type is dropped.
int find_handler(kmlib_cookie* handle, uint8_t type, kmlib_async_reg& found) {
  if (type >= KMLIB_TYPE_COUNT) {
    kmlib_err(handle, KMLIB_LEVEL_WARNING, "received async message of unknown type: %d\n", type);
    return KMLIB_EOPNOTSUPP;
  }
  if (handle->async_info->reg[type] == nullptr) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "received async message with no handler: %d\n", type);
    return KMLIB_ENOENT;
  }
  found = *handle->async_info->reg[type];
  return 0;
}

int deliver_native(kmlib_cookie* handle, ByteView message) {
  const uint8_t type = header_of(message.data()).rtsh_type;
  kmlib_async_reg target;
  if (const int error = find_handler(handle, type, target)) return error;
  void* copy = kmlib_size_alloc(handle, static_cast<uint32_t>(message.size()));
  if (copy == nullptr) return KMLIB_ENOMEM;
  message.copy_to(copy);
  target.handler(handle, target.arg, copy, type);
  return 0;
}

/// Handlers get configuration blobs in plain form.
int decompress(kmlib_cookie* handle, Owned<void>& record) {
  auto* message = static_cast<gencfg_msg*>(record.release());
  const int error = kmlib_gencfg_async(handle, &message);
  record.reset(message);
  return error;
}

/// Those who borrow an address hear of its deletion before the handler does, and of any other change after it. Their
/// callback, like the handler, may close the handle.
void deliver_address(kmlib_cookie* handle, const kmlib_dispatch& dispatch, kmlib_async_reg target, Owned<void> record) {
  const auto* address = static_cast<const ifa_msg*>(record.get());
  const bool tracked = kmlib_unnum_ifa_save_msg(handle, address) == 0;
  const bool deleted = address->hdr.rtsh_op == KMLIB_OP_DELETE;
  if (tracked && deleted) kmlib_unnum_ifa_report(handle);
  if (dispatch.may_go_on()) target.handler(handle, target.arg, record.release(), 0);
  if (tracked && !deleted && dispatch.is_open()) kmlib_unnum_ifa_report(handle);
}

/// Decodes a notification that came framed.
int decode_frame(kmlib_cookie* handle, ByteView frame, Owned<void>& record) {
  void* decoded = nullptr;
  if (const int error =
          kmlib_msg_idl_decode(handle, frame.data(), static_cast<uint32_t>(frame.size()), &decoded, nullptr)) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "Failed to decode the msg: error (%d)\n", error);
    return error;
  }
  record.reset(decoded);
  // The kernel counts frames in its sequence, although they are never compared with it.
  ++handle->seq;
  return 0;
}

int deliver_record(kmlib_cookie* handle, const kmlib_dispatch& dispatch, Owned<void> record) {
  const kmlib_native_hdr header = header_of(record.get());
  kmlib_async_reg target;
  if (const int error = find_handler(handle, header.rtsh_type, target)) return error;
  if (header.rtsh_type == KMLIB_TYPE_GENCFG) {
    if (const int error = decompress(handle, record)) return error;
  }
  if (header.rtsh_type == KMLIB_TYPE_IFADDR) {
    deliver_address(handle, dispatch, target, std::move(record));
  } else {
    target.handler(handle, target.arg, record.release(), 0);
  }
  return 0;
}

int deliver_frame(kmlib_cookie* handle, const kmlib_dispatch& dispatch, ByteView frame) {
  Owned<void> record;
  if (const int error = decode_frame(handle, frame, record)) return error;
  return deliver_record(handle, dispatch, std::move(record));
}

/// One call of kmlib_async_event_process().
class WakeUp {
 public:
  explicit WakeUp(kmlib_cookie* handle)
      : handle_(handle), one_per_read_((handle->async_info->mode & KMLIB_ASYNC_ONE_PER_READ) != 0) {}

  int run() {
    do {
      // What came in the place of an answer, here or in a handler, is older than anything still queued.
      if (!deliver_set_aside(handle_)) return 0;
      if (const int error = prepare_buffer()) return fail_with(error);
      const int count = read_socket(handle_, handle_->rbuf_data, handle_->rbuf_sz);
      // Running dry is how a wake-up normally ends.
      if (count < 0) return errno == KMLIB_EAGAIN && reads_ > 0 ? 0 : -1;
      const auto length = static_cast<uint32_t>(count);
      if (length < kNativeHeaderSize) return fail_with(report_too_small(handle_, length));
      if (kmlib_async_io_debug != 0) syslog(LOG_DEBUG, "%s, %s read %d bytes\n", kRoutine, getprogname(), count);
      if (!walk({handle_->rbuf_data, length})) return 0;
    } while (++reads_ < handle_->num_read_msg);

    if (kmlib_async_io_debug != 0) {
      syslog(LOG_DEBUG, "%s, %s read %d msgs with %d read calls before return to select\n", kRoutine, getprogname(),
             delivered_, reads_);
    }
    return corrupted_ ? fail_with(KMLIB_EINVAL) : 0;
  }

 private:
  int prepare_buffer() const {
    if (handle_->rbuf_sz == 0 && !get_socket_buffer_size(handle_, KMHOST_SO_RCVBUF, kRoutine, handle_->rbuf_sz)) {
      return KMLIB_EINVAL;
    }
    if (kmlib_dispatch::prepare_buffer(handle_)) return 0;
    kmlib_err(handle_, KMLIB_LEVEL_ERROR, "kmlib_size_alloc failed!\n");
    return KMLIB_ENOMEM;
  }

  /// Hands out the messages of one read. Returns false if a handler has ended the handle's notifications, after which
  /// the handle must not be touched.
  bool walk(const ByteView read) {
    const kmlib_dispatch dispatch(handle_);
    const int delivered_before = delivered_;
    for (ByteView rest = read; !rest.empty();) {
      const bool framed = is_frame(rest);
      const ByteView message = first_message(rest, framed);
      if (message.empty()) {
        kmlib_err(handle_, KMLIB_LEVEL_FATAL, "corrupted msg_len (%d) (%d bytes left)",
                  static_cast<int>(claimed_length(rest)), static_cast<int>(rest.size()));
        corrupted_ = true;
        break;
      }
      kmlib_check_read_seq(handle_, message.data());
      if (!dispatch.may_go_on()) return false;

      if (const int dropped = framed ? deliver_frame(handle_, dispatch, message) : deliver_native(handle_, message)) {
        errno = dropped;
      } else {
        ++delivered_;
      }
      if (!dispatch.may_go_on()) return false;

      if (one_per_read_) {
        finish_single_message(message, read);
        break;
      }
      rest = rest.sub(message.size());
    }
    if (kmlib_async_io_debug != 0) {
      syslog(LOG_DEBUG, "%s, %s read and processed %d msgs\n", kRoutine, getprogname(), delivered_ - delivered_before);
    }
    return true;
  }

  void finish_single_message(ByteView message, ByteView read) const {
    if (message.size() != read.size()) {
      kmlib_err(handle_, KMLIB_LEVEL_FATAL, "Incorrect message length. %d != %d", static_cast<int>(message.size()),
                static_cast<int>(read.size()));
    }
    if (kmlib_async_io_debug != 0)
      syslog(LOG_DEBUG, "%s, %s read one msg with bulk disabled.\n", kRoutine, getprogname());
  }

  kmlib_cookie* handle_;
  bool one_per_read_;
  bool corrupted_ = false;
  int reads_ = 0;
  int delivered_ = 0;
};

}  // namespace

namespace kmchan {

void set_aside(kmlib_cookie* handle, Owned<void> message, uint32_t length) {
  if (!message) return;
  const ByteView bytes(message.get(), length);
  const bool framed = is_frame(bytes);
  if (framed && decode_frame(handle, bytes, message) != 0) return;
  Owned<kmlib_set_aside> kept = allocate<kmlib_set_aside>();
  if (!kept) return;
  kept->message = message.release();
  kept->length = length;
  kept->decoded = framed;
  kmlib_set_aside** end = &handle->set_aside;
  while (*end != nullptr) end = &(*end)->next;
  *end = kept.release();
}

void set_aside_next(kmlib_cookie* handle) {
  Owned<void> message;
  std::optional<ByteView> taken;
  take_message(handle, message, taken);
  // Only a whole one is kept; what the read refused is dropped.
  if (message) set_aside(handle, std::move(message), static_cast<uint32_t>(taken->size()));
}

bool deliver_set_aside(kmlib_cookie* handle) {
  if (handle->set_aside == nullptr) return true;
  const kmlib_dispatch dispatch(handle);
  // Each is taken off the list before its handler runs, which may close the handle or end its notifications.
  while (dispatch.may_go_on() && handle->set_aside != nullptr) {
    const Owned<kmlib_set_aside> kept(std::exchange(handle->set_aside, handle->set_aside->next));
    Owned<void> message(kept->message);
    // Why one is dropped has been reported: it is no failure of the answer.
    if (kept->decoded) {
      deliver_record(handle, dispatch, std::move(message));
    } else {
      deliver_native(handle, {message.get(), kept->length});
    }
  }
  return dispatch.may_go_on();
}

void drop_set_aside(kmlib_cookie* handle) {
  while (kmlib_set_aside* kept = handle->set_aside) {
    handle->set_aside = kept->next;
    kmhost_free(kept->message);
    kmhost_free(kept);
  }
}

}  // namespace kmchan

void kmlib_async_set_io_debug(int on) { kmlib_async_io_debug = on; }

int kmlib_async_event_process(kmlib_cookie* handle) {
  if (is_asynchronous(handle)) return WakeUp(handle).run();
  kmlib_err(handle, KMLIB_LEVEL_FATAL, "async event callback with invalid cookie!\n");
  return fail_with(KMLIB_EINVAL);
}

int kmlib_async_event_callback(evContext /*context*/, void* handle, int /*fd*/, int /*events*/) {
  return kmlib_async_event_process(static_cast<kmlib_cookie*>(handle));
}
