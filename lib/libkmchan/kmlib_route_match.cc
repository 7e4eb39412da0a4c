// Which route a prefix matches, and through which interface that route forwards.
#include <kmchan/nexthop.h>
#include <kmchan/route.h>

#include "channel/request.h"
#include "codecs/route.h"

using namespace kmchan;

namespace {

using MatchRequest = Request<rtm_msg>;

/// The result for a route whose next hop cannot be had. It is no error number.
constexpr int kNoNextHop = -1;

/// The `rnhm_field17` of a next hop that may name its interface in an option.
constexpr uint8_t kInterfaceInOption = 1;

/// Only the low 8 bits of the number of options count.
uint32_t interface_of(const rnh_msg& next_hop) {
  const uint32_t index = next_hop.rnhm_ifidx.ifl_index;
  if (index != 0 || next_hop.rnhm_field17 != kInterfaceInOption) return index;
  const rts_hdr& header = next_hop.rnhm_hdr;
  for (const rts_msg_info* option : list_view(header.rtsh_info, static_cast<uint8_t>(header.rtsh_info_len))) {
    if (option != nullptr && option->rmi_code == RMI_NH_IFLIDX) return option->rmi_arm.nh_iflidx;
  }
  return 0;
}

int store_interface(kmlib_cookie* handle, rt_msg& route) {
  if (route.rt_nhidx.idx_value == 0) return kNoNextHop;
  Reply<rnh_msg> next_hop(KMLIB_TYPE_NEXTHOP);
  const auto get = [&](rnh_msg** reply) {
    return kmlib_rnhm_get_by_index(handle, route.rt_nhidx.idx_value, route.rt_af, KMLIB_OP_GET, reply, nullptr);
  };
  if (next_hop.fetch(get) != 0) return kNoNextHop;
  route.rt_idx.rtmi_idx.idx_value = interface_of(*next_hop);
  return 0;
}

}  // namespace

int kmlib_rtmatch_by_prefix(kmlib_cookie* handle, uint16_t tid, uint8_t af, uint8_t field4, const uint8_t* prefix,
                            uint16_t plen, rt_msg** reply, uint32_t** mask) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  MatchRequest request(handle, KMLIB_TYPE_RTMATCH, KMLIB_OP_GET);
  if (!request) return KMLIB_ENOMEM;
  request.number();
  request->rtmm_tid = tid;
  request->rtmm_af = af;
  request->rtmm_field4 = field4;
  request.set_prefix(request->rtmm_prefix, prefix, plen);
  request.state_length(request->rtmm_prefix.pfx_addr_len);

  // Unlike other gets, a match that fails leaves the caller's pointer alone.
  rt_msg* route = nullptr;
  const int error = with_reply_mask(mask, Read::kLong,
                                    [&](uint32_t** received) { return request.get(Read::kLong, &route, received); });
  if (error == 0) *reply = route;
  return error;
}

int kmlib_rtmatch_fwding_nh_ifindex(kmlib_cookie* handle, uint16_t tid, uint8_t af, uint8_t field4,
                                    const uint8_t* prefix, uint16_t plen, rt_msg** reply, uint32_t** mask) {
  if (const int error = kmlib_rtmatch_by_prefix(handle, tid, af, field4, prefix, plen, reply, mask)) return error;
  if (header_of(*reply).rtsh_type == KMLIB_TYPE_ROUTE) return store_interface(handle, **reply);
  kmlib_msg_idl_release(handle, *reply, nullptr);
  clear_reply(reply, mask);
  return KMLIB_EINVAL;
}
