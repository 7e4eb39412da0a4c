// Keeps the receive buffer alive while its messages are being handed out, whatever the handlers do to the handle.
#pragma once

#include <kmchan/handle.h>

#include "channel/memory.h"

/// One walk over the receive buffer. A handler may start another, so the handle keeps a stack of them.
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

  /// Gives the handle a new receive buffer of `size` bytes, or keeps the old one and returns false.
  static bool replace_buffer(kmlib_cookie* handle, uint32_t size);

  /// Makes sure that the handle has a receive buffer that may be overwritten.
  static bool prepare_buffer(kmlib_cookie* handle);

  /// Frees the receive buffer of a handle that is being closed, and tells every walk.
  static void abandon(kmlib_cookie* handle);

 private:
  static kmlib_dispatch* walk_of_buffer(const kmlib_cookie* handle);
  static void drop_buffer(kmlib_cookie* handle);

  kmlib_cookie* handle_;
  kmlib_dispatch* outer_;
  const uint8_t* buffer_;
  kmchan::Owned<uint8_t> adopted_;  ///< the buffer, once the handle has let go of it
};
