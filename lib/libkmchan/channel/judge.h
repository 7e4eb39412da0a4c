// Judging a message: what the reader makes of each message that it meets, from what the caller awaits and from the
// handle's account, and the sequence checks of native messages.
#pragma once

#include "channel/awaited.h"

namespace kmchan {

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
bool is_part_of_later_answer(const kmlib_cookie* handle, uint16_t type, uint32_t number);

/// The same for the message that starts `message`, which is no part if it is a frame or shorter than a native header.
bool is_part_of_later_answer(const kmlib_cookie* handle, ByteView message);

/// Whether the parts of the answer collected later can be told from the answers for a handler: on a statistics user's
/// asynchronous handle both are numbered 0, and cannot.
bool collected_apart(const kmlib_cookie* handle);

/// Whether a native message is a part of the answer collected later that can be told from anything else.
bool is_collectors_part(const kmlib_cookie* handle, ByteView message);

/// The sequence check of a message that the reader passes over or hands to a caller. A frame needs none.
int checked(kmlib_cookie* handle, const Awaited& awaited, ByteView message);

}  // namespace kmchan
