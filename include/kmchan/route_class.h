/// @file
/// Route classes, which are the named entries of a route table, and their statistics.
///
/// All calls return 0 or an error number: KMLIB_EINVAL for a null handle, KMLIB_ENOMEM, or the error of the write or
/// the read (see <kmchan/io.h>). Only the low 8 bits of `table` travel. Names may be null.
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/async.h>
#include <kmchan/idl/route.h>

KMLIB_BEGIN_DECLS

/// Add a class; the first leaves its id to the kernel. Here and below, a name is cut to 253 characters (254 bytes with
/// its NUL) without an error: names that differ only beyond them reach the kernel as one.
KMLIB_API int kmlib_ntblm_add(struct kmlib_cookie* handle, const char* name, uint16_t table);
KMLIB_API int kmlib_ntblm_add_by_index(struct kmlib_cookie* handle, const char* name, uint16_t class_id,
                                       uint16_t table);

/// Delete a class.
KMLIB_API int kmlib_ntblm_delete_by_index(struct kmlib_cookie* handle, uint16_t class_id, uint16_t table);
KMLIB_API int kmlib_ntblm_delete_by_name(struct kmlib_cookie* handle, const char* name, uint16_t table);

/// Get one class. Every `op` but KMLIB_OP_ADD and KMLIB_OP_DELETE reads a reply and requires `reply`, and the read
/// gives KMLIB_EAGAIN if the kernel queued no answer. The two return the write's result, and if the write succeeds
/// leave `*reply` alone. The caller releases `*reply` with kmlib_msg_idl_release(); after a failure other than a null
/// handle it is null. After a reply, `*mask`, if given, is its mask, and null for a reply in the fixed layout, which
/// has none; a failure, or an `op` that reads nothing, leaves it alone.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_ntblm_get_by_index(struct kmlib_cookie* handle, uint16_t class_id, uint16_t table, uint8_t op,
                                       struct ntbl_msg** reply, uint32_t** mask);
KMLIB_API int kmlib_ntblm_get_by_name(struct kmlib_cookie* handle, const char* name, uint16_t table, uint8_t op,
                                      struct ntbl_msg** reply, uint32_t** mask);

/// Registers for route classes (`ntbl_msg`, KMLIB_TYPE_RT_CLASS). kmlib_rtm_async_unregister() ends their notifications
/// too.
KMLIB_API int kmlib_rtclass_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

/// The statistics of route classes on one logical interface: KMLIB_TYPE_RT_CLASS_STATS. The two names follow, each
/// filled up to a word.
struct kmlib_rtcs_msg {
  struct kmlib_native_hdr hdr;
  uint32_t rtcs_snmp_index;  ///< of the logical interface
  uint16_t rtcs_index;       ///< of the class; 0 if it is named, or for the whole block
  uint16_t reserved1;
  uint32_t rtcs_field32;
  uint8_t rtcs_field36;
  uint8_t rtcs_name_len;   ///< of the class name, with its NUL
  uint8_t rtcs_name2_len;  ///< 0 in requests
  uint8_t rtcs_field39;
  uint16_t rtcs_field40;
  uint8_t reserved2[6];
};
KMLIB_ASSERT_OFFSET(kmlib_rtcs_msg, rtcs_field32, 32);
KMLIB_ASSERT_OFFSET(kmlib_rtcs_msg, rtcs_field40, 40);
KMLIB_ASSERT_SIZE(kmlib_rtcs_msg, 48);

/// Clears the statistics of one class.
KMLIB_API int kmlib_rtcsm_clear_by_index(struct kmlib_cookie* handle, uint16_t index, uint32_t snmp_index,
                                         uint8_t field39, uint8_t field36);

/// Get the statistics of all classes or of one; a name is cut to 63 characters (64 bytes with its NUL) without an
/// error. `flags` are those of the header.
/// `reply` is required. The caller frees the native `*reply` with kmlib_msg_free(); after a failure other than a null
/// handle it is null.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_rtcsm_get_block_by_ifl_snmp_index(struct kmlib_cookie* handle, uint32_t snmp_index, uint8_t field39,
                                                      uint8_t field36, uint8_t flags, void** reply);
KMLIB_API int kmlib_rtcsm_get_by_name(struct kmlib_cookie* handle, const char* name, uint32_t snmp_index,
                                      uint8_t field39, uint8_t field36, uint8_t flags, void** reply);
KMLIB_API int kmlib_rtcsm_get_by_index(struct kmlib_cookie* handle, uint16_t index, uint32_t snmp_index,
                                       uint8_t field39, uint8_t field36, uint8_t flags, void** reply);

KMLIB_END_DECLS
