// The walks of the event processing: a handler may start another, or close the handle, so the handle keeps a stack of
// them.
#pragma once

#include <kmchan/handle.h>

/// One walk that hands out messages: of a read, or of what is kept. The messages of its read that it has not handed
/// out yet stay with the reader: one that reads the socket, or changes the buffer, first keeps them (see settle()), so
/// that what it reads comes after them in the order of delivery.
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

  /// Whether the rest of its read held a message with a corrupted length, which ends the read, when it was kept.
  bool rest_was_corrupted() const { return corrupted_; }
  void mark_corrupted() { corrupted_ = true; }

  /// Frees the receive buffer of a handle that is being closed, and tells every walk.
  static void abandon(kmlib_cookie* handle);

 private:
  kmlib_cookie* handle_;
  kmlib_dispatch* outer_;
  bool corrupted_ = false;
};
