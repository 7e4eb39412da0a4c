// Multicast groups.
#include <kmchan/mgroup.h>

#include "async/registration.h"
#include "channel/request.h"

using namespace kmchan;

int kmlib_mgrm_get(kmlib_cookie* handle, uint16_t tid, uint8_t af, const uint8_t* group, uint16_t plen, uint8_t op,
                   mgr_msg** reply, uint32_t** mask) {
  if (handle == nullptr || (is_get(op) && reply == nullptr) || (plen != 0 && group == nullptr)) return KMLIB_EINVAL;
  mgr_msg request{};
  init_header(request.mgr_hdr, KMLIB_TYPE_MGROUP, op, 0);
  request.mgr_hdr.rtsh_seq = next_seq(handle);
  request.mgr_tid = tid;
  request.mgr_af = af;
  request.mgr_plen = plen;
  request.mgr_group = const_cast<uint8_t*>(group);
  request.mgr_group_len = static_cast<uint32_t>(round_up(prefix_size(plen)));
  const Read read = read_if(is_get(op), Read::kStandard);
  return with_reply_mask(mask, read,
                         [&](uint32_t** received) { return exchange(handle, &request, read, reply, received); });
}

int kmlib_mgrm_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_MGROUP}, arg, handler);
}
