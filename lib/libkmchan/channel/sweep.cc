#include "channel/sweep.h"

#include <utility>

#include "async/registration.h"

#include "channel/dispatch.h"
#include "channel/judge.h"
#include "channel/keep.h"
#include "channel/split.h"

namespace kmchan {

namespace {

/// What a message that came before the next request is: a late answer, a part of the answer collected later, an
/// answer that the latest exchange was owed and did not take, a notification where the handle hears, an answer to the
/// daemon's own write, or nothing that anyone awaits.
void sweep_message(kmlib_cookie* handle, ByteView message) {
  if (take_late(handle, message)) return;
  if (is_part_of_later_answer(handle, message)) return keep(handle, message);
  if (take_abandoned(handle, message)) return report_dropped(handle, message);
  // An answer to the daemon's own write is its own, on a handle that keeps no notifications too.
  if (handle->owed_daemon != 0 && !is_asynchronous(handle)) return keep(handle, message, true);
  if (hears(handle)) return keep(handle, message);
  report_dropped(handle, message);
}

/// What is made of the rest of a read that the reader holds, before the next request: the rest of a daemon's own read
/// stays the daemon's, for its reads, and the rest is judged as what came before the request.
void sweep_held(kmlib_cookie* handle, const Piece& piece) {
  if (!piece.whole) return report_dropped(handle, piece.bytes);
  if (handle->account->daemons_rest && !hears(handle)) return keep(handle, piece.bytes, true);
  sweep_message(handle, piece.bytes);
}

}  // namespace

/// The report of a message that the reader drops, as nothing on the handle awaits it.
void report_dropped(kmlib_cookie* handle, ByteView message) {
  const bool framed = is_frame(message);
  const unsigned type = framed && message.size() >= kFrameHeaderSize     ? frame_word(message, 2)
                        : !framed && message.size() >= kNativeHeaderSize ? header_of(message.data()).rtsh_type
                                                                         : 0;
  kmlib_err(handle, KMLIB_LEVEL_ERROR, "dropped a message of type %u, %u bytes, that no request awaits\n", type,
            static_cast<unsigned>(message.size()));
}

/// Passes over what cannot be the answer and no notification: a late answer, or a native message numbered before the
/// request on a plain handle, which answers no request that the handle still owes. Either is dropped after its report
/// at the error level; neither is a mismatch of the answer's number.
void pass_over(kmlib_cookie* handle, ByteView message) {
  if (!take_late(handle, message)) report_dropped(handle, message);
}

void settle(kmlib_cookie* handle) {
  // Each message leaves what is held before it is kept, since its check may call back.
  while (hears(handle) && handle->held_len != 0) {
    const Piece piece = split(held(handle));
    const Owned<void> holder = take_held(handle, piece.bytes.size());
    if (!piece.whole) {
      kmlib_err(handle, KMLIB_LEVEL_FATAL, "corrupted msg_len (%d) (%d bytes left)",
                static_cast<int>(claimed_length(piece.rest)), static_cast<int>(piece.rest.size()));
      if (handle->dispatch != nullptr) handle->dispatch->mark_corrupted();
      return;
    }
    sweep_message(handle, piece.bytes);
  }
}

void stopped_hearing(kmlib_cookie* handle) {
  if (!hears(handle)) handle->account->looks_once = true;
}

int sweep(kmlib_cookie* handle, bool look, uint32_t most) {
  const bool hearing = hears(handle);
  // On the path where every exchange took what it was owed, a plain handle has nothing to look for, but for the parts
  // of an answer collected later, which may be queued ahead of the next request's answer and are kept for their
  // collector.
  const bool looks = look || hearing || handle->owed != 0 || handle->owed_daemon != 0 || handle->collects_later != 0 ||
                     std::exchange(handle->account->looks_once, false);
  if (!looks && handle->held_len == 0) {
    forget_abandoned(handle);
    return 0;
  }
  const ReadInProgress reading(handle);
  // What the reader holds of a read came before anything still queued.
  settle(handle);
  while (handle->held_len != 0) {
    const Piece piece = split(held(handle));
    const Owned<void> holder = take_held(handle, piece.bytes.size());
    sweep_held(handle, piece);
  }
  handle->account->daemons_rest = false;
  int unread = 0;
  // The answers owed to nobody are taken off however many they are, as many as a batch may be owed: only a read that
  // takes none of them counts towards the bound of a reader's passing over.
  for (uint32_t messages = 0, failed = 0; looks && messages < most;) {
    Look look = read_next(handle);
    if (look.piece.error != 0) {
      if (look.left == Left::kNothing) break;
      // What could not be read stays queued, and is read again at once.
      if (++failed < kFailedReads) continue;
      unread = look.piece.error;
      break;
    }
    failed = 0;
    const uint32_t owed_before = handle->owed;
    for (Piece piece = look.piece; handle->held_len != 0; piece = split(held(handle))) {
      const Owned<void> holder = take_held(handle, piece.bytes.size());
      if (piece.whole) {
        sweep_message(handle, piece.bytes);
      } else {
        report_dropped(handle, piece.bytes);
      }
    }
    if (handle->owed == owed_before) ++messages;
  }
  // What could not be read may be an answer owed to nobody, which would answer the next request: the account keeps it
  // owed, and the next request is not written until it is taken off.
  if (unread != 0 && handle->owed != 0) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "could not take off what %u requests left: (%d) %s\n", handle->owed, unread,
              kmhost_strerror(unread));
    return unread;
  }
  // What did not come by now will not: answers come before the write of their request returns.
  forget_abandoned(handle);
  handle->owed_daemon = 0;
  return 0;
}

bool drop_if_unawaited(kmlib_cookie* handle, ByteView message) {
  if (take_late(handle, message)) return true;
  if (!take_abandoned(handle, message)) return false;
  report_dropped(handle, message);
  return true;
}

int before_request(kmlib_cookie* handle) {
  if (handle == nullptr) return 0;
  count_request(handle);
  // A late answer that this request outlasts is still matched by its sweep, which looks at the socket for it; it is
  // forgotten once that has taken off what came before the request.
  const int error = sweep(handle, has_overdue(handle));
  forget_overdue(handle);
  return error;
}

}  // namespace kmchan
