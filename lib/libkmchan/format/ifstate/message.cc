// Interface-state and client-information messages.
#include <kmchan/ifstate.h>
#include <kmhost/system.h>

#include <cinttypes>

#include "format/bodies.h"
#include "format/ifstate/objects.h"

uint32_t ifs_max_clients = 0;

namespace kmchan::format {
namespace ifstate {
namespace {

/// How much of a state message's text a trace line takes.
constexpr int kTracedSize = 514;
constexpr uint32_t kClientsPerMask = 64;
/// As much as `info_len` can state.
constexpr size_t kLongestInfo = UINT16_MAX;

using ObjectPrinter = void (*)(Line, ByteView);

ObjectPrinter printer_of(uint8_t kind) {
  switch (kind) {
    case KMLIB_IFSTATE_IFD: return print_device;
    case KMLIB_IFSTATE_IFL: return print_unit;
    case KMLIB_IFSTATE_IFF: return print_family;
    case KMLIB_IFSTATE_IFA: return print_address;
    case KMLIB_IFSTATE_RTTABLE: return print_route_table;
    case KMLIB_IFSTATE_ROUTE: return print_route;
    case KMLIB_IFSTATE_NEXTHOP: return print_nexthop;
    case KMLIB_IFSTATE_FIREWALL: return print_filter;
    case KMLIB_IFSTATE_NAME_TABLE: return print_name_table;
    case KMLIB_IFSTATE_COS_FABRIC: return print_cos_fabric;
    case KMLIB_IFSTATE_COS_RED: return print_drop_profile;
    case KMLIB_IFSTATE_COS_REWRT_TABLE: return print_cos_table;
    case KMLIB_IFSTATE_COS_REWRT_IFLMAP: return print_rewrite_binding;
    case KMLIB_IFSTATE_COS_CLASS_TABLE: return print_cos_table;
    case KMLIB_IFSTATE_COS_CLASS_IFLMAP: return print_classifier_binding;
    case KMLIB_IFSTATE_COS_POLICER: return print_policer;
    case KMLIB_IFSTATE_COS_SHAPER: return print_shaper;
    case KMLIB_IFSTATE_MONITOR: return print_monitor;
    case KMLIB_IFSTATE_RTCOS: return print_route_cos;
    case KMLIB_IFSTATE_IFVP: return print_virtual_path;
    case KMLIB_IFSTATE_SADB: return print_security_association;
    case KMLIB_IFSTATE_IFVC: return print_virtual_circuit;
    case KMLIB_IFSTATE_COMMIT: return print_commit;
    case KMLIB_IFSTATE_COMMIT_PROP: return print_commit_proposal;
    case KMLIB_IFSTATE_ASP_CFG: return print_service_config;
    case KMLIB_IFSTATE_COS_FC_QUEUE: return print_class_queues;
    case KMLIB_IFSTATE_COLLECTOR_PIC: return print_collector;
    case KMLIB_IFSTATE_PIC: return print_pic;
    case KMLIB_IFSTATE_KSYNC: return print_ksync;
    case KMLIB_IFSTATE_COS_FRAGMAP_TABLE: return print_fragmap;
    case KMLIB_IFSTATE_COS_FRAGMAP_IFLMAP: return print_fragmap_binding;
    case KMLIB_IFSTATE_GENCFG: return print_generic_config;
    case KMLIB_IFSTATE_AGGREGATOR: return print_aggregator;
    case KMLIB_IFSTATE_STP: return print_spanning_tree;
    case KMLIB_IFSTATE_VLAN: return print_vlan;
    case KMLIB_IFSTATE_MESH_GROUP: return print_mesh_group;
    case KMLIB_IFSTATE_ANALYZER: return print_analyzer;
    case KMLIB_IFSTATE_BRIDGE_DOMAIN: return print_bridge_domain;
    case KMLIB_IFSTATE_IFBD: return print_bridge_binding;
    case KMLIB_IFSTATE_FC_FABRIC: return print_fc_fabric;
    case KMLIB_IFSTATE_DDOS: return print_ddos;
    case KMLIB_IFSTATE_NOTIFY: return print_notification;
    case KMLIB_IFSTATE_MARKER: return print_marker;
    default: return [](Line, ByteView) {};
  }
}

/// Whether the kernel has clients enough for a whole mask. If it does not answer, its last answer holds.
bool masks_in_use() {
  uint32_t clients = 0;
  size_t size = sizeof clients;
  if (sysctlbyname("hw.product.ifs_max_clients", &clients, &size, nullptr, 0) == 0) ifs_max_clients = clients;
  return ifs_max_clients >= kClientsPerMask - 1;
}

void print_mask(Line line, const char* name, uint64_t mask) {
  if (mask != 0) line.print("%s 0x%" PRIx64 " ", name, mask);
}

void print_state(Line line, ByteView message, uint32_t flags) {
  const auto state = message.read<kmlib_ifstate_msg>();
  const uint8_t kind = state.hdr.rtsh_tag;
  line.print("%s seq %" PRId64 " ", kmlib_format_ifstate_type(kind), static_cast<int64_t>(state.state_seq));
  if (masks_in_use()) {
    print_mask(line, "add", state.add_mask);
    print_mask(line, "chg", state.change_mask);
    print_mask(line, "del", state.delete_mask);
  }
  if (state.refcount != 0) line.print("refs %d", state.refcount);
  line.print("pid %d rt_sid %d\n", state.pid, state.rt_sid);
  if (state.info_len != 0 && flags == KMLIB_FORMAT_DETAIL && !line.overflowed()) {
    printer_of(kind)(line, message.sub(state.hdr.rtsh_fixed_len));
  }
}

void print_client(Line line, ByteView message) {
  const auto client = message.read<kmlib_ifsclinfo_msg>();
  line.print("%s ", kmlib_format_ifsclim_subtype(client.subtype));
  if (client.has_name != 0) line.print("client %.*s", KM_TEXT(message.text(client.hdr.rtsh_fixed_len)));
  line.print("\n");
}

int line_size(uint32_t size) { return static_cast<int>(std::min<uint32_t>(size, INT_MAX)); }

/// Runs a printer for a caller who has a record of unknown length, and a cursor that stops at the end of
/// its space where a Line's becomes null.
void append_object(const void* info, char** position, uint32_t* remaining, ObjectPrinter print) {
  if (info == nullptr || position == nullptr || *position == nullptr || remaining == nullptr) return;
  const int size = line_size(*remaining);
  const BufferLine line(*position, size);
  print(line, ByteView(info, kLongestInfo));
  const uint32_t used = line.overflowed() ? *remaining : static_cast<uint32_t>(size - line.remaining());
  *position += used;
  *remaining -= used;
}

}  // namespace
}  // namespace ifstate

void print_interface_state(Line line, ByteView message, uint32_t flags) {
  line.print("%s", Scratch<ifstate::kTracedSize>([&](Line to) { ifstate::print_state(to, message, flags); }).c_str());
}

void print_client_info(Line line, ByteView message) {
  line.print("%s", Scratch<>([&](Line to) { ifstate::print_client(to, message); }).c_str());
}

}  // namespace kmchan::format

using kmchan::format::BufferLine;
using namespace kmchan::format::ifstate;

void kmlib_ifsm_print(const kmlib_ifstate_msg* message, char* text, uint32_t size, uint32_t flags) {
  if (message != nullptr) print_state(BufferLine(text, line_size(size)), {message, message->hdr.rtsh_msglen}, flags);
}

void kmlib_ifsclim_print(const kmlib_ifsclinfo_msg* message, char* text, uint32_t size) {
  if (message != nullptr) print_client(BufferLine(text, line_size(size)), {message, message->hdr.rtsh_msglen});
}

void kmlib_ifsm_info_print(uint8_t kind, const void* info, char** position, uint32_t* remaining) {
  append_object(info, position, remaining, printer_of(kind));
}

void kmlib_ifsm_rnh_info_print(const void* info, char** position, uint32_t* remaining) {
  append_object(info, position, remaining, print_nexthop_head);
}
