#include "channel/judge.h"

#include "async/registration.h"
#include "channel/account.h"
#include "channel/keep.h"
#include "channel/sweep.h"

namespace kmchan {

bool is_earlier_number(uint32_t reference, uint32_t received, bool inclusive) {
  const auto ahead = static_cast<int32_t>(reference - received);
  return inclusive ? ahead >= 0 : ahead > 0;
}

bool collected_apart(const kmlib_cookie* handle) {
  return !is_asynchronous(handle) || handle->used_by_stats == 0 || handle->later_seq != 0;
}

/// The sequence check of a message that the reader passes over or hands to a caller. A frame needs none.
int checked(kmlib_cookie* handle, const Awaited& awaited, ByteView message) {
  if (is_frame(message)) return 0;
  switch (awaited.kind) {
    case Awaited::Kind::kNative:
    case Awaited::Kind::kPart: return check_number(handle, awaited.number, message.data(), true);
    case Awaited::Kind::kAnything:
    case Awaited::Kind::kFrame: return kmlib_check_read_seq(handle, message.data());
  }
  return 0;
}

int checked_for_daemon(kmlib_cookie* handle, ByteView message) {
  if (is_frame(message)) {
    if (handle->owed != 0) take_owed(handle, message);
    return 0;
  }
  const kmlib_account::Coming& daemons = handle->account->daemons;
  uint32_t answers = handle->seq;
  if (drops_failed(handle) && drop_failed(handle, message, true)) {
    answers = header_of(message.data()).rtsh_seq;
  } else if (const Owed* owed = handle->owed != 0 ? owed_for(handle, message) : nullptr) {
    answers = owed->number;
    take_owed(handle, message);
  } else if (is_rest_of_daemons_answer(handle, message) &&
             header_of(message.data()).rtsh_seq == daemons.answer.number) {
    answers = daemons.answer.number;
  }
  return check_number(handle, answers, message.data(), answers != handle->seq);
}

uint16_t answer_type(uint8_t request_type) {
  // A match names a destination, and the kernel answers with the route that it takes.
  return request_type == KMLIB_TYPE_RTMATCH ? KMLIB_TYPE_ROUTE : request_type;
}

Owner whose(kmlib_cookie* handle, ByteView bytes, bool asks_account) {
  const bool framed = is_frame(bytes);
  if (bytes.size() < (framed ? kFrameHeaderSize : kNativeHeaderSize)) return Owner::kNobody;
  // Each test is made only while the account holds anything that it could find.
  if (owes_late(handle) && is_late(handle, bytes)) return Owner::kLate;
  if (drops_failed(handle) && is_failed(handle, bytes)) return Owner::kFailed;
  if (is_part_of_later_answer(handle, bytes)) return Owner::kCollector;
  if (asks_account && handle->owed != 0) {
    if (const Owed* owed = owed_for(handle, bytes)) {
      switch (owed->to) {
        case OwedTo::kExchange: return Owner::kExchange;
        case OwedTo::kDaemon: return Owner::kDaemon;
        case OwedTo::kDaemonUnlessHeard: return is_asynchronous(handle) ? Owner::kNotification : Owner::kDaemon;
      }
    }
  }
  if (daemons_answer_may_come(handle) && is_rest_of_daemons_answer(handle, bytes)) return Owner::kDaemon;
  return hears(handle) ? Owner::kNotification : Owner::kNobody;
}

namespace {

/// What a library reader makes of a message that is owed to nobody, or that the exchange it is owes in another
/// place: the rules of a plain handle, on which nothing but answers comes.
Verdict not_owed(const kmlib_cookie* handle, const Awaited& awaited, ByteView bytes) {
  if (is_frame(bytes)) {
    // Where the handle hears, a frame that is not the answer is a notification. No framed notification comes to a plain
    // handle: a single answer passes over what cannot be it, while for answers in order a frame in an answer's place
    // is that answer, damaged.
    // A reader that goes on with an answer that an earlier request began has no answer of its own whose place a frame
    // could take: it passes over it too.
    if (hears(handle)) return Verdict::kNotification;
    return awaited.single() || !awaited.exchange ? Verdict::kEarlier : Verdict::kOther;
  }
  if (hears(handle)) return Verdict::kNotification;
  const kmlib_native_hdr header = header_of(bytes.data());
  // What cannot be the answer answers an earlier request on a plain handle, but only until the first of several
  // answers has come: behind it nothing older can come, and it stands in the next answer's place.
  const Verdict not_the_answer = awaited.begun ? Verdict::kOther : Verdict::kEarlier;
  if (awaited.kind == Awaited::Kind::kFrame) {
    // No native message answers a framed request. One numbered as the request stands in the place of its answer; any
    // other, before or after it, answers no request that the handle owes and is dropped after its report, while the
    // frame behind it may be the answer.
    const bool numbered = awaited.numbered && awaited.number == handle->seq;
    return numbered && header.rtsh_seq == awaited.number ? Verdict::kOther : not_the_answer;
  }
  return is_earlier_number(awaited.number, header.rtsh_seq, false) ? not_the_answer : Verdict::kOther;
}

}  // namespace

Verdict judge_unnamed(kmlib_cookie* handle, const Awaited& awaited, ByteView bytes) {
  const bool daemons_read = awaited.kind == Awaited::Kind::kAnything;
  // Bytes too short to name a type stand in the awaited place, and the reader's checks say what they are.
  if (bytes.size() < (is_frame(bytes) ? kFrameHeaderSize : kNativeHeaderSize)) {
    return daemons_read ? Verdict::kAwaited : Verdict::kOther;
  }
  // While a single request is answered, the account holds its entry alone, which a message that is not the answer
  // it names does not match, unless the daemon's answers are owed too: the account need not be asked then.
  const bool own_entry_alone = awaited.single() && awaited.exchange && handle->owed_daemon == 0;
  switch (whose(handle, bytes, !own_entry_alone)) {
    // A late answer and a part of another's answer are never the reader's, whoever reads. What is left of an answer
    // that failed is nobody's: the daemon's read takes it, as it takes what the latest exchange did not.
    case Owner::kLate: return Verdict::kEarlier;
    case Owner::kFailed: return daemons_read ? Verdict::kAwaited : Verdict::kEarlier;
    case Owner::kCollector: return Verdict::kNotification;
    case Owner::kDaemon: return daemons_read ? Verdict::kAwaited : Verdict::kDaemons;
    case Owner::kExchange:
      // An answer that the latest exchange is owed is the daemon's if its read takes it first, as it would have taken
      // it before a request. A reader that wrote nothing of it (a collection of what an earlier request began) drops it
      // with its report: nobody awaits it any more.
      if (daemons_read) return Verdict::kAwaited;
      if (!awaited.exchange) return Verdict::kEarlier;
      return not_owed(handle, awaited, bytes);
    case Owner::kNotification:
    case Owner::kNobody:
      // What is not positively another's is the daemon's.
      if (daemons_read) return Verdict::kAwaited;
      return not_owed(handle, awaited, bytes);
  }
  return Verdict::kOther;
}

void leaves_as_notification(kmlib_cookie* handle, ByteView message) {
  if (handle->owed_daemon != 0) take_owed(handle, message);
}

void act_on(kmlib_cookie* handle, Verdict verdict, ByteView message) {
  switch (verdict) {
    case Verdict::kEarlier: return pass_over(handle, message);
    case Verdict::kNotification: leaves_as_notification(handle, message); return keep(handle, message);
    case Verdict::kDaemons: take_owed(handle, message); return keep(handle, message, true);
    case Verdict::kAwaited:
    case Verdict::kOther: return;
  }
}

int check_number(kmlib_cookie* handle, uint32_t expected, const void* message, bool only_forward) {
  const bool asynchronous = handle->async_info != nullptr;
  const uint32_t received = header_of(message).rtsh_seq;
  if (asynchronous && handle->used_by_stats != 0 && received == 0) return 0;
  if (received != expected && handle->seq_error_fn != nullptr) {
    handle->seq_error_fn(handle, handle->seq_error_ctx, expected, received);
  } else if (received != expected) {
    kmlib_err(handle, asynchronous ? KMLIB_LEVEL_ERROR : KMLIB_LEVEL_FATAL, "%s seq mismatch: (%u != %u)\n",
              asynchronous ? "async message" : "request/reply", expected, received);
  }
  // Follow the kernel's stream, so that one lost notification makes one mismatch. Notifications kept on the way to an
  // answer may have taken it past the answer's number. The callback may have ended the handle's notifications.
  if (handle->async_info != nullptr && (!only_forward || is_earlier_number(received + 1, handle->seq, false))) {
    handle->seq = received + 1;
  }
  return received == expected ? 0 : KMLIB_SEQ_MISMATCH;
}

int check_stream_number(kmlib_cookie* handle, const void* message) {
  if (is_frame({message, sizeof(uint32_t)}) || is_part_of_later_answer(handle, {message, kNativeHeaderSize})) return 0;
  return kmlib_check_read_seq(handle, message);
}

uint32_t collected_answer_number(const kmlib_cookie* handle) {
  if (handle->collects_later != 0) return handle->later_seq;
  return is_asynchronous(handle) && handle->used_by_stats != 0 ? 0 : handle->seq;
}

}  // namespace kmchan
