// The handles that the library opens for its own lookups.
#pragma once

#include <kmchan/handle.h>

#include <memory>

namespace kmchan {

struct HandleCloser {
  void operator()(kmlib_cookie* handle) const { kmlib_close(handle); }
};

using PrivateHandle = std::unique_ptr<kmlib_cookie, HandleCloser>;

/// The reporter of these handles writes what the default one writes, where that writes it, but never ends the process:
/// no caller can reach these handles to give them a reporter of its own, and the calls that use them promise a result
/// whatever the cause.
void log_report(kmlib_cookie* handle, void* context, uint32_t level, const char* text);

/// Null, with `errno` set, if none can be opened.
inline PrivateHandle open_private_handle() {
  return PrivateHandle(kmlib_open_set_liberr(KMLIB_SENDER_LIBRARY, nullptr, log_report));
}

/// The handle that is kept in `slot`, opened first if there is none.
inline kmlib_cookie* kept_handle(kmlib_cookie*& slot) {
  if (slot == nullptr) slot = open_private_handle().release();
  return slot;
}

}  // namespace kmchan
