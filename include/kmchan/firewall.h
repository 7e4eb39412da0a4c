/// @file
/// Packet filters and their headers. For their counters and log see <kmchan/firewall_stats.h>.
///
/// A filter exists on two sides: compiled in the kernel, and as configuration that daemons publish in blobs of
/// KMLIB_GENCFG_MAJOR_FIREWALL. The `kmlib_dfwm_` calls work on the first, the `kmlib_dfwfhm_` calls on the second, and
/// the `kmlib_dfw_` calls on a merged view of both.
///
/// Unless a call says otherwise it returns 0 or an error number: KMLIB_EINVAL for a null pointer, KMLIB_ENOMEM, or the
/// error of the write or the read (see <kmchan/io.h>). The gets take KMLIB_OP_GET and KMLIB_OP_GETNEXT; any other `op`
/// is KMLIB_EINVAL.
///
/// The calls that fill a caller's `_dfw_filter_head` overwrite it, so it must hold no strings. Those that it holds
/// afterwards are the caller's, to be freed with kmlib_free_dfh_var(); the two names are null or end in a NUL. After a
/// failure there are none.
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/async.h>
#include <kmchan/idl/firewall.h>
#include <kmchan/idl/firewall_config.h>
#include <kmchan/idl/gencfg.h>

KMLIB_BEGIN_DECLS

#define KMLIB_DFW_HASH_SIZE 16

/// The kernel's header of a compiled filter: the `data` of a get's reply.
struct kmlib_dfw_compiled_head {
  uint8_t reserved0[4];
  uint8_t kind;
  uint8_t reserved1;
  uint8_t field_6;     ///< as in `_dfw_filter_head`
  uint8_t name_len;    ///< without the NUL
  uint8_t ifname_len;  ///< without the NUL
  uint8_t app_type;
  uint8_t field_11;  ///< as in `_dfw_filter_head`
  char name[KMLIB_DFW_NAME_SIZE];
  uint8_t hash[KMLIB_DFW_HASH_SIZE];
  char ifname[KMLIB_DFW_NAME_SIZE];
};
KMLIB_ASSERT_OFFSET(kmlib_dfw_compiled_head, name, 11);
KMLIB_ASSERT_OFFSET(kmlib_dfw_compiled_head, hash, 139);
KMLIB_ASSERT_SIZE(kmlib_dfw_compiled_head, 283);

/// Adds or changes a filter by sending its compiled `image`, whose head gives its length, in as many parts as it takes;
/// or deletes one, for which `image` may be null. Stops at the first part that fails. Returns KMLIB_EOPNOTSUPP for any
/// other `op`, and KMLIB_EINVAL for an image whose length exceeds 32 bits.
KMLIB_API int kmlib_dfwm_update(struct kmlib_cookie* handle, uint32_t filter_index, uint8_t af, uint8_t op,
                                const void* image);

/// Gets the kernel's header of a filter. The caller releases `*reply` with kmlib_msg_idl_release(); after a failure it
/// is null.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_dfwm_get_by_index(struct kmlib_cookie* handle, uint32_t filter_index, uint8_t af, uint8_t op,
                                      struct dfw_msg** reply, uint32_t** mask);

/// Copies what such a reply says into `dfh`, and leaves its other fields alone. The caller provides `dfh_name` and
/// `dfh_ifname`, of KMLIB_DFW_NAME_SIZE bytes each. Where the reply's data end early, they read as zeros.
///
/// Each name takes the length that the reply's header gives it, at most KMLIB_DFW_NAME_SIZE. Of its buffer, that many
/// bytes and one more are written, again at most KMLIB_DFW_NAME_SIZE: the name up to its NUL, then zeros. So a length
/// shorter than the name cuts it one byte after the length, with no NUL, and a name of 128 bytes fills the buffer
/// without one; bytes of the buffer after those written are left as they were.
KMLIB_API void kmlib_dfwm_to_dfwfhm(const struct dfw_msg* reply, struct _dfw_filter_head* dfh);

/// Registers for `dfw_msg` (KMLIB_TYPE_FIREWALL).
KMLIB_API int kmlib_dfwm_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

/// Decodes a blob of KMLIB_DFW_MINOR_FILTER_HEAD, tagged or in the legacy layout. Returns KMLIB_EINVAL if it is too
/// short or its decoder fails, and KMLIB_ENOMEM if a string cannot be allocated. A tagged blob of the head alone gives
/// an empty header.
KMLIB_API int kmlib_dfwfhm_decode(const void* blob, uint32_t length, struct _dfw_filter_head* dfh);

/// Gets a published header and decodes it. Fails as kmlib_gencfg_get() and kmlib_dfwfhm_decode() do.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_dfwfhm_get_by_index(struct kmlib_cookie* handle, uint32_t filter_index, uint8_t op,
                                        struct _dfw_filter_head* dfh);

/// Frees the three strings of `dfh` and sets their pointers to null; all else stays. Null is ignored.
KMLIB_API void kmlib_free_dfh_var(struct _dfw_filter_head* dfh);

/// Decodes the blob of a message of KMLIB_DFW_MINOR_FILTER_STATE into a new record, which the caller frees with free().
/// Returns null, after a line in the system log, on failure.
KMLIB_API struct _dfw_filter_state* kmlib_dfwfsm_decode(const struct gencfg_msg* message);

/// Gets a header from both sides. If only one has it, or one's next header comes before the other's, that side's is
/// the result. If both have it, the result is the published one with KMLIB_DFW_HEAD_TYPE_COMPILED and the master hash.
///
/// A filter that the kernel knows without a compiled header is KMLIB_ENOENT for a get, and is skipped by a get-next,
/// which then asks after it; where that would ask after a filter that it has asked after already, it is KMLIB_ENOENT. A
/// compiled header that is cut short is KMLIB_EINVAL. If both sides fail, the result is the kernel side's error.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_dfw_get_fheader_by_index(struct kmlib_cookie* handle, uint32_t filter_index, uint8_t op,
                                             struct _dfw_filter_head* dfh);

/// Stores the MD5 digest of the two hashes, in this order, at `out`, which may be one of them. All three are
/// KMLIB_DFW_HASH_SIZE bytes.
KMLIB_API int kmlib_dfw_compute_master_hash(const void* kernel_hash, const void* config_hash, void* out);

/// Return the index of the first filter after `start_index` with this name and application type: in the kernel, among
/// the published headers, and in the merged view. They return 0 if there is none, and after any failure.
///
/// The first two ask each time for the filter after the one that they came to, in the kernel's order, which need not
/// be that of the numbers; they also return 0 where they would ask again after a filter that they have asked after
/// already, since the same answer would come. The merged view goes on only from a greater index, and returns 0 after
/// 11 rounds in a row that do not pass its own: its two sides are not read at the same moment.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API uint32_t kmlib_dfwm_get_index_by_name(struct kmlib_cookie* handle, const char* name, uint8_t app_type,
                                                uint32_t start_index);
KMLIB_API uint32_t kmlib_dfwfhm_get_index_by_name(struct kmlib_cookie* handle, const char* name, uint8_t app_type,
                                                  uint32_t start_index);
KMLIB_API uint32_t kmlib_dfw_get_findex_by_name(struct kmlib_cookie* handle, const char* name, uint8_t app_type,
                                                uint32_t start_index);

KMLIB_END_DECLS
