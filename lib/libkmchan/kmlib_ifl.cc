// Logical interfaces.
#include <kmchan/ifd.h>
#include <kmchan/ifl.h>

#include "async/registration.h"
#include "channel/request.h"
#include "codecs/ifl.h"

using namespace kmchan;

namespace {

using UnitRequest = Request<ifl_msg>;

void set_keys(UnitRequest& request, uint32_t index, uint32_t ifd_index, uint32_t unit, uint32_t snmp_index,
              const char* name) {
  request->idx.idx_value = index;
  request->ifd_index = static_cast<uint16_t>(ifd_index);
  request->unit = unit;
  request->snmp_index.idx_value = snmp_index;
  request.set_text(request->name, request->name_len, name, kLongestInterfaceName);
}

}  // namespace

int kmlib_iflm_get_common(kmlib_cookie* handle, uint32_t index, uint32_t snmp_index, uint32_t ifd_index, uint32_t unit,
                          const char* name, uint8_t op, ifl_msg** reply, uint32_t** mask) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  UnitRequest request(handle, KMLIB_TYPE_IFLOGICAL, op);
  if (!request) return fail(reply, KMLIB_ENOMEM);
  request.number();
  request.state_length();
  set_keys(request, index, ifd_index, unit, snmp_index, name);
  return request.get(Read::kLong, reply, mask);
}

int kmlib_iflm_get_by_name(kmlib_cookie* handle, const char* name, uint32_t unit, uint8_t op, ifl_msg** reply,
                           uint32_t** mask) {
  return name != nullptr ? kmlib_iflm_get_common(handle, 0, 0, 0, unit, name, op, reply, mask) : KMLIB_EINVAL;
}

int kmlib_iflm_get_by_index(kmlib_cookie* handle, uint32_t index, uint8_t op, ifl_msg** reply, uint32_t** mask) {
  return kmlib_iflm_get_common(handle, index, 0, 0, 0, nullptr, op, reply, mask);
}

int kmlib_iflm_get_by_snmp_index(kmlib_cookie* handle, uint32_t snmp_index, uint8_t op, ifl_msg** reply,
                                 uint32_t** mask) {
  return kmlib_iflm_get_common(handle, 0, snmp_index, 0, 0, nullptr, op, reply, mask);
}

int kmlib_iflm_get_by_device(kmlib_cookie* handle, uint32_t ifd_index, uint32_t unit, uint8_t op, ifl_msg** reply,
                             uint32_t** mask) {
  return kmlib_iflm_get_common(handle, 0, 0, ifd_index, unit, nullptr, op, reply, mask);
}

int kmlib_iflm_get_all(kmlib_cookie* handle, kmlib_msg_list_t** list) {
  return kmlib_ifxm_get_all(handle, list, KMLIB_WALK_LOGICAL_INTERFACES);
}

int kmlib_iflm_update_common(kmlib_cookie* handle, uint32_t index, uint32_t ifd_index, uint32_t unit,
                             uint32_t snmp_index, const char* name, uint32_t flags, const kmlib_sockaddr* address,
                             uint32_t privflags, uint8_t op) {
  if (handle == nullptr) return KMLIB_EINVAL;
  UnitRequest request(handle, KMLIB_TYPE_IFLOGICAL, op);
  if (!request) return KMLIB_ENOMEM;
  set_keys(request, index, ifd_index, unit, snmp_index, name);
  request->flags = flags;
  request->privflags = static_cast<uint8_t>(privflags);
  request.set_address(request->addrs, request->addrs_count, address);
  return request.send();
}

int kmlib_iflm_update(kmlib_cookie* handle, uint32_t index, uint32_t ifd_index, uint32_t unit, uint32_t snmp_index,
                      const char* name, const kmlib_sockaddr* address, uint8_t op) {
  return kmlib_iflm_update_common(handle, index, ifd_index, unit, snmp_index, name, 0, address, 0, op);
}

int kmlib_iflm_update_flags(kmlib_cookie* handle, uint32_t index, uint32_t ifd_index, uint32_t unit,
                            uint32_t snmp_index, const char* name, uint32_t flags, uint8_t op) {
  return kmlib_iflm_update_privflags(handle, index, ifd_index, unit, snmp_index, name, flags, 0, op);
}

int kmlib_iflm_update_privflags(kmlib_cookie* handle, uint32_t index, uint32_t ifd_index, uint32_t unit,
                                uint32_t snmp_index, const char* name, uint32_t flags, uint32_t privflags, uint8_t op) {
  if (op != KMLIB_OP_CHANGE) return KMLIB_EOPNOTSUPP;
  return kmlib_iflm_update_common(handle, index, ifd_index, unit, snmp_index, name, flags, nullptr, privflags, op);
}

int kmlib_iflm_pointchange_tlv(kmlib_cookie* handle, uint32_t index, uint32_t ifd_index, uint32_t unit,
                               uint32_t snmp_index, const char* name, const rts_msg_info* option) {
  if (handle == nullptr || option == nullptr) return KMLIB_EINVAL;
  UnitRequest request(handle, KMLIB_TYPE_IFLOGICAL, KMLIB_OP_CHANGE);
  if (!request) return KMLIB_ENOMEM;
  set_keys(request, index, ifd_index, unit, snmp_index, name);
  request->f13 = KMLIB_IFL_POINTCHANGE;
  // The option is encoded from where it lies: the caller's memory may end with its arm.
  auto* only = const_cast<rts_msg_info*>(option);
  request.set_list(request->hdr.rtsh_info, request->hdr.rtsh_info_len, &only, 1);
  return request.send();
}

int kmlib_iflm_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_IFLOGICAL}, arg, handler);
}
