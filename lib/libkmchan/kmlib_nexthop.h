// What the requests for the different kinds of next hop have in common.
#pragma once

#include <kmchan/nexthop.h>

#include "channel/request.h"
#include "codecs/nexthop.h"

namespace kmchan {

using NextHopRequest = Request<rnh_msg>;

/// What a walk's request after a next hop takes from it: all that the walk resumes from. Each kind uses its own fields.
struct NextHopKey {
  uint8_t version = 0;
  uint32_t idx = 0;
  uint32_t ifl_idx = 0;
  uint8_t af = 0;
  uint8_t type = 0;
  uint16_t flags = 0;
  uint8_t field16 = 0;
  uint32_t choice = 0;

  bool operator==(const NextHopKey&) const = default;
};

/// The kernel answers a get-next with the next hop of any kind, so the walk of one kind passes over the others.
struct NextHopKind {
  bool (*includes)(const rnh_msg& next_hop);

  /// The key of a next hop, or of a request: what a request after it would ask from.
  NextHopKey (*key_of)(const rnh_msg& next_hop);

  /// Fills in the zeroed request for the next hop after `key`, but for the operation and the sequence number.
  void (*resume_from)(const NextHopKey& key, rnh_msg& request);
};

/// Makes a copy of `size` bytes the request's generic information.
void attach_information(NextHopRequest& request, const void* bytes, uint32_t size);

/// Sends the request, and reads the reply if its operation has one; a get-next goes on until that is of `kind`. Without
/// `reply` it is dropped. The out-pointers are written only on success.
int exchange_next_hop(kmlib_cookie* handle, NextHopRequest& request, const NextHopKind& kind, rnh_msg** reply,
                      uint32_t** mask);

}  // namespace kmchan
