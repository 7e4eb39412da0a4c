// The handles that the library opens for its own lookups.
#pragma once

#include <kmchan/handle.h>

#include <memory>

namespace kmchan {

struct HandleCloser {
  void operator()(kmlib_cookie* handle) const { kmlib_close(handle); }
};

using PrivateHandle = std::unique_ptr<kmlib_cookie, HandleCloser>;

/// Null, with `errno` set, if none can be opened.
inline PrivateHandle open_private_handle() { return PrivateHandle(kmlib_open(KMLIB_SENDER_LIBRARY)); }

/// The handle that is kept in `slot`, opened first if there is none.
inline kmlib_cookie* kept_handle(kmlib_cookie*& slot) {
  if (slot == nullptr) slot = open_private_handle().release();
  return slot;
}

}  // namespace kmchan
