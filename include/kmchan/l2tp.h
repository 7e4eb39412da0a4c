/// @file
/// L2TP configuration: global settings, tunnel groups, tunnels, and sessions. Each argument goes into the member of
/// `kmlib_l2tp_cfg_msg` that has its name; the library gives none of them a meaning of its own.
///
/// All calls return 0 or an error number: KMLIB_EINVAL for a null handle or a null address that is not said to be
/// optional, KMLIB_ENOMEM, or the error of the write or the read (see <kmchan/io.h>).
///
/// The gets that take any `op` read a reply only for KMLIB_OP_GET, _GETNEXT, _ADD_GET and _CHG_GET; for those, a null
/// `reply` or a `selector` of 0 is KMLIB_EINVAL and nothing is sent. Any other `op` returns the write's result.
/// `*reply` is written only when a reply has been read; free it with kmlib_msg_free().
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/async.h>
#include <kmchan/sockaddr.h>

KMLIB_BEGIN_DECLS

/// What a message is about, in its `rtsh_tag`.
#define KMLIB_L2TP_TUNNEL 1
#define KMLIB_L2TP_SESSION 2
#define KMLIB_L2TP_TUNNEL_GROUP 3
#define KMLIB_L2TP_GLOBAL 4
#define KMLIB_L2TP_LAC_SESSION 5
#define KMLIB_L2TP_LNS_SESSION 6

/// The `flags` with which LAC and LNS sessions are added.
#define KMLIB_L2TP_ACCESS_SESSION_FLAGS 4

/// What LAC and LNS sessions have besides.
struct kmlib_l2tp_access {
  uint16_t peer_tunnel_id;
  uint16_t peer_session_id;
  uint8_t option1;
  uint8_t option2;
  uint8_t option3;  ///< LNS sessions only
  uint8_t reserved;
};

/// KMLIB_TYPE_L2TP_CONFIG. The addresses that were given follow, 16 bytes each, then the data, filled up to a multiple
/// of 4. Unless `family` is KMLIB_AF_INET the data come first, and zeros at the end take the addresses' room.
struct kmlib_l2tp_cfg_msg {
  struct kmlib_native_hdr hdr;
  uint8_t reserved1[8];
  uint8_t family;
  uint8_t reserved2;
  uint16_t instance_id;  ///< the service instance that the item belongs to
  uint8_t data_len;
  uint8_t reserved3;
  uint16_t group_id;
  uint16_t tunnel_id;
  uint16_t session_id;
  uint32_t flags;
  uint32_t reserved4;
  uint32_t selector;  ///< what the request is to set or get
  uint8_t reserved5[12];
  uint32_t session_ref;  ///< what a session is bound to; 0 if the caller's pointer is null
  struct kmlib_l2tp_access access;
};
KMLIB_ASSERT_OFFSET(kmlib_l2tp_cfg_msg, family, 32);
KMLIB_ASSERT_OFFSET(kmlib_l2tp_cfg_msg, session_ref, 68);
KMLIB_ASSERT_SIZE(kmlib_l2tp_cfg_msg, 80);

KMLIB_API int kmlib_l2tp_global_add(struct kmlib_cookie* handle, uint16_t instance_id, uint32_t selector,
                                    uint32_t flags);
KMLIB_API int kmlib_l2tp_global_change(struct kmlib_cookie* handle, uint16_t instance_id, uint32_t selector,
                                       uint32_t flags);
KMLIB_API int kmlib_l2tp_global_delete(struct kmlib_cookie* handle, uint16_t instance_id, uint32_t selector,
                                       uint32_t flags);
KMLIB_API int kmlib_l2tp_global_get(struct kmlib_cookie* handle, uint16_t instance_id, uint32_t selector,
                                    uint32_t flags, uint8_t op, struct kmlib_l2tp_cfg_msg** reply);

KMLIB_API int kmlib_l2tp_tunnel_group_add(struct kmlib_cookie* handle, uint16_t group_id, uint16_t instance_id,
                                          uint32_t selector, uint32_t flags);
KMLIB_API int kmlib_l2tp_tunnel_group_change(struct kmlib_cookie* handle, uint16_t group_id, uint16_t instance_id,
                                             uint32_t selector, uint32_t flags);
KMLIB_API int kmlib_l2tp_tunnel_group_delete(struct kmlib_cookie* handle, uint16_t group_id, uint16_t instance_id,
                                             uint32_t selector, uint32_t flags);
KMLIB_API int kmlib_l2tp_tunnel_group_get(struct kmlib_cookie* handle, uint16_t group_id, uint16_t instance_id,
                                          uint32_t selector, uint32_t flags, uint8_t op,
                                          struct kmlib_l2tp_cfg_msg** reply);

/// A null `data` sends `data_len` zeros.
KMLIB_API int kmlib_l2tp_tunnel_cfg_add(struct kmlib_cookie* handle, uint16_t group_id, uint16_t instance_id,
                                        uint16_t tunnel_id, uint8_t family, const struct kmlib_sockaddr* address,
                                        const struct kmlib_sockaddr* second_address, const void* data, uint8_t data_len,
                                        uint32_t selector, uint32_t flags);
KMLIB_API int kmlib_l2tp_tunnel_cfg_change(struct kmlib_cookie* handle, uint16_t group_id, uint16_t instance_id,
                                           uint16_t tunnel_id, uint8_t family, const struct kmlib_sockaddr* address,
                                           uint32_t selector, uint32_t flags);
KMLIB_API int kmlib_l2tp_tunnel_cfg_delete(struct kmlib_cookie* handle, uint16_t group_id, uint16_t instance_id,
                                           uint16_t tunnel_id, uint8_t family, const struct kmlib_sockaddr* address,
                                           uint32_t selector, uint32_t flags);

/// Takes only KMLIB_OP_GET and KMLIB_OP_GETNEXT; any other `op` is KMLIB_EINVAL. `second_address` is optional.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_l2tp_tunnel_cfg_get(struct kmlib_cookie* handle, uint16_t group_id, uint16_t instance_id,
                                        uint16_t tunnel_id, uint8_t family, const struct kmlib_sockaddr* address,
                                        const struct kmlib_sockaddr* second_address, uint32_t selector, uint32_t flags,
                                        uint8_t op, struct kmlib_l2tp_cfg_msg** reply);

KMLIB_API int kmlib_l2tp_session_cfg_add(struct kmlib_cookie* handle, uint16_t group_id, uint16_t instance_id,
                                         uint16_t tunnel_id, uint16_t session_id, uint8_t family,
                                         const struct kmlib_sockaddr* address, uint32_t selector, uint32_t flags,
                                         const uint32_t* session_ref);
KMLIB_API int kmlib_l2tp_session_cfg_change(struct kmlib_cookie* handle, uint16_t group_id, uint16_t instance_id,
                                            uint16_t tunnel_id, uint16_t session_id, uint8_t family,
                                            const struct kmlib_sockaddr* address, uint32_t selector, uint32_t flags);
KMLIB_API int kmlib_l2tp_session_cfg_delete(struct kmlib_cookie* handle, uint16_t group_id, uint16_t instance_id,
                                            uint16_t tunnel_id, uint16_t session_id, uint8_t family,
                                            const struct kmlib_sockaddr* address, uint32_t selector, uint32_t flags,
                                            const uint32_t* session_ref);

/// Takes only KMLIB_OP_GET and KMLIB_OP_GETNEXT; any other `op` is KMLIB_EINVAL.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_l2tp_session_cfg_get(struct kmlib_cookie* handle, uint16_t group_id, uint16_t instance_id,
                                         uint16_t tunnel_id, uint16_t session_id, uint8_t family,
                                         const struct kmlib_sockaddr* address, uint32_t selector, uint32_t flags,
                                         uint8_t op, struct kmlib_l2tp_cfg_msg** reply);

/// Sessions of an access concentrator (LAC) and of a network server (LNS), always between IPv4 addresses.
KMLIB_API int kmlib_l2tp_lac_session_cfg_add(struct kmlib_cookie* handle, uint16_t tunnel_id, uint16_t session_id,
                                             uint16_t peer_tunnel_id, uint16_t peer_session_id,
                                             const uint32_t* session_ref, const struct kmlib_sockaddr* address,
                                             const struct kmlib_sockaddr* second_address, uint8_t option1,
                                             uint8_t option2, uint32_t selector);
KMLIB_API int kmlib_l2tp_lac_session_cfg_delete(struct kmlib_cookie* handle, uint16_t tunnel_id, uint16_t session_id,
                                                uint16_t peer_tunnel_id, uint16_t peer_session_id,
                                                const uint32_t* session_ref, const struct kmlib_sockaddr* address,
                                                const struct kmlib_sockaddr* second_address);
KMLIB_API int kmlib_l2tp_lns_session_cfg_add(struct kmlib_cookie* handle, uint16_t tunnel_id, uint16_t session_id,
                                             uint16_t peer_tunnel_id, uint16_t peer_session_id,
                                             const uint32_t* session_ref, const struct kmlib_sockaddr* address,
                                             const struct kmlib_sockaddr* second_address, uint8_t option1,
                                             uint8_t option2, uint8_t option3, uint32_t selector);
KMLIB_API int kmlib_l2tp_lns_session_cfg_delete(struct kmlib_cookie* handle, uint16_t tunnel_id, uint16_t session_id,
                                                uint16_t peer_tunnel_id, uint16_t peer_session_id,
                                                const uint32_t* session_ref, const struct kmlib_sockaddr* address,
                                                const struct kmlib_sockaddr* second_address);

/// Registers for KMLIB_TYPE_L2TP_ASYNC (native).
KMLIB_API int kmlib_l2tp_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

KMLIB_END_DECLS
