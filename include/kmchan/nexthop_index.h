/// @file
/// Reserving next-hop indexes.
///
/// The calls return 0 or an error number: KMLIB_EINVAL for a null handle or `reply`; or, with a line on standard error,
/// KMLIB_ENOMEM or the error of the write or the read (see <kmchan/io.h>), after which `*reply` is null. The caller
/// frees the native `*reply` with kmlib_msg_free().
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/io.h>
#include <kmhost/indexes.h>

KMLIB_BEGIN_DECLS

/// A request of KMLIB_TYPE_RESIDX.
struct kmlib_nhidx_msg {
  struct kmlib_native_hdr hdr;  ///< `rtsh_tag` is 1, and the fixed part ends before `nhidx_index`
  uint8_t nhidx_sel;
  uint8_t reserved;
  uint16_t nhidx_cnt;
  uint32_t nhidx_index;
};
KMLIB_ASSERT_OFFSET(kmlib_nhidx_msg, nhidx_index, 28);
KMLIB_ASSERT_SIZE(kmlib_nhidx_msg, 32);

/// Asks for `cnt` indexes.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_nhidx_get(struct kmlib_cookie* handle, void** reply, uint8_t sel, uint16_t cnt);

/// Asks for the one after `index`.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_nhidx_getnext(struct kmlib_cookie* handle, void** reply, uint32_t index);

/// Gives all of them up.
KMLIB_API int kmlib_nhidx_delete_all(struct kmlib_cookie* handle);

KMLIB_END_DECLS
