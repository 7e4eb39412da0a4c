#include "channel/sweep.h"

#include "channel/dispatch.h"
#include "channel/judge.h"
#include "channel/keep.h"
#include "channel/split.h"

namespace kmchan {

namespace {

/// What a message that came before the next request is made of, by whose it is: a late answer is dropped after its
/// report, a part of the answer collected later kept for its collector, an answer to the daemon's own write (the rest
/// of one too) kept for its reads, and one that the latest exchange was owed and did not take dropped with its report.
/// What is owed to nobody is kept as a notification where the handle hears, and dropped with its report otherwise.
void sweep_message(kmlib_cookie* handle, ByteView message) {
  switch (whose(handle, message)) {
    case Owner::kLate: take_late(handle, message); return;
    case Owner::kFailed: drop_failed(handle, message); return;
    case Owner::kCollector: return keep(handle, message);
    case Owner::kDaemon: return act_on(handle, Verdict::kDaemons, message);
    case Owner::kExchange: take_owed(handle, message); return report_dropped(handle, message);
    case Owner::kNotification: return keep(handle, message);
    case Owner::kNobody: return report_dropped(handle, message);
  }
}

/// Sweeps each message of what the reader holds of a read, in turn; what is no whole message is dropped with its
/// report. Each leaves what is held before it is judged, since what is done with it may call back.
void sweep_held(kmlib_cookie* handle) {
  while (handle->held_len != 0) {
    const Piece piece = split(held(handle));
    const Owned<void> holder = take_held(handle, piece.bytes.size());
    if (piece.whole) {
      sweep_message(handle, piece.bytes);
    } else {
      report_dropped(handle, piece.bytes);
    }
  }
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
  if (take_late(handle, message)) return;
  if (drops_failed(handle) && drop_failed(handle, message)) return;
  // An answer that the account owes and that nobody takes any more leaves it with the message.
  if (handle->owed != 0) take_owed(handle, message);
  report_dropped(handle, message);
}

void keep_daemons_rest(kmlib_cookie* handle) {
  if (!handle->account->daemons_rest) return;
  handle->account->daemons_rest = false;
  // On a handle that hears, the rest is settled as anything else that the reader holds.
  if (hears(handle)) return;
  while (handle->held_len != 0) {
    const Piece piece = split(held(handle));
    const Owned<void> holder = take_held(handle, piece.bytes.size());
    if (!piece.whole) {
      report_dropped(handle, piece.bytes);
      continue;
    }
    switch (whose(handle, piece.bytes)) {
      case Owner::kLate: act_on(handle, Verdict::kEarlier, piece.bytes); break;
      case Owner::kCollector: keep(handle, piece.bytes); break;
      default: act_on(handle, Verdict::kDaemons, piece.bytes);
    }
  }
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
  if (!hears(handle)) handle->account->looks |= kLookAfterHearing;
}

namespace {

/// Whether anything that could be taken for the answer to the next request may still be queued, once a sweep could
/// not read: notifications where the handle hears, what came while it heard, a late answer, an answer owed, or the
/// rest of the daemon's answer.
[[gnu::cold]] bool may_hold_unread(const kmlib_cookie* handle) {
  const kmlib_account& account = *handle->account;
  return hears(handle) || (account.looks & kLookAfterHearing) != 0 || account.late_count != 0 || handle->owed != 0 ||
         account.daemons.coming;
}

/// The report of a request that is not written, as what could stand in the place of its answer could not be read;
/// `parts` where that is nothing but the parts of an earlier answer collected later.
[[gnu::cold]] void report_unread(kmlib_cookie* handle, int error, bool parts) {
  const kmlib_account& account = *handle->account;
  const char* const text = kmhost_strerror(error);
  if (handle->owed != 0) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "could not take off what %u requests left: (%d) %s\n", handle->owed, error,
              text);
  } else if (account.daemons.coming) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "could not take off the rest of the answer to request %u: (%d) %s\n",
              account.daemons.answer.number, error, text);
  } else if (parts) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "could not take off the parts of the answer to request %u: (%d) %s\n",
              handle->later_seq, error, text);
  } else if (account.late_count != 0) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR,
              "could not look for the answer of type %u to request %u, which came late: (%d) %s\n",
              static_cast<unsigned>(account.late[0].answer.type), account.late[0].answer.number, error, text);
  } else {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "could not take off what the handle heard before the request: (%d) %s\n",
              error, text);
  }
}

}  // namespace

int sweep(kmlib_cookie* handle, bool look, uint32_t most) {
  kmlib_account& account = *handle->account;
  const bool hearing = hears(handle);
  // On the path where every exchange took what it was owed, a plain handle has nothing to look for, but for the parts
  // of an answer collected later, which may be queued ahead of the next request's answer and are kept for their
  // collector, and the rest of the daemon's answer.
  const bool looks = look || hearing || handle->owed != 0 || handle->collects_later != 0 || account.looks != 0 ||
                     account.daemons.coming;
  if (!looks && handle->held_len == 0) {
    forget_abandoned(handle);
    return 0;
  }
  const ReadInProgress reading(handle);
  // What the reader holds of a read came before anything still queued: the rest of the daemon's own read stays the
  // daemon's, as for any other reader, and the rest is judged as what came before the request.
  keep_daemons_rest(handle);
  settle(handle);
  sweep_held(handle);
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
    sweep_held(handle);
    if (handle->owed == owed_before) ++messages;
  }
  // What could not be read stays to be looked at: what is owed stays owed, the look that the handle owes stays owed,
  // and so do the late answers, until a sweep has read what came before a request.
  if (unread != 0) {
    account.looks |= kLookAgain;
    return unread;
  }
  // What did not come by now will not: answers come before the write of their request returns.
  if ((account.looks & kLookForFailed) != 0) forget_failed(handle);
  account.looks = 0;
  forget_abandoned(handle);
  return 0;
}

int before_request(kmlib_cookie* handle, bool takes_answer, bool collected_later) {
  if (handle == nullptr) return 0;
  count_request(handle);
  // A late answer that this request outlasts is still matched by its sweep, which looks at the socket for it; it is
  // forgotten once that has taken off what came before the request.
  const bool overdue = has_overdue(handle);
  const int error = sweep(handle, overdue);
  if (error == 0) {
    if (overdue) forget_overdue(handle);
    return 0;
  }
  // A request whose answer some reader will take is not written while what could stand in its place may be queued
  // unread; any other goes out, and what could not be read is looked at by the next sweep.
  // A get whose answer is collected later is held back so too while an earlier one's is: the parts of that one may
  // carry its number, 0 on a handle used by statistics.
  const bool after_another = collected_later && handle->collects_later != 0;
  const bool may_hold = may_hold_unread(handle);
  if (!after_another && (!takes_answer || !may_hold)) return 0;
  --handle->account->requests;
  report_unread(handle, error, after_another && !may_hold);
  return error;
}

}  // namespace kmchan
