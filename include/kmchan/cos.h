/// @file
/// Class of service: reading the kernel's tables and queue statistics, and their notifications.
///
/// Every get returns 0 or an error number: KMLIB_EINVAL for a null handle or reply pointer, which leaves `*reply`
/// alone; KMLIB_ENOMEM; or the error of the write or the read (see <kmchan/io.h>). Unless a get says otherwise, its
/// reply is a native message, passed on unchecked, that the caller frees with kmlib_msg_free(), and `*reply` is null
/// after any other failure.
///
/// The gets send any `op`, and read a reply whatever it is: an `op` other than a get is carried out by the kernel
/// (KMLIB_OP_ADD adds, KMLIB_OP_DELETE deletes), and the read then gives KMLIB_EAGAIN if no answer is queued. Only
/// kmlib_cglb_get() checks `op`.
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/async.h>
#include <kmchan/idl/cos_blob.h>
#include <kmchan/idl/cos_stats.h>

KMLIB_BEGIN_DECLS

/// KMLIB_TYPE_COS_INFO.
struct kmlib_cos_info_msg {
  struct kmlib_native_hdr hdr;
  uint32_t num_fcs;  ///< how many forwarding classes there are
};
KMLIB_ASSERT_SIZE(kmlib_cos_info_msg, 28);

/// KMLIB_TYPE_COS_FABRIC.
struct kmlib_cos_fabric_msg {
  struct kmlib_native_hdr hdr;
  uint8_t reserved0[8];
  uint16_t entries;
  uint8_t reserved1[6];
};
KMLIB_ASSERT_OFFSET(kmlib_cos_fabric_msg, entries, 32);
KMLIB_ASSERT_SIZE(kmlib_cos_fabric_msg, 40);

/// A classifier: KMLIB_TYPE_COS_CLASS.
struct kmlib_cos_class_msg {
  struct kmlib_native_hdr hdr;
  uint8_t reserved0[8];
  uint32_t ifl;
  uint16_t table;
  uint16_t type;
  uint16_t reserved1;
  uint16_t by_object;  ///< 1 asks for `table`, 0 for what is bound to `ifl`
  uint16_t entries;
  uint16_t reserved2;
};
KMLIB_ASSERT_OFFSET(kmlib_cos_class_msg, ifl, 32);
KMLIB_ASSERT_OFFSET(kmlib_cos_class_msg, by_object, 42);
KMLIB_ASSERT_SIZE(kmlib_cos_class_msg, 48);

/// A scheduler policy: KMLIB_TYPE_COS_POLICY. What the keys mean is the kernel's affair.
struct kmlib_cos_policy_msg {
  struct kmlib_native_hdr hdr;
  uint8_t reserved0[16];
  uint32_t key_a;
  uint32_t key_b;
  uint32_t key_c;
  uint32_t key_mode;
  uint8_t reserved1[96];
};
KMLIB_ASSERT_OFFSET(kmlib_cos_policy_msg, key_a, 40);
KMLIB_ASSERT_SIZE(kmlib_cos_policy_msg, 152);

/// The `key_mode` in which only `key_c` counts, and what the other two keys then hold.
#define KMLIB_COS_KEY_MODE_C_ONLY 2
#define KMLIB_COS_KEY_UNUSED 0xffffffffu

/// A drop profile: KMLIB_TYPE_COS_RED. It comes only as a notification.
struct kmlib_cos_red_msg {
  struct kmlib_native_hdr hdr;
  uint8_t reserved0[8];
  uint16_t id;
  uint16_t num_entries;
  uint16_t datasize;
  uint16_t reserved1;
};
KMLIB_ASSERT_OFFSET(kmlib_cos_red_msg, id, 32);
KMLIB_ASSERT_SIZE(kmlib_cos_red_msg, 40);

/// A rewrite table: KMLIB_TYPE_COS_REWRT.
struct kmlib_cos_rewrite_msg {
  struct kmlib_native_hdr hdr;
  uint8_t reserved0[8];
  uint32_t ifl;
  uint16_t id;
  uint16_t type;
  uint16_t qualifier;
  uint16_t reserved1;
  uint16_t by_object;  ///< 1 asks for `id`, 0 for what is bound to `ifl`
  uint16_t num;
  uint16_t size;
  uint8_t reserved2[6];
};
KMLIB_ASSERT_OFFSET(kmlib_cos_rewrite_msg, ifl, 32);
KMLIB_ASSERT_OFFSET(kmlib_cos_rewrite_msg, by_object, 44);
KMLIB_ASSERT_SIZE(kmlib_cos_rewrite_msg, 56);

/// A policer or a shaper: KMLIB_TYPE_COS_POLICER and KMLIB_TYPE_COS_SHAPER.
struct kmlib_cos_rate_msg {
  struct kmlib_native_hdr hdr;
  uint8_t reserved0[8];
  uint32_t ifl;
  uint32_t bandwidth;
  uint32_t burst;
  uint32_t reserved1;
};
KMLIB_ASSERT_OFFSET(kmlib_cos_rate_msg, ifl, 32);
KMLIB_ASSERT_SIZE(kmlib_cos_rate_msg, 48);

/// The map of forwarding classes to queues: KMLIB_TYPE_COS_FC_Q.
struct kmlib_cos_fc_queue_msg {
  struct kmlib_native_hdr hdr;
  uint8_t reserved[16];
};
KMLIB_ASSERT_SIZE(kmlib_cos_fc_queue_msg, 40);

/// A fragmentation map: KMLIB_TYPE_COS_FRAGMAP.
struct kmlib_cos_fragmap_msg {
  struct kmlib_native_hdr hdr;
  uint8_t reserved0[8];
  uint32_t ifl;
  uint32_t frag_map_id;
  uint32_t entries;
  uint32_t by_object;  ///< 1 asks for `frag_map_id`, 0 for what is bound to `ifl`
  uint32_t data_size;
  uint32_t reserved1;
};
KMLIB_ASSERT_OFFSET(kmlib_cos_fragmap_msg, ifl, 32);
KMLIB_ASSERT_OFFSET(kmlib_cos_fragmap_msg, by_object, 44);
KMLIB_ASSERT_SIZE(kmlib_cos_fragmap_msg, 56);

/// Get the general information, and the fabric table.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_cim_get(struct kmlib_cookie* handle, uint8_t op, struct kmlib_cos_info_msg** reply);
KMLIB_API int kmlib_cfm_get(struct kmlib_cookie* handle, uint8_t op, struct kmlib_cos_fabric_msg** reply);

/// Get the classifier that is bound to a logical interface, or one by its index.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_ccm_get_ifl(struct kmlib_cookie* handle, uint32_t ifl, uint16_t type, uint8_t op,
                                struct kmlib_cos_class_msg** reply);
KMLIB_API int kmlib_ccm_get_object(struct kmlib_cookie* handle, uint16_t table, uint8_t op,
                                   struct kmlib_cos_class_msg** reply);

/// Gets a scheduler policy. With KMLIB_COS_KEY_MODE_C_ONLY, `key_a` and `key_b` are ignored.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_cpm_fab_chass_get(struct kmlib_cookie* handle, uint32_t key_a, uint32_t key_b, uint32_t key_c,
                                      uint32_t key_mode, uint8_t op, struct kmlib_cos_policy_msg** reply);

/// Get the rewrite table that is bound to a logical interface, or one by its index.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_crwm_get_ifl(struct kmlib_cookie* handle, uint32_t ifl, uint16_t type, uint16_t qualifier,
                                 uint8_t op, struct kmlib_cos_rewrite_msg** reply);
KMLIB_API int kmlib_crwm_get_object(struct kmlib_cookie* handle, uint16_t id, uint8_t op,
                                    struct kmlib_cos_rewrite_msg** reply);

/// Get the policer, and the shaper, of a logical interface.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_cpom_get(struct kmlib_cookie* handle, uint32_t ifl, uint8_t op, struct kmlib_cos_rate_msg** reply);
KMLIB_API int kmlib_csm_get(struct kmlib_cookie* handle, uint32_t ifl, uint8_t op, struct kmlib_cos_rate_msg** reply);

/// Gets the map of forwarding classes to queues. Any `op` but KMLIB_OP_GET is a bad argument.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_cglb_get(struct kmlib_cookie* handle, uint8_t op, struct kmlib_cos_fc_queue_msg** reply);

/// Get the fragmentation map that is bound to a logical interface, one by its index, or either as `by_object` says.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_cfragm_get_ifl(struct kmlib_cookie* handle, uint32_t ifl, uint8_t op,
                                   struct kmlib_cos_fragmap_msg** reply);
KMLIB_API int kmlib_cfragm_get_object(struct kmlib_cookie* handle, uint16_t frag_map_id, uint8_t op,
                                      struct kmlib_cos_fragmap_msg** reply);
KMLIB_API int kmlib_cfragmap_get(struct kmlib_cookie* handle, uint32_t ifl, uint16_t frag_map_id, uint8_t op,
                                 struct kmlib_cos_fragmap_msg** reply, uint8_t by_object);

/// Gets the statistics of virtual output queues, and reads a reply even if the write fails with KMLIB_ENOENT. The
/// caller releases `*reply` with kmlib_msg_idl_release(); any failure leaves it alone.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_cvoqstats_get(struct kmlib_cookie* handle, uint8_t field_2, uint32_t field_3,
                                  struct rt_cos_voqstats_msg** reply);

/// Registers for the ten native object types above. A failure leaves the registrations before it in place.
KMLIB_API int kmlib_cos_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

/// Returns 1 if a traffic-control profile is published for the logical interface, and 0 if not or after any failure.
KMLIB_API int inf_ifl_is_cos_policy_attached(uint32_t ifl, struct kmlib_cookie* handle);

KMLIB_END_DECLS
