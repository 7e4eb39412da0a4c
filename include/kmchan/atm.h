/// @file
/// ATM virtual circuits and virtual paths. Each argument goes to the field of the request that ends alike.
///
/// All calls return 0 or an error number: KMLIB_EINVAL for a null handle or reply pointer, or the error of the write or
/// the read (see <kmchan/io.h>). The caller releases the `*reply` of a get with kmlib_msg_idl_release().
///
/// The gets send any `op`, and read a reply whatever it is: an `op` other than a get is carried out by the kernel
/// (KMLIB_OP_ADD adds, KMLIB_OP_DELETE deletes), and the read then gives KMLIB_EAGAIN if no answer is queued.
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/async.h>
#include <kmchan/idl/atm.h>

KMLIB_BEGIN_DECLS

/// Gets a circuit. After a failed write or read `*reply` is null.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_ifvcm_get_by_index(struct kmlib_cookie* handle, uint32_t ifl_index, uint16_t attr4, uint32_t vpci,
                                       uint32_t attr3, uint8_t op, uint8_t attr6, struct ifvc_msg** reply,
                                       uint32_t** mask);

/// Clears a circuit.
KMLIB_API int kmlib_ifvcm_clear_by_index(struct kmlib_cookie* handle, uint32_t ifl_index, uint16_t attr4, uint32_t vpci,
                                         uint32_t attr3, uint8_t attr6);

/// Gets a path. A failure leaves `*reply` as it was.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_ifvpm_get_by_index(struct kmlib_cookie* handle, uint16_t ifdev_index, uint16_t vpi, uint8_t op,
                                       uint8_t attr4, struct ifvp_msg** reply, uint32_t** mask);

/// Clears a path; it cannot name one whose VPI is above 255.
KMLIB_API int kmlib_ifvpm_clear_by_index(struct kmlib_cookie* handle, uint16_t ifdev_index, uint8_t vpi, uint8_t attr4);

/// Register for circuits (`ifvc_msg`, KMLIB_TYPE_IFVC), and for paths (`ifvp_msg`, KMLIB_TYPE_IFVP).
KMLIB_API int kmlib_ifvcm_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);
KMLIB_API int kmlib_ifvpm_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

KMLIB_END_DECLS
