/// @file
/// Logical interfaces, the numbered units of a device: reading, walking and changing them, and their notifications.
///
/// All calls return 0 or an error number: KMLIB_EINVAL for a null handle (the walk excepted), KMLIB_ENOMEM, or the
/// error of the write or the read (see <kmchan/io.h>). `name` is that of the device, and is cut to 59 characters (60
/// bytes with its NUL) without an error: names that differ only beyond them reach the kernel as one. Of `ifd_index`
/// only the low 16 bits are sent. Keys that are not meant are 0 or null.
///
/// The gets send any `op`, and read a reply whatever it is: an `op` other than a get is carried out by the kernel
/// (KMLIB_OP_ADD adds, KMLIB_OP_DELETE deletes), and the read then gives KMLIB_EAGAIN if no answer is queued.
/// kmlib_iflm_update() and kmlib_iflm_update_common() send any `op` and read nothing, and the kernel sends its answer
/// to a get all the same: on a plain handle the next request drops it with the report "dropped a message of type %u, %u
/// bytes, that no request awaits", unless the daemon reads it first with kmlib_long_msg_read_idl() and releases it; on
/// a handle that hears, it reaches the handlers as a notification (see <kmchan/io.h>); or send a get with
/// kmlib_iflm_get_common(), which reads its answer.
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/async.h>
#include <kmchan/idl/ifl.h>
#include <kmchan/idl/option.h>
#include <kmchan/msg_list.h>
#include <kmchan/sockaddr.h>

KMLIB_BEGIN_DECLS

/// Get one logical interface; the first call requires `name`. The caller releases `*reply` with
/// kmlib_msg_idl_release(); after a failure other than a bad argument it is null.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_iflm_get_by_name(struct kmlib_cookie* handle, const char* name, uint32_t unit, uint8_t op,
                                     struct ifl_msg** reply, uint32_t** mask);
KMLIB_API int kmlib_iflm_get_by_index(struct kmlib_cookie* handle, uint32_t index, uint8_t op, struct ifl_msg** reply,
                                      uint32_t** mask);
KMLIB_API int kmlib_iflm_get_by_snmp_index(struct kmlib_cookie* handle, uint32_t snmp_index, uint8_t op,
                                           struct ifl_msg** reply, uint32_t** mask);
KMLIB_API int kmlib_iflm_get_by_device(struct kmlib_cookie* handle, uint32_t ifd_index, uint32_t unit, uint8_t op,
                                       struct ifl_msg** reply, uint32_t** mask);
KMLIB_API int kmlib_iflm_get_common(struct kmlib_cookie* handle, uint32_t index, uint32_t snmp_index,
                                    uint32_t ifd_index, uint32_t unit, const char* name, uint8_t op,
                                    struct ifl_msg** reply, uint32_t** mask);

/// Reads all logical interfaces, with the results of kmlib_ifxm_get_all(): KMLIB_ENOMEM for a null handle, which can
/// allocate no list, and KMLIB_EINVAL for a variable that holds anything but logical interfaces of one version. The
/// caller frees `*list`.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_iflm_get_all(struct kmlib_cookie* handle, kmlib_msg_list_t** list);

/// Sends a logical interface with an address, which may be null, and reads nothing.
KMLIB_API int kmlib_iflm_update(struct kmlib_cookie* handle, uint32_t index, uint32_t ifd_index, uint32_t unit,
                                uint32_t snmp_index, const char* name, const struct kmlib_sockaddr* address,
                                uint8_t op);

/// Change the flags. Of `privflags` only the low 8 bits are sent. Any `op` but KMLIB_OP_CHANGE is KMLIB_EOPNOTSUPP.
KMLIB_API int kmlib_iflm_update_flags(struct kmlib_cookie* handle, uint32_t index, uint32_t ifd_index, uint32_t unit,
                                      uint32_t snmp_index, const char* name, uint32_t flags, uint8_t op);
KMLIB_API int kmlib_iflm_update_privflags(struct kmlib_cookie* handle, uint32_t index, uint32_t ifd_index,
                                          uint32_t unit, uint32_t snmp_index, const char* name, uint32_t flags,
                                          uint32_t privflags, uint8_t op);

/// All of the above at once, with any operation.
KMLIB_API int kmlib_iflm_update_common(struct kmlib_cookie* handle, uint32_t index, uint32_t ifd_index, uint32_t unit,
                                       uint32_t snmp_index, const char* name, uint32_t flags,
                                       const struct kmlib_sockaddr* address, uint32_t privflags, uint8_t op);

/// Changes only what `option` carries. It is required, and stays the caller's.
KMLIB_API int kmlib_iflm_pointchange_tlv(struct kmlib_cookie* handle, uint32_t index, uint32_t ifd_index, uint32_t unit,
                                         uint32_t snmp_index, const char* name, const struct rts_msg_info* option);

/// Registers for logical interfaces (`ifl_msg`, KMLIB_TYPE_IFLOGICAL).
KMLIB_API int kmlib_iflm_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

KMLIB_END_DECLS
