/// @file
/// Statistics that accompany generic configuration objects, addressed by the same `kmlib_gencfg_req`.
///
/// All calls return 0 or an error number: KMLIB_EINVAL for a null handle or request, an operation other than add (which
/// sets), delete, get and clear, KMLIB_GENCFG_FLAG_KEY without a key, a peer count without peers, or a length or offset
/// beyond 65,535; KMLIB_ENOMEM; or the error of the write or the read (see <kmchan/io.h>). Their `unused` argument is
/// ignored.
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/gencfg.h>

KMLIB_BEGIN_DECLS

/// `selector` of a request that gives none.
#define KMLIB_GENCFG_STATS_NO_SELECTOR 255

/// KMLIB_TYPE_GENCFG_STATS. The peers, the key and the data follow, each filled up to a multiple of 4. Offsets count
/// from the start of the message.
struct kmlib_gencfg_stats_msg {
  struct kmlib_native_hdr hdr;  ///< has KMLIB_HDR_FLAG_ANY if the caller has chosen `seq_num`
  uint16_t major_type;
  uint16_t minor_type;
  uint16_t key_len;
  uint16_t key_offset;
  uint16_t seq_num;
  uint8_t kind;  ///< which statistics of the object are meant; the library only carries it
  uint8_t reserved1[7];
  uint16_t data_len;
  uint16_t data_offset;
  uint16_t reserved2;
  uint32_t flags;  ///< KMLIB_GENCFG_FLAG_*
  uint32_t kid;
  uint8_t peer_count;
  uint8_t reserved3;
  uint16_t peer_offset;
  uint32_t reserved4;
  uint8_t selector;  ///< narrows a request down; the library only carries it
  uint8_t reserved5[3];
};
KMLIB_ASSERT_OFFSET(kmlib_gencfg_stats_msg, data_len, 42);
KMLIB_ASSERT_OFFSET(kmlib_gencfg_stats_msg, selector, 64);
KMLIB_ASSERT_SIZE(kmlib_gencfg_stats_msg, 68);

/// Sends `data` with KMLIB_OP_ADD; under another `op` only as many zeros travel. KMLIB_OP_GET, which needs a reply, is
/// KMLIB_EINVAL here.
KMLIB_API int kmlib_gencfg_stats_set(struct kmlib_cookie* handle, const struct kmlib_gencfg_req* req, uint8_t unused,
                                     uint8_t op, uint8_t kind, const void* data, uint32_t data_len);

KMLIB_API int kmlib_gencfg_stats_delete(struct kmlib_cookie* handle, const struct kmlib_gencfg_req* req, uint8_t unused,
                                        uint8_t kind);
KMLIB_API int kmlib_gencfg_stats_clear(struct kmlib_cookie* handle, const struct kmlib_gencfg_req* req, uint8_t unused,
                                       uint8_t kind);

/// Only KMLIB_OP_GET reads a reply: then `reply` is required, and the caller frees `*reply` with kmlib_msg_free(). The
/// other operations return the write's result, and `*reply`, if given, is null; so it is after a failure other than a
/// bad argument. `seq_num`, which replaces the request's, and `selector` may be null.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_gencfg_stats_get(struct kmlib_cookie* handle, const struct kmlib_gencfg_req* req, uint8_t unused,
                                     uint8_t op, uint8_t kind, struct kmlib_gencfg_stats_msg** reply,
                                     const uint16_t* seq_num, const uint8_t* selector);

/// Any of the above.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_gencfg_stats_op(struct kmlib_cookie* handle, const struct kmlib_gencfg_req* req, uint8_t unused,
                                    uint8_t op, uint8_t kind, struct kmlib_gencfg_stats_msg** reply,
                                    const uint16_t* seq_num, const void* data, uint32_t data_len,
                                    const uint8_t* selector);

KMLIB_END_DECLS
