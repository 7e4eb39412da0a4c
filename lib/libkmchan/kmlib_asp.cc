// Adaptive-services configuration.
#include <kmchan/asp.h>

#include "async/registration.h"
#include "channel/request.h"

using namespace kmchan;

namespace {

int kmlib_asp_cfg_op(kmlib_cookie* handle, uint8_t op, uint16_t cfg_len, uint16_t pic_index, uint16_t cfg_type,
                     uint16_t cfg_index, uint32_t selector, uint32_t flags, kmlib_asp_cfg_msg** reply = nullptr) {
  if (handle == nullptr || (is_get_like(op) && (reply == nullptr || selector == 0))) return KMLIB_EINVAL;
  NativeRequest<kmlib_asp_cfg_msg> request(handle, KMLIB_TYPE_ASP_CONFIG, op,
                                           read_if(is_get_like(op), Read::kStandard));
  if (!request) return KMLIB_ENOMEM;
  request.number();
  request->flags = flags;
  request->selector = selector;
  request->pic_index = pic_index;
  request->cfg_type = cfg_type;
  request->cfg_index = cfg_index;
  request->cfg_len = cfg_len;
  return get_or_leave(reply, [&](auto** read) { return request.get(read); });
}

}  // namespace

int kmlib_asp_cfg_add(kmlib_cookie* handle, uint16_t cfg_len, uint16_t pic_index, uint16_t cfg_type, uint16_t cfg_index,
                      uint32_t selector, uint32_t flags) {
  return kmlib_asp_cfg_op(handle, KMLIB_OP_ADD, cfg_len, pic_index, cfg_type, cfg_index, selector, flags);
}

int kmlib_asp_cfg_change(kmlib_cookie* handle, uint16_t pic_index, uint16_t cfg_type, uint16_t cfg_index,
                         uint32_t selector, uint32_t flags) {
  return kmlib_asp_cfg_op(handle, KMLIB_OP_CHANGE, KMLIB_ASP_DEFAULT_CFG_LEN, pic_index, cfg_type, cfg_index, selector,
                          flags);
}

int kmlib_asp_cfg_delete(kmlib_cookie* handle, uint16_t cfg_type, uint16_t cfg_index, uint32_t selector,
                         uint32_t flags) {
  return kmlib_asp_cfg_op(handle, KMLIB_OP_DELETE, KMLIB_ASP_DEFAULT_CFG_LEN, 0, cfg_type, cfg_index, selector, flags);
}

int kmlib_asp_cfg_get(kmlib_cookie* handle, uint16_t cfg_type, uint16_t cfg_index, uint32_t selector, uint32_t flags,
                      uint8_t op, kmlib_asp_cfg_msg** reply) {
  return kmlib_asp_cfg_op(handle, op, KMLIB_ASP_DEFAULT_CFG_LEN, 0, cfg_type, cfg_index, selector, flags, reply);
}

int kmlib_asp_cfg_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_ASP_CONFIG}, arg, handler);
}

int kmlib_asp_ipsec_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_ASP_IPSEC}, arg, handler);
}
