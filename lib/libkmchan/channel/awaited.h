// What a reader of the socket waits for, how long, and how it reads.
#pragma once

#include "channel/account.h"
#include "channel/framing.h"
#include "channel/memory.h"
#include "channel/socket.h"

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
    kFrame,     ///< a framed answer of object type `type` to the request numbered `number`, if `numbered`
    kPart,      ///< a part of the answer to the request numbered `number`
  };

  static Awaited anything() { return {Kind::kAnything, kAnyType, 0, false, false, false}; }
  /// `type` is kAnyType for a caller that checks no type.
  static Awaited native(uint16_t type, uint32_t number) { return {Kind::kNative, type, number}; }
  static Awaited frame(uint16_t type, uint32_t number) { return {Kind::kFrame, type, number}; }
  /// A framed answer to a request that has no number of its own, as a batch's entries have none.
  static Awaited unnumbered_frame(uint16_t type) {
    Awaited awaited = frame(type, 0);
    awaited.numbered = false;
    return awaited;
  }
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

  /// The same for a reader that goes on with an answer that began before its call (the collection of an answer
  /// collected later, the rest of one that a handler was handed): it wrote nothing, and what the account owes is
  /// another's.
  Awaited of_earlier_request() const {
    Awaited next = *this;
    next.exchange = false;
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
  /// Whether the reader is the library's exchange that wrote what the account owes it: an answer that the latest
  /// exchange is owed is then its own, in the place of what it awaits.
  bool exchange = true;
  /// Whether `number` is the request's: 0 is a number too, which a request takes after 0xFFFFFFFF.
  bool numbered = true;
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

}  // namespace kmchan
