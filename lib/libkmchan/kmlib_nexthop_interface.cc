// Interface next hops: those that are bound to one logical interface.
#include "kmlib_nexthop.h"

using namespace kmchan;

namespace {

/// The information of an interface next hop.
struct InterfaceInfo {
  uint8_t count;
  uint8_t mode;
};

/// How each of the caller's modes travels.
constexpr uint8_t kModes[] = {0, 1, 2, 3, 0};

constexpr NextHopKind kInterfaceKind{
    .includes = [](const rnh_msg& next_hop) { return next_hop.rnhm_info.choice == RNH_INFO_INTERFACE; },
    .key_of =
        [](const rnh_msg& next_hop) {
          return NextHopKey{.version = next_hop.rnhm_hdr.rtsh_version,
                            .idx = next_hop.rnhm_idx.value,
                            .ifl_idx = next_hop.rnhm_ifidx.ifl_index,
                            .af = next_hop.rnhm_af,
                            .type = next_hop.rnhm_type,
                            .flags = next_hop.rnhm_flags,
                            .field16 = next_hop.rnhm_field16,
                            .choice = next_hop.rnhm_info.choice};
        },
    .resume_from =
        [](const NextHopKey& key, rnh_msg& request) {
          request.rnhm_hdr.rtsh_version = key.version;
          request.rnhm_hdr.rtsh_msglen = NextHopRequest::kFixedLength;
          request.rnhm_idx.value = key.idx;
          request.rnhm_ifidx.ifl_index = key.ifl_idx;
          request.rnhm_af = key.af;
          request.rnhm_type = key.type;
          request.rnhm_flags = key.flags;
          request.rnhm_field16 = key.field16;
          request.rnhm_info.choice = key.choice;
        },
};

/// Numbers the request, and fills in what every request says about its next hop. The length of the information is
/// given even where there is none.
void name_next_hop(NextHopRequest& request, uint32_t idx, uint32_t ifl_idx, uint8_t af) {
  request.number();
  request.state_length();
  request->rnhm_idx.value = idx;
  request->rnhm_ifidx.ifl_index = ifl_idx;
  request->rnhm_af = af;
  request->rnhm_type = KMLIB_NH_TYPE_UCST;
  request->rnhm_info.choice = RNH_INFO_INTERFACE;
  request->rnhm_info_len = sizeof(InterfaceInfo);
}

constexpr bool needs_information(uint8_t op) {
  return op == KMLIB_OP_ADD || op == KMLIB_OP_CHANGE || op == KMLIB_OP_ADD_GET || op == KMLIB_OP_CHG_GET;
}

}  // namespace

int kmlib_rnhm_iflnh_add(kmlib_cookie* handle, uint32_t ifl_idx, uint8_t af, uint16_t tid, uint32_t count,
                         const uint32_t* mode, uint32_t* idx_out, uint32_t uflags) {
  if (handle == nullptr) return KMLIB_EINVAL;
  if (count != 1) return KMLIB_EOPNOTSUPP;
  if (mode == nullptr) return KMLIB_EINVAL;
  if (*mode >= std::size(kModes)) return KMLIB_EOPNOTSUPP;
  NextHopRequest request(handle, KMLIB_TYPE_NEXTHOP, KMLIB_OP_ADD_GET);
  if (!request) return KMLIB_ENOMEM;
  name_next_hop(request, null_nh_idx, ifl_idx, af);
  request->rnhm_tid = tid;
  request->rnhm_uflags = uflags;
  const InterfaceInfo info{static_cast<uint8_t>(count), kModes[*mode]};
  attach_information(request, &info, sizeof info);

  Reply<rnh_msg> added(KMLIB_TYPE_NEXTHOP);
  if (const int error = added.fetch([&](rnh_msg** reply) { return request.get(Read::kLong, reply, nullptr); })) {
    return error;
  }
  if (idx_out != nullptr) *idx_out = added->rnhm_idx.value;
  return 0;
}

int kmlib_rnhm_iflnh_get_by_index(kmlib_cookie* handle, uint8_t op, uint32_t idx, uint8_t af, rnh_msg** reply,
                                  uint32_t** mask) {
  clear_reply(reply, mask);
  if (handle == nullptr) return KMLIB_EINVAL;
  if (needs_information(op)) return KMLIB_EOPNOTSUPP;
  NextHopRequest request(handle, KMLIB_TYPE_NEXTHOP, op);
  if (!request) return KMLIB_ENOMEM;
  name_next_hop(request, idx, null_ifl_idx, af);
  return exchange_next_hop(handle, request, kInterfaceKind, reply, mask);
}

int kmlib_rnhm_iflnh_delete_by_index(kmlib_cookie* handle, uint32_t idx, uint8_t af) {
  return kmlib_rnhm_iflnh_get_by_index(handle, KMLIB_OP_DELETE, idx, af, nullptr, nullptr);
}
