/// @file
/// The statistics of logical interfaces, and the notifications about interface state. All are native messages.
///
/// All calls return 0 or an error number: KMLIB_EINVAL for a null handle, name or reply pointer, KMLIB_ENOMEM, or the
/// error of the write or the read (see <kmchan/io.h>).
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

/// The bit of `iflsm_req_flags` that asks for the answer as a notification.
#define KMLIB_IFLSM_ASYNC 0x1

/// KMLIB_TYPE_IFLSTATS. The variable parts follow in the order of their lengths, each filled up to a word.
struct kmlib_iflstats_msg {
  struct kmlib_native_hdr hdr;
  uint32_t reserved1;
  uint32_t iflsm_unit;   ///< when asking by name
  uint32_t iflsm_index;  ///< 0 when asking by name
  uint16_t reserved2;
  uint8_t iflsm_subtype;  ///< the caller's selector
  uint8_t reserved3[2];
  uint8_t iflsm_name_len;   ///< of the device name with its NUL; 0 without one
  uint8_t iflsm_stats_len;  ///< of the block that starts with `kmlib_ifl_counters`; 0 in requests
  uint8_t iflsm_part3_len;
  uint16_t iflsm_part4_len;
  uint16_t iflsm_part5_len;
  uint8_t reserved4[10];
  uint16_t iflsm_req_flags;
  uint32_t reserved5[2];
  uint32_t iflsm_cookie;  ///< the caller's, in an asynchronous request
};
KMLIB_ASSERT_OFFSET(kmlib_iflstats_msg, iflsm_index, 32);
KMLIB_ASSERT_OFFSET(kmlib_iflstats_msg, iflsm_subtype, 38);
KMLIB_ASSERT_OFFSET(kmlib_iflstats_msg, iflsm_name_len, 41);
KMLIB_ASSERT_OFFSET(kmlib_iflstats_msg, iflsm_req_flags, 58);
KMLIB_ASSERT_SIZE(kmlib_iflstats_msg, 72);

/// The start of the statistics block. In a message it is aligned only to a word, so copy it out.
struct kmlib_ifl_counters {
  uint64_t reserved[2];
  uint64_t rx_packets;
  uint64_t tx_packets;
};
KMLIB_ASSERT_OFFSET(kmlib_ifl_counters, rx_packets, 16);
KMLIB_ASSERT_SIZE(kmlib_ifl_counters, 32);

/// Daemons call through these hooks, in which a process may store functions of its own. Each starts out as the function
/// of the same name with two leading underscores. The library itself never calls through them.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API extern int (*kmlib_iflsm_get_by_index)(struct kmlib_cookie* handle, uint32_t index, uint8_t subtype,
                                                 uint8_t op, void** reply);
KMLIB_API extern int (*kmlib_iflsm_get_by_index_and_subtype)(struct kmlib_cookie* handle, uint32_t index,
                                                             uint32_t hook_word, uint8_t subtype, uint8_t op,
                                                             void** reply);
KMLIB_API extern int (*kmlib_iflsm_get_by_name)(struct kmlib_cookie* handle, const char* name, uint32_t unit,
                                                uint8_t subtype, uint8_t op, void** reply);
KMLIB_API extern int (*kmlib_iflsm_get_by_name_and_subtype)(struct kmlib_cookie* handle, const char* name,
                                                            uint32_t unit, uint32_t hook_word, uint8_t subtype,
                                                            uint8_t op, void** reply);
KMLIB_API extern int (*kmlib_iflsm_clear_by_index)(struct kmlib_cookie* handle, uint32_t index, uint8_t subtype);
KMLIB_API extern void (*kmlib_iflsm_cleanup)(void);

/// Get the statistics. The device name is cut to 60 characters (61 bytes with its NUL) without an error: names that
/// differ only beyond them reach the kernel as one. `hook_word` is ignored. The caller frees the native `*reply` with
/// kmlib_msg_free(); after a failure other than a bad argument it is null.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int __kmlib_iflsm_get_by_index(struct kmlib_cookie* handle, uint32_t index, uint8_t subtype, uint8_t op,
                                         void** reply);
KMLIB_API int __kmlib_iflsm_get_by_index_and_subtype(struct kmlib_cookie* handle, uint32_t index, uint32_t hook_word,
                                                     uint8_t subtype, uint8_t op, void** reply);
KMLIB_API int __kmlib_iflsm_get_by_name(struct kmlib_cookie* handle, const char* name, uint32_t unit, uint8_t subtype,
                                        uint8_t op, void** reply);
KMLIB_API int __kmlib_iflsm_get_by_name_and_subtype(struct kmlib_cookie* handle, const char* name, uint32_t unit,
                                                    uint32_t hook_word, uint8_t subtype, uint8_t op, void** reply);

/// The same with all keys. Here `name` may be null, and `unit` is then not sent.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int __kmlib_iflsm_get_common(struct kmlib_cookie* handle, uint32_t index, const char* name, uint32_t unit,
                                       uint8_t subtype, uint8_t op, void** reply);

/// Clears the statistics, and reads nothing.
KMLIB_API int __kmlib_iflsm_clear_by_index(struct kmlib_cookie* handle, uint32_t index, uint8_t subtype);

/// Does nothing: the defaults keep no state.
KMLIB_API void __kmlib_iflsm_cleanup(void);

/// Asks for statistics, which arrive on this handle as a notification, for the handler of
/// kmlib_iflsm_async_kernel_register(): ask on an asynchronous handle that has one. On a plain handle the answer to a
/// get is owed to nobody, and the next request drops it with the report "dropped a message of type %u, %u bytes, that
/// no request awaits", unless the daemon reads it first with kmlib_long_msg_read(); a handle that hears without a
/// record passes it over. `device` is not sent. Returns KMLIB_EOPNOTSUPP for KMLIB_OP_CLEAR, and unless that name
/// begins with ae, fe, et, ge, xe, ot, sxe or mge.
KMLIB_API int async_kmlib_iflsm_get_by_index_kernel(struct kmlib_cookie* handle, uint32_t index, const char* device,
                                                    uint8_t subtype, uint8_t op, uint32_t cookie);

/// Registers for those notifications. Returns KMLIB_EINVAL also if the host has no product record, and
/// KMLIB_EOPNOTSUPP on a platform whose kernel does not send them.
KMLIB_API int kmlib_iflsm_async_kernel_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

/// Registers for KMLIB_TYPE_IFSTATE.
KMLIB_API int kmlib_ifsm_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

/// Register for all subtypes of KMLIB_TYPE_IFSCLINFO, or for the end of a chain, which is the only one so far. If the
/// type has a handler already, they do nothing and return 0.
KMLIB_API int kmlib_ifsclim_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);
KMLIB_API int kmlib_ifstate_eochain_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

KMLIB_END_DECLS
