/// @file
/// The address families of logical interfaces, and their addresses. `index` is always that of the logical interface.
///
/// All calls return 0 or an error number: KMLIB_EINVAL for a null handle or reply pointer or a request that does not
/// fit its buffer, KMLIB_ENOMEM, or the error of the write or the read (see <kmchan/io.h>).
///
/// The gets send any `op`, and read a reply whatever it is: an `op` other than a get is carried out by the kernel
/// (KMLIB_OP_ADD adds, KMLIB_OP_DELETE deletes), and the read then gives KMLIB_EAGAIN if no answer is queued. The
/// updates send any `op` and read nothing, and the kernel sends its answer to a get all the same: on a plain handle the
/// next request drops it with the report "dropped a message of type %u, %u bytes, that no request awaits", unless the
/// daemon reads it first with kmlib_long_msg_read_idl() and releases it; on a handle that hears, it reaches the
/// handlers as a notification (see <kmchan/io.h>); or send a get with kmlib_iffm_get_common() or
/// kmlib_ifam_get_common(), which read their answer.
///
/// A prefix is given as its bytes and its length in bits. With a length of 0 it is left out and its bytes are not read.
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/async.h>
#include <kmchan/idl/ifa.h>
#include <kmchan/idl/iff.h>
#include <kmchan/sockaddr.h>

KMLIB_BEGIN_DECLS

/// The kernel has two listen bits for families and two for addresses; a registration's `selector` says which to set.
#define KMLIB_SELECT_ALTERNATE 0x1
#define KMLIB_SELECT_STANDARD 0x4

/// KMLIB_TYPE_IFF_VPLS_STATS. One variable part follows, filled up to a word.
struct kmlib_iffstats_msg {
  struct kmlib_native_hdr hdr;
  uint32_t reserved1[2];
  uint32_t iffsm_index;
  uint16_t reserved2;
  uint8_t iffsm_subtype;  ///< the caller's selector
  uint8_t reserved3[2];
  uint8_t iffsm_af;
  uint16_t reserved4[2];
  uint16_t iffsm_data_len;  ///< 0 in requests
};
KMLIB_ASSERT_OFFSET(kmlib_iffstats_msg, iffsm_index, 32);
KMLIB_ASSERT_OFFSET(kmlib_iffstats_msg, iffsm_subtype, 38);
KMLIB_ASSERT_OFFSET(kmlib_iffstats_msg, iffsm_af, 41);
KMLIB_ASSERT_SIZE(kmlib_iffstats_msg, 48);

/// Get one family. The device name is cut to 59 characters (60 bytes with its NUL) without an error: names that differ
/// only beyond them reach the kernel as one. The caller releases `*reply` with kmlib_msg_idl_release(). It is null
/// after a failed write or read, and left alone if the request could not be allocated.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_iffm_get_by_index(struct kmlib_cookie* handle, uint32_t index, uint8_t af, uint8_t op,
                                      struct iff_msg** reply, uint32_t** mask);
KMLIB_API int kmlib_iffm_get_by_dev_name(struct kmlib_cookie* handle, uint8_t af, const char* name, uint32_t subunit,
                                         uint8_t op, struct iff_msg** reply, uint32_t** mask);
KMLIB_API int kmlib_iffm_get_common(struct kmlib_cookie* handle, uint32_t index, uint8_t af, const char* name,
                                    uint16_t f4, uint32_t subunit, uint8_t op, struct iff_msg** reply, uint32_t** mask);

/// Sends a family, and reads nothing. `filter` may be null, and stays the caller's.
KMLIB_API int kmlib_iffm_update(struct kmlib_cookie* handle, uint32_t index, uint8_t af, uint64_t flags, uint16_t mtu,
                                uint16_t table, const struct iffilter* filter, uint8_t op);

/// Gets a family's VPLS statistics. The caller frees the native `*reply` with kmlib_msg_free(). It is null after a
/// failed write or read, and left alone if the buffers could not be allocated.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_iffsm_get_by_index(struct kmlib_cookie* handle, uint32_t index, uint8_t af, uint8_t subtype,
                                       uint8_t op, void** reply);

/// Get one address. The caller releases `*reply` with kmlib_msg_idl_release(); after a failure other than a null handle
/// it is null.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_ifam_get_by_index(struct kmlib_cookie* handle, uint32_t index, uint8_t af, uint8_t op,
                                      struct ifa_msg** reply, uint32_t** mask);
KMLIB_API int kmlib_ifam_get_by_dest(struct kmlib_cookie* handle, uint32_t index, uint8_t af, const void* dest,
                                     uint16_t dest_plen, uint8_t op, struct ifa_msg** reply, uint32_t** mask);
KMLIB_API int kmlib_ifam_get_by_local(struct kmlib_cookie* handle, uint32_t index, uint8_t af, const void* local,
                                      uint16_t local_plen, uint8_t op, struct ifa_msg** reply, uint32_t** mask);
KMLIB_API int kmlib_ifam_get_by_local_dest(struct kmlib_cookie* handle, uint32_t index, uint8_t af, const void* dest,
                                           uint16_t dest_plen, const void* local, uint16_t local_plen, uint8_t op,
                                           struct ifa_msg** reply, uint32_t** mask);
KMLIB_API int kmlib_ifam_get_common(struct kmlib_cookie* handle, uint32_t index, uint8_t af, const void* dest,
                                    uint16_t dest_plen, const void* local, uint16_t local_plen, uint8_t op,
                                    struct ifa_msg** reply, uint32_t** mask);

/// Sends an address, and reads nothing.
KMLIB_API int kmlib_ifam_update(struct kmlib_cookie* handle, uint32_t index, uint8_t af, const void* dest,
                                uint16_t dest_plen, const void* local, uint16_t local_plen, uint8_t op);

/// Changes only the given options of the address `local`; neither may be empty. `options` is a list as in
/// <kmchan/ifd.h>, which a length of 0 ends early. Each value is the memory image of its arm, zero-filled if shorter.
/// A malformed list is KMLIB_EINVAL, and one of more than KMLIB_MAX_OPTIONS options KMLIB_ENOMEM.
KMLIB_API int kmlib_ifa_pointchange(struct kmlib_cookie* handle, uint32_t index, uint8_t af, const void* local,
                                    uint16_t local_plen, const void* options, uint32_t options_len);

/// Register for families (`iff_msg`, KMLIB_TYPE_IFFAMILY) and for addresses (`ifa_msg`, KMLIB_TYPE_IFADDR). With
/// neither KMLIB_SELECT_* bit, the handler is registered but the kernel is asked for nothing.
KMLIB_API int kmlib_iffm_async_register(struct kmlib_cookie* handle, uint32_t selector, void* arg,
                                        kmlib_async_handler handler);
KMLIB_API int kmlib_ifam_async_register(struct kmlib_cookie* handle, uint32_t selector, void* arg,
                                        kmlib_async_handler handler);

KMLIB_END_DECLS
