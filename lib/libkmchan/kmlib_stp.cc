// Spanning-tree state.
#include <kmchan/stp.h>

#include "async/registration.h"
#include "channel/request.h"
#include "codecs/stp.h"

using namespace kmchan;

namespace {

/// What a request holds where its call has no argument for the field.
constexpr uint8_t kDefaultAttr12 = 1;
constexpr uint32_t kDefaultPeer = 0xffffff0a;

/// `fill` sets the fields of the request that the call has arguments for.
template <class Fill>
int kmlib_stp_op(kmlib_cookie* handle, uint8_t op, uint32_t sender, stp_msg** reply, uint32_t** mask, Fill fill) {
  if (handle == nullptr || (is_get_like(op) && reply == nullptr)) return KMLIB_EINVAL;
  auto request = numbered_record<stp_msg>(handle, KMLIB_TYPE_STP, op);
  request.hdr.rtsh_id = sender;
  request.stp_attr12 = kDefaultAttr12;
  request.stp_peer_ip.s_addr = kDefaultPeer;
  fill(request);
  return exchange(handle, &request, read_if(is_get_like(op), Read::kStandard), reply, mask);
}

void set_interface(stp_msg& request, const char* name, uint16_t instance, uint8_t attr3) {
  if (name == nullptr) return;
  request.stp_if_len = IDL_TARGET_SIZEOF(stp_if_inst);
  std::memcpy(request.stp_if.if_name, name, sizeof request.stp_if.if_name);
  request.stp_if.if_instance = instance;
  request.stp_if.if_attr3 = attr3;
}

}  // namespace

int kmlib_stp_add(kmlib_cookie* handle, uint32_t sender, const char* if_name, uint16_t instance, uint8_t if_attr3,
                  stp_msg** reply, uint32_t** mask) {
  return kmlib_stp_op(handle, KMLIB_OP_ADD_GET, sender, reply, mask,
                      [&](stp_msg& request) { set_interface(request, if_name, instance, if_attr3); });
}

int kmlib_stp_change(kmlib_cookie* handle, uint32_t sender, uint16_t index, uint8_t state, uint8_t action,
                     uint8_t epoch, uint8_t attr10, uint8_t attr13, uint32_t attr3, uint32_t peer_ip) {
  return kmlib_stp_op(handle, KMLIB_OP_CHANGE, sender, nullptr, nullptr, [&](stp_msg& request) {
    request.stp_index = index;
    request.stp_state = state;
    request.stp_action = action;
    request.stp_epoch = epoch;
    request.stp_attr10 = attr10;
    request.stp_attr13 = attr13;
    request.stp_attr3 = attr3;
    request.stp_peer_ip.s_addr = peer_ip;
  });
}

int kmlib_stp_get(kmlib_cookie* handle, uint8_t op, uint8_t attr12, uint32_t sender, const char* if_name,
                  uint16_t instance, stp_msg** reply, uint32_t** mask) {
  return kmlib_stp_op(handle, op, sender, reply, mask, [&](stp_msg& request) {
    request.stp_attr12 = attr12;
    set_interface(request, if_name, instance, 0);
  });
}

int kmlib_stp_delete(kmlib_cookie* handle, uint32_t sender, uint16_t index) {
  return kmlib_stp_op(handle, KMLIB_OP_DELETE, sender, nullptr, nullptr,
                      [&](stp_msg& request) { request.stp_index = index; });
}

int kmlib_stp_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_STP}, arg, handler);
}
