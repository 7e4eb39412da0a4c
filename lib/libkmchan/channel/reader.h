// The one reader of the socket. Every message that the library takes off a handle's socket, it takes through here.
//
// It takes each read whole, whatever its size, and splits it into messages in one place. What a caller does not take
// of a read stays with the reader for the next read of the handle, as the socket would have held it, so that no
// message of a read is lost, and none is judged or checked otherwise for having come packed with others.
//
// A caller says what it waits for and how long; the reader alone decides what each message that comes is, from the
// handle's account of what it is owed (see account.h):
//
// - the awaited one, or one that stands in its place, which the caller gets and judges by its own rules: on a plain
//   handle, which owes nothing that came before its request, a frame in the answer's place is that answer, damaged;
// - a late answer, matched by its type and number, or a native message numbered before the request on a plain handle,
//   which no request awaits: either is dropped after its report;
// - on a handle that hears notifications, a notification, which is kept for the event processing, in the order in
//   which notifications came, and reaches its handler from there alone;
// - a damaged message in the awaited one's place, which fails the read;
// - for a reader that drops what is left of an answer, a message that is not the answer's: on a plain handle it is
//   left, to be taken off before the next request.
//
// The rules that every read must keep live here once: a system call that a signal interrupts is made again; a wait has
// a bound, which signals do not lengthen; no call passes over more than kLongestAnswer messages; only whole messages
// are kept; a part of an answer that the read did not take whole says nothing of the parts after it. A callback that
// a read calls (the reporter, the sequence callback) may end the handle's notifications: the reader looks at the
// handle again after each.
#pragma once

#include "channel/awaited.h"
#include "channel/judge.h"
#include "channel/keep.h"
#include "channel/split.h"
#include "channel/sweep.h"

namespace kmchan {

/// What a reader of one message gets.
struct Received {
  int error = 0;  ///< 0, KMLIB_SEQ_MISMATCH, or why the read failed
  /// After 0 or KMLIB_SEQ_MISMATCH, the whole message: for a long read in `message`, which owns it; for a standard one
  /// in a buffer of the handle's, until the next read.
  ByteView bytes;
  Owned<void> message;
  bool took = false;   ///< after a failure: whether a message left the queue in the awaited place
  bool empty = false;  ///< after a failure: whether the read found nothing queued, so that the answer is not coming
  ByteView refused;    ///< what there was of it
  Owned<void> holder;  ///< the block that `bytes` or `refused` lie in, if the reader has let go of it
};

/// Takes messages off the queue until the awaited one, or one in its place, has come, and returns it; what comes
/// before it is passed over or kept. `read` says how much a message may hold. A failed look at the queue takes
/// nothing from a reader that waits, which looks again on its next round; one that does not wait drops what it could
/// not look at, unless it leaves what it cannot take.
Received receive(kmlib_cookie* handle, const Awaited& awaited, Read read, const Reading& reading = {});

/// What a reader that drops what is left of an answer did with the next message.
struct Drop {
  enum class What : uint8_t {
    kNothing,  ///< nothing came within the reader's patience
    kUnread,   ///< the reads went on failing: what is queued was not looked at
    kOwn,      ///< the answer's, and dropped
    kPassed,   ///< passed over or kept, as receive() would; or bytes too short to be a message, dropped
    kLeft,     ///< another reader's, left with the reader
  };
  What what = What::kNothing;
  ByteView bytes;      ///< for kOwn: what was dropped
  bool whole = false;  ///< for kOwn: whether it was a whole message, so that what it says of the rest holds
  Owned<void> holder;  ///< the block that `bytes` lie in, if the reader has let go of it
};

/// Looks at the next message and takes it unless it is another reader's. A frame on a plain handle is a framed
/// answer's, of the awaited type or not: no framed notification comes there. `reading.collecting` as for receive().
Drop drop_next(kmlib_cookie* handle, const Awaited& awaited, const Reading& reading);

/// Frees all that the reader holds of a handle that is being closed, after reporting an answer collected in part.
void close_reader(kmlib_cookie* handle);

}  // namespace kmchan
