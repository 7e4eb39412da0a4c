/// @file
/// Fibre Channel fabrics, and fabric multicast groups.
///
/// The gets return 0 or an error number: KMLIB_EINVAL for a null `reply` or an `op` other than KMLIB_OP_GET and
/// KMLIB_OP_GETNEXT; KMLIB_ENOMEM, also for a null handle; or the error of the write or the read (see <kmchan/io.h>).
/// The caller releases `*reply` with kmlib_msg_idl_release().
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/async.h>
#include <kmchan/idl/fc_fabric.h>
#include <kmchan/idl/nexthop.h>

KMLIB_BEGIN_DECLS

/// Get a fabric. A name may be null, and is cut to 128 characters (129 bytes with its NUL) without an error: names
/// that differ only beyond them reach the kernel as one. After a failure other than a bad `op`, `*reply` is null.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_fc_fabric_get_by_name(struct kmlib_cookie* handle, const char* name, uint8_t op,
                                          struct fc_fabric_msg** reply);
KMLIB_API int kmlib_fc_fabric_get_by_index(struct kmlib_cookie* handle, uint16_t index, uint8_t op,
                                           struct fc_fabric_msg** reply);

/// Gets a multicast group of any size. After any failure `*reply` and `*mask` are null; unlike elsewhere, `*mask` is
/// also set to null for a reply in the fixed layout. `mask` may be null.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_fmgrpm_get_by_index(struct kmlib_cookie* handle, uint16_t index, uint8_t op,
                                        struct fmgrp_msg** reply, uint32_t** mask);

/// Registers for fabrics (`fc_fabric_msg`, KMLIB_TYPE_FC_FABRIC).
KMLIB_API int kmlib_fc_fabric_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

KMLIB_END_DECLS
