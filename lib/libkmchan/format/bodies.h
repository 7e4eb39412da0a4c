// What each object type adds to a trace line after the four common columns. A framed type's printer takes its record,
// a native type's the message's bytes, and those that need them the formatting flags as well.
#pragma once

#include <kmchan/records.h>

#include "format/line.h"

namespace kmchan::format {

// gencfg/message.cc
void print_gencfg(Line line, const gencfg_msg& message);

// routes.cc
void print_route_table(Line line, const rtb_msg& table);
void print_route(Line line, const rt_msg& route);
void print_multicast_group(Line line, const mgr_msg& group);
void print_route_class(Line line, const ntbl_msg& route_class);

/// What routes and next hops print for a request that asks for an acknowledgement.
inline const char* acknowledgement_text(const rts_hdr& header) {
  return (header.rtsh_flags & KMLIB_HDR_FLAG_REQ_ACK) != 0 ? " req_ack" : "";
}

}  // namespace kmchan::format
