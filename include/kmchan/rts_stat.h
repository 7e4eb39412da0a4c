/// @file
/// The statistics that the kernel keeps about routing-socket traffic, for the calling process or for a proxy identity.
/// The calls without "proxy" use the proxy identity 0.
///
/// All calls return 0 or an error number: KMLIB_EINVAL for a null handle, KMLIB_ENOMEM, or the error of the write or
/// the read (see <kmchan/io.h>).
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/io.h>

KMLIB_BEGIN_DECLS

/// Which operations a set of statistics counts.
#define KMLIB_RTS_STAT_TOTAL 0
#define KMLIB_RTS_STAT_FAILED 1
#define KMLIB_RTS_STAT_VETOED 2
#define KMLIB_RTS_STAT_LOCKED 3

/// The traffic of one operation.
struct kmlib_rts_stat_entry {
  uint32_t rcvmaxpkt;
  uint32_t sndmaxpkt;
  uint64_t rcvpkts;
  uint64_t sndpkts;
  uint64_t rcvbytes;
  uint64_t sndbytes;
};
KMLIB_ASSERT_SIZE(kmlib_rts_stat_entry, 40);

/// The entries of a statistics block, which is indexed by KMLIB_OP_*.
#define KMLIB_RTS_STAT_ENTRIES 10

/// KMLIB_TYPE_RTSOCK_STATS. In a reply, the statistics block lies `hdr.rtsh_fixed_len` bytes from the start.
struct kmlib_rts_stat_msg {
  struct kmlib_native_hdr hdr;  ///< `rtsh_param` is the KMLIB_RTS_STAT_* kind, `rtsh_tag` the counted object type
  uint16_t block_len;           ///< 0 if there is no block
  uint16_t reserved;
  uint32_t proxy_id;
};
KMLIB_ASSERT_SIZE(kmlib_rts_stat_msg, 32);
KMLIB_ASSERT_OFFSET(kmlib_rts_stat_msg, proxy_id, 28);

/// Get the statistics of one KMLIB_RTS_STAT_* kind for one object type. The caller frees `*reply` with
/// kmlib_msg_free(); after a failed write or read it is null.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_rts_stat_get(struct kmlib_cookie* handle, uint8_t kind, uint8_t counted_type,
                                 struct kmlib_rts_stat_msg** reply);
KMLIB_API int kmlib_rts_proxy_stat_get(struct kmlib_cookie* handle, uint32_t proxy_id, uint8_t kind,
                                       uint8_t counted_type, struct kmlib_rts_stat_msg** reply);

/// Add, delete and clear the statistics. These requests take no sequence number and get no reply.
KMLIB_API int kmlib_rts_stat_add(struct kmlib_cookie* handle);
KMLIB_API int kmlib_rts_stat_delete(struct kmlib_cookie* handle);
KMLIB_API int kmlib_rts_stat_clear(struct kmlib_cookie* handle);
KMLIB_API int kmlib_rts_proxy_stat_add(struct kmlib_cookie* handle, uint32_t proxy_id);
KMLIB_API int kmlib_rts_proxy_stat_delete(struct kmlib_cookie* handle, uint32_t proxy_id);
KMLIB_API int kmlib_rts_proxy_stat_clear(struct kmlib_cookie* handle, uint32_t proxy_id);

KMLIB_END_DECLS
