// Packet forwarding engines: statistics, information and the down-map.
#include <kmchan/pfe.h>

#include "async/registration.h"
#include "channel/request.h"

using namespace kmchan;

namespace {

/// A statistics request stays below the size of a message buffer; a down-map request may fill one.
constexpr size_t kMostStatisticsData = KMLIB_MSG_SIZE - 1 - sizeof(kmlib_pfestat_msg);
constexpr size_t kMostDownMapPayload = KMLIB_MSG_SIZE - sizeof(kmlib_pfe_dwn_map_req);

/// `caller` is the name under which it reports.
int exchange_statistics(const char* caller, kmlib_cookie* handle, uint16_t index1, uint16_t index2, uint8_t op,
                        uint8_t selector1, uint8_t selector2, kmlib_pfestat_msg** reply, const void* data,
                        uint32_t data_len) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  NativeRequest<kmlib_pfestat_msg> request(handle, KMLIB_TYPE_PFE_STATS, op, Read::kStandard);
  if (!request) return fail(reply, KMLIB_ENOMEM);
  request.number();
  if (data_len > kMostStatisticsData) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "invalid user data length %d, %s", static_cast<int>(data_len), caller);
    return fail(reply, KMLIB_EMSGSIZE);
  }
  request->hdr.rtsh_param = selector1;
  request->hdr.rtsh_tag = selector2;
  request->index1 = static_cast<uint8_t>(index1);
  request->index2 = static_cast<uint8_t>(index2);
  request.append(request->data_len, data, data_len);
  // This message ends with its data, not at the next word.
  request->hdr.rtsh_msglen = request->hdr.rtsh_fixed_len + data_len;
  return request.get(reply);
}

int kmlib_pfeinfo_get_common(kmlib_cookie* handle, uint16_t index1, uint16_t index2, uint16_t index3, uint8_t op,
                             kmlib_pfeinfo_msg** reply) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  NativeRequest<kmlib_pfeinfo_msg> request(handle, KMLIB_TYPE_PFE_INFO, op, Read::kLong);
  if (!request) return fail(reply, KMLIB_ENOMEM);
  request.number();
  request->hdr.rtsh_param = static_cast<uint8_t>(index1);
  request->hdr.rtsh_tag = static_cast<uint8_t>(index2);
  request->index3 = index3;
  return request.get(reply);
}

}  // namespace

int kmlib_pfestat_get_by_index(kmlib_cookie* handle, uint16_t index1, uint16_t index2, uint8_t op, uint8_t selector1,
                               uint8_t selector2, kmlib_pfestat_msg** reply, const void* data, uint32_t data_len) {
  return exchange_statistics("kmlib_pfestat_get", handle, index1, index2, op, selector1, selector2, reply, data,
                             data_len);
}

int kmlib_pfestat_clear(kmlib_cookie* handle, uint16_t index1, uint16_t index2, uint8_t op, uint8_t selector1,
                        uint8_t selector2, kmlib_pfestat_msg** reply, const void* data, uint32_t data_len) {
  return exchange_statistics("kmlib_pfestat_clear", handle, index1, index2, op, selector1, selector2, reply, data,
                             data_len);
}

int kmlib_pfeinfo_get_by_index(kmlib_cookie* handle, uint16_t index1, uint16_t index2, uint8_t op,
                               kmlib_pfeinfo_msg** reply) {
  return kmlib_pfeinfo_get_common(handle, index1, index2, 0, op, reply);
}

int kmlib_pfeinfo_get_by_index_vks(kmlib_cookie* handle, uint16_t index1, uint16_t index2, uint16_t index3, uint8_t op,
                                   kmlib_pfeinfo_msg** reply) {
  return kmlib_pfeinfo_get_common(handle, index1, index2, index3, op, reply);
}

int kmlib_pfe_dwn_map_send_req(kmlib_cookie* handle, uint32_t request_word, const void* key, uint16_t payload_len,
                               const void* payload) {
  if (payload_len > kMostDownMapPayload) return KMLIB_EMSGSIZE;
  // A null handle is left to the allocation, which fails for it.
  NativeRequest<kmlib_pfe_dwn_map_req> request(handle, KMLIB_TYPE_PFE_DWN_MAP, KMLIB_OP_GET, Read::kNone);
  if (!request) return KMLIB_ENOMEM;
  if (key == nullptr) return KMLIB_EINVAL;
  request.number();
  request->request_word = request_word;
  std::memcpy(request->key, key, sizeof request->key);
  if (payload != nullptr) request.append(request->payload_len, payload, payload_len);
  // The kernel answers the get with the down-map, as a frame that no read here takes: the handlers' on a handle that
  // hears, and owed to nobody on a plain one.
  request.answered_by_frame(KMLIB_TYPE_PFE_DWN_MAP);
  return request.send();
}

int kmlib_pfe_dwn_map_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_PFE_DWN_MAP}, arg, handler);
}

int kmlib_pfeinfo_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_PFE_INFO}, arg, handler);
}
