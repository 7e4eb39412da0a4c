// Mesh groups.
#include <kmchan/mesh_group.h>

#include "async/registration.h"
#include "channel/request.h"
#include "codecs/mesh_group.h"

using namespace kmchan;

int kmlib_mesh_group_op(kmlib_cookie* handle, uint8_t op, uint32_t /*ignored*/, uint32_t sender, mesh_group_msg** reply,
                        uint32_t** mask, const char* name, uint8_t name_limit, uint16_t index, uint8_t family,
                        uint16_t rtb_id, uint16_t flags) {
  if (handle == nullptr || (is_get_like(op) && reply == nullptr)) return KMLIB_EINVAL;
  Request<mesh_group_msg> request(handle, KMLIB_TYPE_MESH_GROUP, op);
  if (!request) return KMLIB_ENOMEM;
  request.number();
  request.state_length();
  request.header().rtsh_id = request->mg_attr2 = sender;
  request->mg_index.gidx = index;
  request->mg_af = family;
  request->mg_rtb_id = rtb_id;
  request->mg_flags = flags;
  if (name_limit != 0) request.set_text(request->mg_name, request->mg_name_len, name, name_limit - 1U);
  return request.get(read_if(is_get_like(op), Read::kStandard), reply, mask);
}

int kmlib_mesh_group_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_MESH_GROUP}, arg, handler);
}
