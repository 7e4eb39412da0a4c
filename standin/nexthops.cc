// Next hops.
#include <kmchan/nexthop.h>

#include "services.h"
#include "store.h"

namespace kmstandin {
namespace {

// Keeps the next hops by index and answers both their own requests and those for their statistics.
class NextHops {
 public:
  Answer serve(const rnh_msg& request) {
    const uint8_t op = request.rnhm_hdr.rtsh_op;
    // A copy, because an index chosen here must be in the stored record as well as in the key.
    // With 1 and 7 in use, the next is 8.
    rnh_msg next_hop = request;
    if ((op == KMLIB_OP_ADD || op == KMLIB_OP_ADD_GET) && request.rnhm_idx.value == null_nh_idx) {
      next_hop.rnhm_idx.value = next_hops_.objects().empty() ? 1 : next_hops_.objects().rbegin()->first + 1;
    }
    return next_hops_.apply(next_hop.rnhm_idx.value, next_hop, op);
  }

  /// Nothing is ever forwarded, so all counters are 0. The caller waits until it has them.
  Answer statistics(const rnhs_msg& request) {
    if (next_hops_.find(request.rnhsm_idx.idx_value) == nullptr) return {.error = KMLIB_ENOENT};
    // The reply echoes the request's own record.
    return {.replies = {Message::framed(&request)}};
  }

 private:
  Store<uint32_t, rnh_msg> next_hops_;
};

}  // namespace

void add_next_hop_services(Kernel& kernel) {
  // Both services share this one object, so statistics are found for exactly the next hops that
  // were added.
  const auto state = std::make_shared<NextHops>();
  kernel.serve(KMLIB_TYPE_NEXTHOP, framed_service(state, &NextHops::serve));
  kernel.serve(KMLIB_TYPE_NHOPSTATS, framed_service(state, &NextHops::statistics));
}

}  // namespace kmstandin
