// Routes.
#include <kmchan/route.h>

#include "async/registration.h"
#include "channel/request.h"
#include "codecs/nexthop_info.h"
#include "codecs/route.h"

using namespace kmchan;

namespace {

using RouteRequest = Request<rt_msg>;

/// What `rt_field10` and `rt_dflags` hold beside opaque data.
constexpr uint8_t kOpaqueMark = 9;
constexpr uint16_t kOpaqueDataFlags = 0x7ffe;

/// Numbers the request, and fills in what every request says about its route.
void name_route(RouteRequest& request, uint16_t tid, uint8_t af, uint8_t type, uint32_t flags, const uint8_t* prefix,
                uint16_t plen) {
  request.number();
  request->rt_tid = tid;
  request->rt_af = af;
  request->rt_type = type;
  request->rt_flags = flags;
  request.set_prefix(request->rt_prefix, prefix, plen);
}

/// Opaque data is always in the tagged encoding, though the frame around it is in the fixed layout.
void attach_opaque(RouteRequest& request, uint8_t type, const void* arm) {
  const rt_opaque_info info{type, {const_cast<void*>(arm)}};
  const uint32_t size = tlv_encode_rt_opaque_info_0(&info, nullptr, nullptr, 0);
  request->rt_opaque = request.take<uint8_t>(size);
  request->rt_opaque_len = tlv_encode_rt_opaque_info_0(&info, nullptr, request->rt_opaque, size);
  request->rt_field10 = kOpaqueMark;
  request->rt_dflags = kOpaqueDataFlags;
}

int read_acknowledgement(kmlib_cookie* handle, uint32_t& index) {
  Reply<rt_msg> acknowledgement(KMLIB_TYPE_ROUTE);
  const int error = acknowledgement.fetch([&](rt_msg** reply) {
    void* record = nullptr;
    const int result = read_reply(handle, Awaited::frame(KMLIB_TYPE_ROUTE, handle->seq), Read::kLong, &record, nullptr);
    *reply = static_cast<rt_msg*>(record);
    return result;
  });
  if (error != 0) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, " failed to get route add ack index\n");
    return error;
  }
  index = acknowledgement->rt_ack_idx;
  return 0;
}

bool may_get(const kmlib_cookie* handle, uint8_t op, rt_msg** reply) {
  return handle != nullptr && (reply != nullptr || !is_get(op));
}

void reuse(kmlib_cookie* handle, rt_msg& msg, uint8_t op) {
  msg.rt_hdr.rtsh_op = op;
  msg.rt_hdr.rtsh_seq = next_seq(handle);
}

}  // namespace

int kmlib_rtm_add(kmlib_cookie* handle, uint16_t tid, uint8_t af, uint8_t type, uint32_t flags, uint8_t nh_type,
                  uint16_t nh_flags, uint8_t nh_choice, uint32_t value15, uint32_t idx, uint32_t nh_idx,
                  uint8_t opaque_type, const void* opaque_arm, const uint8_t* prefix, uint16_t plen,
                  const kmlib_sockaddr* addr, uint32_t* ack_idx) {
  // The arm of the next-hop information stays empty. One held by pointer would travel in the fixed layout as no bytes,
  // from which no arm can be read: the kernel could not read the route.
  if (handle == nullptr || arm_of_rnh_info(nh_choice).by_pointer) return KMLIB_EINVAL;
  const bool acknowledged = ack_idx != nullptr;
  RouteRequest request(handle, KMLIB_TYPE_ROUTE, acknowledged ? KMLIB_OP_ADD_GET : KMLIB_OP_ADD);
  if (!request) return KMLIB_ENOMEM;
  if (acknowledged) request.header().rtsh_flags = KMLIB_HDR_FLAG_REQ_ACK;
  name_route(request, tid, af, type, flags, prefix, plen);
  request->rt_nhtype = nh_type;
  request->rt_nhflags = nh_flags;
  request->rt_nhinfo.choice = nh_choice;
  request->rt_field15.idx_value = value15;
  request->rt_idx.rtmi_idx.idx_value = idx;
  request->rt_nhidx.idx_value = nh_idx;
  request.set_address(request->rt_addrs, request->rt_addrs_count, addr);
  if (opaque_type != 0) attach_opaque(request, opaque_type, opaque_arm);
  if (!acknowledged) return request.send();
  // The acknowledgement is read below, so it is owed to this call, on a handle that hears notifications too.
  if (const int error = request.send_and_read_later(KMLIB_TYPE_ROUTE)) return error;
  return read_acknowledgement(handle, *ack_idx);
}

int kmlib_rtm_delete(kmlib_cookie* handle, rt_msg* msg) {
  if (handle == nullptr || msg == nullptr) return KMLIB_EINVAL;
  msg->rt_hdr.rtsh_op = KMLIB_OP_DELETE;
  return write_framed(handle, msg);
}

int kmlib_rtm_delete_prefix(kmlib_cookie* handle, uint16_t tid, uint8_t af, uint8_t type, uint32_t flags,
                            const uint8_t* prefix, uint16_t plen, uint32_t idx) {
  if (handle == nullptr) return KMLIB_EINVAL;
  RouteRequest request(handle, KMLIB_TYPE_ROUTE, KMLIB_OP_DELETE);
  if (!request) return KMLIB_ENOMEM;
  name_route(request, tid, af, type, flags, prefix, plen);
  request->rt_idx.rtmi_idx.idx_value = idx;
  return request.send();
}

int kmlib_rtm_get(kmlib_cookie* handle, uint16_t tid, uint8_t af, const uint8_t* prefix, uint16_t plen, uint8_t type,
                  uint8_t flags, uint32_t value15, uint8_t field10, uint8_t op, rt_msg** reply, uint32_t** mask) {
  if (!may_get(handle, op, reply)) return KMLIB_EINVAL;
  RouteRequest request(handle, KMLIB_TYPE_ROUTE, op);
  if (!request) return fail(reply, KMLIB_ENOMEM);
  name_route(request, tid, af, type, flags, prefix, plen);
  request->rt_field15.idx_value = value15;
  request->rt_field10 = field10;
  const Read read = read_if(is_get(op), Read::kLong);
  return with_reply_mask(mask, read, [&](uint32_t** received) { return request.get(read, reply, received); });
}

int kmlib_rtm_get_by_type(kmlib_cookie* handle, uint8_t af, uint8_t type, uint8_t op, rt_msg** reply, uint32_t** mask) {
  return kmlib_rtm_get(handle, 0, af, nullptr, 0, type, 0, 0, 0, op, reply, mask);
}

int kmlib_rtm_get_by_prefix(kmlib_cookie* handle, uint8_t af, const uint8_t* prefix, uint16_t plen, uint8_t op,
                            rt_msg** reply, uint32_t** mask) {
  return kmlib_rtm_get(handle, 0, af, prefix, plen, 0, 0, 0, 0, op, reply, mask);
}

int kmlib_rtm_get_with_msg(kmlib_cookie* handle, rt_msg* msg, uint8_t op, rt_msg** reply, uint32_t** mask) {
  if (!may_get(handle, op, reply) || msg == nullptr) return KMLIB_EINVAL;
  reuse(handle, *msg, op);
  // The caller names the route; whatever its header says, the answer is a route.
  const Read read = read_if(is_get(op), Read::kLong);
  return with_reply_mask(
      mask, read, [&](uint32_t** received) { return exchange(handle, msg, read, reply, received, KMLIB_TYPE_ROUTE); });
}

int kmlib_rtm_get_with_msg_pa(kmlib_cookie* handle, rt_msg* msg, uint8_t op, rt_msg** reply, uint32_t** mask,
                              void* arena, uint32_t arena_len) {
  if (!may_get(handle, op, reply) || msg == nullptr) return KMLIB_EINVAL;
  reuse(handle, *msg, op);
  // As for kmlib_rtm_get_with_msg(): only a get reads, and whatever the caller's header says, its answer is a route.
  const bool reads = is_get(op);
  if (const int error = write_framed(handle, msg, nullptr, reads, KMLIB_TYPE_ROUTE)) return fail(reply, error);
  if (!reads) return 0;
  void* record = nullptr;
  const int error = with_reply_mask(mask, Read::kLong, [&](uint32_t** received) {
    return read_reply_pa(handle, Awaited::frame(KMLIB_TYPE_ROUTE, msg->rt_hdr.rtsh_seq), &record, received, arena,
                         arena_len);
  });
  *reply = static_cast<rt_msg*>(record);
  return error;
}

int kmlib_rtm_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_ROUTE}, arg, handler);
}

int kmlib_rtm_async_unregister(kmlib_cookie* handle) { return unregister_handler(handle, KMLIB_TYPE_ROUTE); }
