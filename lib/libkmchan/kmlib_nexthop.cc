// Next hops of any kind, and composite next hops.
#include "kmlib_nexthop.h"

#include "async/registration.h"
#include "codecs/nexthop_info.h"
#include "walk_keys.h"

namespace kmchan {
namespace {

int walk(kmlib_cookie* handle, rnh_msg& request, const NextHopKind& kind, Owned<rnh_msg>& found, uint32_t*& mask) {
  Reply<rnh_msg> next(KMLIB_TYPE_NEXTHOP);
  const auto get = [&](rnh_msg** reply) {
    mask = nullptr;
    return exchange(handle, &request, Read::kLong, reply, &mask);
  };
  WalkKeys<NextHopKey> keys(kind.key_of(request));
  for (;;) {
    if (const int error = next.fetch(get)) return error;
    if (kind.includes(*next)) break;
    const NextHopKey key = kind.key_of(*next);
    if (!keys.advance(key)) return KMLIB_ENOENT;
    request = {};
    init_header(request.rnhm_hdr, KMLIB_TYPE_NEXTHOP, KMLIB_OP_GETNEXT, NextHopRequest::kFixedLength);
    kind.resume_from(key, request);
    // The request carries the choice of information but none of its arm, which then may not be held by pointer.
    if (lacks_its_arm(arm_of_rnh_info(request.rnhm_info.choice), &request.rnhm_info.generic)) return KMLIB_EINVAL;
    request.rnhm_hdr.rtsh_seq = next_seq(handle);
  }
  found.reset(next.release());
  return 0;
}

}  // namespace

void attach_information(NextHopRequest& request, const void* bytes, uint32_t size) {
  rnh_info_generic& arm = request->rnhm_info.generic;
  request.set_list(arm.gen_data, arm.gen_data_len, static_cast<const uint8_t*>(bytes), size);
}

int exchange_next_hop(kmlib_cookie* handle, NextHopRequest& request, const NextHopKind& kind, rnh_msg** reply,
                      uint32_t** mask) {
  const uint8_t op = request.header().rtsh_op;
  Owned<rnh_msg> found;
  uint32_t* found_mask = nullptr;
  if (op == KMLIB_OP_GETNEXT) {
    if (const int error = walk(handle, *request, kind, found, found_mask)) return error;
  } else {
    rnh_msg* record = nullptr;
    if (const int error = request.get(read_if(is_get_like(op), Read::kLong), &record, &found_mask)) return error;
    found.reset(record);
  }
  if (reply == nullptr) return 0;
  *reply = found.release();
  if (mask != nullptr) *mask = found_mask;
  return 0;
}

}  // namespace kmchan

using namespace kmchan;

int kmlib_rnhm_get_by_index(kmlib_cookie* handle, uint32_t idx, uint8_t af, uint8_t op, rnh_msg** reply,
                            uint32_t** mask) {
  clear_reply(reply, mask);
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  rnh_msg request{};
  init_numbered_header(request.rnhm_hdr, handle, KMLIB_TYPE_NEXTHOP, op, IDL_TARGET_SIZEOF(rnh_msg));
  request.rnhm_idx.value = idx;
  request.rnhm_af = af;
  if (handle->comp_nh_retrieval != 0) request.rnhm_rflags = KMLIB_NH_RFLAG_COMPOSITE;
  return exchange(handle, &request, read_if(is_get_like(op), Read::kLong), reply, mask);
}

int kmlib_rnh_enable_comp_nh_retrieval(kmlib_cookie* handle, uint8_t enable) {
  if (handle == nullptr) return KMLIB_EINVAL;
  handle->comp_nh_retrieval = enable;
  return 0;
}

int kmlib_rnh_comp_get_by_index(kmlib_cookie* handle, uint32_t idx, uint8_t op, rnhc_msg** reply, uint32_t** mask) {
  clear_reply(reply, mask);
  if (handle == nullptr || reply == nullptr || !is_get(op)) return KMLIB_EINVAL;
  rnhc_msg request{};
  init_numbered_header(request.rnhcm_hdr, handle, KMLIB_TYPE_NH_COMP, op, IDL_TARGET_SIZEOF(rnhc_msg));
  request.rnhcm_idx.idx_value = idx;
  return exchange(handle, &request, Read::kLong, reply, mask);
}

int kmlib_rnhm_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_NEXTHOP}, arg, handler);
}

int kmlib_rnhm_async_unregister(kmlib_cookie* handle) { return unregister_handler(handle, KMLIB_TYPE_NEXTHOP); }

int kmlib_nh_comp_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_NH_COMP}, arg, handler);
}
