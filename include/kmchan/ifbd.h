/// @file
/// The bindings of interfaces, next hops and service instances to bridge domains.
///
/// All calls return 0 or an error number: KMLIB_EINVAL for a null handle, key, configuration or reply pointer,
/// KMLIB_ENOMEM, or the error of the write or the read (see <kmchan/io.h>). All but the change set `key_attr3` to 0 in
/// the caller's key.
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/async.h>
#include <kmchan/idl/bridge_domain_binding.h>

KMLIB_BEGIN_DECLS

/// The settings of a binding. Each goes to the field of `ifbd_msg` that ends alike.
struct kmlib_ifbd_config {
  uint32_t icfg_attr6;
  uint32_t icfg_attr7;
  uint16_t icfg_attr8;
  uint16_t icfg_attr9;
  uint8_t reserved12[20];
  uint16_t icfg_attr3;
  uint8_t reserved34[2];
  uint32_t icfg_attr10;
  uint16_t icfg_stp_index;
  uint8_t reserved42[6];
  uint32_t icfg_attr16;
  struct vlan_map_ icfg_vlan_map;
  uint16_t icfg_attr18;
  uint8_t reserved62[2];
  uint32_t icfg_attr19;
  uint8_t reserved68[4];
  uint8_t icfg_bytes20[6];  ///< not sent by a change
  uint8_t icfg_bytes23[6];  ///< not sent by a change
};
KMLIB_ASSERT_SIZE(kmlib_ifbd_config, 84);
KMLIB_ASSERT_OFFSET(kmlib_ifbd_config, icfg_vlan_map, 52);

/// Adds a binding. Beware: it sends KMLIB_OP_ADD_GET and reads nothing, and the kernel sends its answer all the same:
/// on a plain handle the next request drops it with the report "dropped a message of type %u, %u bytes, that no request
/// awaits", unless the daemon reads it first with kmlib_long_msg_read_idl() and releases it; on a handle that hears, it
/// reaches the handlers as a notification (see <kmchan/io.h>).
KMLIB_API int kmlib_ifbd_add(struct kmlib_cookie* handle, struct ifbd_key* key, uint16_t vlan_id,
                             const struct kmlib_ifbd_config* config);

/// Replaces the settings of a binding.
KMLIB_API int kmlib_ifbd_change(struct kmlib_cookie* handle, const struct ifbd_key* key,
                                const struct kmlib_ifbd_config* config);

/// Deletes a binding.
KMLIB_API int kmlib_ifbd_delete(struct kmlib_cookie* handle, struct ifbd_key* key);

/// Gets a binding. It sends any `op`, and reads a reply whatever it is: an `op` other than a get is carried out by the
/// kernel (KMLIB_OP_ADD adds, KMLIB_OP_DELETE deletes), and the read then gives KMLIB_EAGAIN if no answer is queued.
/// The caller releases `*reply` with kmlib_msg_idl_release(); after a failure other than a bad argument it is null.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_ifbd_get(struct kmlib_cookie* handle, uint8_t op, struct ifbd_key* key, struct ifbd_msg** reply,
                             uint32_t** mask);

/// Registers for bindings (`ifbd_msg`, KMLIB_TYPE_IFBDMESG).
KMLIB_API int kmlib_ifbd_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

KMLIB_END_DECLS
