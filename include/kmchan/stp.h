/// @file
/// Spanning-tree state. `sender` travels as the request's sender identity. `if_name` is null or points to a whole name
/// field of 16 bytes, all of which are sent, and nothing after them: a name has at most 16 characters, and no NUL if
/// it has 16.
///
/// All calls return 0 or an error number: KMLIB_EINVAL for a null handle, or a null `reply` where one is read; or the
/// error of the write or the read (see <kmchan/io.h>), after which `*reply` is null. The caller releases a reply with
/// kmlib_msg_idl_release().
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/async.h>
#include <kmchan/idl/stp.h>

KMLIB_BEGIN_DECLS

/// Binds spanning-tree state to an interface instance, and reads it back.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_stp_add(struct kmlib_cookie* handle, uint32_t sender, const char* if_name, uint16_t instance,
                            uint8_t if_attr3, struct stp_msg** reply, uint32_t** mask);

/// Changes the state of an index to a KMLIB_STP_STATE_*. `peer_ip` is in host order.
KMLIB_API int kmlib_stp_change(struct kmlib_cookie* handle, uint32_t sender, uint16_t index, uint8_t state,
                               uint8_t action, uint8_t epoch, uint8_t attr10, uint8_t attr13, uint32_t attr3,
                               uint32_t peer_ip);

/// Sends any `op` about an interface instance. A reply is read for KMLIB_OP_GET, KMLIB_OP_GETNEXT, KMLIB_OP_ADD_GET and
/// KMLIB_OP_CHG_GET; any other that succeeds leaves `*reply` alone.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_stp_get(struct kmlib_cookie* handle, uint8_t op, uint8_t attr12, uint32_t sender,
                            const char* if_name, uint16_t instance, struct stp_msg** reply, uint32_t** mask);

/// Deletes the state of an index.
KMLIB_API int kmlib_stp_delete(struct kmlib_cookie* handle, uint32_t sender, uint16_t index);

/// Registers for spanning-tree state (`stp_msg`, KMLIB_TYPE_STP).
KMLIB_API int kmlib_stp_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

KMLIB_END_DECLS
