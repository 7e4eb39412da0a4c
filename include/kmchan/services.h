/// @file
/// The small families: markers, packet injection and services redundancy, and three that only send notifications.
///
/// The requests return 0 or an error number: KMLIB_EINVAL for a null handle or a null `reply` where one is read,
/// KMLIB_ENOMEM, or the error of the write or the read (see <kmchan/io.h>).
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/async.h>
#include <kmchan/idl/ksync.h>
#include <kmchan/idl/notify.h>
#include <kmchan/idl/pktinject.h>

KMLIB_BEGIN_DECLS

/// Sends a marker with the low byte of `flags`. Nothing is read: `reply` and `mask` are not used.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_marker_add(struct kmlib_cookie* handle, uint32_t seq_no, uint32_t alias_seq_no, uint64_t cookie,
                               uint16_t flags, struct rts_marker_msg** reply, uint32_t** mask);

/// Gets the kernel's marker. `*reply` is written only on success; release it with kmlib_msg_idl_release(). What the get
/// gives when another message comes in the place of its frame is said in <kmchan/io.h>.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_marker_get(struct kmlib_cookie* handle, struct rts_marker_msg** reply, uint32_t** mask);

/// Hands the kernel a packet in the name of sender `id`. Of `params`, `tx_value1` is the protocol, `tx_opt2` and
/// `tx_value3` are the data about the packet and their length, `tx_opt4` and `tx_value5` the packet and its length.
/// Returns KMLIB_EINVAL for null `params`, and for a length without bytes.
KMLIB_API int kmlib_pktinject_add(struct kmlib_cookie* handle, uint32_t id,
                                  const struct rts_pktinject_tx_params* params);

/// `optional1` or `optional2` of a request that does not give it.
#define KMLIB_XSR_NOT_GIVEN UINT64_MAX

/// KMLIB_TYPE_XSR: services redundancy. The library only carries its values.
struct kmlib_xsr_msg {
  struct kmlib_native_hdr hdr;
  uint32_t value1;
  uint8_t reserved1[8];
  uint32_t value2;
  uint32_t value3;
  uint32_t reserved2;
  int64_t pair[2];
  uint64_t optional1;
  uint64_t optional2;
  uint8_t reserved3[16];
};
KMLIB_ASSERT_OFFSET(kmlib_xsr_msg, pair, 48);
KMLIB_ASSERT_SIZE(kmlib_xsr_msg, 96);

/// Sends any services-redundancy request. `pair`, which is two values, and the two optional ones may be null.
///
/// For KMLIB_OP_GET, _GETNEXT, _ADD_GET and _CHG_GET the caller frees `*reply` with kmlib_msg_free(); it is null after
/// a failed write or read. Any other `op` reads nothing: it returns the write's result, and leaves `*reply` alone.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_xsrm_op(struct kmlib_cookie* handle, uint8_t op, uint32_t value1, uint32_t value2, uint32_t value3,
                            const int32_t* pair, const uint64_t* optional1, const uint64_t* optional2,
                            struct kmlib_xsr_msg** reply);

/// Register for markers (`rts_marker_msg`, KMLIB_TYPE_MARKER), injected packets (`pktinject_msg`,
/// KMLIB_TYPE_PKT_INJECT), and `notify_msg` (KMLIB_TYPE_NOTIFY_MSG).
KMLIB_API int kmlib_marker_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);
KMLIB_API int kmlib_pktinject_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);
KMLIB_API int kmlib_notify_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

/// Registers for `kmlib_xsr_msg` (KMLIB_TYPE_XSR); if `extra` is not 0, with a second listen bit.
KMLIB_API int kmlib_xsr_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler,
                                       uint32_t extra);

/// Registers for user acknowledgements (native, KMLIB_TYPE_KUACK_MESSAGES), which need no listen bit. `unused` is
/// ignored.
KMLIB_API int kmlib_kuack_async_register(struct kmlib_cookie* handle, uint32_t unused, void* arg,
                                         kmlib_async_handler handler);

/// Registers for the five types of flow aggregation (native, KMLIB_TYPE_FLOW_AGGR_HIST to KMLIB_TYPE_FLOW_AGGR_CFG). A
/// failure leaves the types before it registered.
KMLIB_API int kmlib_aggr_config_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

KMLIB_END_DECLS
