// The one reader of the socket. Every message that the library takes off a handle's socket, it takes through here.
//
// A caller says what it waits for and how long; the reader alone decides what each message that comes is:
//
// - the awaited one, or one that stands in its place, which the caller gets and judges by its own rules;
// - an answer to an earlier request, passed over after the sequence check has reported it;
// - on a handle that hears notifications, a notification, which is kept for the event processing, in the order in
//   which notifications came, and reaches its handler from there alone;
// - a damaged message in the awaited one's place, which fails the read;
// - for a reader that drops what is left of an answer, a message that is not the answer's: on a plain handle it is
//   another reader's, and stays queued.
//
// The rules that every read must keep live here once: a system call that a signal interrupts is made again; a wait has
// a bound, which signals do not lengthen; no call passes over more than kLongestAnswer messages; only whole messages
// are kept; a part of an answer that the read did not take whole says nothing of the parts after it.
#pragma once

#include <kmchan/io.h>

#include <optional>

#include "channel/framing.h"
#include "channel/memory.h"
#include "channel/socket.h"

namespace kmchan {

/// The object type of an awaited message that may be of any type.
constexpr uint16_t kAnyType = UINT16_MAX;

/// Whether and how a message is read.
enum class Read {
  kNone,
  kStandard,  ///< into a standard message buffer: kmlib_msg_read()
  kLong,      ///< of any size: kmlib_long_msg_read()
};

/// What a reader waits for.
struct Awaited {
  enum class Kind : uint8_t {
    kAnything,  ///< whatever comes: a daemon's own read
    kNative,    ///< the native answer to the request numbered `number`
    kFrame,     ///< a framed answer of object type `type` to the request numbered `number`, or 0 if it had none
    kPart,      ///< a part of the answer to the request numbered `number`
  };

  static Awaited anything() { return {Kind::kAnything}; }
  /// `type` is kAnyType for a caller that checks no type.
  static Awaited native(uint16_t type, uint32_t number) { return {Kind::kNative, type, number}; }
  static Awaited frame(uint16_t type, uint32_t number = 0) { return {Kind::kFrame, type, number}; }
  static Awaited part(uint8_t type, uint32_t number) { return {Kind::kPart, type, number}; }

  Kind kind;
  uint16_t type = kAnyType;
  uint32_t number = 0;
};

/// How long a read waits for the awaited message when nothing is queued.
struct Patience {
  static constexpr Patience none() { return {0}; }
  static constexpr Patience for_ever() { return {-1}; }
  static constexpr Patience of(int milliseconds) { return {milliseconds}; }
  /// In rounds of `milliseconds`, for ever: each round ends in a look at the queue, whether or not the socket woke.
  static constexpr Patience in_rounds(int milliseconds) { return {-1, milliseconds}; }

  bool waits() const { return milliseconds != 0; }

  int milliseconds;  ///< 0: takes only what is queued; negative: no limit
  int round = -1;    ///< the longest single wait, or -1
};

/// What the reader makes of a message, told by its header.
enum class Verdict : uint8_t {
  kAwaited,       ///< the awaited message, or one in its place
  kEarlier,       ///< an answer to an earlier request, or a message that cannot be the framed answer
  kNotification,  ///< one that a handle that hears notifications keeps
  kOther,         ///< none of these: in the awaited place it is the caller's to judge, and a drop leaves it queued
};

/// What the reader makes of the message that starts with `bytes`, which hold its header or all of it.
Verdict judge(const kmlib_cookie* handle, const Awaited& awaited, ByteView bytes);

/// The object type of the framed answer to a framed request of `request_type`: mostly the same type, but a route match
/// is answered with a route, for one.
uint16_t answer_type(uint8_t request_type);

/// How a reader reads.
struct Reading {
  Patience patience = Patience::none();
  /// For a reader that goes on with something that came before: the rest of an answer that a handler was handed, a
  /// daemon's own read. It reads what is kept before the socket, in the order it came. The library's own readers of an
  /// answer to a request just sent read the socket alone: what is kept came before the request.
  bool collecting = false;
  /// Whether a message in the awaited place that the read could not take (no memory for it, a failed system call)
  /// is dropped, so that the next request does not take it for its answer. A daemon's plain reads leave it queued.
  bool drops_untaken = true;
};

/// What a reader of one message gets.
struct Received {
  int error = 0;  ///< 0, KMLIB_SEQ_MISMATCH, or why the read failed
  /// After 0 or KMLIB_SEQ_MISMATCH, the whole message: for a long read in `message`, which owns it; for a standard one
  /// in the handle's read buffer, until the next read.
  ByteView bytes;
  Owned<void> message;
  bool took = false;  ///< after a failure: whether a message left the queue in the awaited place
  ByteView refused;   ///< what there was of it, as far as the handle's read buffer holds it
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
    kOwn,      ///< the answer's, and dropped
    kPassed,   ///< passed over or kept, as receive() would; or bytes too short to be a message, dropped
    kLeft,     ///< another reader's, left queued
  };
  What what = What::kNothing;
  ByteView bytes;      ///< for kOwn: what was dropped, as far as the buffer given held it
  bool whole = false;  ///< for kOwn: whether the read took it whole, so that what it says of the rest holds
};

/// Looks at the next message and takes it off the queue unless it is another reader's. A frame on a plain handle is
/// a framed answer's: no framed notification comes there. `into` holds what is dropped, the handle's read buffer if
/// it is empty. `reading.collecting` as for receive().
Drop drop_next(kmlib_cookie* handle, const Awaited& awaited, const Reading& reading, std::span<uint8_t> into = {});

/// One read into `into` of what the kernel sends as one: several messages, for the event processing and bulk replies.
/// Returns the bytes read, or -1 with `errno` set, after a fatal report unless nothing was queued.
int read_some(kmlib_cookie* handle, std::span<uint8_t> into);

/// For a reader that walks a read of several messages: does with `message` what receive() would do with it when it is
/// not awaited. Returns false for a message that is neither an earlier answer nor, on a handle that hears
/// notifications, a notification: that is the walker's to judge.
bool pass_over_or_keep(kmlib_cookie* handle, const Awaited& awaited, ByteView message);

/// The sequence check of a native message against `expected`: the report of a mismatch, through the handle's callback
/// if it has one, and on a handle that hears notifications, the number to expect next. A handle of a statistics user
/// that hears notifications lets a message numbered 0 pass, and leaves its count alone. `only_forward` keeps the count
/// from going back.
int check_number(kmlib_cookie* handle, uint32_t expected, const void* message, bool only_forward);

/// The number that an answer collected later carries: that of the latest counter get that did not wait, as it was
/// sent; without one, the handle's number, or 0 on an asynchronous handle of a statistics user.
uint32_t collected_answer_number(const kmlib_cookie* handle);

// What is kept. Notifications that a reader takes off the queue in the place of what it waits for stay on the handle,
// as their wire bytes, in the order they came, until the event processing hands them to their handlers. Their bytes
// are held within the handle's receive-buffer size (its socket's, before the event processing has made the buffer):
// the socket could have held no more for them. One that does not fit is dropped with a report, before its sequence
// check, as a full socket would drop it, so that the check of the next one shows the gap.

/// Decodes a notification that came framed, as the event processing decodes it: one that does not decode is reported.
int decode_notification(kmlib_cookie* handle, ByteView frame, Owned<void>& record);

/// Keeps a whole notification, after its sequence check as the event processing would make it. A frame is decoded to
/// learn whether it counts in the stream's numbering, and kept as it came; one that does not decode is dropped after
/// its report, as the event processing drops it.
void keep(kmlib_cookie* handle, ByteView message);

/// The first kept message, taken off the handle; empty if none is kept.
struct Kept {
  Owned<void> message;  ///< a block of kmlib_size_alloc()
  uint32_t length = 0;
};
Kept take_kept(kmlib_cookie* handle);

/// Whether anything is kept. After settle() that includes what the event processing's walks had not handed out.
bool has_kept(const kmlib_cookie* handle);

/// Moves what is left of the reads that the event processing is walking to the front of what is kept, after their
/// sequence checks, in the order they came. The library's readers do this before they read the socket, so that what
/// they keep comes after it, and before they change the receive buffer.
void settle(kmlib_cookie* handle);

/// Frees all that is kept, for a handle that hears no more notifications or is closed.
void drop_kept(kmlib_cookie* handle);

/// Forgets the socket's receive-buffer size, which bounds what is kept, after the handle has changed it.
void forget_kept_limit(kmlib_cookie* handle);

// The socket calls of the reader, which nothing else makes.

/// Looks at the header of the next queued message without taking it. Returns how much of a header there is, or -1 with
/// `errno` set; `length` is the length that a whole header claims, else the count.
int peek_length(int fd, uint32_t& length, kmlib_native_hdr* header = nullptr);

/// Reports a read of less than a header, and returns KMLIB_EIO.
int report_too_small(kmlib_cookie* handle, uint32_t length);

/// A copy of a message that lies in a buffer that will be used again, as kmlib_size_alloc() gives it; null without
/// memory.
Owned<void> copy_of(kmlib_cookie* handle, ByteView message);

}  // namespace kmchan
