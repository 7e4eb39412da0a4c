// Markers, packet injection, services redundancy, and the families that only send notifications.
#include <kmchan/services.h>

#include "async/registration.h"
#include "channel/request.h"

using namespace kmchan;

namespace {

/// The bit of listen word 0 that a services-redundancy listener may ask for besides its own.
constexpr uint32_t kXsrExtraListenBit = 0x40000000;

/// A marker request that has its header, and the handle's next sequence number.
rts_marker_msg marker_request(kmlib_cookie* handle, uint8_t op) {
  rts_marker_msg request{};
  init_numbered_header(request.mrk_hdr, handle, KMLIB_TYPE_MARKER, op, IDL_TARGET_SIZEOF(rts_marker_msg));
  request.mrk_hdr.rtsh_flags = KMLIB_HDR_FLAG_ANY;
  return request;
}

}  // namespace

int kmlib_marker_add(kmlib_cookie* handle, uint32_t seq_no, uint32_t alias_seq_no, uint64_t cookie, uint16_t flags,
                     rts_marker_msg** /*reply*/, uint32_t** /*mask*/) {
  if (handle == nullptr) return KMLIB_EINVAL;
  rts_marker_msg request = marker_request(handle, KMLIB_OP_ADD);
  request.mrk_cookie = cookie;
  request.mrk_seq_no = seq_no;
  request.mrk_alias_seq_no = alias_seq_no;
  request.mrk_flags = static_cast<uint8_t>(flags);
  return write_framed(handle, &request);
}

int kmlib_marker_get(kmlib_cookie* handle, rts_marker_msg** reply, uint32_t** mask) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  const rts_marker_msg request = marker_request(handle, KMLIB_OP_GET);
  return get_or_leave(reply, [&](auto** read) { return exchange(handle, &request, Read::kStandard, read, mask); });
}

int kmlib_pktinject_add(kmlib_cookie* handle, uint32_t id, const rts_pktinject_tx_params* params) {
  if (handle == nullptr || params == nullptr) return KMLIB_EINVAL;
  const auto& [protocol, data, data_len, packet, packet_len] = *params;
  if ((data == nullptr && data_len != 0) || (packet == nullptr && packet_len != 0)) return KMLIB_EINVAL;

  pktinject_msg request{
      .pi_proto = protocol, .pi_pkt = packet, .pi_plen = packet_len, .pi_data = data, .pi_dlen = data_len};
  init_numbered_header(request.pi_hdr, handle, KMLIB_TYPE_PKT_INJECT, KMLIB_OP_ADD, IDL_TARGET_SIZEOF(pktinject_msg));
  request.pi_hdr.rtsh_msglen += data_len + packet_len;
  request.pi_hdr.rtsh_id = id;
  return write_framed(handle, &request);
}

int kmlib_xsrm_op(kmlib_cookie* handle, uint8_t op, uint32_t value1, uint32_t value2, uint32_t value3,
                  const int32_t* pair, const uint64_t* optional1, const uint64_t* optional2, kmlib_xsr_msg** reply) {
  if (handle == nullptr || (is_get_like(op) && reply == nullptr)) return KMLIB_EINVAL;
  NativeRequest<kmlib_xsr_msg> request(handle, KMLIB_TYPE_XSR, op, read_if(is_get_like(op), Read::kStandard));
  if (!request) return KMLIB_ENOMEM;
  request.number();
  request->value1 = value1;
  request->value2 = value2;
  request->value3 = value3;
  std::ranges::copy(list_view(pair, std::size(request->pair)), request->pair);
  request->optional1 = optional1 != nullptr ? *optional1 : KMLIB_XSR_NOT_GIVEN;
  request->optional2 = optional2 != nullptr ? *optional2 : KMLIB_XSR_NOT_GIVEN;
  return is_get_like(op) ? request.get(reply) : request.send();
}

int kmlib_marker_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_MARKER}, arg, handler);
}

int kmlib_pktinject_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_PKT_INJECT}, arg, handler);
}

int kmlib_notify_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_NOTIFY_MSG}, arg, handler);
}

int kmlib_xsr_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler, uint32_t extra) {
  const auto [word0, word1] = listen_bits_of(KMLIB_TYPE_XSR);
  return kmlib_setup_async_registration(handle, KMLIB_TYPE_XSR, word0 | (extra != 0 ? kXsrExtraListenBit : 0), word1,
                                        arg, handler);
}

int kmlib_kuack_async_register(kmlib_cookie* handle, uint32_t /*unused*/, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_KUACK_MESSAGES}, arg, handler);
}

int kmlib_aggr_config_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle,
                          {KMLIB_TYPE_FLOW_AGGR_HIST, KMLIB_TYPE_FLOW_AGGR_INST, KMLIB_TYPE_FLOW_AGGR_FLT,
                           KMLIB_TYPE_FLOW_AGGR_FLT_FST, KMLIB_TYPE_FLOW_AGGR_CFG},
                          arg, handler);
}
