// The handle's account: which answers it is owed, and to whom.
//
// Every request that the kernel answers is owed its answer from the moment it is written: the kernel answers by the
// request's operation and flags, not by whether its caller reads the reply. Most answers come at once, before the write
// returns, so an exchange is owed what it wrote until it takes it. One that ends without taking it all leaves those
// answers owed to nobody, and before the next request is written the reader takes them off (see sweep() in reader.h),
// so that no request takes another's answer for its own.
//
// Some answers come late: a statistics wait that gave up still has its answer coming. Those are kept in the account,
// by object type and number, and matched wherever they come; they are forgotten, with a report, after kLateRequests
// more requests, or when more than kLateAnswers are owed at once.
//
// An answer to a daemon's own write (kmlib_write(), kmlib_msg_write_idl()) is the daemon's to read: before the library
// writes a request of its own, it keeps what the socket holds for the daemon's reads.
#pragma once

#include <kmchan/io.h>

#include "channel/framing.h"

namespace kmchan {

/// How many requests may be written after one whose answer comes late before that answer is forgotten.
constexpr uint32_t kLateRequests = 64;

/// How many late answers a handle waits for at once; one more forgets the oldest.
constexpr uint32_t kLateAnswers = 16;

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

/// One answer owed: a frame of an object type, or the native message numbered as its request.
struct Owed {
  uint32_t number;
  uint16_t type;
  bool framed;
};

/// How many answers of one exchange the account holds in itself, on a handle that hears notifications.
constexpr uint32_t kFewOwed = 8;

}  // namespace kmchan

/// What a handle is owed, which lives in the handle's own block: the answers of the latest exchange one by one, on a
/// handle that hears notifications, and the late answers.
struct kmlib_account {
  /// A late answer, and the count of requests when its own went out.
  struct Late {
    kmchan::Owed answer;
    uint32_t written;
  };

  kmchan::Owed* open;  ///< from `taken` to `count`: what the latest exchange has not taken yet; `few` or a block
  uint32_t count;
  uint32_t taken;
  uint32_t capacity;
  kmchan::Owed few[kmchan::kFewOwed];
  Late late[kmchan::kLateAnswers];
  uint32_t late_count;
  uint32_t requests;  ///< requests written, the clock of the late answers
  bool daemons_rest;  ///< whether what the reader holds of a read is the rest of a daemon's own read
  bool looks_once;    ///< whether the next sweep looks at the socket: the handle has stopped hearing
};

namespace kmchan {

/// Notes, as a library request goes out, the answer that it is owed: if the kernel answers it, or if `read` says that
/// the exchange reads one anyway. `type` is the object type of the answer.
void owe(kmlib_cookie* handle, const Owed& answer);

/// The same for `count` answers at once on a handle that does not hear, which counts them and no more.
inline void owe_plainly(kmlib_cookie* handle, uint32_t count) { handle->owed += count; }

/// Notes that the daemon's own write of a request with `header` is owed its answer, if the kernel answers it.
void owe_daemon(kmlib_cookie* handle, const kmlib_native_hdr& header);

/// Notes that a daemon's read has taken a message: an answer owed to the library's latest exchange, if one is, or else
/// one owed to the daemon.
void daemon_took(kmlib_cookie* handle);

/// For a call that gives up waiting for the answer to its request: the answer stays owed, as a late one, and is
/// matched by its type and number wherever it comes.
void owe_late(kmlib_cookie* handle, const Owed& answer);

/// Takes the abandoned answer that `message` is, if it is one: the native one numbered as it, or the first framed one
/// of its type. Returns whether it was one. Only a handle that hears notifications keeps the answers that the latest
/// exchange was owed one by one, to tell them from notifications; on any handle `handle->owed` counts them.
bool take_abandoned(kmlib_cookie* handle, ByteView message);

/// Forgets what the latest exchange was owed, once the reader has taken what of it came.
void forget_abandoned(kmlib_cookie* handle);

/// Takes the late answer that `message` is, if it is one, after its report. Returns whether it was one.
bool take_late(kmlib_cookie* handle, ByteView message);

/// Whether `message` is a late answer.
bool is_late(const kmlib_cookie* handle, ByteView message);

/// Counts a request written, and forgets the late answers that have waited too long, with a report.
void count_request(kmlib_cookie* handle);

/// Notes that the library's exchange has taken its oldest answer owed, whole.
inline void took_answer(kmlib_cookie* handle) {
  if (handle->owed == 0) return;
  --handle->owed;
  kmlib_account& account = *handle->account;
  if (account.taken < account.count) ++account.taken;
}

/// Whether any late answer is owed, so that a message must be matched against them.
inline bool owes_late(const kmlib_cookie* handle) { return handle->account->late_count != 0; }

/// Frees the block that the answers of a batch took, for a handle that is being closed; the account lives in the
/// handle's own block.
void close_account(kmlib_cookie* handle);

}  // namespace kmchan
