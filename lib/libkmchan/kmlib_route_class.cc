// Route classes and their statistics.
#include <kmchan/route_class.h>

#include "async/registration.h"
#include "channel/request.h"
#include "codecs/route.h"

using namespace kmchan;

namespace {

/// The most characters of a class name, and of one in a request for statistics.
constexpr size_t kLongestName = 253;
constexpr size_t kLongestStatisticsName = 63;

int kmlib_ntblm_op(kmlib_cookie* handle, uint16_t class_id, const char* name, uint16_t table, uint8_t op,
                   ntbl_msg** reply, uint32_t** mask) {
  const bool answered = op != KMLIB_OP_ADD && op != KMLIB_OP_DELETE;
  if (handle == nullptr || (answered && reply == nullptr)) return KMLIB_EINVAL;
  Request<ntbl_msg> request(handle, KMLIB_TYPE_RT_CLASS, op);
  if (!request) return fail(reply, KMLIB_ENOMEM);
  request.number();
  request.header().rtsh_fixed_len = 0;  // this object type uses neither length word
  request->ntbl_class_id = class_id;
  request->ntbl_table_id = static_cast<uint8_t>(table);
  request.set_text(request->ntbl_name, request->ntbl_name_len, name, kLongestName);
  const Read read = read_if(answered, Read::kStandard);
  return with_reply_mask(mask, read, [&](uint32_t** received) { return request.get(read, reply, received); });
}

int kmlib_rtcsm_op(kmlib_cookie* handle, uint16_t index, const char* name, uint32_t snmp_index, uint8_t op,
                   uint8_t field39, uint8_t field36, uint8_t flags, void** reply) {
  if (handle == nullptr || (is_get(op) && reply == nullptr)) return KMLIB_EINVAL;
  NativeRequest<kmlib_rtcs_msg> request(handle, KMLIB_TYPE_RT_CLASS_STATS, op, read_if(is_get(op), Read::kLong));
  if (!request) return fail(reply, KMLIB_ENOMEM);
  request.number();
  request->hdr.rtsh_flags = flags;
  request->rtcs_snmp_index = snmp_index;
  request->rtcs_index = index;
  request->rtcs_field36 = field36;
  request->rtcs_field39 = field39;
  request.append_text(request->rtcs_name_len, name, kLongestStatisticsName);
  return request.get(reply);
}

}  // namespace

int kmlib_ntblm_add(kmlib_cookie* handle, const char* name, uint16_t table) {
  return kmlib_ntblm_add_by_index(handle, name, 0, table);
}

int kmlib_ntblm_add_by_index(kmlib_cookie* handle, const char* name, uint16_t class_id, uint16_t table) {
  return kmlib_ntblm_op(handle, class_id, name, table, KMLIB_OP_ADD, nullptr, nullptr);
}

int kmlib_ntblm_delete_by_index(kmlib_cookie* handle, uint16_t class_id, uint16_t table) {
  return kmlib_ntblm_op(handle, class_id, nullptr, table, KMLIB_OP_DELETE, nullptr, nullptr);
}

int kmlib_ntblm_delete_by_name(kmlib_cookie* handle, const char* name, uint16_t table) {
  return kmlib_ntblm_op(handle, 0, name, table, KMLIB_OP_DELETE, nullptr, nullptr);
}

int kmlib_ntblm_get_by_index(kmlib_cookie* handle, uint16_t class_id, uint16_t table, uint8_t op, ntbl_msg** reply,
                             uint32_t** mask) {
  return kmlib_ntblm_op(handle, class_id, nullptr, table, op, reply, mask);
}

int kmlib_ntblm_get_by_name(kmlib_cookie* handle, const char* name, uint16_t table, uint8_t op, ntbl_msg** reply,
                            uint32_t** mask) {
  return kmlib_ntblm_op(handle, 0, name, table, op, reply, mask);
}

int kmlib_rtclass_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_RT_CLASS}, arg, handler);
}

int kmlib_rtcsm_clear_by_index(kmlib_cookie* handle, uint16_t index, uint32_t snmp_index, uint8_t field39,
                               uint8_t field36) {
  return kmlib_rtcsm_op(handle, index, nullptr, snmp_index, KMLIB_OP_CLEAR, field39, field36, 0, nullptr);
}

int kmlib_rtcsm_get_block_by_ifl_snmp_index(kmlib_cookie* handle, uint32_t snmp_index, uint8_t field39, uint8_t field36,
                                            uint8_t flags, void** reply) {
  return kmlib_rtcsm_get_by_index(handle, 0, snmp_index, field39, field36, flags, reply);
}

int kmlib_rtcsm_get_by_name(kmlib_cookie* handle, const char* name, uint32_t snmp_index, uint8_t field39,
                            uint8_t field36, uint8_t flags, void** reply) {
  return kmlib_rtcsm_op(handle, 0, name, snmp_index, KMLIB_OP_GET, field39, field36, flags, reply);
}

int kmlib_rtcsm_get_by_index(kmlib_cookie* handle, uint16_t index, uint32_t snmp_index, uint8_t field39,
                             uint8_t field36, uint8_t flags, void** reply) {
  return kmlib_rtcsm_op(handle, index, nullptr, snmp_index, KMLIB_OP_GET, field39, field36, flags, reply);
}
