// Keeping: the notifications that a reader takes off the queue in the place of what it waits for, until the event
// processing hands them out; the answers to the daemon's own writes, for its reads; and the parts of an answer
// collected later, for their collector alone.
#pragma once

#include <kmchan/msg_list.h>

#include "channel/awaited.h"

struct kmlib_kept;

/// What the reader keeps on a handle, which lives in the handle's own block: its kept messages, first to last, how many
/// bytes they hold and the buckets that find them by key; and the parts of an answer collected in part.
struct kmlib_reader {
  kmlib_kept* first;
  kmlib_kept* last;
  size_t bytes;
  uint32_t limit;  ///< the socket's receive-buffer size, once asked while something is kept; 0 before
  kmlib_kept** buckets;
  uint8_t bucket_bits;  ///< 1 << bucket_bits buckets, once there are any
  size_t keys;          ///< how many keys the buckets hold
  kmlib_msg_list_t* parts;
  uint32_t parts_number;
  uint8_t parts_type;
  /// The parts of the answer collected later that came before its collection, first to last: they are kept apart from
  /// the notifications, for their collector, so that nothing that hands out notifications walks past them.
  kmlib_kept* later_first;
  kmlib_kept* later_last;
  /// The answers to the daemon's own writes, kept for its reads apart from the notifications, so that no handler gets
  /// them, whatever the handle hears later.
  kmlib_kept* daemons_first;
  kmlib_kept* daemons_last;
  uint32_t stamps;  ///< how many messages have been kept: the stamp of the next, which tells which of two came first
};

namespace kmchan {

// What is kept. Notifications that a reader takes off the queue in the place of what it waits for stay on the handle,
// as their wire bytes, in the order they came, until the event processing hands them to their handlers. Their bytes
// are held within the handle's receive-buffer size (its socket's, before the event processing has made the buffer):
// the socket could have held no more for them. One that does not fit is dropped with a report, before its sequence
// check, as a full socket would drop it, so that the check of the next one shows the gap. A native one is found by its
// object type and number at once, however many others are kept, so that the parts of an answer are found so.

/// Decodes a notification that came framed, as the event processing decodes it: one that does not decode is reported.
int decode_notification(kmlib_cookie* handle, ByteView frame, Owned<void>& record);

/// Keeps a whole notification, after its sequence check as the event processing would make it. A frame is decoded to
/// learn whether it counts in the stream's numbering, and kept as it came with its record, so that it is decoded once;
/// one that does not decode is dropped after its report, as the event processing drops it. A handle without an
/// asynchronous record keeps no notification: it is passed over with its report. A part of the answer collected
/// later, and with `for_daemon` an answer to the daemon's own write, is kept on any handle, unchecked, for its reader.
void keep(kmlib_cookie* handle, ByteView message, bool for_daemon = false);

/// The first kept message, taken off the handle; empty if none is kept.
struct Kept {
  Owned<void> message;  ///< a block that starts with the message, to be freed as one of kmlib_size_alloc()
  uint32_t length = 0;
  Owned<void> record;  ///< for a notification that came framed: its decoded record
};
Kept take_kept(kmlib_cookie* handle);

/// Whether anything is kept. After settle() that includes what the reader held of a read.
bool has_kept(const kmlib_cookie* handle);

/// Takes the first kept message that `awaited` is, in the order they came; empty if there is none.
Kept take_kept_for(kmlib_cookie* handle, const Awaited& awaited);

/// For `message`, a part of an answer in parts that could not be kept or handed out: drops the parts of that answer
/// that are kept for the handlers before it, as the answer cannot reach a handler whole. Returns how many.
uint32_t drop_kept_parts(kmlib_cookie* handle, ByteView message);

/// For a native message that could not be kept, or with `handed_out` handed to its handler, for want of memory or room,
/// and is dropped: a part of the answer collected later fails that collection; a part of a handler's answer in parts
/// fails that answer, with the parts of it kept before, and its rest is dropped wherever it comes. A part of the answer
/// collected later that was to be handed out could not be told from a handler's, whose answer fails too.
void lose_part(kmlib_cookie* handle, ByteView message, int error, bool handed_out);

/// Frees the notifications that are kept, for a handle that hears no more. The parts kept for the collector of an
/// answer collected later stay for it, and so does what the reader holds of a read.
void drop_kept(kmlib_cookie* handle);

/// Forgets the socket's receive-buffer size, which bounds what is kept, after the handle has changed it.
void forget_kept_limit(kmlib_cookie* handle);

// An answer collected in part: the parts that a collection found before it ran dry, kept with the answer's object type
// and number until the next collection of that answer goes on from them, however many other requests come between.

/// Keeps `parts`, which is then the reader's, in the place of any that were kept.
void keep_parts(kmlib_cookie* handle, uint8_t type, uint32_t number, kmlib_msg_list_t* parts);

/// The parts kept of the answer of `type` numbered `number`, taken off the handle; null if there are none.
kmlib_msg_list_t* take_parts(kmlib_cookie* handle, uint8_t type, uint32_t number);

/// Drops the parts kept of an answer collected in part, with a report.
void drop_parts(kmlib_cookie* handle);

/// Ends the collection of the answer collected later: what is kept of it is owed to nobody, and is dropped after its
/// report.
void end_collection(kmlib_cookie* handle);

/// Frees what is kept for the collector of the answer collected later and for the daemon's reads, for a handle that is
/// being closed.
void drop_parts_and_answers(kmlib_cookie* handle);

}  // namespace kmchan
