/// @file
/// Multicast groups.
#pragma once

#include <kmchan/async.h>
#include <kmchan/idl/mgroup.h>

KMLIB_BEGIN_DECLS

/// Sends a request about a group of table `tid`, with any `op`. The address is `plen` bits long, and `group` must hold
/// them in whole 32-bit words, all of which travel; with a `plen` of 0 it may be null.
///
/// Only KMLIB_OP_GET and KMLIB_OP_GETNEXT read a reply and require `reply`. Returns 0, KMLIB_EINVAL for a missing
/// argument, or the error of the write or the read (see <kmchan/io.h>), after which `*reply` is null. The caller
/// releases `*reply` with kmlib_msg_idl_release(). After a reply, `*mask`, if given, is its mask, and null for a reply
/// in the fixed layout, which has none; a failure leaves it alone. Any other `op` returns the write's result, and if
/// the write succeeds leaves `*reply` and `*mask` alone; the kernel's answer to one that it answers, such as
/// KMLIB_OP_ADD_GET, is owed to nobody: on a plain handle the next request drops it with the report "dropped a message
/// of type %u, %u bytes, that no request awaits", unless the daemon reads it first with kmlib_long_msg_read_idl() and
/// releases it; on a handle that hears, it reaches the handlers as a notification (see <kmchan/io.h>).
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
KMLIB_API int kmlib_mgrm_get(struct kmlib_cookie* handle, uint16_t tid, uint8_t af, const uint8_t* group, uint16_t plen,
                             uint8_t op, struct mgr_msg** reply, uint32_t** mask);

/// Registers for multicast groups (`mgr_msg`, KMLIB_TYPE_MGROUP).
KMLIB_API int kmlib_mgrm_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

KMLIB_END_DECLS
