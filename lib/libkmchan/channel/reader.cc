#include "channel/reader.h"

#include <kmchan/bulk.h>

#include <utility>

#include "async/registration.h"

namespace kmchan {

namespace {

/// A message that a reader takes as it came, or why it refuses it; `taken` bytes of the read go with either.
struct Accepted {
  int error = 0;
  ByteView message;
  size_t taken = 0;
};

/// Whether the bytes after a message begin another whole one, which then stays with the reader.
bool is_followed_by_a_message(ByteView rest, size_t message) {
  const ByteView after = rest.sub(message);
  return after.empty() || !first_message(after, is_frame(after)).empty();
}

/// How much of `rest` goes with `message`, which starts it: bytes behind it that start no whole message go too.
size_t taken_with(ByteView rest, ByteView message) {
  return is_followed_by_a_message(rest, message.size()) ? message.size() : rest.size();
}

/// Whether a whole message that is positively another reader's follows `message` anywhere in the rest of its read: a
/// daemon's read that takes a read whole leaves it, and takes the message alone.
bool is_followed_by_anothers(kmlib_cookie* handle, ByteView rest, size_t message) {
  for (ByteView after = rest.sub(message); !after.empty();) {
    const ByteView next = first_message(after, is_frame(after));
    if (next.empty()) return false;
    const Owner owner = whose(handle, next);
    if (owner == Owner::kLate || owner == Owner::kCollector) return true;
    after = after.sub(next.size());
  }
  return false;
}

/// The checks of a read of one message, made on the rest of the read from where it starts: as far as that holds a
/// message of the length that its header claims, it is the message; bytes behind it that start no whole message are
/// dropped with it. A long read is told the length first, as a look at the header would tell it; a standard read takes
/// a frame as the read that holds it comes, and is told too little or too much only by what it read. A message that
/// the read refuses takes with it only what a message it accepted would: the whole message that starts the rest, if
/// there is one, so that another's behind it stays with the reader, or else all of the rest.
Accepted accept(kmlib_cookie* handle, const Piece& piece, Read read, bool whole_read) {
  const ByteView rest = piece.rest;
  const auto got = static_cast<uint32_t>(rest.size());
  const bool framed = is_frame(rest);
  const uint32_t claimed = claimed_length(rest);
  const auto refuse = [&](int error) -> Accepted {
    const ByteView refused = piece.whole ? piece.bytes : rest;
    return {error, refused, taken_with(rest, refused)};
  };
  const auto too_short = [&]() -> Accepted {
    kmlib_err(handle, KMLIB_LEVEL_FATAL, "msg read too short got (%d), expected %d\n", static_cast<int>(got),
              static_cast<int>(claimed));
    return refuse(KMLIB_EIO);
  };
  Accepted accepted{0, rest, rest.size()};
  if (read == Read::kLong) {
    const uint32_t announced = got >= kNativeHeaderSize ? claimed : got;
    if (announced < kNativeHeaderSize) return refuse(report_too_small(handle, announced));
    if (got < claimed && !framed) return too_short();
    if (got > claimed) accepted.message = rest.sub(0, claimed);
  } else {
    if (framed) {
      if (piece.whole && (!whole_read || is_followed_by_anothers(handle, rest, piece.bytes.size()))) {
        accepted.message = piece.bytes;
      }
    } else if (got >= kNativeHeaderSize && got < claimed) {
      return too_short();
    } else if (got >= kNativeHeaderSize && got > claimed) {
      if (!is_followed_by_a_message(rest, claimed)) {
        kmlib_err(handle, KMLIB_LEVEL_WARNING, "msg read too long got (%d), expected %d\n", static_cast<int>(got),
                  static_cast<int>(claimed));
      }
      accepted.message = rest.sub(0, claimed);
    }
    // The daemon's plain standard read checks the size of the read, from where its frame starts, and not of the frame:
    // it hands over the frame alone, however short, where another's message is packed behind it.
    const size_t checked = framed && whole_read ? rest.size() : accepted.message.size();
    if (checked < kNativeHeaderSize) return refuse(report_too_small(handle, static_cast<uint32_t>(checked)));
  }
  accepted.taken = taken_with(rest, accepted.message);
  return accepted;
}

/// The standard read's limit, which only a message in the awaited place is held to.
int check_standard_size(kmlib_cookie* handle, ByteView message) {
  if (message.size() <= KMLIB_MSG_SIZE) return 0;
  // Counted as a read into the standard buffer counts it, which it fills.
  kmlib_err(handle, KMLIB_LEVEL_FATAL, "msg read too large for rtsock message: %d\n",
            static_cast<int>(std::min<size_t>(message.size(), kReadBufferSize)));
  return KMLIB_EIO;
}

/// A message that a read took off the queue and refuses with `error`.
Received refused(ByteView message, int error, Owned<void> holder) {
  Received received;
  received.error = error;
  received.took = true;
  received.refused = message;
  received.holder = std::move(holder);
  return received;
}

/// A kept message as a read of `read` hands it over.
Received from_kept(kmlib_cookie* handle, Kept kept, Read read) {
  Received received;
  const ByteView bytes(kept.message.get(), kept.length);
  if (read == Read::kLong) {
    received.bytes = bytes;
    received.message = std::move(kept.message);
    return received;
  }
  if (const int error = check_standard_size(handle, bytes)) return refused(bytes, error, std::move(kept.message));
  received.bytes = bytes;
  received.holder = std::move(kept.message);
  return received;
}

/// The bytes of a held read, where a message lies that a long read is to take, are a block of its own if they are all
/// that the reader holds, in a block of the reader's, from its start: the block then goes to the caller.
bool is_own_block(const kmlib_cookie* handle, ByteView message, size_t taken) {
  return handle->held_block != nullptr && message.data() == handle->held_block && taken == handle->held_len;
}

/// For a reader that goes on with what came before: it finds that kept, in the order it came. A handler's read, for
/// one, takes the rest of the read that the event processing walks. Where nothing can be kept, as the handle has no
/// asynchronous record any more (a handler may destroy it in mid-answer), the library's reader takes the rest of that
/// read as it lies, and judges each message of it as it judges what it reads: what is its own is not passed over as a
/// notification that no handler takes.
void settle_for(kmlib_cookie* handle, const Awaited& awaited) {
  if (awaited.kind == Awaited::Kind::kAnything || is_asynchronous(handle)) settle(handle);
}

/// Whether a look or a read that fails takes nothing from this reader, which reads again and then leaves what it could
/// not take queued: every reader of the library's own, as a notification may be queued ahead of its answer and an
/// answer is handed over whole or not at all; the daemon's read on a handle that hears.
bool takes_nothing_when_reads_fail(const kmlib_cookie* handle, const Awaited& awaited) {
  return awaited.kind != Awaited::Kind::kAnything || hears(handle);
}

Received take_awaited(kmlib_cookie* handle, const Awaited& awaited, Read read, const Reading& reading) {
  Received received;
  const ReadInProgress in_progress(handle);
  // What the daemon's own read left of a read is the daemon's, whoever reads next.
  if (awaited.kind != Awaited::Kind::kAnything && handle->account->daemons_rest) keep_daemons_rest(handle);
  if (reading.collecting) settle_for(handle, awaited);
  const Patience patience = reading.patience;
  const Deadline deadline(patience);
  // What was passed over fails the read if nothing comes behind it, unless the reader waits for its own message.
  int passed_over = 0;
  for (uint32_t passed = 0, unseen = 0;;) {
    if (reading.collecting) {
      if (Kept kept = take_kept_for(handle, awaited); kept.message) return from_kept(handle, std::move(kept), read);
    }
    Look look = look_next(handle);
    Piece& piece = look.piece;
    if (piece.error != 0) {
      received.error = piece.error;
      // What a failed read could not take is judged by the next, or by the next request's sweep.
      if (look.left != Left::kNothing && takes_nothing_when_reads_fail(handle, awaited)) {
        if (may_read_again(handle, patience, deadline, unseen)) continue;
        return received;
      }
      // A read that failed with no look before it is, for a reader that waits, a failed look; for one that does not, a
      // failed read, whose error it returns.
      const bool failed_look = look.left == Left::kUnseen || (look.left == Left::kUnread && patience.waits());
      if (look.left == Left::kNothing || failed_look) {
        // A failed look takes nothing from a reader that waits: it looks again on its next round, as many times as a
        // reader may pass over messages.
        const bool may_look = look.left == Left::kNothing || ++unseen < kLongestAnswer;
        const int waited = may_look ? deadline.wait(handle->fd) : KMLIB_EAGAIN;
        if (waited == 0) continue;
        received.error = waited == KMLIB_EAGAIN && passed_over != 0 && !patience.waits() ? passed_over : waited;
        received.empty = look.left == Left::kNothing && waited == KMLIB_EAGAIN;
      }
      // What could not be looked at or taken, if anything is queued, would otherwise answer the next request.
      if (look.left != Left::kNothing && reading.drops_untaken) {
        received.refused = discard_queued(handle);
        received.took = received.refused.data() != nullptr;
      }
      return received;
    }
    const bool last = ++passed == kLongestAnswer;
    // A whole frame is judged by its header, however short, before any check that only the awaited one is held to;
    // the library's own readers take it as the whole message that it is, alone in its read or packed with others, and
    // leave it to the decoder to judge.
    const bool whole_frame = piece.whole && is_frame(piece.bytes);
    const Verdict by_header = whole_frame ? judge(handle, awaited, piece.bytes) : Verdict::kAwaited;
    const bool as_it_is = is_not_awaited(by_header) || (whole_frame && awaited.kind != Awaited::Kind::kAnything);
    const Accepted accepted = as_it_is ? Accepted{0, piece.bytes, taken_with(piece.rest, piece.bytes)}
                                       : accept(handle, piece, read, reading.whole_read);
    if (accepted.error != 0) {
      Owned<void> holder = take_held(handle, accepted.taken);
      // A message that the read refused, and that is no frame, cannot be a framed answer: it has been reported, and
      // the answer may still be behind it.
      if (awaited.kind == Awaited::Kind::kFrame && !is_frame(piece.rest) && !last) {
        if (passed_over == 0) passed_over = accepted.error;
        continue;
      }
      return refused(accepted.message, accepted.error, std::move(holder));
    }
    const ByteView message = accepted.message;
    // A whole frame has been judged by its header already, which is all that its judgement reads.
    const Verdict verdict = whole_frame || is_not_awaited(by_header) ? by_header : judge(handle, awaited, message);
    // A frame of another type than the answer's that stands in its place is that answer, damaged: no decode makes it
    // the answer.
    if (verdict == Verdict::kOther && is_frame(message)) {
      kmlib_err(handle, KMLIB_LEVEL_ERROR, "a frame of type %u stood in the place of an answer\n",
                static_cast<unsigned>(frame_word(message, 2)));
      return refused(message, KMLIB_EINVAL, take_held(handle, accepted.taken));
    }
    if (is_not_awaited(verdict)) {
      const Owned<void> holder = take_held(handle, accepted.taken);
      act_on(handle, verdict, message);
      if (!last) continue;
      received.error = passed_over != 0 ? passed_over : KMLIB_EAGAIN;
      received.empty = true;
      return received;
    }
    if (read == Read::kStandard) {
      if (const int error = check_standard_size(handle, message)) {
        return refused(message, error, take_held(handle, accepted.taken));
      }
    }
    // A long read hands over a block of the message's own: the reader's, if that holds it alone, or a copy.
    const bool own_block = read == Read::kLong && is_own_block(handle, message, accepted.taken);
    Owned<void> copy = read == Read::kLong && !own_block ? copy_of(handle, message) : nullptr;
    const bool no_memory = read == Read::kLong && !own_block && !copy;
    // A daemon's read leaves what it cannot take with the reader.
    if (no_memory && !reading.drops_untaken) {
      received.error = KMLIB_ENOMEM;
      return received;
    }
    Owned<void> holder = take_held(handle, accepted.taken);
    if (no_memory) return refused(message, KMLIB_ENOMEM, std::move(holder));
    if (read == Read::kLong) {
      received.message = own_block ? std::move(holder) : std::move(copy);
      received.bytes = {received.message.get(), message.size()};
    } else {
      received.bytes = message;
      received.holder = std::move(holder);
    }
    // The daemon's read takes off the account what it owed the message: the daemon's own answer, or one that the
    // latest exchange did not take.
    if (awaited.kind == Awaited::Kind::kAnything) {
      received.error = checked_for_daemon(handle, received.bytes);
    } else {
      received.error = checked(handle, awaited, received.bytes);
      if (received.error == 0 && awaited.kind != Awaited::Kind::kPart && !reading.collecting) took_answer(handle);
    }
    // What a daemon's own read leaves of a read is the daemon's to read on.
    handle->account->daemons_rest = awaited.kind == Awaited::Kind::kAnything && handle->held_len != 0;
    return received;
  }
}

}  // namespace

Received receive(kmlib_cookie* handle, const Awaited& awaited, Read read, const Reading& reading) {
  if (read == Read::kNone) return {};
  Received received = take_awaited(handle, awaited, read, reading);
  // The answer of a single request that the read found nothing of is not coming, as the kernel answers before the
  // write returns: it leaves the account when the read ends. One that the read took off the socket and refused leaves
  // it too, however the call then fails. One that a read could not look at, or what stood in its place, may still be
  // queued: it stays owed, and is taken off before the next request.
  if (received.error != 0 && awaited.single() && !reading.collecting &&
      (received.empty || (received.took && is_named(awaited, received.refused)))) {
    took_answer(handle);
  }
  return received;
}

Drop drop_next(kmlib_cookie* handle, const Awaited& awaited, const Reading& reading) {
  Drop drop;
  const ReadInProgress in_progress(handle);
  if (handle->account->daemons_rest) keep_daemons_rest(handle);
  if (reading.collecting) {
    settle_for(handle, awaited);
    if (Kept kept = take_kept_for(handle, awaited); kept.message) {
      const ByteView bytes(kept.message.get(), kept.length);
      return {Drop::What::kOwn, bytes, true, std::move(kept.message)};
    }
  }
  const Deadline deadline(reading.patience);
  for (uint32_t looked = 0, failed = 0; looked < kLongestAnswer; ++looked) {
    const Look look = look_next(handle);
    const Piece& piece = look.piece;
    if (piece.error != 0) {
      if (look.left == Left::kNothing) {
        if (deadline.wait(handle->fd) == 0) continue;
        return drop;
      }
      // Nothing is dropped that has not been judged: the rest of an answer that the drop could not look at is dropped
      // whole wherever it is met.
      if (takes_nothing_when_reads_fail(handle, awaited)) {
        if (may_read_again(handle, reading.patience, deadline, failed)) continue;
        return {Drop::What::kUnread};
      }
      // A failed look takes nothing from a reader that waits, which looks again; one that does not wait, or has looked
      // as often as it may, drops what it could not look at or take, which stood in the awaited place.
      const bool failed_look = look.left == Left::kUnseen || look.left == Left::kUnread;
      if (failed_look && looked + 1 < kLongestAnswer && deadline.wait(handle->fd) == 0) continue;
      return {Drop::What::kOwn, discard_queued(handle)};
    }
    const ByteView message = piece.bytes;
    const Verdict verdict = judge(handle, awaited, message);
    // A damaged message is nobody's to leave: it is the answer's if it can be, and is otherwise dropped after the
    // report that a read of it makes.
    if (verdict == Verdict::kOther && piece.whole) return {Drop::What::kLeft};
    Owned<void> holder = take_held(handle, message.size());
    // What is no whole message is reported as a read of it reports it, the answer's own part too.
    if (!piece.whole) accept(handle, piece, Read::kLong, false);
    if (verdict == Verdict::kAwaited) return {Drop::What::kOwn, message, piece.whole, std::move(holder)};
    if (piece.whole) act_on(handle, verdict, message);
    return {Drop::What::kPassed};
  }
  return drop;
}

void close_reader(kmlib_cookie* handle) {
  drop_parts(handle);
  drop_parts_and_answers(handle);
  drop_kept(handle);
  close_account(handle);
  free_retired(handle);
  kmhost_free(std::exchange(handle->held_block, nullptr));
  handle->held = nullptr;
  handle->held_len = 0;
}

}  // namespace kmchan
