/// @file
/// Routes: adding, deleting, reading and matching them, and their notifications.
///
/// All calls return 0 or an error number: KMLIB_EINVAL for a null handle or a request that does not fit its buffer,
/// KMLIB_ENOMEM, or the error of the write or the read (see <kmchan/io.h>). Nothing is sent for a bad argument or a
/// request that does not fit.
///
/// A prefix is `plen` bits long. The bytes that hold them are read; with a `plen` of 0, `prefix` may be null. In a
/// `struct prefix` that the caller fills itself (the message of kmlib_rtm_get_with_msg(), say, or a bulk entry),
/// `pfx_addr_len` is the number of bytes at `pfx_addr`, all of which are sent: at least the (pfx_plen + 7) / 8 that
/// hold its bits. The calls that take `prefix` and `plen` send that many, rounded up to a multiple of 4. A route or a
/// match whose prefix has fewer bytes than its bits need is malformed: the stand-in kernel refuses it with
/// KMLIB_EINVAL.
///
/// Routes come as frames, whose numbers no read checks: on a handle that hears routes, a route notification that comes
/// after a get, a match or an acknowledged add is written can be taken for its answer. docs/guide.md ("A handle that
/// asks, and one that hears") says why, and on which handle a daemon makes these calls; it also shows a walk of the
/// table and a batch of adds in bulk mode.
#pragma once

#include <kmchan/async.h>
#include <kmchan/idl/route.h>
#include <kmchan/idl/route_opaque.h>
#include <kmchan/sockaddr.h>

KMLIB_BEGIN_DECLS

/// Adds a route to table `tid`. `type` is a KMLIB_RT_TYPE_*, `nh_type` a KMLIB_NH_TYPE_*, and `nh_choice` the `choice`
/// of `rt_nhinfo`, whose arm stays zero. `addr` may be null.
///
/// `value15`, `idx` and `nh_idx` are passed through to the kernel as they are: `value15` fills `rt_field15.idx_value`,
/// `idx` fills `rt_idx.rtmi_idx.idx_value`, and `nh_idx` fills `rt_nhidx.idx_value`, the field of the route's next hop.
/// What the kernel takes each of them to mean is not fixed here.
///
/// RNH_INFO_NHIDX, the one choice whose arm is held by pointer, is KMLIB_EINVAL, and nothing is sent: its arm would
/// travel with no bytes at all, from which the kernel cannot read it. Every other choice travels with an empty arm, or
/// with none if it has none.
///
/// An `opaque_type` other than 0 is an RT_OPAQUE_*, and attaches the record at `opaque_arm` to the route.
///
/// If `ack_idx` is given, the call reads the kernel's acknowledgement and stores its index. If that fails, the route
/// has been sent all the same: the call reports an error and leaves `*ack_idx` alone.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_rtm_add(struct kmlib_cookie* handle, uint16_t tid, uint8_t af, uint8_t type, uint32_t flags,
                            uint8_t nh_type, uint16_t nh_flags, uint8_t nh_choice, uint32_t value15, uint32_t idx,
                            uint32_t nh_idx, uint8_t opaque_type, const void* opaque_arm, const uint8_t* prefix,
                            uint16_t plen, const struct kmlib_sockaddr* addr, uint32_t* ack_idx);

/// Sets the operation of `msg`, such as the reply of a get, to KMLIB_OP_DELETE and sends it. It stays the caller's, and
/// keeps its sequence number.
KMLIB_API int kmlib_rtm_delete(struct kmlib_cookie* handle, struct rt_msg* msg);

/// Deletes the route to exactly this prefix. `idx` fills `rt_idx.rtmi_idx.idx_value`, as kmlib_rtm_add()'s does.
KMLIB_API int kmlib_rtm_delete_prefix(struct kmlib_cookie* handle, uint16_t tid, uint8_t af, uint8_t type,
                                      uint32_t flags, const uint8_t* prefix, uint16_t plen, uint32_t idx);

/// Send a request with any `op`; the short forms ask table 0, with `flags`, `value15` and `field10` of 0. `value15`
/// fills `rt_field15.idx_value` and `field10` fills `rt_field10`, passed through to the kernel as they are: what the
/// kernel takes them to mean is not fixed here. Only KMLIB_OP_GET and KMLIB_OP_GETNEXT read a reply and require
/// `reply`. The caller releases `*reply` with kmlib_msg_idl_release(); after a failure other than a null handle
/// it is null. After a reply, `*mask`, if given, is its mask, and null for a reply in the fixed layout, which has none;
/// a failure, or an `op` that reads nothing, leaves it alone. So it is for every get and match below.
///
/// Any other `op` returns the write's result, and if the write succeeds leaves `*reply` alone. That includes
/// KMLIB_OP_ADD_GET and KMLIB_OP_CHG_GET, whose answer the kernel sends all the same: on a plain handle the next
/// request drops it with the report "dropped a message of type %u, %u bytes, that no request awaits", unless the daemon
/// reads it first with kmlib_long_msg_read_idl() and releases it; on a handle that hears, it reaches the handlers as a
/// notification (see <kmchan/io.h>).
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_rtm_get(struct kmlib_cookie* handle, uint16_t tid, uint8_t af, const uint8_t* prefix, uint16_t plen,
                            uint8_t type, uint8_t flags, uint32_t value15, uint8_t field10, uint8_t op,
                            struct rt_msg** reply, uint32_t** mask);
KMLIB_API int kmlib_rtm_get_by_type(struct kmlib_cookie* handle, uint8_t af, uint8_t type, uint8_t op,
                                    struct rt_msg** reply, uint32_t** mask);
KMLIB_API int kmlib_rtm_get_by_prefix(struct kmlib_cookie* handle, uint8_t af, const uint8_t* prefix, uint16_t plen,
                                      uint8_t op, struct rt_msg** reply, uint32_t** mask);

/// The same with the caller's own message; a null one is refused like a null handle. Only its operation and sequence
/// number are changed: the caller sets `rt_hdr.rtsh_type` to KMLIB_TYPE_ROUTE, since the type chooses the record that
/// is encoded. With type 0 the frame carries the header alone, which the stand-in kernel does not answer, so that a get
/// gives KMLIB_EAGAIN (35); with the type of another record the route is encoded as that record, whose fields lie
/// elsewhere in memory, which can crash the process.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_rtm_get_with_msg(struct kmlib_cookie* handle, struct rt_msg* msg, uint8_t op, struct rt_msg** reply,
                                     uint32_t** mask);

/// The same, but the reply lives in `arena` and is not to be released. See kmlib_msg_idl_decode_pa().
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_rtm_get_with_msg_pa(struct kmlib_cookie* handle, struct rt_msg* msg, uint8_t op,
                                        struct rt_msg** reply, uint32_t** mask, void* arena, uint32_t arena_len);

/// Gets the route that a prefix or address matches. `field4` fills the match's `rtmm_field4`, passed through to the
/// kernel as it is: what the kernel takes it to mean is not fixed here. The caller releases `*reply` with
/// kmlib_msg_idl_release(); a failure leaves it alone.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_rtmatch_by_prefix(struct kmlib_cookie* handle, uint16_t tid, uint8_t af, uint8_t field4,
                                      const uint8_t* prefix, uint16_t plen, struct rt_msg** reply, uint32_t** mask);

/// The same, then replaces the route's `rt_idx` with the index of the logical interface through which its next hop
/// forwards. Returns -1 if that next hop cannot be had: the route is then unchanged, and still the caller's to release.
/// A reply that is not a route gives KMLIB_EINVAL and a null `*reply`.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_rtmatch_fwding_nh_ifindex(struct kmlib_cookie* handle, uint16_t tid, uint8_t af, uint8_t field4,
                                              const uint8_t* prefix, uint16_t plen, struct rt_msg** reply,
                                              uint32_t** mask);

/// Registers for routes (`rt_msg`, KMLIB_TYPE_ROUTE).
KMLIB_API int kmlib_rtm_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

/// Ends that registration, and with it the notifications of route classes, which share a listen bit with routes.
/// Returns 0 whatever the kernel answers, and KMLIB_EINVAL if the handle is not asynchronous.
KMLIB_API int kmlib_rtm_async_unregister(struct kmlib_cookie* handle);

KMLIB_END_DECLS
