/// @file
/// The statistics of one next hop.
///
/// These calls block until the kernel answers or the socket is closed. They return 0 or an error number: KMLIB_EINVAL
/// for a null handle, `reply` or `mask`, or a request that does not fit its buffer; KMLIB_ENOMEM; or the error of the
/// write, the wait or the read (see <kmchan/io.h>). The caller releases `*reply` with kmlib_msg_idl_release(); after a
/// failure other than a null argument or a wrong type it is null. After a reply, `*mask` is its mask, and null for a
/// reply in the fixed layout, which has none.
///
/// They send any `op`, and wait for an answer whatever it is: after an `op` that the kernel does not answer, they block
/// for as long as the socket stays open. They wait in rounds of 500 ms, each of which ends in a look at the socket, and
/// past what they pass over or keep (see <kmchan/io.h>); on a plain handle a frame of another type in the answer's
/// place ends the wait with KMLIB_EINVAL. A look that fails takes nothing, and the next round looks again; after 65,535
/// such failures in a row, the call gives the look's error and drops nothing, on every kind of handle: what it could
/// not look at is taken off before the next request.
///
/// `sa` and `tag` may be null. A `tag` whose opcode is outside KMLIB_TAG_OPCODE_MIN to _MAX is not sent.
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/idl/nexthop.h>
#include <kmchan/io.h>
#include <kmchan/sockaddr.h>

KMLIB_BEGIN_DECLS

/// `type` is KMLIB_NH_TYPE_UCST, _ULST, _IDXD, _SAMPLE or _COMP; any other is KMLIB_EOPNOTSUPP. `info` is the arm of an
/// `rnh_info` that `choice` selects; if it is null, neither `choice` nor `info_len` is sent. An arm held by pointer, as
/// RNH_INFO_NHIDX's is, must point to its record: without one it would travel with no bytes at all, from which the
/// kernel cannot read it, and the call is KMLIB_EINVAL with nothing sent.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_rnhsm_get(struct kmlib_cookie* handle, uint8_t sel, uint8_t op, uint16_t type, uint8_t af,
                              uint32_t idx, uint32_t ifidx, uint32_t filteridx, const struct kmlib_sockaddr* sa,
                              const struct msg_tagp* tag, const void* info, uint16_t info_len, uint8_t choice,
                              struct rnhs_msg** reply, uint32_t** mask);

/// The same with the values of `nh`, which is required: of its addresses and label operations, the first.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_rnhsm_get_by_nexthop(struct kmlib_cookie* handle, uint8_t sel, uint8_t op, const struct rnh_msg* nh,
                                         struct rnhs_msg** reply, uint32_t** mask);

/// For interface next hops: a `type` other than KMLIB_NH_TYPE_UCST is KMLIB_EINVAL. Where a failure clears `*reply`, it
/// clears `*mask` too. A failed write or read is also told on standard error.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_rnhsm_get_by_index(struct kmlib_cookie* handle, uint32_t idx, uint32_t ifidx, uint16_t type,
                                       uint8_t af, const struct msg_tagp* tag, const struct kmlib_sockaddr* sa,
                                       uint8_t sel, uint8_t op, struct rnhs_msg** reply, uint32_t** mask);

KMLIB_END_DECLS
