/// @file
/// Following the addresses that unnumbered families borrow from another logical interface, their donor.
///
/// On an asynchronous handle, register an address handler (kmlib_ifam_async_register()), the callback, and then the
/// interests. Each address notification of a donor calls the callback once for each interest in it, in the order of
/// their keys: before the handler for a delete, and after it otherwise. Tracking lasts until the handle is closed.
#pragma once

#include <kmchan/handle.h>
#include <kmchan/idl/ifa.h>

KMLIB_BEGIN_DECLS

/// Gets an interest's `value` and, from the notification, the operation, the family, the local address, the length of
/// the *destination* prefix, and the flags. `address` has at least 16 bytes and lasts for the call. The callback may
/// make any call on the handle, kmlib_close() included. Its result is ignored.
typedef int (*kmlib_unnum_fn)(void* value, uint32_t op, uint32_t af, const void* address, uint32_t prefix_length,
                              uint32_t flags);

/// Starts tracking, or replaces the callback; while that is null, changes go unreported. Returns 0, KMLIB_ENOMEM, or
/// KMLIB_EINVAL if the handle is not asynchronous.
KMLIB_API int kmlib_unnum_ifa_register_callback(struct kmlib_cookie* handle, kmlib_unnum_fn callback);

/// Adds the interest `key` in a donor's addresses of one family, or removes it if `add` is 0. Returns 0, KMLIB_EEXIST,
/// KMLIB_ENOENT, KMLIB_ENOMEM, KMLIB_EINVAL before tracking has started or for a family other than IPv4 and IPv6, or -1
/// if the tracking's own handle cannot be opened.
KMLIB_API int kmlib_unnum_ifa_register_interest(struct kmlib_cookie* handle, uint32_t key, uint32_t donor, uint8_t af,
                                                uint8_t add, void* value);

/// Asks the kernel for a family's donor; `*donor` is left alone if the family names none. Returns 0, KMLIB_EINVAL if
/// the family is not unnumbered, or the error of kmlib_iffm_get_by_index().
KMLIB_API int kmlib_unnum_get_donor_ifl_idx(struct kmlib_cookie* handle, uint32_t index, uint8_t af, uint32_t* donor);

/// The event processing and kmlib_close() make the remaining calls.
///
/// Copies the change for a report. Returns 0, or -1 if nobody is interested, memory is short, or (with a warning)
/// another change is still pending.
KMLIB_API int kmlib_unnum_ifa_save_msg(struct kmlib_cookie* handle, const struct ifa_msg* message);

/// Reports the pending change, if there is one.
KMLIB_API void kmlib_unnum_ifa_report(struct kmlib_cookie* handle);

/// Ends tracking and frees all that it holds.
KMLIB_API void kmlib_unnum_ifa_cleanup(struct kmlib_cookie* handle);

KMLIB_END_DECLS
