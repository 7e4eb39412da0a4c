// Statistics of generic configuration objects.
#include <kmchan/gencfg_stats.h>

#include "channel/request.h"

using namespace kmchan;

namespace {

constexpr bool is_stats_op(uint8_t op) {
  return op == KMLIB_OP_ADD || op == KMLIB_OP_DELETE || op == KMLIB_OP_GET || op == KMLIB_OP_CLEAR;
}

}  // namespace

int kmlib_gencfg_stats_op(kmlib_cookie* handle, const kmlib_gencfg_req* req, uint8_t /*unused*/, uint8_t op,
                          uint8_t kind, kmlib_gencfg_stats_msg** reply, const uint16_t* seq_num, const void* data,
                          uint32_t data_len, const uint8_t* selector) {
  if (handle == nullptr || req == nullptr || !is_stats_op(op)) return KMLIB_EINVAL;
  const bool keyed = (req->flags & KMLIB_GENCFG_FLAG_KEY) != 0;
  if (keyed && (req->key == nullptr || req->key_len == 0)) return KMLIB_EINVAL;
  if ((op == KMLIB_OP_GET && reply == nullptr) || (req->peer_count != 0 && req->peers == nullptr)) return KMLIB_EINVAL;

  const ByteView peers(req->peers, req->peer_count * sizeof(gencfg_peerinfo));
  const ByteView key(req->key, keyed ? req->key_len : 0);
  const ByteView payload(data, data_len);
  const size_t key_offset = sizeof(kmlib_gencfg_stats_msg) + peers.size();
  const size_t data_offset = key_offset + round_up(key.size());
  if (!payload.empty() && std::max(data_offset, payload.size()) > UINT16_MAX) return KMLIB_EINVAL;

  NativeRequest<kmlib_gencfg_stats_msg> request(handle, KMLIB_TYPE_GENCFG_STATS, op,
                                                read_if(op == KMLIB_OP_GET, Read::kLong),
                                                data_offset + round_up(payload.size()));
  if (!request) return fail(reply, KMLIB_ENOMEM);
  request.number();
  if (seq_num != nullptr) request->hdr.rtsh_flags = KMLIB_HDR_FLAG_ANY;
  request->major_type = req->major_type;
  request->minor_type = req->minor_type;
  request->seq_num = seq_num != nullptr ? *seq_num : req->seq_num;
  request->kind = kind;
  request->flags = req->flags;
  if ((req->flags & KMLIB_GENCFG_FLAG_KID) != 0) request->kid = req->kid;
  request->selector = selector != nullptr ? *selector : KMLIB_GENCFG_STATS_NO_SELECTOR;

  request->peer_count = req->peer_count;
  request->peer_offset = sizeof(kmlib_gencfg_stats_msg);
  peers.copy_to(request.append_zeros(peers.size()));
  if (keyed) request->key_offset = static_cast<uint16_t>(key_offset);
  request.append(request->key_len, key.data(), key.size());
  if (op == KMLIB_OP_ADD && !payload.empty()) {
    request->data_offset = static_cast<uint16_t>(data_offset);
    request.append(request->data_len, payload.data(), payload.size());
  } else {
    request.append_zeros(payload.size());
  }
  return request.get(reply);
}

int kmlib_gencfg_stats_set(kmlib_cookie* handle, const kmlib_gencfg_req* req, uint8_t unused, uint8_t op, uint8_t kind,
                           const void* data, uint32_t data_len) {
  return kmlib_gencfg_stats_op(handle, req, unused, op, kind, nullptr, nullptr, data, data_len, nullptr);
}

int kmlib_gencfg_stats_delete(kmlib_cookie* handle, const kmlib_gencfg_req* req, uint8_t unused, uint8_t kind) {
  return kmlib_gencfg_stats_set(handle, req, unused, KMLIB_OP_DELETE, kind, nullptr, 0);
}

int kmlib_gencfg_stats_clear(kmlib_cookie* handle, const kmlib_gencfg_req* req, uint8_t unused, uint8_t kind) {
  return kmlib_gencfg_stats_set(handle, req, unused, KMLIB_OP_CLEAR, kind, nullptr, 0);
}

int kmlib_gencfg_stats_get(kmlib_cookie* handle, const kmlib_gencfg_req* req, uint8_t unused, uint8_t op, uint8_t kind,
                           kmlib_gencfg_stats_msg** reply, const uint16_t* seq_num, const uint8_t* selector) {
  return kmlib_gencfg_stats_op(handle, req, unused, op, kind, reply, seq_num, nullptr, 0, selector);
}
