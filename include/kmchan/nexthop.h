/// @file
/// Next hops: reading any of them; adding, walking and deleting those that daemons create; and their notifications.
///
/// All calls return 0 or an error number: KMLIB_EINVAL for a null handle or a missing argument, KMLIB_ENOMEM, or the
/// error of the write or the read (see <kmchan/io.h>). The caller releases `*reply` with kmlib_msg_idl_release(). After
/// any failure `*reply` and `*mask` are null, and so is `*mask` for a reply in the fixed layout.
///
/// The gets for one kind of next hop send any `op`, and read a reply for KMLIB_OP_GET, KMLIB_OP_GETNEXT,
/// KMLIB_OP_ADD_GET and KMLIB_OP_CHG_GET. With KMLIB_OP_GETNEXT they ask again until the next hop is of their kind,
/// from the one that the kernel gave: for interface next hops from its version, index, interface index, family, type,
/// flags, field 16 and choice of information, for service next hops from its index alone. A reply that is no next hop
/// at all is then KMLIB_EINVAL. So is, in a walk of interface next hops, one of another kind whose information is
/// RNH_INFO_NHIDX: the walk would ask again with that choice and without its arm, which is held by pointer and would
/// travel with no bytes at all, from which the kernel cannot read it; it ends before it sends that. A walk that would
/// ask again from where it has asked already, as the last time or in a loop, would never end: it ends with
/// KMLIB_ENOENT. For any other `op` they return the write's result, and `*reply` and `*mask` are null.
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/async.h>
#include <kmchan/idl/nexthop.h>
#include <kmchan/idl/option.h>
#include <kmhost/indexes.h>

KMLIB_BEGIN_DECLS

/// Gets a next hop of any kind. `reply` is required whatever `op` is, but a reply is read only for the four operations
/// above: for the others the call returns the write's result, and `*reply` and `*mask` are null.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_rnhm_get_by_index(struct kmlib_cookie* handle, uint32_t idx, uint8_t af, uint8_t op,
                                      struct rnh_msg** reply, uint32_t** mask);

/// While `enable` is not 0, kmlib_rnhm_get_by_index() asks for composite next-hop information too.
KMLIB_API int kmlib_rnh_enable_comp_nh_retrieval(struct kmlib_cookie* handle, uint8_t enable);

/// Gets a composite next hop, whose components are the options of the reply's header. `reply` is required, and `op` is
/// KMLIB_OP_GET or KMLIB_OP_GETNEXT.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_rnh_comp_get_by_index(struct kmlib_cookie* handle, uint32_t idx, uint8_t op,
                                          struct rnhc_msg** reply, uint32_t** mask);

/// Adds a next hop that is bound to a logical interface, and stores its index unless `idx_out` is null. Returns
/// KMLIB_EOPNOTSUPP unless `count` is 1 and `*mode` is 0 to 4; mode 4 travels as 0. The count is checked first, so
/// that a count other than 1 gives KMLIB_EOPNOTSUPP even with a null `mode`, which is otherwise KMLIB_EINVAL.
KMLIB_API int kmlib_rnhm_iflnh_add(struct kmlib_cookie* handle, uint32_t ifl_idx, uint8_t af, uint16_t tid,
                                   uint32_t count, const uint32_t* mode, uint32_t* idx_out, uint32_t uflags);

/// Gets an interface next hop; with a null `reply` it is read and dropped. An `op` that adds or changes is
/// KMLIB_EOPNOTSUPP.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_rnhm_iflnh_get_by_index(struct kmlib_cookie* handle, uint8_t op, uint32_t idx, uint8_t af,
                                            struct rnh_msg** reply, uint32_t** mask);
KMLIB_API int kmlib_rnhm_iflnh_delete_by_index(struct kmlib_cookie* handle, uint32_t idx, uint8_t af);

/// The most logical interfaces of a service next hop.
#define KMLIB_NH_SERVICE_MAX_IFLS 33

/// Kinds of service, as `svc_kind` holds them.
#define KMLIB_NH_SERVICE_L2TP 3
#define KMLIB_NH_SERVICE_SINGLE_IFL 5  ///< has exactly one logical interface

/// The parameters of a service.
union rnh_service_params {
  uint8_t bytes[12];
  uint16_t l2tp[2];
};

/// The extension of a service.
struct rnh_service_ext {
  char text[72];  ///< ends at a NUL, if there is one
  uint8_t byte1;
  uint8_t byte2;
};

/// What a service next hop holds as the bytes of its RNH_INFO_SERVICE, in host order.
struct rnh_service_info {
  uint32_t svc_key;  ///< the key, above 4 bits of sub-key
  uint32_t svc_ifl[KMLIB_NH_SERVICE_MAX_IFLS];
  uint8_t svc_ifl_count;
  uint8_t svc_kind;
  uint8_t svc_option;
  uint8_t reserved1;
  char svc_name[64];
  uint32_t reserved2;
  union rnh_service_params svc_params;
  uint32_t svc_value1;
  uint32_t svc_value2;
  uint8_t svc_ext_present;
  uint8_t reserved3[3];
  char svc_ext_text[72];  ///< has no NUL if it is full
  uint8_t svc_ext_byte1;
  uint8_t svc_ext_byte2;
  uint8_t reserved4[78];
  uint32_t svc_value3;
};
KMLIB_ASSERT_OFFSET(rnh_service_info, svc_name, 140);
KMLIB_ASSERT_OFFSET(rnh_service_info, svc_params, 208);
KMLIB_ASSERT_OFFSET(rnh_service_info, svc_ext_text, 232);
KMLIB_ASSERT_SIZE(rnh_service_info, 388);

/// Adds a service next hop. `name` is cut to 63 characters without an error, to fit with its NUL in the 64 bytes of
/// `svc_name`: names that differ only beyond them reach the kernel as one. `name`, `params` and `ext` may be null;
/// `ext` is sent only if `ext_present` is not 0. `ifl_list` is null exactly if `count` is 0, and holds at most
/// KMLIB_NH_SERVICE_MAX_IFLS indexes, none of them `null_ifl_idx`. Here and below, `reply` is required wherever one is
/// read.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_rnhm_service_add(struct kmlib_cookie* handle, const uint32_t* ifl_list, uint16_t count, uint8_t af,
                                     uint8_t subkey, const char* name, uint32_t key, uint8_t kind, uint8_t option,
                                     const union rnh_service_params* params, struct rnh_msg** reply, uint32_t** mask,
                                     uint32_t value1, uint32_t value2, uint8_t ext_present,
                                     const struct rnh_service_ext* ext, uint32_t value3);
KMLIB_API int kmlib_rnhm_service_get_by_index(struct kmlib_cookie* handle, uint32_t idx, uint8_t af, uint8_t op,
                                              struct rnh_msg** reply, uint32_t** mask);
KMLIB_API int kmlib_rnhm_service_delete_by_index(struct kmlib_cookie* handle, uint32_t idx, uint8_t af);

/// Gets the service next hop after `idx`, and tells the kernel the owner's sub-key and kind in the first request.
/// KMLIB_NH_SERVICE_SINGLE_IFL is KMLIB_EINVAL.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_rnhm_service_get_by_owner(struct kmlib_cookie* handle, uint32_t idx, uint8_t af, uint8_t subkey,
                                              uint8_t kind, struct rnh_msg** reply, uint32_t** mask);

/// Adds an L2TP service next hop, named "NAME-KEY-PARAM1-PARAM2" from the first 31 characters of `name`, whose rest is
/// dropped without an error. `ifl` may be null.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_rnhm_l2tp_service_add(struct kmlib_cookie* handle, const uint32_t* ifl, uint8_t af, uint8_t subkey,
                                          const char* name, uint16_t key, uint8_t option, uint16_t param1,
                                          uint16_t param2, struct rnh_msg** reply, uint32_t** mask);

/// A walk stops at a service next hop of any kind.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_rnhm_l2tp_service_get_by_index(struct kmlib_cookie* handle, uint32_t idx, uint8_t af, uint8_t op,
                                                   struct rnh_msg** reply, uint32_t** mask);
KMLIB_API int kmlib_rnhm_l2tp_service_delete_by_index(struct kmlib_cookie* handle, uint32_t idx, uint8_t af);

/// Register for next hops (`rnh_msg`, KMLIB_TYPE_NEXTHOP), and for composite next hops (`rnhc_msg`,
/// KMLIB_TYPE_NH_COMP).
KMLIB_API int kmlib_rnhm_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);
KMLIB_API int kmlib_nh_comp_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

/// Ends the first of these. Returns 0 whatever the kernel answers, and KMLIB_EINVAL if the handle is not asynchronous.
KMLIB_API int kmlib_rnhm_async_unregister(struct kmlib_cookie* handle);

KMLIB_END_DECLS
