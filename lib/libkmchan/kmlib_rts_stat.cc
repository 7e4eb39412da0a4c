// Routing-socket statistics.
#include <kmchan/rts_stat.h>
#include <unistd.h>

#include "channel/request.h"

using namespace kmchan;

namespace {

/// The proxy identity with which a process means itself.
constexpr uint32_t kNoProxy = 0;

/// Fills every field of a zeroed request but the statistics kind and the counted type. Unlike all others, these
/// requests name their sender by its process id.
void kmlib_rts_stat_fill_header(kmlib_rts_stat_msg& request, uint8_t op, uint32_t seq, uint32_t proxy_id) {
  init_header(request.hdr, KMLIB_TYPE_RTSOCK_STATS, op, sizeof request);
  request.hdr.rtsh_msglen = static_cast<uint32_t>(sizeof request + round_up(request.block_len));
  request.hdr.rtsh_seq = seq;
  request.hdr.rtsh_id = static_cast<uint32_t>(getpid());
  request.proxy_id = proxy_id;
}

/// These requests take no sequence number.
int kmlib_rts_stat_op(kmlib_cookie* handle, uint8_t op, uint32_t proxy_id) {
  if (handle == nullptr) return KMLIB_EINVAL;
  NativeRequest<kmlib_rts_stat_msg> request(handle, KMLIB_TYPE_RTSOCK_STATS, op, Read::kNone);
  if (!request) return KMLIB_ENOMEM;
  kmlib_rts_stat_fill_header(*request, op, 0, proxy_id);
  return request.send();
}

}  // namespace

int kmlib_rts_proxy_stat_get(kmlib_cookie* handle, uint32_t proxy_id, uint8_t kind, uint8_t counted_type,
                             kmlib_rts_stat_msg** reply) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  Owned<void> answer(kmlib_msg_malloc(handle));
  if (!answer) return KMLIB_ENOMEM;
  kmlib_rts_stat_msg request{};
  kmlib_rts_stat_fill_header(request, KMLIB_OP_GET, next_seq(handle), proxy_id);
  request.hdr.rtsh_param = kind;
  request.hdr.rtsh_tag = counted_type;
  const int error = exchange_native(handle, request.hdr, Read::kStandard, answer);
  *reply = static_cast<kmlib_rts_stat_msg*>(answer.release());
  return error;
}

int kmlib_rts_stat_get(kmlib_cookie* handle, uint8_t kind, uint8_t counted_type, kmlib_rts_stat_msg** reply) {
  return kmlib_rts_proxy_stat_get(handle, kNoProxy, kind, counted_type, reply);
}

int kmlib_rts_proxy_stat_add(kmlib_cookie* handle, uint32_t proxy_id) {
  return kmlib_rts_stat_op(handle, KMLIB_OP_ADD, proxy_id);
}

int kmlib_rts_proxy_stat_delete(kmlib_cookie* handle, uint32_t proxy_id) {
  return kmlib_rts_stat_op(handle, KMLIB_OP_DELETE, proxy_id);
}

int kmlib_rts_proxy_stat_clear(kmlib_cookie* handle, uint32_t proxy_id) {
  return kmlib_rts_stat_op(handle, KMLIB_OP_CLEAR, proxy_id);
}

int kmlib_rts_stat_add(kmlib_cookie* handle) { return kmlib_rts_proxy_stat_add(handle, kNoProxy); }

int kmlib_rts_stat_delete(kmlib_cookie* handle) { return kmlib_rts_proxy_stat_delete(handle, kNoProxy); }

int kmlib_rts_stat_clear(kmlib_cookie* handle) { return kmlib_rts_proxy_stat_clear(handle, kNoProxy); }
