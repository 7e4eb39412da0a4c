// The handle's account: which answers it is owed, and to whom.
//
// The account is one queue, the same on every kind of handle. A request is entered where it is written, if the kernel
// answers it (by its operation and flags, whether or not its caller reads the reply) or if its call reads an answer,
// and leaves where its answer is read. Each entry says what the answer is: a frame of an object type, or the native
// message numbered as its request, of the object type that the call checks or of any. An entry is fixed when it is
// written: a handle that starts or stops hearing, a record destroyed or a daemon's read never reinterprets it.
//
// Most answers come at once, before the write returns, so an exchange is owed what it wrote until it takes it. An
// answer that its call's read did not find is not coming, and leaves the queue then. One that an exchange leaves is
// owed to nobody, and before the next request is written the reader takes it off (see sweep() in reader.h), so that
// no request takes another's answer for its own.
//
// Some answers come late: a statistics wait that gave up still has its answer coming. Those are kept apart, by object
// type and number, and matched wherever they come, up to and with the sweep before the 65th request after their own
// (kLateRequests are written before it); they are forgotten, with a report, once that sweep is over, before the
// request is written (whether or not it then is), or when more than kLateAnswers are owed at once.
//
// An answer to a daemon's own write (kmlib_write(), kmlib_msg_write_idl()) is entered in the same queue, as the
// daemon's: whichever reader meets it, it is the daemon's to read, and it stays the daemon's whatever the handle's kind
// becomes. The kernel may answer it in several messages, of which the first takes the entry: the account remembers a
// write on a handle that was not asynchronous until the rest can have come, that is until a read of the socket after
// the first message finds nothing queued (a failed read says nothing of it), or until a sweep has taken off all that
// came before the next request. Until then a native message numbered as the write, of its type where the entry names
// one, is the daemon's, and on a handle without an asynchronous record so is whatever is owed to nobody, but what came
// while the handle heard.
//
// A message is matched against what is owed in constant time, however much is owed: the queue finds the first entry
// that a message answers through an index by its key, built once the queue holds more than a handful.
#pragma once

#include <kmchan/firewall_stats.h>
#include <kmchan/io.h>

#include <cstddef>

#include "channel/framing.h"

namespace kmchan {

/// How many requests written after one whose answer comes late still have it matched: the sweep before the next one,
/// the 65th, matches it too, and it is forgotten once that sweep is over.
constexpr uint32_t kLateRequests = 64;

/// How many late answers a handle waits for at once; one more forgets the oldest.
constexpr uint32_t kLateAnswers = 16;

/// How many failed answers a handle drops at once; one more forgets the oldest.
constexpr uint32_t kFailedAnswers = 8;

/// The object type of an awaited message that may be of any type.
constexpr uint16_t kAnyType = UINT16_MAX;

/// Whether the kernel answers a request with this header: a get, an add or change that answers with the object, or any
/// request whose flags ask for an acknowledgement.
constexpr bool is_answered(uint8_t op, uint8_t flags) {
  switch (op) {
    case KMLIB_OP_GET:
    case KMLIB_OP_GETNEXT:
    case KMLIB_OP_ADD_GET:
    case KMLIB_OP_CHG_GET: return true;
    default: return (flags & KMLIB_HDR_FLAG_REQ_ACK) != 0;
  }
}

constexpr bool is_answered(const kmlib_native_hdr& header) { return is_answered(header.rtsh_op, header.rtsh_flags); }

/// Whom an answer is owed to.
enum class OwedTo : uint8_t {
  kExchange,  ///< the library's latest exchange
  kDaemon,    ///< the daemon's own write
  /// the daemon's own write on an asynchronous handle: while the handle stays so, its answer reaches the handlers as a
  /// notification, unless a read of the daemon's takes it first; once it is not, the answer is the daemon's
  kDaemonUnlessHeard,
};

/// One answer owed: a frame of an object type, or the native message numbered as its request, of an object type or of
/// kAnyType, and whom to.
struct Owed {
  uint32_t number;
  uint16_t type;
  bool framed;
  OwedTo to = OwedTo::kExchange;

  bool daemons() const { return to != OwedTo::kExchange; }
};

/// How many answers the account holds in itself; more, for a batch, take a block of their own, as large as it needs.
constexpr uint32_t kFewOwed = 8;

}  // namespace kmchan

/// What a handle is owed, which lives in the handle's own block.
struct kmlib_account {
  /// An answer in the queue, and the next open one of its key.
  struct Entry {
    kmchan::Owed answer;
    bool taken;
    uint32_t next_of_key;
  };

  /// A key of the index: the first and last open entry of that key, or kNoEntry. The key is that of `last`'s answer.
  struct Slot {
    uint32_t first;
    uint32_t last;
  };

  /// A late answer, and the count of requests when its own went out.
  struct Late {
    kmchan::Owed answer;
    uint32_t written;
  };

  Entry* entries;  ///< `few` or a block; from `first` to `count` the queue, of which `taken` ones have left
  uint32_t first;
  uint32_t count;
  uint32_t capacity;
  uint32_t unrecorded;  ///< answers owed that there was no memory to enter: the sweep then keeps what it cannot tell
  Slot* slots;          ///< the index, once built, in the block behind the entries; 2 * capacity slots
  Entry few[kmchan::kFewOwed];
  Late late[kmchan::kLateAnswers];
  uint32_t late_count;
  uint32_t requests;  ///< requests written, the clock of the late answers
  /// An answer in parts that its call gave up before its last part: the rest of it is dropped wherever it comes, up to
  /// the part that says it is the last, and reported once. `error` says why it failed.
  struct Failed {
    kmchan::Owed answer;
    int error;
    uint32_t dropped;  ///< how many of its parts have been dropped since
  };
  Failed failed[kmchan::kFailedAnswers];
  uint32_t failed_count;
  /// The latest answer whose part could not be kept, and how many such losses there have been: a reader that collects
  /// an answer learns so that a part of it was lost on the way, even where that was its last.
  kmchan::Owed lost;
  int lost_error;
  uint32_t losses;
  /// The daemon's latest write whose answer may still be coming, while `coming`; `met` once its first message has.
  struct Coming {
    kmchan::Owed answer;
    bool coming;
    bool met;
  } daemons;
  bool daemons_rest;  ///< whether what the reader holds of a read is the rest of a daemon's own read
  /// Why the next sweep looks at the socket, whatever else the handle owes by then: kLookAfterHearing, as the handle
  /// has stopped hearing and what came while it heard has not all been taken off yet; kLookAgain, as the last sweep
  /// could not read what was queued, which stays to be looked at; kLookForFailed, as the rest of a failed answer may be
  /// queued.
  uint8_t looks;
};

namespace kmchan {

constexpr uint8_t kLookAfterHearing = 1;
constexpr uint8_t kLookAgain = 2;
constexpr uint8_t kLookForFailed = 4;

/// Where the byte lies that says whether more parts follow, in a native answer of `type` that comes in parts: the
/// counters and the log of the packet filters. 0 for an answer that comes whole.
constexpr uint8_t more_at(uint16_t type) {
  switch (type) {
    case KMLIB_TYPE_DFWSTATS: return offsetof(kmlib_dfwstats_msg, more);
    case KMLIB_TYPE_FIREWALL_LOG: return offsetof(kmlib_dfwlog_msg, more);
    default: return 0;
  }
}

/// Whether `message`, a native message of a type whose answers come in parts, says that it is the last part of its
/// answer; a message too short to say is taken as the last, since nothing can be trusted to follow it.
bool is_last_part(ByteView message);

/// Enters the answer that a request is owed as it goes out. `handle->owed` counts what the queue holds, and
/// `handle->owed_daemon` how much of that is the daemon's.
void owe(kmlib_cookie* handle, const Owed& answer);

/// Makes room in the queue for `count` more answers at once, as a batch is written, so that it grows once.
void expect_answers(kmlib_cookie* handle, uint32_t count);

/// For a call that gives up waiting for the answer to its request, which its read has taken from the queue: the answer
/// is still coming, as a late one, and is matched by its type and number wherever it comes.
void owe_late(kmlib_cookie* handle, const Owed& answer);

/// Takes the oldest answer owed from the queue: the exchange has taken it off the socket, or its read has found that it
/// is not coming.
void took_answer(kmlib_cookie* handle);

/// The first answer owed that `message` is, if it is one: the native one of its type or of any type numbered as it, or
/// the first framed one of its type; null if it is none.
const Owed* owed_for(kmlib_cookie* handle, ByteView message);

/// Takes from the queue the first answer owed that `message` is, if it is one. Returns whether it was one.
bool take_owed(kmlib_cookie* handle, ByteView message);

/// Forgets all that the queue holds, once the reader has taken off what of it came.
void forget_abandoned(kmlib_cookie* handle);

/// Takes the late answer that `message` is, if it is one, after its report. Returns whether it was one.
bool take_late(kmlib_cookie* handle, ByteView message);

/// Whether `message` is a late answer.
bool is_late(const kmlib_cookie* handle, ByteView message);

/// Counts a request about to be written, the clock of the late answers.
inline void count_request(kmlib_cookie* handle) { ++handle->account->requests; }

/// Forgets, with a report, the late answers that the requests written since their own have outlasted.
void forget_overdue(kmlib_cookie* handle);

/// Whether a late answer is to be forgotten once the request being written has taken off what came before it.
inline bool has_overdue(const kmlib_cookie* handle) {
  const kmlib_account& account = *handle->account;
  return account.late_count != 0 && account.requests - account.late[0].written > kLateRequests;
}

/// For a call that gives up an answer in parts before its last part has come: what more of it comes, numbered as it
/// and of its type, is dropped wherever it is met, up to the part that says that it is the last, after which one report
/// says how many parts were dropped and why: the message that failed the answer has its own report, and is not counted.
/// `dropped` counts those of its parts that were dropped already. An entry of the queue for it leaves the queue.
void fail_answer(kmlib_cookie* handle, const Owed& answer, int error, uint32_t dropped = 0);

/// For a message that could not be kept or handed out for want of memory or room, and is dropped: if it is a part of an
/// answer in parts, a reader that collects that answer learns so (see lost_since()), and with `fails` that answer has
/// failed with `error`, and its rest, if it is not the last part, is dropped wherever it comes. `dropped` counts the
/// parts of it that were kept before it, and were dropped with it.
void fail_answer_of(kmlib_cookie* handle, ByteView message, int error, uint32_t dropped = 0, bool fails = true);

/// The report of the parts of a failed answer that were dropped.
void report_failed(kmlib_cookie* handle, const Owed& answer, int error, uint32_t dropped);

/// Why a part of `answer` could not be kept since the count of losses was `losses`; 0 if none was lost.
int lost_since(const kmlib_cookie* handle, const Owed& answer, uint32_t losses);

/// Whether `message` is a part of a failed answer.
bool is_failed(const kmlib_cookie* handle, ByteView message);

/// Drops `message` if it is a part of a failed answer, and ends that answer after its report if it is the last part.
/// With `taken`, a daemon's read has taken it: it is counted as no drop. Returns whether it was one.
bool drop_failed(kmlib_cookie* handle, ByteView message, bool taken = false);

/// Whether any failed answer is still being dropped, so that a message must be matched against them.
inline bool drops_failed(const kmlib_cookie* handle) { return handle->account->failed_count != 0; }

/// Forgets the failed answers once a sweep has read all that came before a request: the rest of them has come by then,
/// if it was ever sent. What was dropped of each is reported.
void forget_failed(kmlib_cookie* handle);

/// Whether any late answer is owed, so that a message must be matched against them.
inline bool owes_late(const kmlib_cookie* handle) { return handle->account->late_count != 0; }

/// Frees the block that the answers of a batch took, for a handle that is being closed; the account lives in the
/// handle's own block.
void close_account(kmlib_cookie* handle);

/// Whether `message` is `owed`.
bool is_answer(const Owed& owed, ByteView message);

/// Whether more of the answer to the daemon's latest write may still be coming, so that the sweep before the next
/// request looks at the socket.
inline bool daemons_answer_may_come(const kmlib_cookie* handle) { return handle->account->daemons.coming; }

/// Whether the message that starts `bytes`, which no entry of the queue is owed, is the rest of the answer to the
/// daemon's latest write: while more of it may come, a native message numbered as the write, of its type where the
/// entry names one; on a handle without an asynchronous record that does not owe a look for what came while it heard,
/// anything.
bool is_rest_of_daemons_answer(const kmlib_cookie* handle, ByteView bytes);

/// For the reader, as a read of the socket finds nothing queued: once the first message of the daemon's answer has
/// come, the rest of it has too.
inline void found_nothing_queued(kmlib_cookie* handle) {
  kmlib_account::Coming& daemons = handle->account->daemons;
  if (daemons.met) daemons.coming = false;
}

}  // namespace kmchan
