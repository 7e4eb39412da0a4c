// The kernel's synchronisation state.
#include <kmchan/ksync.h>

#include "async/registration.h"
#include "channel/request.h"

using namespace kmchan;

namespace {

ksync_msg numbered_request(kmlib_cookie* handle, uint8_t op) {
  ksync_msg request{};
  init_header(request.ksm_hdr, KMLIB_TYPE_KSYNC, op, 0);
  request.ksm_hdr.rtsh_msglen = IDL_TARGET_SIZEOF(ksync_msg);
  request.ksm_hdr.rtsh_seq = next_seq(handle);
  return request;
}

}  // namespace

int kmlib_ksync_change(kmlib_cookie* handle, uint32_t seqno, uint64_t cookie, uint16_t flags, ksync_msg** /*reply*/,
                       uint32_t** /*mask*/) {
  if (handle == nullptr) return KMLIB_EINVAL;
  ksync_msg request = numbered_request(handle, KMLIB_OP_CHANGE);
  if ((flags & KMLIB_KSYNC_FLAG_BARE) != 0 && (seqno != 0 || cookie != 0)) return KMLIB_EINVAL;
  request.ksm_flags = flags;
  request.ksm_seqno = seqno;
  request.ksm_cp_cookie = cookie;
  return write_framed(handle, &request);
}

int kmlib_ksync_get(kmlib_cookie* handle, ksync_msg** reply, uint32_t** mask) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  const ksync_msg request = numbered_request(handle, KMLIB_OP_GET);
  return with_reply_mask(mask, Read::kStandard, [&](uint32_t** received) {
    return exchange(handle, &request, Read::kStandard, reply, received);
  });
}

int kmlib_ksyncm_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_KSYNC}, arg, handler);
}
