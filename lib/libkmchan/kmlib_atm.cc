// ATM virtual circuits and virtual paths.
#include <kmchan/atm.h>

#include "async/registration.h"
#include "channel/request.h"
#include "codecs/atm.h"

using namespace kmchan;

namespace {

ifvc_msg circuit_request(kmlib_cookie* handle, uint8_t op, uint32_t ifl_index, uint16_t attr4, uint32_t vpci,
                         uint32_t attr3, uint8_t attr6) {
  auto request = numbered_record<ifvc_msg>(handle, KMLIB_TYPE_IFVC, op);
  request.ifvc_ifl_index.idx_value = ifl_index;
  request.ifvc_attr4 = attr4;
  request.ifvc_vpci = vpci;
  request.ifvc_attr3 = attr3;
  request.ifvc_attr6 = attr6;
  return request;
}

ifvp_msg path_request(kmlib_cookie* handle, uint8_t op, uint16_t ifdev_index, uint16_t vpi, uint8_t attr4) {
  auto request = numbered_record<ifvp_msg>(handle, KMLIB_TYPE_IFVP, op);
  request.ifvp_ifdev_index = ifdev_index;
  request.ifvp_vpi = vpi;
  request.ifvp_attr4 = attr4;
  return request;
}

}  // namespace

int kmlib_ifvcm_get_by_index(kmlib_cookie* handle, uint32_t ifl_index, uint16_t attr4, uint32_t vpci, uint32_t attr3,
                             uint8_t op, uint8_t attr6, ifvc_msg** reply, uint32_t** mask) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  const ifvc_msg request = circuit_request(handle, op, ifl_index, attr4, vpci, attr3, attr6);
  return exchange(handle, &request, Read::kStandard, reply, mask);
}

int kmlib_ifvcm_clear_by_index(kmlib_cookie* handle, uint32_t ifl_index, uint16_t attr4, uint32_t vpci, uint32_t attr3,
                               uint8_t attr6) {
  if (handle == nullptr) return KMLIB_EINVAL;
  const ifvc_msg request = circuit_request(handle, KMLIB_OP_CLEAR, ifl_index, attr4, vpci, attr3, attr6);
  return write_framed(handle, &request);
}

int kmlib_ifvpm_get_by_index(kmlib_cookie* handle, uint16_t ifdev_index, uint16_t vpi, uint8_t op, uint8_t attr4,
                             ifvp_msg** reply, uint32_t** mask) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  const ifvp_msg request = path_request(handle, op, ifdev_index, vpi, attr4);
  return get_or_leave(reply, [&](ifvp_msg** read) { return exchange(handle, &request, Read::kStandard, read, mask); });
}

int kmlib_ifvpm_clear_by_index(kmlib_cookie* handle, uint16_t ifdev_index, uint8_t vpi, uint8_t attr4) {
  if (handle == nullptr) return KMLIB_EINVAL;
  const ifvp_msg request = path_request(handle, KMLIB_OP_CLEAR, ifdev_index, vpi, attr4);
  return write_framed(handle, &request);
}

int kmlib_ifvcm_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_IFVC}, arg, handler);
}

int kmlib_ifvpm_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_IFVP}, arg, handler);
}
