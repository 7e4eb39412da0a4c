// Bindings to bridge domains.
#include <kmchan/ifbd.h>

#include "async/registration.h"
#include "channel/request.h"
#include "codecs/bridge_domain_binding.h"

using namespace kmchan;

namespace {

using BindingRequest = Request<ifbd_msg>;

void identify(BindingRequest& request, const ifbd_key& key) {
  request.number();
  request.state_length();
  request->ifbd_ident = key;
}

/// Clears `key_attr3` in the caller's own key, not in a copy: a later change sends that key as it then is.
const ifbd_key& normalized(ifbd_key& key) {
  key.key_attr3 = 0;
  return key;
}

/// The settings that an add and a change both send.
void configure(ifbd_msg& request, const kmlib_ifbd_config& config) {
  request.ifbd_attr3 = config.icfg_attr3;
  request.ifbd_attr6 = config.icfg_attr6;
  request.ifbd_attr7 = config.icfg_attr7;
  request.ifbd_attr8 = config.icfg_attr8;
  request.ifbd_attr9 = config.icfg_attr9;
  request.ifbd_attr10 = config.icfg_attr10;
  request.ifbd_stp_index = config.icfg_stp_index;
  request.ifbd_attr16 = config.icfg_attr16;
  request.ifbd_vlan_map.vmap_entry = config.icfg_vlan_map;
  request.ifbd_attr18 = config.icfg_attr18;
  request.ifbd_attr19 = config.icfg_attr19;
}

}  // namespace

int kmlib_ifbd_add(kmlib_cookie* handle, ifbd_key* key, uint16_t vlan_id, const kmlib_ifbd_config* config) {
  if (handle == nullptr || key == nullptr || config == nullptr) return KMLIB_EINVAL;
  BindingRequest request(handle, KMLIB_TYPE_IFBDMESG, KMLIB_OP_ADD_GET);
  if (!request) return KMLIB_ENOMEM;
  identify(request, normalized(*key));
  configure(*request, *config);
  request->ifbd_vlan_id = vlan_id;
  std::ranges::copy(config->icfg_bytes20, request->ifbd_bytes20);
  std::ranges::copy(config->icfg_bytes23, request->ifbd_bytes23);
  return request.send();
}

int kmlib_ifbd_change(kmlib_cookie* handle, const ifbd_key* key, const kmlib_ifbd_config* config) {
  if (handle == nullptr || key == nullptr || config == nullptr) return KMLIB_EINVAL;
  BindingRequest request(handle, KMLIB_TYPE_IFBDMESG, KMLIB_OP_CHANGE);
  if (!request) return KMLIB_ENOMEM;
  identify(request, *key);
  configure(*request, *config);
  return request.send();
}

int kmlib_ifbd_delete(kmlib_cookie* handle, ifbd_key* key) {
  if (handle == nullptr || key == nullptr) return KMLIB_EINVAL;
  BindingRequest request(handle, KMLIB_TYPE_IFBDMESG, KMLIB_OP_DELETE);
  if (!request) return KMLIB_ENOMEM;
  identify(request, normalized(*key));
  return request.send();
}

int kmlib_ifbd_get(kmlib_cookie* handle, uint8_t op, ifbd_key* key, ifbd_msg** reply, uint32_t** mask) {
  if (handle == nullptr || key == nullptr || reply == nullptr) return KMLIB_EINVAL;
  BindingRequest request(handle, KMLIB_TYPE_IFBDMESG, op);
  if (!request) return fail(reply, KMLIB_ENOMEM);
  identify(request, normalized(*key));
  return request.get(Read::kStandard, reply, mask);
}

int kmlib_ifbd_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_IFBDMESG}, arg, handler);
}
