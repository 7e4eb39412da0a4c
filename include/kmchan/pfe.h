/// @file
/// The packet forwarding engines (PFEs): their statistics, their information, and the down-map.
///
/// All calls return 0 or an error number: KMLIB_EINVAL for a null handle or reply pointer, KMLIB_ENOMEM, or the error
/// of the write or the read (see <kmchan/io.h>). The caller frees `*reply` with kmlib_msg_free(); after any other
/// failure than those two null arguments it is null. The kernel gives the indexes and selectors their meaning.
///
/// The statistics and information calls send any `op`, and read a reply whatever it is: an `op` other than a get
/// is carried out by the kernel, and the read then gives KMLIB_EAGAIN if no answer is queued.
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/async.h>
#include <kmchan/idl/pfe_down_map.h>

KMLIB_BEGIN_DECLS

/// KMLIB_TYPE_PFE_STATS. The data follow, not filled up to a word.
struct kmlib_pfestat_msg {
  struct kmlib_native_hdr hdr;  ///< `rtsh_param` is the first selector, `rtsh_tag` the second
  uint8_t index1;
  uint8_t index2;
  uint16_t data_len;
  uint32_t reserved[2];
};
KMLIB_ASSERT_SIZE(kmlib_pfestat_msg, 36);
KMLIB_ASSERT_OFFSET(kmlib_pfestat_msg, data_len, 26);

/// KMLIB_TYPE_PFE_INFO.
struct kmlib_pfeinfo_msg {
  struct kmlib_native_hdr hdr;  ///< `rtsh_param` is the first index, `rtsh_tag` the second
  uint32_t reserved24;
  uint16_t index3;
  uint16_t reserved30;
};
KMLIB_ASSERT_SIZE(kmlib_pfeinfo_msg, 32);
KMLIB_ASSERT_OFFSET(kmlib_pfeinfo_msg, index3, 28);

#define KMLIB_PFE_DWN_MAP_KEY_SIZE 8

/// A request of KMLIB_TYPE_PFE_DWN_MAP. The payload follows, filled up to a word.
struct kmlib_pfe_dwn_map_req {
  struct kmlib_native_hdr hdr;
  uint16_t payload_len;
  uint16_t reserved;
  uint32_t request_word;
  uint8_t key[KMLIB_PFE_DWN_MAP_KEY_SIZE];
};
KMLIB_ASSERT_SIZE(kmlib_pfe_dwn_map_req, 40);
KMLIB_ASSERT_OFFSET(kmlib_pfe_dwn_map_req, key, 32);

/// Send a statistics request and read its reply. The two differ only in the name under which they report: `op` alone
/// says whether to get or to clear. Only the low byte of each index travels. More than 16,347 bytes of data are
/// reported and KMLIB_EMSGSIZE; `data` may be null if there are none.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_pfestat_get_by_index(struct kmlib_cookie* handle, uint16_t index1, uint16_t index2, uint8_t op,
                                         uint8_t selector1, uint8_t selector2, struct kmlib_pfestat_msg** reply,
                                         const void* data, uint32_t data_len);
KMLIB_API int kmlib_pfestat_clear(struct kmlib_cookie* handle, uint16_t index1, uint16_t index2, uint8_t op,
                                  uint8_t selector1, uint8_t selector2, struct kmlib_pfestat_msg** reply,
                                  const void* data, uint32_t data_len);

/// Get information of any length. Of the first two indexes only the low byte travels.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_pfeinfo_get_by_index(struct kmlib_cookie* handle, uint16_t index1, uint16_t index2, uint8_t op,
                                         struct kmlib_pfeinfo_msg** reply);
KMLIB_API int kmlib_pfeinfo_get_by_index_vks(struct kmlib_cookie* handle, uint16_t index1, uint16_t index2,
                                             uint16_t index3, uint8_t op, struct kmlib_pfeinfo_msg** reply);

/// Asks for the down-map, which arrives as a notification, for the handlers of kmlib_pfe_dwn_map_async_register().
/// `key` is KMLIB_PFE_DWN_MAP_KEY_SIZE bytes of any alignment; `payload` may be null. A `payload_len` over 16,344 is
/// KMLIB_EMSGSIZE, a null handle KMLIB_ENOMEM, and a null key KMLIB_EINVAL.
KMLIB_API int kmlib_pfe_dwn_map_send_req(struct kmlib_cookie* handle, uint32_t request_word, const void* key,
                                         uint16_t payload_len, const void* payload);

/// Register for down-maps (`pfe_dwn_map_msg_idl`, KMLIB_TYPE_PFE_DWN_MAP), and for PFE information (native,
/// KMLIB_TYPE_PFE_INFO).
KMLIB_API int kmlib_pfe_dwn_map_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);
KMLIB_API int kmlib_pfeinfo_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

KMLIB_END_DECLS
