/// @file
/// VLANs.
#pragma once

#include <kmchan/async.h>
#include <kmchan/idl/vlan.h>

KMLIB_BEGIN_DECLS

/// Get a VLAN by its index, by its instance and name, or by its layer-3 logical interface. A name may be null, and is
/// cut to 128 characters (129 bytes with its NUL) without an error: names that differ only beyond them reach the
/// kernel as one.
///
/// They return KMLIB_EINVAL for a null `reply` or an `op` other than KMLIB_OP_GET and KMLIB_OP_GETNEXT. The other
/// failures set `*reply` to null: KMLIB_ENOMEM, also for a null handle, and the error of the write or the read (see
/// <kmchan/io.h>). The caller releases `*reply` with kmlib_msg_idl_release().
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
KMLIB_API int kmlib_vlanm_get_by_index(struct kmlib_cookie* handle, uint16_t index, uint8_t op,
                                       struct vlan_msg** reply);
KMLIB_API int kmlib_vlanm_get_by_name(struct kmlib_cookie* handle, uint16_t instance, const char* name, uint8_t op,
                                      struct vlan_msg** reply);
KMLIB_API int kmlib_vlanm_get_by_l3ifl(struct kmlib_cookie* handle, uint32_t ifl_index, uint8_t op,
                                       struct vlan_msg** reply);

/// Registers for VLANs (`vlan_msg`, KMLIB_TYPE_VLAN).
KMLIB_API int kmlib_vlan_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

KMLIB_END_DECLS
