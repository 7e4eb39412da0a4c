/// @file
/// Traffic sampling and monitoring.
///
/// All calls return 0 or an error number: KMLIB_EINVAL for a null handle, name or reply pointer, which leaves `*reply`
/// alone; KMLIB_ENOMEM; or the error of the write or the read (see <kmchan/io.h>). After those `*reply` is null.
///
/// The gets send any `op`, and read a reply whatever it is: an `op` other than a get is carried out by the kernel
/// (KMLIB_OP_ADD adds, KMLIB_OP_DELETE deletes), and the read then gives KMLIB_EAGAIN if no answer is queued. What a
/// get gives when another message comes in the place of its frame is said once, in <kmchan/io.h>.
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/async.h>
#include <kmchan/idl/sampling.h>

KMLIB_BEGIN_DECLS

#define KMLIB_MON_MAX_DESTINATIONS 8

/// A monitoring entry: KMLIB_TYPE_MONITORING. From `rtsh_fixed_len` on follow the name, the prefix of each destination,
/// the source prefix and the group name, each filled up to a word.
struct mon_msg {
  struct kmlib_native_hdr hdr;
  uint8_t reserved0[8];
  uint32_t unit;
  uint16_t src_port;
  uint16_t reserved1;
  uint16_t at;  ///< aggregation type
  uint16_t it;  ///< interval
  uint16_t reserved2;
  uint16_t agg_int;  ///< aggregation interval
  uint8_t reserved3;
  uint8_t af;  ///< of the prefixes
  uint8_t reserved4[14];
  uint32_t aggr;  ///< aggregation flags
  uint8_t reserved5[8];
  uint32_t serv;
  uint32_t reserved6;
  uint32_t num_dst;
  uint16_t name_len;  ///< with the NUL; 0 for no name
  uint8_t reserved7[130];
  uint32_t dst_plen[KMLIB_MON_MAX_DESTINATIONS];  ///< in bits
  uint16_t dst_port[KMLIB_MON_MAX_DESTINATIONS];
  uint8_t reserved8[8];
  uint16_t src_plen;   ///< in bits
  uint16_t group_len;  ///< with the NUL; 0 for no group
};
KMLIB_ASSERT_OFFSET(mon_msg, unit, 32);
KMLIB_ASSERT_OFFSET(mon_msg, af, 49);
KMLIB_ASSERT_OFFSET(mon_msg, aggr, 64);
KMLIB_ASSERT_OFFSET(mon_msg, name_len, 88);
KMLIB_ASSERT_OFFSET(mon_msg, dst_plen, 220);
KMLIB_ASSERT_SIZE(mon_msg, 280);

/// Monitoring statistics: KMLIB_TYPE_MON_STATS. In a reply, a block follows for each of the low five bits of
/// `stat_flags` that is set: of 24, 40, 48, 48 and 24 bytes.
struct monstats_msg {
  struct kmlib_native_hdr hdr;
  uint32_t reserved0;
  uint32_t mon_index;
  uint32_t stat_flags;
  uint8_t reserved1[8];
};
KMLIB_ASSERT_OFFSET(monstats_msg, mon_index, 28);
KMLIB_ASSERT_SIZE(monstats_msg, 44);

/// Add and delete a sampling instance. `inst_name` may be empty, and is cut to 64 characters without an error: the
/// request's `inst_name` holds 64 bytes, and so no NUL after a name of 64 characters or more. Names that differ only
/// beyond them reach the kernel as one.
KMLIB_API int kmlib_sample_add(struct kmlib_cookie* handle, uint32_t nh_index, uint32_t sender, uint32_t field_2,
                               uint16_t sample_class, uint32_t rate, uint16_t max_pps, uint16_t field_5, uint8_t proto,
                               uint8_t run_len, uint16_t ifd_index, uint8_t field_11, uint16_t inst_id,
                               const char* inst_name);
KMLIB_API int kmlib_sample_delete(struct kmlib_cookie* handle, uint32_t nh_index, uint32_t sender, uint32_t field_2,
                                  uint16_t sample_class, uint32_t rate, uint16_t max_pps, uint16_t field_5,
                                  uint8_t proto, uint8_t run_len, uint16_t ifd_index, uint8_t field_11,
                                  uint16_t inst_id, const char* inst_name);

/// Gets a sampling instance. The caller releases `*reply` with kmlib_msg_idl_release().
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_sample_get(struct kmlib_cookie* handle, uint8_t op, uint16_t sample_class, uint8_t proto,
                               uint16_t inst_id, struct sample_msg** reply, uint32_t** mask);

/// Gets a monitoring entry. `name` may be empty, and is cut to 60 characters (61 bytes with its NUL) without an error;
/// `hdr_byte` travels in `rtsh_param`. The caller frees `*reply` with kmlib_msg_free().
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_mon_get(struct kmlib_cookie* handle, uint8_t op, struct mon_msg** reply, const char* name,
                            uint32_t unit, uint8_t hdr_byte, uint32_t serv);

/// Gets monitoring statistics. The caller frees `*reply` with kmlib_msg_free().
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_monstats_get_by_index(struct kmlib_cookie* handle, uint16_t mon_index, uint32_t stat_flags,
                                          uint8_t op, struct monstats_msg** reply);

/// Register for `sample_msg` (KMLIB_TYPE_SAMPLING), for `mon_msg` (KMLIB_TYPE_MONITORING) and for `monstats_msg`
/// (KMLIB_TYPE_MON_STATS).
KMLIB_API int kmlib_sample_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);
KMLIB_API int kmlib_monitor_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);
KMLIB_API int kmlib_monitor_state_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

KMLIB_END_DECLS
