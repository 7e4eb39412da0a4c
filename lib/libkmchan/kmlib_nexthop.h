// What the requests for the different kinds of next hop have in common.
#pragma once

#include <kmchan/nexthop.h>

#include "channel/request.h"
#include "codecs/nexthop.h"

namespace kmchan {

using NextHopRequest = Request<rnh_msg>;

/// The kernel answers a get-next with the next hop of any kind, so the walk of one kind passes over the others.
struct NextHopKind {
  bool (*includes)(const rnh_msg& next_hop);

  /// Fills in the zeroed request for the next hop after `other`, but for the operation and the sequence number.
  void (*resume_after)(const rnh_msg& other, rnh_msg& request);
};

/// Makes a copy of `size` bytes the request's generic information.
void attach_information(NextHopRequest& request, const void* bytes, uint32_t size);

/// Sends the request, and reads the reply if its operation has one; a get-next goes on until that is of `kind`. Without
/// `reply` it is dropped. The out-pointers are written only on success.
int exchange_next_hop(kmlib_cookie* handle, NextHopRequest& request, const NextHopKind& kind, rnh_msg** reply,
                      uint32_t** mask);

}  // namespace kmchan
