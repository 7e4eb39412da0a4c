// The one place where notifications enter a daemon: read, split into messages, decode, and hand to the handlers.
#include <kmchan/gencfg.h>
#include <kmchan/unnum.h>
#include <syslog.h>

#include <optional>
#include <utility>

#include "async/registration.h"
#include "channel/account.h"
#include "channel/dispatch.h"
#include "channel/framing.h"
#include "channel/reader.h"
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

/// Hands a native message to its handler, which owns `copy` from then on.
int deliver_native(kmlib_cookie* handle, Owned<void> copy) {
  const uint8_t type = header_of(copy.get()).rtsh_type;
  kmlib_async_reg target;
  if (const int error = find_handler(handle, type, target)) return error;
  target.handler(handle, target.arg, copy.release(), type);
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

int deliver_record(kmlib_cookie* handle, const kmlib_dispatch& dispatch, Owned<void> record) {
  // The reports of the decode may have ended the handle's notifications, and with them its handlers.
  if (!dispatch.may_go_on()) return KMLIB_ENOENT;
  const kmlib_native_hdr header = header_of(record.get());
  kmlib_async_reg target;
  if (const int error = find_handler(handle, header.rtsh_type, target)) return error;
  if (header.rtsh_type == KMLIB_TYPE_GENCFG) {
    if (const int error = decompress(handle, record)) return error;
    // So may those of the decompression.
    if (!dispatch.may_go_on()) return KMLIB_ENOENT;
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
  if (const int error = decode_notification(handle, frame, record)) return error;
  // The kernel counts frames in its sequence, although they are never compared with it.
  ++handle->seq;
  return deliver_record(handle, dispatch, std::move(record));
}

/// Hands each kept message, in the order they came, to the handler of its object type, or reports that it has none.
/// Their sequence checks were made, and frames counted, when they were kept. Returns false if a handler has closed the
/// handle or ended its notifications: nothing may use it then.
bool deliver_kept(kmlib_cookie* handle) {
  // The checks of what settles may have ended the notifications.
  settle(handle);
  if (!is_asynchronous(handle)) return false;
  if (!has_kept(handle)) return true;
  const kmlib_dispatch dispatch(handle);
  // Each is taken off the handle before its handler runs, which may close the handle or end its notifications.
  while (dispatch.may_go_on()) {
    Kept kept = take_kept(handle);
    if (!kept.message) break;
    // Why one is dropped has been reported.
    const ByteView bytes(kept.message.get(), kept.length);
    if (!is_frame(bytes)) {
      deliver_native(handle, std::move(kept.message));
    } else if (kept.record) {
      // A frame was decoded when it was kept.
      kept.message.reset();
      deliver_record(handle, dispatch, std::move(kept.record));
    } else if (Owned<void> record; decode_notification(handle, bytes, record) == 0) {
      kept.message.reset();
      deliver_record(handle, dispatch, std::move(record));
    }
  }
  return dispatch.may_go_on();
}

/// One call of kmlib_async_event_process().
class WakeUp {
 public:
  explicit WakeUp(kmlib_cookie* handle)
      : handle_(handle), one_per_read_((handle->async_info->mode & KMLIB_ASYNC_ONE_PER_READ) != 0) {}

  int run() {
    // What a reader kept came before anything still queued. Handing it out counts as no read.
    if (!deliver_kept(handle_)) return 0;
    do {
      if (const int error = prepare_buffer()) return fail_with(error);
      const Piece first = next_piece(handle_, true);
      // Running dry is how a wake-up normally ends.
      if (first.error != 0) {
        errno = first.error;
        return first.error == KMLIB_EAGAIN && reads_ > 0 ? 0 : -1;
      }
      const auto length = static_cast<uint32_t>(first.rest.size());
      // A whole frame is judged by its header, however short: only what is no whole message is too small.
      if (length < kNativeHeaderSize && !first.whole) {
        take_piece(handle_, first);
        return fail_with(report_too_small(handle_, length));
      }
      if (kmlib_async_io_debug != 0) syslog(LOG_DEBUG, "%s, %s read %d bytes\n", kRoutine, getprogname(), length);
      if (!walk(first)) return 0;
      // What the handlers' own reads kept came after this read, and before anything still queued.
      if (!deliver_kept(handle_)) return 0;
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
    if (ensure_receive_buffer(handle_)) return 0;
    kmlib_err(handle_, KMLIB_LEVEL_ERROR, "kmlib_size_alloc failed!\n");
    return KMLIB_ENOMEM;
  }

  /// Hands out the messages of the read that starts with `first`. Returns false if a handler has ended the handle's
  /// notifications, after which the handle must not be touched.
  ///
  /// Each message is taken from the reader before it is handed out: a handler that makes a request, reads or changes
  /// the buffer keeps what is left of the read, which then comes out of what is kept, in its order, and the walk ends.
  bool walk(const Piece& first) {
    const kmlib_dispatch dispatch(handle_);
    const uint32_t own_read = handle_->held_reads;
    const size_t read_size = first.rest.size();
    const int delivered_before = delivered_;
    for (Piece piece = first; piece.error == 0; piece = next_piece(handle_, false)) {
      if (!piece.whole) {
        kmlib_err(handle_, KMLIB_LEVEL_FATAL, "corrupted msg_len (%d) (%d bytes left)",
                  static_cast<int>(claimed_length(piece.rest)), static_cast<int>(piece.rest.size()));
        corrupted_ = true;
        take_piece(handle_, piece);
        break;
      }
      const ByteView message = piece.bytes;
      Owned<void> holder = take_piece(handle_, piece);
      // What is another's is no notification: a part of the answer collected later is kept for its collector (but
      // where it cannot be told from a handler's answer), and the daemon's answer for its reads; a late answer, and
      // one that an exchange that failed did not take, are dropped after their report.
      const Owner owner = whose(handle_, message);
      if (owner == Owner::kCollector && collected_apart(handle_)) {
        keep(handle_, message);
        if (!dispatch.may_go_on()) return false;
        continue;
      }
      if (owner == Owner::kNotification) leaves_as_notification(handle_, message);
      if (owner == Owner::kLate || owner == Owner::kFailed || owner == Owner::kExchange || owner == Owner::kDaemon) {
        act_on(handle_, owner == Owner::kDaemon ? Verdict::kDaemons : Verdict::kEarlier, message);
        if (!dispatch.may_go_on()) return false;
        continue;
      }
      // In the mode of one message for each read, the rest of a read is lost. The block that the read lies in, which
      // the last of it lets go, holds the message too.
      while (one_per_read_ && holds_rest(handle_)) {
        if (Owned<void> block = take_piece(handle_, next_piece(handle_, false))) holder = std::move(block);
      }
      // A native message of a known type is copied before its check, whose callback may end the notifications.
      const bool framed = is_frame(message);
      const uint8_t type = framed ? 0 : header_of(message.data()).rtsh_type;
      const bool known = !framed && type < KMLIB_TYPE_COUNT;
      Owned<void> copy = known ? copy_of(handle_, message) : nullptr;
      check_stream_number(handle_, message.data());
      if (!dispatch.may_go_on()) return false;

      kmlib_async_reg none;
      if (known && !copy) lost(message);
      const int dropped = framed   ? deliver_frame(handle_, dispatch, message)
                          : !known ? find_handler(handle_, type, none)  // reports a type that nothing can handle
                          : copy   ? deliver_native(handle_, std::move(copy))
                                   : KMLIB_ENOMEM;
      if (dropped != 0) {
        errno = dropped;
      } else {
        ++delivered_;
      }
      if (!dispatch.may_go_on()) return false;
      if (one_per_read_) {
        finish_single_message(message.size(), read_size);
        break;
      }
      // A handler that made a request, or read, kept the rest of this read first, which then goes to its handlers from
      // what is kept, before anything that is read after it.
      if (handle_->held_reads != own_read) break;
    }
    if (dispatch.rest_was_corrupted()) corrupted_ = true;
    if (kmlib_async_io_debug != 0) {
      syslog(LOG_DEBUG, "%s, %s read and processed %d msgs\n", kRoutine, getprogname(), delivered_ - delivered_before);
    }
    return true;
  }

  /// A native message that there is no memory to hand out is dropped, as one that cannot be kept is, with that report;
  /// a part of an answer in parts fails that answer, whose rest reaches no handler, and one of the answer collected
  /// later fails the collection.
  void lost(ByteView message) const {
    lose_part(handle_, message, KMLIB_ENOMEM, true);
    kmlib_err(handle_, KMLIB_LEVEL_ERROR, "dropped async message of type %u: no memory to keep it\n",
              static_cast<unsigned>(header_of(message.data()).rtsh_type));
  }

  void finish_single_message(size_t message, size_t read) const {
    if (message != read) {
      kmlib_err(handle_, KMLIB_LEVEL_FATAL, "Incorrect message length. %d != %d", static_cast<int>(message),
                static_cast<int>(read));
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

void kmlib_async_set_io_debug(int on) { kmlib_async_io_debug = on; }

int kmlib_async_event_process(kmlib_cookie* handle) {
  if (is_asynchronous(handle)) return WakeUp(handle).run();
  kmlib_err(handle, KMLIB_LEVEL_FATAL, "async event callback with invalid cookie!\n");
  return fail_with(KMLIB_EINVAL);
}

int kmlib_async_event_callback(evContext /*context*/, void* handle, int /*fd*/, int /*events*/) {
  return kmlib_async_event_process(static_cast<kmlib_cookie*>(handle));
}
