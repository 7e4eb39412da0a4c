// Reading the socket and splitting each read into its messages: the one place where the reader takes bytes off the
// socket, and what it holds of a read until every message of it has been taken.
//
// It takes each read whole, whatever its size: into the handle's receive buffer while that has the socket's size,
// which bounds what the kernel sends in one piece, and otherwise after a look at how long the next datagram is. What a
// caller does not take of a read stays held for the next read of the handle, as the socket would have held it.
#pragma once

#include <chrono>

#include "channel/awaited.h"

namespace kmchan {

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

/// Gives the handle a receive buffer of `size` bytes in place of the one it has, and keeps what the reader holds of a
/// read in the old one. Returns false, and changes nothing, if there is no memory.
bool replace_receive_buffer(kmlib_cookie* handle, uint32_t size);

/// Makes sure that the handle has a receive buffer, of `rbuf_sz` bytes if it has none. Returns false without memory.
bool ensure_receive_buffer(kmlib_cookie* handle);

// The socket calls of the reader, which nothing else makes.

/// Looks at the header of the next queued message without taking it. Returns how much of a header there is, or -1 with
/// `errno` set; `length` is the length that a whole header claims, else the count.
int peek_length(int fd, uint32_t& length);

/// Reports a read of less than a header, and returns KMLIB_EIO.
int report_too_small(kmlib_cookie* handle, uint32_t length);

/// A copy of a message that lies in a buffer that will be used again, as kmlib_size_alloc() gives it; null without
/// memory.
Owned<void> copy_of(kmlib_cookie* handle, ByteView message);

// For the reader's own files: the read being split, and the looks and waits of a reader.

using Clock = std::chrono::steady_clock;

/// What the reader holds of its last read.
inline ByteView held(const kmlib_cookie* handle) { return {handle->held, handle->held_len}; }

/// Whether `bytes` lie in the `size` bytes of `buffer`.
bool lies_in(const uint8_t* bytes, const void* buffer, size_t size);

/// Takes `size` bytes off the front of what is held. Returns the reader's block once all of it has been taken: the
/// caller holds it while it uses what it took.
Owned<void> take_held(kmlib_cookie* handle, size_t size);

/// The message at the start of `rest`, all that is left of a read.
Piece split(ByteView rest);

/// Where a message stands after a look that found none to hand over.
enum class Left : uint8_t {
  kNothing,  ///< none was queued
  kQueued,   ///< one is queued that could not be taken: the read failed, or there was no memory for it
  kUnseen,   ///< the look at the queue failed: a message may be there that could not be looked at
  kUnread,   ///< a read that no look came before failed: it took nothing, and saw nothing
};

/// The next message, from what is held or a new read, or why there is none.
struct Look {
  Piece piece;
  Left left = Left::kNothing;
};

/// Reads the next datagram whole and holds it; nothing may be held.
Look read_next(kmlib_cookie* handle);

/// The next message, from what is held or a new read.
Look look_next(kmlib_cookie* handle);

/// Drops the next queued datagram, which could not be looked at or taken, reading as much of it as the handle's read
/// buffer holds. Returns what was read, which is empty and has no bytes if nothing was queued. Keeps `errno`.
ByteView discard_queued(kmlib_cookie* handle);

/// When a reader's patience runs out.
class Deadline {
 public:
  explicit Deadline(Patience patience)
      : patience_(patience), end_(Clock::now() + std::chrono::milliseconds(std::max(patience.milliseconds, 0))) {}

  /// Waits for the socket while there is time. Returns 0 to look at the queue again; otherwise KMLIB_EAGAIN once the
  /// time has run out with nothing queued, or the error of a wait that failed.
  ///
  /// The time bounds the waiting alone: once it has run out, a socket that holds something is still looked at again.
  /// So what a failed look left queued is judged whether the look failed early in the wait or late, and how a reader
  /// ends after a failed look does not depend on how fast it ran.
  int wait(int fd) const {
    if (!patience_.waits()) return KMLIB_EAGAIN;
    int left = patience_.round;
    bool run_out = false;
    if (patience_.milliseconds >= 0) {
      const auto rest = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
      run_out = rest <= 0;
      left = run_out ? 0 : left < 0 ? static_cast<int>(rest) : std::min(left, static_cast<int>(rest));
    }
    const int ready = wait_readable(fd, left);
    if (ready < 0) return errno;
    // A round ends in a look at the queue whether or not the socket woke.
    return ready > 0 || (patience_.round >= 0 && !run_out) ? 0 : KMLIB_EAGAIN;
  }

 private:
  Patience patience_;
  Clock::time_point end_;
};

/// Whether a reader on a handle that hears notifications reads again after `failed` reads in a row have failed, other
/// than for want of anything queued: one that waits does so on its next round, as long as it may pass over messages.
bool may_read_again(kmlib_cookie* handle, const Patience& patience, const Deadline& deadline, uint32_t& failed);

}  // namespace kmchan
