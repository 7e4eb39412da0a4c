/*
 * Builds the add requests once, in the constructor; each record points at the one gateway_item_
 * and into prefixes_, whose addresses hold because that vector has its full size before the loop.
 */
#include "sample_routes.h"

#include <kmchan/idl/nexthop_info.h>

namespace bench {
namespace {

constexpr uint8_t kNetwork = 10;
constexpr uint16_t kPrefixBits = 24;

}  // namespace

SampleRoutes::SampleRoutes() : prefixes_(kSampleCount), records_(kSampleCount) {
  for (uint32_t n = 0; n < kSampleCount; ++n) {
    // For n = 300 the bytes are 10, 1, 44 and a zero, so each record's prefix is distinct.
    prefixes_[n] = {kNetwork, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    rt_msg& route = records_[n];
    route.rt_hdr.rtsh_version = kmlib_msg_versions[1 + KMLIB_TYPE_ROUTE];
    route.rt_hdr.rtsh_type = KMLIB_TYPE_ROUTE;
    route.rt_hdr.rtsh_op = KMLIB_OP_ADD;
    route.rt_hdr.rtsh_fixed_len = IDL_TARGET_SIZEOF(rt_msg);
    route.rt_af = KMLIB_AF_INET;
    route.rt_type = KMLIB_RT_TYPE_USER;
    route.rt_nhtype = KMLIB_NH_TYPE_UCST;
    route.rt_nhidx.idx_value = n + 1;
    route.rt_prefix = {kPrefixBits, prefixes_[n].data(), sizeof prefixes_[n]};
    route.rt_addrs = &gateway_item_;
    route.rt_addrs_count = 1;
  }
}

}  // namespace bench
