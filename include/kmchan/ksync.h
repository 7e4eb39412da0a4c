/// @file
/// The kernel's synchronisation state.
///
/// The calls return 0 or an error number: KMLIB_EINVAL for a null handle, or the error of the write or the read (see
/// <kmchan/io.h>).
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/async.h>
#include <kmchan/idl/ksync.h>

KMLIB_BEGIN_DECLS

/// A change with this flag carries neither a sequence number nor a cookie.
#define KMLIB_KSYNC_FLAG_BARE 0x1

/// Changes the state. KMLIB_KSYNC_FLAG_BARE with a `seqno` or `cookie` other than 0 is KMLIB_EINVAL. No reply is read:
/// `reply` and `mask` are not used.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_ksync_change(struct kmlib_cookie* handle, uint32_t seqno, uint64_t cookie, uint16_t flags,
                                 struct ksync_msg** reply, uint32_t** mask);

/// Reads the state. `reply` is required. The caller releases `*reply` with kmlib_msg_idl_release(); after a failure
/// other than a null handle it is null. After a reply, `*mask`, if given, is its mask, and null for a reply in the
/// fixed layout, which has none; a failure leaves it alone.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_ksync_get(struct kmlib_cookie* handle, struct ksync_msg** reply, uint32_t** mask);

/// Registers for changes of the state (`ksync_msg`, KMLIB_TYPE_KSYNC).
KMLIB_API int kmlib_ksyncm_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

KMLIB_END_DECLS
