// The walks of the event processing: a handler may start another, or close the handle, so the handle keeps a stack of
// them.
#pragma once

#include <kmchan/handle.h>

#include <utility>

#include "channel/views.h"

/// One walk that hands out messages: of a read, or of what is kept. While it lasts, the handle's receive buffer holds
/// the messages of its read that it has not handed out yet, its rest. A reader that reads the socket, or changes the
/// buffer, first keeps that rest (see settle()), so that what it reads comes after it in the order of delivery.
struct kmlib_dispatch {
 public:
  explicit kmlib_dispatch(kmlib_cookie* handle);
  kmlib_dispatch(const kmlib_dispatch&) = delete;
  kmlib_dispatch& operator=(const kmlib_dispatch&) = delete;
  ~kmlib_dispatch();

  /// False once the handle has been closed.
  bool is_open() const { return handle_ != nullptr; }

  /// False once the handle has been closed or has stopped being asynchronous.
  bool may_go_on() const { return is_open() && handle_->async_info != nullptr; }

  /// The walk that this one runs inside, if any.
  kmlib_dispatch* outer() const { return outer_; }

  /// What of its read the walk has not handed out yet.
  kmchan::ByteView rest() const { return rest_; }
  void set_rest(kmchan::ByteView rest) { rest_ = rest; }
  kmchan::ByteView take_rest() { return std::exchange(rest_, {}); }

  /// Whether the rest held a message with a corrupted length, which ends the walk's read, when it was kept.
  bool rest_was_corrupted() const { return corrupted_; }
  void mark_corrupted() { corrupted_ = true; }

  /// Gives the handle a new receive buffer of `size` bytes, or keeps the old one and returns false.
  static bool replace_buffer(kmlib_cookie* handle, uint32_t size);

  /// Makes sure that the handle has a receive buffer.
  static bool prepare_buffer(kmlib_cookie* handle);

  /// Frees the receive buffer of a handle that is being closed, and tells every walk.
  static void abandon(kmlib_cookie* handle);

 private:
  kmlib_cookie* handle_;
  kmlib_dispatch* outer_;
  kmchan::ByteView rest_;
  bool corrupted_ = false;
};
