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

#include <kmchan/io.h>
#include <kmchan/msg_list.h>

#include "channel/account.h"
#include "channel/framing.h"
#include "channel/memory.h"
#include "channel/socket.h"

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
  /// the notifications, for their collector alone, so that nothing that hands out notifications walks past them.
  kmlib_kept* later_first;
  kmlib_kept* later_last;
};

namespace kmchan {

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

  /// The same for a reader of several answers in order, the replies of a batch or the parts of an answer, which takes
  /// what stands in an answer's place as that answer, damaged: passing over it would shift the answers behind it onto
  /// the wrong requests. Once the first of them has come, if `begun`, nothing older can follow on a plain handle, as
  /// the kernel answers requests in order: a native message that is not the answer is that answer, damaged, too.
  Awaited after_first(bool begun = true) const {
    Awaited next = *this;
    next.in_order = true;
    next.begun = begun;
    return next;
  }

  /// Whether this is the one answer of a single request, which passes over what cannot be it: there is no later answer
  /// to shift.
  bool single() const { return !in_order && (kind == Kind::kNative || kind == Kind::kFrame); }

  Kind kind;
  uint16_t type = kAnyType;
  uint32_t number = 0;
  bool in_order = false;
  bool begun = false;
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

/// What the reader makes of a whole message.
enum class Verdict : uint8_t {
  kAwaited,       ///< the awaited message, or one in its place
  kEarlier,       ///< a late answer, or a native message numbered before the request that no request awaits
  kNotification,  ///< one that a handle that hears notifications keeps
  kOther,         ///< none of these: in the awaited place it is the caller's to judge, and a drop leaves it queued
};

/// What the reader makes of the message that starts with `bytes`, which hold its header or all of it.
Verdict judge(const kmlib_cookie* handle, const Awaited& awaited, ByteView bytes);

/// Whether the kernel notifies the handle: the listen bits that it last gave the kernel are set, or it has an
/// asynchronous record. A handle that hears but has no record passes notifications over, with a report.
///
/// An asynchronous record is there to hear notifications, whether or not it holds a registration yet: what comes there
/// that is not an answer is kept for the event processing, which reports what no handler takes.
inline bool hears(const kmlib_cookie* handle) { return handle->listens != 0 || handle->async_info != nullptr; }

/// Marks a read in progress for as long as it lives. A callback that a read calls may give the handle new buffers:
/// the old ones are freed once no read is in progress, so that the read goes on with what it holds.
class ReadInProgress {
 public:
  explicit ReadInProgress(kmlib_cookie* handle) : handle_(handle) { ++handle->reads_running; }
  ReadInProgress(const ReadInProgress&) = delete;
  ReadInProgress& operator=(const ReadInProgress&) = delete;
  ~ReadInProgress();

 private:
  kmlib_cookie* handle_;
};

/// Frees `block`, a buffer of the handle's that has been replaced, or keeps it until no read is in progress. Returns
/// false, and frees nothing, if there is no memory to keep it.
bool retire(kmlib_cookie* handle, void* block);

/// Frees the buffers kept by retire().
void free_retired(kmlib_cookie* handle);

/// The object type of the framed answer to a framed request of `request_type`: mostly the same type, but a route match
/// is answered with a route, for one.
uint16_t answer_type(uint8_t request_type);

/// How a reader reads.
struct Reading {
  Patience patience = Patience::none();
  /// For a reader that goes on with something that came before: the rest of an answer that a handler was handed, a
  /// daemon's own read. It keeps what the reader holds of a read first, and reads what is kept before the socket, in
  /// the order it came. The library's own readers of an
  /// answer to a request just sent read the socket alone: what is kept came before the request.
  bool collecting = false;
  /// Whether a message in the awaited place that the read could not take (no memory for it, a failed system call)
  /// is dropped, so that the next request does not take it for its answer. A daemon's plain reads leave it queued.
  bool drops_untaken = true;
  /// For a daemon's plain standard read: a read that starts with a frame is handed over whole, as the socket gave it.
  bool whole_read = false;
};

/// How many reads in a row may fail on a handle that hears notifications, for a reader that does not wait, before it
/// gives up with the error of the last. A notification may be queued ahead of the answer, so a read that failed takes
/// nothing: what it could not take stays queued, and the next read judges it.
constexpr uint32_t kFailedReads = 4;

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

// For the readers that walk the messages of each read in turn: the event processing and the replies of a bulk batch.

/// The next message of a read, which stays with the reader until it is taken.
struct Piece {
  int error = 0;  ///< 0, or why there is none: KMLIB_EAGAIN when nothing is queued, else a failed read's, reported
  /// A whole message; for a damaged one, all that is left of its read from where it starts. Something that was read
  /// has bytes at a place even when it is empty.
  ByteView bytes;
  ByteView rest;       ///< all that is left of its read from where it starts
  bool whole = false;  ///< whether `bytes` is one whole message
};

/// The next message of the read that the reader holds; if it holds none and `may_read`, of a new read of the socket.
/// With nothing held and no read, `error` is KMLIB_EAGAIN.
Piece next_piece(kmlib_cookie* handle, bool may_read);

/// Takes the message that next_piece() gave: a damaged one with all that is left of its read. Returns the block that
/// it lies in if the reader has let go of it, which the caller holds while it uses the message.
Owned<void> take_piece(kmlib_cookie* handle, const Piece& piece);

/// Whether the reader holds messages of a read that nobody has taken yet.
bool holds_rest(const kmlib_cookie* handle);

/// Does with a whole message that a walker has taken what receive() would do with it when it is not awaited. Returns
/// false for one that is neither an earlier answer nor, on a handle that hears notifications, a notification: that is
/// the walker's to judge.
bool pass_over_or_keep(kmlib_cookie* handle, const Awaited& awaited, ByteView message);

/// The sequence check of a native message against `expected`: the report of a mismatch, through the handle's callback
/// if it has one, and on a handle that hears notifications, the number to expect next. A handle of a statistics user
/// that hears notifications lets a message numbered 0 pass, and leaves its count alone. `only_forward` keeps the count
/// from going back.
int check_number(kmlib_cookie* handle, uint32_t expected, const void* message, bool only_forward);

/// The sequence check of a message that comes in the stream of notifications, as kmlib_check_read_seq() makes it, but
/// for a part of the answer collected later, which says nothing of the stream's numbering.
int check_stream_number(kmlib_cookie* handle, const void* message);

/// The number that an answer collected later carries: that of the latest counter get that did not wait, as it was
/// sent; without one, the handle's number, or 0 on an asynchronous handle of a statistics user.
uint32_t collected_answer_number(const kmlib_cookie* handle);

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

/// On a handle that hears notifications, keeps what the reader holds of a read, after the sequence checks, in the
/// order it came: it came before anything still queued. This is done before each request goes out, whose answer comes
/// after it, and by the event processing before it hands out what is kept. What a reader's own reads leave held in
/// between is the rest of what it reads.
void settle(kmlib_cookie* handle);

/// Frees the notifications that are kept, for a handle that hears no more. The parts kept for the collector of an
/// answer collected later stay for it, and so does what the reader holds of a read.
void drop_kept(kmlib_cookie* handle);

/// Forgets the socket's receive-buffer size, which bounds what is kept, after the handle has changed it.
void forget_kept_limit(kmlib_cookie* handle);

/// Gives the handle a receive buffer of `size` bytes in place of the one it has, and keeps what the reader holds of a
/// read in the old one. Returns false, and changes nothing, if there is no memory.
bool replace_receive_buffer(kmlib_cookie* handle, uint32_t size);

/// Makes sure that the handle has a receive buffer, of `rbuf_sz` bytes if it has none. Returns false without memory.
bool ensure_receive_buffer(kmlib_cookie* handle);

/// Frees all that the reader holds of a handle that is being closed, after reporting an answer collected in part.
void close_reader(kmlib_cookie* handle);

// An answer collected in part: the parts that a collection found before it ran dry, kept with the answer's object type
// and number until the next collection of that answer goes on from them, however many other requests come between.

/// Keeps `parts`, which is then the reader's, in the place of any that were kept.
void keep_parts(kmlib_cookie* handle, uint8_t type, uint32_t number, kmlib_msg_list_t* parts);

/// The parts kept of the answer of `type` numbered `number`, taken off the handle; null if there are none.
kmlib_msg_list_t* take_parts(kmlib_cookie* handle, uint8_t type, uint32_t number);

/// Takes off what came before a request and is owed to nobody: what the reader holds of a read, and, where the
/// latest exchange did not take all it was owed, or the handle hears, or the daemon's own writes are owed answers, what
/// the socket has queued. A late answer is dropped after its report, and a part of the answer collected later kept for
/// its collector. On a handle that hears, an answer that the latest exchange was owed and did not take is dropped with
/// its report and the rest kept as notifications; on a plain one, an answer to the daemon's own write is kept for its
/// reads and the rest dropped with its report. What the latest exchange was owed and did not come is then forgotten.
/// With `look`, it looks at the socket however little is owed; it reads `most` messages at most. Returns 0, or the
/// error of the reads that went on failing while answers owed to nobody may still be queued: those stay owed, to be
/// taken off by the next sweep, and no request may be written until then, as they would answer it.
int sweep(kmlib_cookie* handle, bool look = false, uint32_t most = kLongestAnswer);

/// Drops `message`, a whole one, if it is a late answer or one that the latest exchange was owed and did not take,
/// after its report. Returns whether it did.
bool drop_if_unawaited(kmlib_cookie* handle, ByteView message);

/// For a request that is about to go out: counts it, for the late answers, and sweeps. Returns what sweep() returns:
/// the request must not go out unless that is 0.
int before_request(kmlib_cookie* handle);

/// Drops the parts kept of an answer collected in part, with a report.
void drop_parts(kmlib_cookie* handle);

/// Ends the collection of the answer collected later: what is kept of it is owed to nobody, and is dropped after its
/// report.
void end_collection(kmlib_cookie* handle);

/// For a handle whose listen bits or asynchronous record have just gone: if it hears no more, what the socket holds
/// came for a handle that heard, and the next request takes it off first.
void stopped_hearing(kmlib_cookie* handle);

// The socket calls of the reader, which nothing else makes.

/// Looks at the header of the next queued message without taking it. Returns how much of a header there is, or -1 with
/// `errno` set; `length` is the length that a whole header claims, else the count.
int peek_length(int fd, uint32_t& length);

/// Reports a read of less than a header, and returns KMLIB_EIO.
int report_too_small(kmlib_cookie* handle, uint32_t length);

/// A copy of a message that lies in a buffer that will be used again, as kmlib_size_alloc() gives it; null without
/// memory.
Owned<void> copy_of(kmlib_cookie* handle, ByteView message);

}  // namespace kmchan
