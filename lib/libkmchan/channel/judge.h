// Judging a message: what the reader makes of each message that it meets, from what the caller awaits and from the
// handle's account, and the sequence checks of native messages.
#pragma once

#include "channel/awaited.h"

namespace kmchan {

/// Whose a message is: the one judgement that every reader makes of what it meets, from the handle's account and its
/// kind alone, before it asks whether the message is the one it waits for.
enum class Owner : uint8_t {
  kExchange,      ///< an answer that the library's latest exchange is owed
  kDaemon,        ///< an answer to the daemon's own write, which is the daemon's to read wherever it comes
  kLate,          ///< an answer that came after its call gave up: dropped after its report, wherever it comes
  kFailed,        ///< a part of an answer that its call gave up: dropped wherever it comes, and reported at its last
  kCollector,     ///< a part of the answer collected later, kept for its collector
  kNotification,  ///< owed to nobody, on a handle that hears: a notification
  kNobody,        ///< owed to nobody, on a plain handle
};

/// Whose the whole message that starts `bytes` is; bytes too short to name a type are nobody's. Without `asks_account`,
/// for a caller that knows that no entry of the account can match it, the account is not searched.
Owner whose(kmlib_cookie* handle, ByteView bytes, bool asks_account = true);

/// What a reader makes of a whole message: its owner's judgement, and the reader's own wish.
enum class Verdict : uint8_t {
  kAwaited,       ///< the awaited message, or one in its place
  kEarlier,       ///< a late answer, or one that no request awaits: dropped after its report
  kNotification,  ///< kept: a notification on a handle that hears, or a part of the answer collected later
  kDaemons,       ///< an answer to the daemon's own write, kept for its reads
  kOther,         ///< none of these: in the awaited place it is the caller's to judge, and a drop leaves it queued
};

/// Whether a reader passes over a message of this verdict, after doing with it what act_on() does.
constexpr bool is_not_awaited(Verdict verdict) {
  return verdict == Verdict::kEarlier || verdict == Verdict::kNotification || verdict == Verdict::kDaemons;
}

/// Whether a whole message, or its header, is the one that `awaited` names: a frame of its type, or the native message
/// of its type numbered as its request.
inline bool is_named(const Awaited& awaited, ByteView bytes) {
  if (is_frame(bytes)) {
    return awaited.kind == Awaited::Kind::kFrame && bytes.size() >= kFrameHeaderSize &&
           (awaited.type == kAnyType || frame_word(bytes, 2) == awaited.type);
  }
  if (awaited.kind != Awaited::Kind::kNative && awaited.kind != Awaited::Kind::kPart) return false;
  if (bytes.size() < kNativeHeaderSize) return false;
  const kmlib_native_hdr header = header_of(bytes.data());
  return header.rtsh_seq == awaited.number && (awaited.type == kAnyType || header.rtsh_type == awaited.type);
}

/// What the reader makes of a message that is not the one that `awaited` names.
Verdict judge_unnamed(kmlib_cookie* handle, const Awaited& awaited, ByteView bytes);

/// What the reader makes of the message that starts with `bytes`, which hold its header or all of it. The answer
/// awaited, the common case, is known by its header alone.
inline Verdict judge(kmlib_cookie* handle, const Awaited& awaited, ByteView bytes) {
  return is_named(awaited, bytes) ? Verdict::kAwaited : judge_unnamed(handle, awaited, bytes);
}

/// For a message that reaches the handlers, kept or handed out: an answer to the daemon's write on an asynchronous
/// handle, which goes there while the handle stays so, leaves the account with it.
void leaves_as_notification(kmlib_cookie* handle, ByteView message);

/// Does with a whole message that a reader passes over what its verdict says: drops it after its report, or keeps it
/// for its owner. An answer that the account owes leaves it.
void act_on(kmlib_cookie* handle, Verdict verdict, ByteView message);

/// Whether the kernel notifies the handle: the listen bits that it last gave the kernel are set, or it has an
/// asynchronous record. A handle that hears but has no record passes notifications over, with a report.
///
/// An asynchronous record is there to hear notifications, whether or not it holds a registration yet: what comes there
/// that is not an answer is kept for the event processing, which reports what no handler takes.
inline bool hears(const kmlib_cookie* handle) { return handle->listens != 0 || handle->async_info != nullptr; }

/// The object type of the framed answer to a framed request of `request_type`: mostly the same type, but a route match
/// is answered with a route, for one.
uint16_t answer_type(uint8_t request_type);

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

/// Whether `received` comes before `reference` in the kernel's numbering, or is it, if `inclusive`.
bool is_earlier_number(uint32_t reference, uint32_t received, bool inclusive);

/// Whether a native message carries the object type and number of the answer collected later: it is a part of that
/// answer, which the kernel numbers as its request, and no notification.
inline bool is_part_of_later_answer(const kmlib_cookie* handle, uint16_t type, uint32_t number) {
  return handle->collects_later != 0 && type == KMLIB_TYPE_DFWSTATS && number == handle->later_seq;
}

/// The same for the message that starts `message`, which is no part if it is a frame or shorter than a native header.
inline bool is_part_of_later_answer(const kmlib_cookie* handle, ByteView message) {
  if (handle->collects_later == 0 || is_frame(message) || message.size() < kNativeHeaderSize) return false;
  const kmlib_native_hdr header = header_of(message.data());
  return is_part_of_later_answer(handle, header.rtsh_type, header.rtsh_seq);
}

/// Whether the parts of the answer collected later can be told from the answers for a handler. Those are numbered 0:
/// the asynchronous counter gets' on every handle, and on a statistics user's asynchronous handle the library's own
/// too, where a part numbered 0 cannot be told from them. On any other handle a part numbered 0, as that of a get that
/// went out after 0xFFFFFFFF is, stays the collection's while it is pending, a part of an asynchronous get's answer
/// with it, which the wire cannot tell from it.
bool collected_apart(const kmlib_cookie* handle);

/// The sequence check of a message that the reader passes over or hands to a caller. A frame needs none.
int checked(kmlib_cookie* handle, const Awaited& awaited, ByteView message);

/// The sequence check of a message that a daemon's own read takes, which then leaves the account if it owed it. An
/// answer that the account owes, or the rest of the daemon's answer, is held to the number of the request that it
/// answers, which later requests may have passed: one that reads nothing may go out before it is read. Anything else
/// is held to the handle's count, as kmlib_check_read_seq() holds it.
int checked_for_daemon(kmlib_cookie* handle, ByteView message);

}  // namespace kmchan
