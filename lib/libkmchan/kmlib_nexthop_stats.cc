// The statistics of one next hop.
#include <kmchan/nexthop_stats.h>

#include <cerrno>
#include <cstdio>

#include "channel/request.h"
#include "codecs/nexthop.h"
#include "codecs/nexthop_info.h"

using namespace kmchan;

namespace {

using StatsRequest = Request<rnhs_msg>;

/// The longest wait between two attempts to read the reply.
constexpr int kRoundMilliseconds = 500;

constexpr bool has_statistics(uint16_t type) {
  return type == KMLIB_NH_TYPE_UCST || type == KMLIB_NH_TYPE_ULST || type == KMLIB_NH_TYPE_IDXD ||
         type == KMLIB_NH_TYPE_SAMPLE || type == KMLIB_NH_TYPE_COMP;
}

/// What every request says about its next hop.
struct Subject {
  uint8_t sel;
  uint16_t type;
  uint8_t af;
  uint32_t idx;
  uint32_t ifidx;
  sockaddr_idl address;
  const msg_tagp* tag;
};

sockaddr_idl item_of(const kmlib_sockaddr* address) {
  sockaddr_idl item{};
  item.saidl_native = const_cast<kmlib_sockaddr*>(address);
  return item;
}

void set_address(StatsRequest& request, const sockaddr_idl& address) {
  // Raw bytes come from the kernel, and their length byte is not to be trusted.
  if (address.saidl_int.sai_kind == SAI_KIND_GENERIC && address.saidl_int.sai_gen.isg_len != 0) {
    request.carry_address(request->rnhsm_addr, request->rnhsm_addr_count, address);
  } else {
    request.set_address(request->rnhsm_addr, request->rnhsm_addr_count, address.saidl_native);
  }
}

void set_label_operation(StatsRequest& request, const msg_tagp* given) {
  if (given == nullptr) return;
  if (given->tag.mti_opcode < KMLIB_TAG_OPCODE_MIN || given->tag.mti_opcode > KMLIB_TAG_OPCODE_MAX) return;
  msg_tagp& copy = request->rnhsm_msg_tag = *given;
  request.set_list(copy.tag.mti_labels, copy.tag.label_count, given->tag.mti_labels, given->tag.label_count);
  request.set_list(copy.policers, copy.policer_count, given->policers, given->policer_count);
}

void name_next_hop(StatsRequest& request, const Subject& subject) {
  request.number();
  request.state_length();
  request->rnhsm_sel = subject.sel;
  request->rnhsm_type = static_cast<uint8_t>(subject.type);
  request->rnhsm_af = subject.af;
  request->rnhsm_idx.idx_value = subject.idx;
  request->rnhsm_ifidx.idx_value = subject.ifidx;
  set_address(request, subject.address);
  set_label_operation(request, subject.tag);
}

/// Reads no more of `arm` than the arm that `choice` selects: the caller need not have a whole union.
void set_information(StatsRequest& request, const void* arm, uint16_t length, uint8_t choice) {
  ByteView(arm, arm_size(arm_of_rnh_info(choice))).copy_to(&request->rnhsm_info.generic);
  request->rnhsm_info.choice = choice;
  request->rnhsm_info_len = length;
}

/// Unlike other replies, statistics need not be there when the write returns: the wait goes on, in rounds, for as
/// long as the reply may still come, past what comes before it.
int await_reply(kmlib_cookie* handle, Read read, rnhs_msg*& reply, uint32_t** mask) {
  void* record = nullptr;
  const int error = with_reply_mask(mask, read, [&](uint32_t** received) {
    return read_reply(handle, Awaited::frame(KMLIB_TYPE_NHOPSTATS, handle->seq), read, &record, received,
                      Patience::in_rounds(kRoundMilliseconds));
  });
  reply = static_cast<rnhs_msg*>(record);
  return error;
}

int get_statistics(kmlib_cookie* handle, uint8_t op, const Subject& subject, uint32_t filteridx, const void* info,
                   uint16_t info_len, uint8_t choice, rnhs_msg** reply, uint32_t** mask) {
  if (handle == nullptr || reply == nullptr || mask == nullptr) return KMLIB_EINVAL;
  if (!has_statistics(subject.type)) return KMLIB_EOPNOTSUPP;
  if (info != nullptr && lacks_its_arm(arm_of_rnh_info(choice), info)) return KMLIB_EINVAL;
  *reply = nullptr;
  StatsRequest request(handle, KMLIB_TYPE_NHOPSTATS, op);
  if (!request) return KMLIB_ENOMEM;
  name_next_hop(request, subject);
  request->rnhsm_filteridx = filteridx;
  if (info != nullptr) set_information(request, info, info_len, choice);
  if (const int error = request.send_and_read_later(KMLIB_TYPE_NHOPSTATS)) return error;
  return await_reply(handle, Read::kLong, *reply, mask);
}

int tell_failure(const char* call, int error) {
  std::fprintf(stderr, "NH stats %s failed [%d - %s]\n", call, errno, kmhost_strerror(errno));
  return error;
}

}  // namespace

int kmlib_rnhsm_get(kmlib_cookie* handle, uint8_t sel, uint8_t op, uint16_t type, uint8_t af, uint32_t idx,
                    uint32_t ifidx, uint32_t filteridx, const kmlib_sockaddr* sa, const msg_tagp* tag, const void* info,
                    uint16_t info_len, uint8_t choice, rnhs_msg** reply, uint32_t** mask) {
  const Subject subject{sel, type, af, idx, ifidx, item_of(sa), tag};
  return get_statistics(handle, op, subject, filteridx, info, info_len, choice, reply, mask);
}

int kmlib_rnhsm_get_by_nexthop(kmlib_cookie* handle, uint8_t sel, uint8_t op, const rnh_msg* nh, rnhs_msg** reply,
                               uint32_t** mask) {
  if (nh == nullptr) return KMLIB_EINVAL;
  const Subject subject{.sel = sel,
                        .type = nh->rnhm_type,
                        .af = nh->rnhm_af,
                        .idx = nh->rnhm_idx.value,
                        .ifidx = nh->rnhm_ifidx.ifl_index,
                        .address = nh->rnhm_addr != nullptr ? *nh->rnhm_addr : sockaddr_idl{},
                        .tag = nh->rnhm_msg_tags_count != 0 ? nh->rnhm_msg_tags : nullptr};
  return get_statistics(handle, op, subject, nh->rnhm_filteridx, &nh->rnhm_info.generic,
                        static_cast<uint16_t>(nh->rnhm_info_len), static_cast<uint8_t>(nh->rnhm_info.choice), reply,
                        mask);
}

int kmlib_rnhsm_get_by_index(kmlib_cookie* handle, uint32_t idx, uint32_t ifidx, uint16_t type, uint8_t af,
                             const msg_tagp* tag, const kmlib_sockaddr* sa, uint8_t sel, uint8_t op, rnhs_msg** reply,
                             uint32_t** mask) {
  if (handle == nullptr || reply == nullptr || mask == nullptr || type != KMLIB_NH_TYPE_UCST) return KMLIB_EINVAL;
  clear_reply(reply, mask);
  StatsRequest request(handle, KMLIB_TYPE_NHOPSTATS, op);
  if (!request) return KMLIB_ENOMEM;
  name_next_hop(request, {sel, type, af, idx, ifidx, item_of(sa), tag});
  if (const int error = request.send_and_read_later(KMLIB_TYPE_NHOPSTATS)) {
    const bool silent = request.error() != 0 || error == KMLIB_ENOMEM || error == KMLIB_EOPNOTSUPP;
    return silent ? error : tell_failure("kmlib_write", error);
  }
  // The wait goes on after KMLIB_EAGAIN, and ends with it only after a look that failed too often.
  const int error = await_reply(handle, Read::kStandard, *reply, mask);
  return error != 0 && error != KMLIB_EAGAIN ? tell_failure("kmlib_msg_read", error) : error;
}
