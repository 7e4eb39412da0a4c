// What the families' registration calls are made of.
#pragma once

#include <kmchan/async.h>

#include <initializer_list>

#include "async/listen_bits.h"

namespace kmchan {

inline bool is_asynchronous(const kmlib_cookie* handle) { return handle != nullptr && handle->async_info != nullptr; }

/// Registers `handler` for each of `types` in turn, with the type's listen bits. Stops at the first failure, and leaves
/// the registrations before it in place.
int register_handler(kmlib_cookie* handle, std::initializer_list<uint8_t> types, void* arg,
                     kmlib_async_handler handler);

/// Drops the handler of `type` and its listen bits, and tells the kernel. Returns 0 whatever the kernel answers, and
/// KMLIB_EINVAL if the handle is not asynchronous.
int unregister_handler(kmlib_cookie* handle, uint8_t type);

/// Frees the registration in `slot`, if any.
void clear_slot(kmlib_async_reg*& slot);

}  // namespace kmchan
