// L2TP configuration. All requests have one layout, of which each kind of item uses a part.
#include <kmchan/l2tp.h>

#include "async/registration.h"
#include "channel/request.h"

using namespace kmchan;

namespace {

/// The arguments of a request.
struct Item {
  uint8_t kind;
  uint16_t group_id = 0;
  uint16_t instance_id = 0;
  uint16_t tunnel_id = 0;
  uint16_t session_id = 0;
  uint8_t family = KMLIB_AF_INET;
  const kmlib_sockaddr* address = nullptr;
  const kmlib_sockaddr* second_address = nullptr;
  const void* data = nullptr;
  uint8_t data_len = 0;
  uint32_t selector = 0;
  uint32_t flags = 0;
  const uint32_t* session_ref = nullptr;
  kmlib_l2tp_access access = {};
};

bool has_its_addresses(const Item& item, uint8_t op) {
  switch (item.kind) {
    case KMLIB_L2TP_TUNNEL: return item.address != nullptr && (item.second_address != nullptr || op != KMLIB_OP_ADD);
    case KMLIB_L2TP_SESSION: return item.address != nullptr;
    case KMLIB_L2TP_LAC_SESSION:
    case KMLIB_L2TP_LNS_SESSION: return item.address != nullptr && item.second_address != nullptr;
    default: return true;
  }
}

/// Every address that is given takes its room, but only IPv4 ones are copied; the data follow what was copied.
void append_tail(NativeRequest<kmlib_l2tp_cfg_msg>& request, const Item& item) {
  const ByteView addresses[] = {{item.address, sizeof(kmlib_sockaddr)}, {item.second_address, sizeof(kmlib_sockaddr)}};
  uint8_t* tail = request.append_zeros(addresses[0].size() + addresses[1].size() + item.data_len);
  if (item.family == KMLIB_AF_INET) {
    for (const ByteView address : addresses) tail = std::ranges::copy(address, tail).out;
  }
  ByteView(item.data, item.data_len).copy_to(tail);
  request->data_len = item.data_len;
}

int kmlib_l2tp_cfg_op(kmlib_cookie* handle, uint8_t op, const Item& item, kmlib_l2tp_cfg_msg** reply = nullptr) {
  if (handle == nullptr || !has_its_addresses(item, op)) return KMLIB_EINVAL;
  if (is_get_like(op) && (reply == nullptr || item.selector == 0)) return KMLIB_EINVAL;
  NativeRequest<kmlib_l2tp_cfg_msg> request(handle, KMLIB_TYPE_L2TP_CONFIG, op,
                                            read_if(is_get_like(op), Read::kStandard));
  if (!request) return KMLIB_ENOMEM;
  request.number();
  request->hdr.rtsh_tag = item.kind;
  request->family = item.family;
  request->instance_id = item.instance_id;
  request->group_id = item.group_id;
  request->tunnel_id = item.tunnel_id;
  request->session_id = item.session_id;
  request->flags = item.flags;
  request->selector = item.selector;
  if (item.session_ref != nullptr) request->session_ref = *item.session_ref;
  request->access = item.access;
  append_tail(request, item);
  return get_or_leave(reply, [&](auto** read) { return request.get(read); });
}

// The items of each kind, from the arguments in the order in which the public calls take them.

Item global(uint16_t instance_id, uint32_t selector, uint32_t flags, uint8_t family = KMLIB_AF_INET) {
  return {
      .kind = KMLIB_L2TP_GLOBAL, .instance_id = instance_id, .family = family, .selector = selector, .flags = flags};
}

Item group(uint16_t group_id, uint16_t instance_id, uint32_t selector, uint32_t flags, uint8_t family = KMLIB_AF_INET) {
  Item item = global(instance_id, selector, flags, family);
  item.kind = KMLIB_L2TP_TUNNEL_GROUP;
  item.group_id = group_id;
  return item;
}

Item tunnel(uint16_t group_id, uint16_t instance_id, uint16_t tunnel_id, uint8_t family, const kmlib_sockaddr* address,
            const kmlib_sockaddr* second_address, uint32_t selector, uint32_t flags) {
  Item item = group(group_id, instance_id, selector, flags, family);
  item.kind = KMLIB_L2TP_TUNNEL;
  item.tunnel_id = tunnel_id;
  item.address = address;
  item.second_address = second_address;
  return item;
}

Item session(uint16_t group_id, uint16_t instance_id, uint16_t tunnel_id, uint16_t session_id, uint8_t family,
             const kmlib_sockaddr* address, uint32_t selector, uint32_t flags, const uint32_t* session_ref = nullptr) {
  Item item = tunnel(group_id, instance_id, tunnel_id, family, address, nullptr, selector, flags);
  item.kind = KMLIB_L2TP_SESSION;
  item.session_id = session_id;
  item.session_ref = session_ref;
  return item;
}

int send_access_session(kmlib_cookie* handle, uint8_t op, uint8_t kind, uint16_t tunnel_id, uint16_t session_id,
                        kmlib_l2tp_access access, const uint32_t* session_ref, const kmlib_sockaddr* address,
                        const kmlib_sockaddr* second_address, uint32_t selector = 0) {
  const uint32_t flags = op == KMLIB_OP_ADD ? KMLIB_L2TP_ACCESS_SESSION_FLAGS : 0;
  Item item = session(0, 0, tunnel_id, session_id, KMLIB_AF_INET, address, selector, flags, session_ref);
  item.kind = kind;
  item.second_address = second_address;
  item.access = access;
  return kmlib_l2tp_cfg_op(handle, op, item);
}

}  // namespace

int kmlib_l2tp_global_add(kmlib_cookie* handle, uint16_t instance_id, uint32_t selector, uint32_t flags) {
  return kmlib_l2tp_cfg_op(handle, KMLIB_OP_ADD, global(instance_id, selector, flags));
}

int kmlib_l2tp_global_change(kmlib_cookie* handle, uint16_t instance_id, uint32_t selector, uint32_t flags) {
  return kmlib_l2tp_cfg_op(handle, KMLIB_OP_CHANGE, global(instance_id, selector, flags));
}

int kmlib_l2tp_global_delete(kmlib_cookie* handle, uint16_t instance_id, uint32_t selector, uint32_t flags) {
  return kmlib_l2tp_cfg_op(handle, KMLIB_OP_DELETE, global(instance_id, selector, flags));
}

int kmlib_l2tp_global_get(kmlib_cookie* handle, uint16_t instance_id, uint32_t selector, uint32_t flags, uint8_t op,
                          kmlib_l2tp_cfg_msg** reply) {
  return kmlib_l2tp_cfg_op(handle, op, global(instance_id, selector, flags, KMLIB_AF_UNSPEC), reply);
}

int kmlib_l2tp_tunnel_group_add(kmlib_cookie* handle, uint16_t group_id, uint16_t instance_id, uint32_t selector,
                                uint32_t flags) {
  return kmlib_l2tp_cfg_op(handle, KMLIB_OP_ADD, group(group_id, instance_id, selector, flags));
}

int kmlib_l2tp_tunnel_group_change(kmlib_cookie* handle, uint16_t group_id, uint16_t instance_id, uint32_t selector,
                                   uint32_t flags) {
  return kmlib_l2tp_cfg_op(handle, KMLIB_OP_CHANGE, group(group_id, instance_id, selector, flags));
}

int kmlib_l2tp_tunnel_group_delete(kmlib_cookie* handle, uint16_t group_id, uint16_t instance_id, uint32_t selector,
                                   uint32_t flags) {
  return kmlib_l2tp_cfg_op(handle, KMLIB_OP_DELETE, group(group_id, instance_id, selector, flags));
}

int kmlib_l2tp_tunnel_group_get(kmlib_cookie* handle, uint16_t group_id, uint16_t instance_id, uint32_t selector,
                                uint32_t flags, uint8_t op, kmlib_l2tp_cfg_msg** reply) {
  return kmlib_l2tp_cfg_op(handle, op, group(group_id, instance_id, selector, flags, KMLIB_AF_UNSPEC), reply);
}

int kmlib_l2tp_tunnel_cfg_add(kmlib_cookie* handle, uint16_t group_id, uint16_t instance_id, uint16_t tunnel_id,
                              uint8_t family, const kmlib_sockaddr* address, const kmlib_sockaddr* second_address,
                              const void* data, uint8_t data_len, uint32_t selector, uint32_t flags) {
  Item item = tunnel(group_id, instance_id, tunnel_id, family, address, second_address, selector, flags);
  item.data = data;
  item.data_len = data_len;
  return kmlib_l2tp_cfg_op(handle, KMLIB_OP_ADD, item);
}

int kmlib_l2tp_tunnel_cfg_change(kmlib_cookie* handle, uint16_t group_id, uint16_t instance_id, uint16_t tunnel_id,
                                 uint8_t family, const kmlib_sockaddr* address, uint32_t selector, uint32_t flags) {
  const Item item = tunnel(group_id, instance_id, tunnel_id, family, address, nullptr, selector, flags);
  return kmlib_l2tp_cfg_op(handle, KMLIB_OP_CHANGE, item);
}

int kmlib_l2tp_tunnel_cfg_delete(kmlib_cookie* handle, uint16_t group_id, uint16_t instance_id, uint16_t tunnel_id,
                                 uint8_t family, const kmlib_sockaddr* address, uint32_t selector, uint32_t flags) {
  const Item item = tunnel(group_id, instance_id, tunnel_id, family, address, nullptr, selector, flags);
  return kmlib_l2tp_cfg_op(handle, KMLIB_OP_DELETE, item);
}

int kmlib_l2tp_tunnel_cfg_get(kmlib_cookie* handle, uint16_t group_id, uint16_t instance_id, uint16_t tunnel_id,
                              uint8_t family, const kmlib_sockaddr* address, const kmlib_sockaddr* second_address,
                              uint32_t selector, uint32_t flags, uint8_t op, kmlib_l2tp_cfg_msg** reply) {
  if (!is_get(op)) return KMLIB_EINVAL;
  const Item item = tunnel(group_id, instance_id, tunnel_id, family, address, second_address, selector, flags);
  return kmlib_l2tp_cfg_op(handle, op, item, reply);
}

int kmlib_l2tp_session_cfg_add(kmlib_cookie* handle, uint16_t group_id, uint16_t instance_id, uint16_t tunnel_id,
                               uint16_t session_id, uint8_t family, const kmlib_sockaddr* address, uint32_t selector,
                               uint32_t flags, const uint32_t* session_ref) {
  const Item item =
      session(group_id, instance_id, tunnel_id, session_id, family, address, selector, flags, session_ref);
  return kmlib_l2tp_cfg_op(handle, KMLIB_OP_ADD, item);
}

int kmlib_l2tp_session_cfg_change(kmlib_cookie* handle, uint16_t group_id, uint16_t instance_id, uint16_t tunnel_id,
                                  uint16_t session_id, uint8_t family, const kmlib_sockaddr* address, uint32_t selector,
                                  uint32_t flags) {
  const Item item = session(group_id, instance_id, tunnel_id, session_id, family, address, selector, flags);
  return kmlib_l2tp_cfg_op(handle, KMLIB_OP_CHANGE, item);
}

int kmlib_l2tp_session_cfg_delete(kmlib_cookie* handle, uint16_t group_id, uint16_t instance_id, uint16_t tunnel_id,
                                  uint16_t session_id, uint8_t family, const kmlib_sockaddr* address, uint32_t selector,
                                  uint32_t flags, const uint32_t* session_ref) {
  const Item item =
      session(group_id, instance_id, tunnel_id, session_id, family, address, selector, flags, session_ref);
  return kmlib_l2tp_cfg_op(handle, KMLIB_OP_DELETE, item);
}

int kmlib_l2tp_session_cfg_get(kmlib_cookie* handle, uint16_t group_id, uint16_t instance_id, uint16_t tunnel_id,
                               uint16_t session_id, uint8_t family, const kmlib_sockaddr* address, uint32_t selector,
                               uint32_t flags, uint8_t op, kmlib_l2tp_cfg_msg** reply) {
  if (!is_get(op)) return KMLIB_EINVAL;
  const Item item = session(group_id, instance_id, tunnel_id, session_id, family, address, selector, flags);
  return kmlib_l2tp_cfg_op(handle, op, item, reply);
}

int kmlib_l2tp_lac_session_cfg_add(kmlib_cookie* handle, uint16_t tunnel_id, uint16_t session_id,
                                   uint16_t peer_tunnel_id, uint16_t peer_session_id, const uint32_t* session_ref,
                                   const kmlib_sockaddr* address, const kmlib_sockaddr* second_address, uint8_t option1,
                                   uint8_t option2, uint32_t selector) {
  return send_access_session(handle, KMLIB_OP_ADD, KMLIB_L2TP_LAC_SESSION, tunnel_id, session_id,
                             {peer_tunnel_id, peer_session_id, option1, option2}, session_ref, address, second_address,
                             selector);
}

int kmlib_l2tp_lac_session_cfg_delete(kmlib_cookie* handle, uint16_t tunnel_id, uint16_t session_id,
                                      uint16_t peer_tunnel_id, uint16_t peer_session_id, const uint32_t* session_ref,
                                      const kmlib_sockaddr* address, const kmlib_sockaddr* second_address) {
  return send_access_session(handle, KMLIB_OP_DELETE, KMLIB_L2TP_LAC_SESSION, tunnel_id, session_id,
                             {peer_tunnel_id, peer_session_id}, session_ref, address, second_address);
}

int kmlib_l2tp_lns_session_cfg_add(kmlib_cookie* handle, uint16_t tunnel_id, uint16_t session_id,
                                   uint16_t peer_tunnel_id, uint16_t peer_session_id, const uint32_t* session_ref,
                                   const kmlib_sockaddr* address, const kmlib_sockaddr* second_address, uint8_t option1,
                                   uint8_t option2, uint8_t option3, uint32_t selector) {
  return send_access_session(handle, KMLIB_OP_ADD, KMLIB_L2TP_LNS_SESSION, tunnel_id, session_id,
                             {peer_tunnel_id, peer_session_id, option1, option2, option3}, session_ref, address,
                             second_address, selector);
}

int kmlib_l2tp_lns_session_cfg_delete(kmlib_cookie* handle, uint16_t tunnel_id, uint16_t session_id,
                                      uint16_t peer_tunnel_id, uint16_t peer_session_id, const uint32_t* session_ref,
                                      const kmlib_sockaddr* address, const kmlib_sockaddr* second_address) {
  return send_access_session(handle, KMLIB_OP_DELETE, KMLIB_L2TP_LNS_SESSION, tunnel_id, session_id,
                             {peer_tunnel_id, peer_session_id}, session_ref, address, second_address);
}

int kmlib_l2tp_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_L2TP_ASYNC}, arg, handler);
}
