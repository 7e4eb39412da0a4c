// VLANs.
#include <kmchan/vlan.h>

#include "async/registration.h"
#include "channel/request.h"
#include "codecs/vlan.h"

using namespace kmchan;

namespace {

constexpr size_t kLongestName = 128;

int kmlib_vlanm_get_common(kmlib_cookie* handle, uint16_t instance, uint16_t index, uint32_t l3_ifl, const char* name,
                           uint8_t op, vlan_msg** reply) {
  if (reply == nullptr || !is_get(op)) return KMLIB_EINVAL;
  // A null handle is left to the allocation, which fails for it.
  Request<vlan_msg> request(handle, KMLIB_TYPE_VLAN, op);
  if (!request) return fail(reply, KMLIB_ENOMEM);
  request.number();
  request->vlan_inst = instance;
  request->vlan_index = index;
  request->vlan_l3_ifl.ifl_index = l3_ifl;
  request.set_text(request->vlan_name, request->vlan_name_len, name, kLongestName);
  request.state_length(request->vlan_name_len);
  return request.get(Read::kStandard, reply, nullptr);
}

}  // namespace

int kmlib_vlanm_get_by_index(kmlib_cookie* handle, uint16_t index, uint8_t op, vlan_msg** reply) {
  return kmlib_vlanm_get_common(handle, 0, index, 0, nullptr, op, reply);
}

int kmlib_vlanm_get_by_name(kmlib_cookie* handle, uint16_t instance, const char* name, uint8_t op, vlan_msg** reply) {
  return kmlib_vlanm_get_common(handle, instance, 0, 0, name, op, reply);
}

int kmlib_vlanm_get_by_l3ifl(kmlib_cookie* handle, uint32_t ifl_index, uint8_t op, vlan_msg** reply) {
  return kmlib_vlanm_get_common(handle, 0, 0, ifl_index, nullptr, op, reply);
}

int kmlib_vlan_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_VLAN}, arg, handler);
}
