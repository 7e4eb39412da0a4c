/// @file
/// The statistics and the alarms of physical interfaces. Both travel only as native messages.
///
/// All calls return 0 or an error number: KMLIB_EINVAL for a null handle or reply pointer, KMLIB_ENOMEM, or the error
/// of the write or the read (see <kmchan/io.h>). A name is cut to 60 characters (61 bytes with its NUL) without an
/// error: names that differ only beyond them reach the kernel as one.
///
/// The gets send any `op`, and read a reply whatever it is: an `op` other than a get is carried out by the kernel
/// (KMLIB_OP_ADD adds, KMLIB_OP_DELETE deletes), and the read then gives KMLIB_EAGAIN if no answer is queued. The
/// request for a notification is the exception.
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/async.h>

KMLIB_BEGIN_DECLS

/// The bits of `ifdsm_req_flags`.
#define KMLIB_IFDSM_ASYNC 0x1      ///< the answer comes as a notification
#define KMLIB_IFDSM_ASYNC_40 0x40  ///< an asynchronous request has either this bit or the next
#define KMLIB_IFDSM_ASYNC_80 0x80
#define KMLIB_IFDSM_VOQ 0x100  ///< the statistics of the virtual output queues

/// KMLIB_TYPE_IFDSTATS. The variable parts follow, the name first, each filled up to a word.
struct kmlib_ifdstats_msg {
  struct kmlib_native_hdr hdr;
  uint16_t reserved1;
  uint16_t ifdsm_index;  ///< 0 when asking by name
  uint8_t ifdsm_kind;    ///< the caller's selector
  uint8_t reserved2[2];
  uint8_t ifdsm_name_len;     ///< with the NUL; 0 without a name
  uint8_t ifdsm_part_len[6];  ///< of further variable parts; 0 in requests
  uint8_t reserved3[10];
  uint16_t ifdsm_long_part_len[4];  ///< likewise
  uint16_t reserved4;
  uint16_t ifdsm_req_flags;
  uint32_t reserved5[2];
  uint32_t ifdsm_cookie;  ///< the caller's, in an asynchronous request
};
KMLIB_ASSERT_OFFSET(kmlib_ifdstats_msg, ifdsm_index, 26);
KMLIB_ASSERT_OFFSET(kmlib_ifdstats_msg, ifdsm_name_len, 31);
KMLIB_ASSERT_OFFSET(kmlib_ifdstats_msg, ifdsm_long_part_len, 48);
KMLIB_ASSERT_OFFSET(kmlib_ifdstats_msg, ifdsm_req_flags, 58);
KMLIB_ASSERT_SIZE(kmlib_ifdstats_msg, 72);

/// KMLIB_TYPE_IFDALARM. The name and a value follow, each filled up to a word.
struct kmlib_ifdalarm_msg {
  struct kmlib_native_hdr hdr;
  uint16_t ifda_index;  ///< 0 when asking by name
  uint16_t ifda_type;
  uint32_t ifda_alarms;
  uint32_t ifda_mask;
  uint16_t ifda_name_len;  ///< with the NUL; 0 without a name
  uint16_t ifda_value_len;
  uint32_t reserved[2];
};
KMLIB_ASSERT_OFFSET(kmlib_ifdalarm_msg, ifda_alarms, 28);
KMLIB_ASSERT_OFFSET(kmlib_ifdalarm_msg, ifda_name_len, 36);
KMLIB_ASSERT_SIZE(kmlib_ifdalarm_msg, 48);

/// Get a device's statistics. The caller frees the native `*reply` with kmlib_msg_free(). It is null after a failed
/// write or read, and left alone if the request could not be allocated.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_ifdsm_get_by_name(struct kmlib_cookie* handle, const char* name, uint8_t kind, uint8_t op,
                                      void** reply);
KMLIB_API int kmlib_ifdsm_get_by_index(struct kmlib_cookie* handle, uint16_t index, uint8_t kind, uint8_t op,
                                       void** reply);
KMLIB_API int kmlib_ifdsm_voq_get_by_index(struct kmlib_cookie* handle, uint16_t index, uint8_t kind, uint8_t op,
                                           void** reply);

/// The same with both keys; the one that is not meant is 0 or null.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_ifdsm_get_common(struct kmlib_cookie* handle, uint16_t index, uint8_t kind, uint8_t op,
                                     const char* name, void** reply);

/// Clears a device's statistics, and reads nothing.
KMLIB_API int kmlib_ifdsm_clear_by_index(struct kmlib_cookie* handle, uint16_t index, uint8_t kind);

/// Asks for statistics, which arrive on this handle as a notification, for the handler of
/// kmlib_ifdsm_async_kernel_register(): ask on an asynchronous handle that has one. On a plain handle they are owed to
/// nobody, and the next request drops them with the report "dropped a message of type %u, %u bytes, that no request
/// awaits", unless the daemon reads them first with kmlib_long_msg_read(); a handle that hears without a record passes
/// them over. `name` is required but not sent. Returns KMLIB_EOPNOTSUPP unless `op` is KMLIB_OP_GET or
/// KMLIB_OP_GETNEXT, `flags` is KMLIB_IFDSM_ASYNC_40 or KMLIB_IFDSM_ASYNC_80, and the name begins with xle, ae, af, et,
/// fe, ge, xe, sxe, mge or ot.
KMLIB_API int async_kmlib_ifdsm_get_by_index_kernel(struct kmlib_cookie* handle, uint16_t flags, uint16_t index,
                                                    const char* name, uint8_t kind, uint8_t op, uint32_t cookie);

/// Registers for those notifications. Returns KMLIB_EINVAL also if the host has no product record, and
/// KMLIB_EOPNOTSUPP on a platform whose kernel does not send them.
KMLIB_API int kmlib_ifdsm_async_kernel_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

/// Get a device's alarms. The caller frees the native `*reply` with kmlib_msg_free(); after a failure other than a bad
/// argument it is null.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_ifdalm_get_by_if_name(struct kmlib_cookie* handle, const char* name, uint8_t op, void** reply);
KMLIB_API int kmlib_ifdalm_get_by_if_index(struct kmlib_cookie* handle, uint16_t index, uint8_t op, void** reply);
KMLIB_API int kmlib_ifdalm_get_common(struct kmlib_cookie* handle, uint16_t index, const char* name, uint8_t op,
                                      void** reply);

KMLIB_END_DECLS
