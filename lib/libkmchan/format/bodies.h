// What each object type adds to a trace line after the four common columns. A framed type's printer takes its record,
// a native type's the message's bytes, and those that need them the formatting flags as well.
#pragma once

#include <kmchan/records.h>

#include "format/line.h"

namespace kmchan::format {

// devices.cc
void print_device(Line line, const ifdev_msg& device);
void print_device_alarm(Line line, ByteView message);
void print_virtual_circuit(Line line, const ifvc_msg& circuit);
void print_virtual_path(Line line, const ifvp_msg& path);

// interface_addresses.cc
void print_interface_address(Line line, const ifa_msg& address);
void print_interface_destination(Line line, const ifdest_msg& destination);
void print_interface_mismatch(Line line, const res_msg_evo& mismatch);

// interface_families.cc
void print_interface_family(Line line, const iff_msg& family);

// logical_interfaces.cc
void print_logical_interface(Line line, const ifl_msg& unit);
void print_logical_interface_counters(Line line, ByteView message);

// gencfg/message.cc
void print_gencfg(Line line, const gencfg_msg& message);

// ifstate/message.cc
void print_interface_state(Line line, ByteView message, uint32_t flags);
void print_client_info(Line line, ByteView message);

// socket_statistics.cc; these two write whole lines, or nothing.
void print_socket_statistics_row(Line line, ByteView message);
void dump_socket_statistics(Line line, ByteView message);

// routes.cc
void print_route_table(Line line, const rtb_msg& table);
void print_route(Line line, const rt_msg& route);
void print_multicast_group(Line line, const mgr_msg& group);
void print_route_class(Line line, const ntbl_msg& route_class);

// bridging.cc
const char* binding_index_type_name(uint8_t type);
void print_spanning_tree(Line line, const stp_msg& tree);
void print_vlan(Line line, const vlan_msg& vlan);
void print_mesh_group(Line line, const mesh_group_msg& group);
void print_bridge_domain(Line line, const bd_msg& domain);
void print_bridge_binding(Line line, const ifbd_msg& binding);
void print_fc_fabric(Line line, const fc_fabric_msg& fabric);

// chassis.cc
void print_pic(Line line, const pic_msg& pic);
void print_commit(Line line, const rts_commit_msg& commit);
void print_kernel_sync(Line line, const ksync_msg& sync);
void print_marker(Line line, const rts_marker_msg& marker);

// class_of_service.cc
void print_cos_info(Line line, ByteView message);
void print_cos_fabric(Line line, ByteView message);
void print_cos_classifier(Line line, ByteView message);
void print_cos_drop_profile(Line line, ByteView message);
void print_cos_rewrite(Line line, ByteView message);
void print_cos_rate(Line line, ByteView message);
void print_cos_fragmentation_map(Line line, ByteView message);

// composite_nexthops.cc
void print_composite_nexthop(Line line, const rnhc_msg& composite);
/// A composite's options are counted in 16 bits. A list that counts as 0 there is not printed, and fails the call.
bool has_unusable_options(const rnhc_msg& composite);

// nexthops.cc
void print_nexthop(Line line, const rnh_msg& nexthop, uint32_t flags);
void print_notification(Line line, const notify_msg& notification);

// services.cc
void print_firewall(Line line, const dfw_msg& filter);
void print_sampling(Line line, const sample_msg& sampling);
void print_analyzer(Line line, const analyzer_msg& analyzer);
void print_monitoring(Line line, ByteView message);
void print_security_association(Line line, ByteView message);
void print_service_pic_config(Line line, ByteView message);
void print_packet_injection(Line line, const pktinject_msg& injection);

/// What routes and next hops print for a request that asks for an acknowledgement.
inline const char* acknowledgement_text(const rts_hdr& header) {
  return (header.rtsh_flags & KMLIB_HDR_FLAG_REQ_ACK) != 0 ? " req_ack" : "";
}

}  // namespace kmchan::format
