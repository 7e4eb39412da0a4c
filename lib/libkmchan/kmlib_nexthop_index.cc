// Reserving next-hop indexes.
#include <kmchan/nexthop_index.h>

#include <cstdio>

#include "channel/request.h"

using namespace kmchan;

namespace {

/// What `rtsh_tag` holds in every request.
constexpr uint8_t kRequestTag = 1;

int tell_failure(const char* step, int error) {
  std::fprintf(stderr, "NHACK: %s fail. error = %d\n", step, error);
  return error;
}

/// Takes its steps one by one, because the line on standard error says which one failed.
int kmlib_nhidx_op(kmlib_cookie* handle, uint8_t op, uint32_t index, uint8_t sel, uint16_t cnt, void** reply) {
  if (handle == nullptr || (is_get(op) && reply == nullptr)) return KMLIB_EINVAL;
  Owned<void> answer(is_get(op) ? kmlib_msg_malloc(handle) : nullptr);
  if (is_get(op) && !answer) return fail(reply, tell_failure("malloc for read buf", KMLIB_ENOMEM));
  NativeRequest<kmlib_nhidx_msg> request(handle, KMLIB_TYPE_RESIDX, op, Read::kNone);
  if (!request) return fail(reply, tell_failure("malloc for write buf", KMLIB_ENOMEM));
  request.number();
  request->hdr.rtsh_fixed_len = offsetof(kmlib_nhidx_msg, nhidx_index);
  request->hdr.rtsh_tag = kRequestTag;
  request->nhidx_sel = sel;
  request->nhidx_cnt = cnt;
  request->nhidx_index = index;
  // A get reads its answer itself below, so it is owed to the call, on a handle that hears notifications too.
  if (is_get(op)) request.reads_later();

  if (const int error = request.send()) return fail(reply, tell_failure("kmlib_write()", error));
  if (!is_get(op)) return 0;
  if (const int error =
          read_native(handle, Awaited::native(kAnyType, request->hdr.rtsh_seq), Read::kStandard, answer)) {
    return fail(reply, tell_failure("kmlib_msg_read()", error));
  }
  *reply = answer.release();
  return 0;
}

}  // namespace

int kmlib_nhidx_get(kmlib_cookie* handle, void** reply, uint8_t sel, uint16_t cnt) {
  return kmlib_nhidx_op(handle, KMLIB_OP_GET, null_nh_idx, sel, cnt, reply);
}

int kmlib_nhidx_getnext(kmlib_cookie* handle, void** reply, uint32_t index) {
  return kmlib_nhidx_op(handle, KMLIB_OP_GETNEXT, index, 0, 1, reply);
}

int kmlib_nhidx_delete_all(kmlib_cookie* handle) {
  return kmlib_nhidx_op(handle, KMLIB_OP_DELETEALL, null_nh_idx, 0, 0, nullptr);
}
