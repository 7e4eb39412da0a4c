/// @file
/// Mesh groups.
#pragma once

#include <kmchan/async.h>
#include <kmchan/idl/mesh_group.h>

KMLIB_BEGIN_DECLS

/// Sends any `op` about a mesh group. At most `name_limit` bytes of the name travel, its NUL included; none if that is
/// 0 or `name` is null. A longer name is cut to `name_limit` - 1 characters without an error.
///
/// A reply is read for KMLIB_OP_GET, KMLIB_OP_GETNEXT, KMLIB_OP_ADD_GET and KMLIB_OP_CHG_GET, and the caller releases
/// it with kmlib_msg_idl_release(). Returns KMLIB_EINVAL for a null handle, or a null `reply` where one is read;
/// KMLIB_ENOMEM; or the error of the write or the read (see <kmchan/io.h>), after which `*reply` is null. Any other
/// `op` returns the write's result, and if the write succeeds leaves `*reply` alone.
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
KMLIB_API int kmlib_mesh_group_op(struct kmlib_cookie* handle, uint8_t op, uint32_t ignored, uint32_t sender,
                                  struct mesh_group_msg** reply, uint32_t** mask, const char* name, uint8_t name_limit,
                                  uint16_t index, uint8_t family, uint16_t rtb_id, uint16_t flags);

/// Registers for mesh groups (`mesh_group_msg`, KMLIB_TYPE_MESH_GROUP).
KMLIB_API int kmlib_mesh_group_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

KMLIB_END_DECLS
