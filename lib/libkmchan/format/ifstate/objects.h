// The lines of the object that an interface-state message is about. `info` is the kernel's record of that kind, whose
// layout stands beside its printer.
#pragma once

#include "format/line.h"

namespace kmchan::format::ifstate {

// interfaces.cc
void print_device(Line line, ByteView info);
void print_unit(Line line, ByteView info);
void print_family(Line line, ByteView info);
void print_address(Line line, ByteView info);
void print_virtual_path(Line line, ByteView info);
void print_virtual_circuit(Line line, ByteView info);
void print_pic(Line line, ByteView info);

// forwarding.cc
void print_route_table(Line line, ByteView info);
void print_route(Line line, ByteView info);
void print_name_table(Line line, ByteView info);
void print_nexthop(Line line, ByteView info);
void print_nexthop_head(Line line, ByteView info);
void print_notification(Line line, ByteView info);

// cos.cc
void print_cos_fabric(Line line, ByteView info);
void print_drop_profile(Line line, ByteView info);
void print_cos_table(Line line, ByteView info);
void print_rewrite_binding(Line line, ByteView info);
void print_classifier_binding(Line line, ByteView info);
void print_policer(Line line, ByteView info);
void print_shaper(Line line, ByteView info);
void print_route_cos(Line line, ByteView info);
void print_class_queues(Line line, ByteView info);
void print_fragmap(Line line, ByteView info);
void print_fragmap_binding(Line line, ByteView info);

// bridging.cc
void print_spanning_tree(Line line, ByteView info);
void print_vlan(Line line, ByteView info);
void print_mesh_group(Line line, ByteView info);
void print_analyzer(Line line, ByteView info);
void print_bridge_domain(Line line, ByteView info);
void print_bridge_binding(Line line, ByteView info);
void print_fc_fabric(Line line, ByteView info);

// services.cc
void print_filter(Line line, ByteView info);
void print_ddos(Line line, ByteView info);
void print_monitor(Line line, ByteView info);
void print_security_association(Line line, ByteView info);
void print_service_config(Line line, ByteView info);
void print_collector(Line line, ByteView info);
void print_aggregator(Line line, ByteView info);
void print_generic_config(Line line, ByteView info);

// synchronization.cc
void print_commit(Line line, ByteView info);
void print_commit_proposal(Line line, ByteView info);
void print_ksync(Line line, ByteView info);
void print_marker(Line line, ByteView info);

}  // namespace kmchan::format::ifstate
