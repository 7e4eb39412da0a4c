// Fibre Channel fabrics, and fabric multicast groups.
#include <kmchan/fc_fabric.h>

#include "async/registration.h"
#include "channel/request.h"
#include "codecs/fc_fabric.h"
#include "codecs/nexthop.h"

using namespace kmchan;

namespace {

constexpr size_t kLongestName = 128;

int kmlib_fc_fabric_get_common(kmlib_cookie* handle, uint16_t index, const char* name, uint8_t op,
                               fc_fabric_msg** reply) {
  if (reply == nullptr || !is_get(op)) return KMLIB_EINVAL;
  // A null handle is left to the allocation, which fails for it.
  Request<fc_fabric_msg> request(handle, KMLIB_TYPE_FC_FABRIC, op);
  if (!request) return fail(reply, KMLIB_ENOMEM);
  request.number();
  request->fabric_index = index;
  request.set_text(request->fabric_name, request->fabric_name_len, name, kLongestName);
  request.state_length(request->fabric_name_len);
  return request.get(Read::kStandard, reply, nullptr);
}

}  // namespace

int kmlib_fc_fabric_get_by_name(kmlib_cookie* handle, const char* name, uint8_t op, fc_fabric_msg** reply) {
  return kmlib_fc_fabric_get_common(handle, 0, name, op, reply);
}

int kmlib_fc_fabric_get_by_index(kmlib_cookie* handle, uint16_t index, uint8_t op, fc_fabric_msg** reply) {
  return kmlib_fc_fabric_get_common(handle, index, nullptr, op, reply);
}

int kmlib_fmgrpm_get_by_index(kmlib_cookie* handle, uint16_t index, uint8_t op, fmgrp_msg** reply, uint32_t** mask) {
  if (reply == nullptr) return KMLIB_EINVAL;
  clear_reply(reply, mask);
  if (!is_get(op)) return KMLIB_EINVAL;
  // A null handle is left to the allocation, which fails for it.
  Request<fmgrp_msg> request(handle, KMLIB_TYPE_FABRIC_MC_GROUP, op);
  if (!request) return KMLIB_ENOMEM;
  request.number();
  request.state_length();
  request->fmgrpm_field3 = index;
  return request.get(Read::kLong, reply, mask);
}

int kmlib_fc_fabric_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_FC_FABRIC}, arg, handler);
}
