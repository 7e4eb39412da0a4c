/// @file
/// The configuration of adaptive-services PICs. Each argument goes into the member of `kmlib_asp_cfg_msg` that has its
/// name.
///
/// All calls return 0 or an error number: KMLIB_EINVAL for a null handle, KMLIB_ENOMEM, or the error of the write or
/// the read (see <kmchan/io.h>).
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/async.h>

KMLIB_BEGIN_DECLS

/// The `cfg_len` of every request but an add.
#define KMLIB_ASP_DEFAULT_CFG_LEN 128

/// KMLIB_TYPE_ASP_CONFIG.
struct kmlib_asp_cfg_msg {
  struct kmlib_native_hdr hdr;
  uint32_t flags;  ///< the library only carries them
  uint8_t reserved[8];
  uint32_t selector;  ///< what the request is to set or get
  uint16_t pic_index;
  uint16_t cfg_type;
  uint16_t cfg_index;
  uint16_t cfg_len;
};
KMLIB_ASSERT_OFFSET(kmlib_asp_cfg_msg, pic_index, 40);
KMLIB_ASSERT_SIZE(kmlib_asp_cfg_msg, 48);

KMLIB_API int kmlib_asp_cfg_add(struct kmlib_cookie* handle, uint16_t cfg_len, uint16_t pic_index, uint16_t cfg_type,
                                uint16_t cfg_index, uint32_t selector, uint32_t flags);
KMLIB_API int kmlib_asp_cfg_change(struct kmlib_cookie* handle, uint16_t pic_index, uint16_t cfg_type,
                                   uint16_t cfg_index, uint32_t selector, uint32_t flags);
KMLIB_API int kmlib_asp_cfg_delete(struct kmlib_cookie* handle, uint16_t cfg_type, uint16_t cfg_index,
                                   uint32_t selector, uint32_t flags);

/// Sends any `op`, and reads a reply only for KMLIB_OP_GET, _GETNEXT, _ADD_GET and _CHG_GET; for those, a null `reply`
/// or a `selector` of 0 is KMLIB_EINVAL and nothing is sent. Any other `op` returns the write's result. `*reply` is
/// written only when a reply has been read; free it with kmlib_msg_free().
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_asp_cfg_get(struct kmlib_cookie* handle, uint16_t cfg_type, uint16_t cfg_index, uint32_t selector,
                                uint32_t flags, uint8_t op, struct kmlib_asp_cfg_msg** reply);

/// Register for KMLIB_TYPE_ASP_CONFIG and for KMLIB_TYPE_ASP_IPSEC (both native).
KMLIB_API int kmlib_asp_cfg_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);
KMLIB_API int kmlib_asp_ipsec_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

KMLIB_END_DECLS
