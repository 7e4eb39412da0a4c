// The entry of the formatter: the common columns, and which printer follows them.
#include <kmhost/errors.h>

#include <cstdio>

#include "channel/framing.h"
#include "format/bodies.h"

namespace kmchan::format {
namespace {

/// A message that passes for whatever its printer takes: the object type has decided which that is.
class Body {
 public:
  explicit Body(const void* message) : message_(message) {}

  template <class Record>
  requires std::is_class_v<Record> && std::is_trivial_v<Record>
  operator const Record&() const { return *static_cast<const Record*>(message_); }

  ByteView native() const { return {message_, header_of(message_).rtsh_msglen}; }

 private:
  const void* message_;
};

void print_body(Line line, uint8_t type, Body body, uint32_t flags) {
  switch (type) {
    case KMLIB_TYPE_RTTABLE: return print_route_table(line, body);
    case KMLIB_TYPE_ROUTE: return print_route(line, body);
    case KMLIB_TYPE_STP: return print_spanning_tree(line, body);
    case KMLIB_TYPE_VLAN: return print_vlan(line, body);
    case KMLIB_TYPE_MESH_GROUP: return print_mesh_group(line, body);
    case KMLIB_TYPE_BRIDGE_DOMAIN: return print_bridge_domain(line, body);
    case KMLIB_TYPE_IFBDMESG: return print_bridge_binding(line, body);
    case KMLIB_TYPE_FC_FABRIC: return print_fc_fabric(line, body);
    case KMLIB_TYPE_PIC: return print_pic(line, body);
    case KMLIB_TYPE_COMMIT: return print_commit(line, body);
    case KMLIB_TYPE_KSYNC: return print_kernel_sync(line, body);
    case KMLIB_TYPE_MARKER: return print_marker(line, body);
    case KMLIB_TYPE_COS_INFO: return print_cos_info(line, body.native());
    case KMLIB_TYPE_COS_FABRIC: return print_cos_fabric(line, body.native());
    case KMLIB_TYPE_COS_CLASS: return print_cos_classifier(line, body.native());
    case KMLIB_TYPE_COS_RED: return print_cos_drop_profile(line, body.native());
    case KMLIB_TYPE_COS_REWRT: return print_cos_rewrite(line, body.native());
    case KMLIB_TYPE_COS_POLICER:
    case KMLIB_TYPE_COS_SHAPER: return print_cos_rate(line, body.native());
    case KMLIB_TYPE_COS_FRAGMAP: return print_cos_fragmentation_map(line, body.native());
    case KMLIB_TYPE_NH_COMP: return print_composite_nexthop(line, body);
    case KMLIB_TYPE_NEXTHOP: return print_nexthop(line, body, flags);
    case KMLIB_TYPE_NOTIFY_MSG: return print_notification(line, body);
    case KMLIB_TYPE_FIREWALL: return print_firewall(line, body);
    case KMLIB_TYPE_SAMPLING: return print_sampling(line, body);
    case KMLIB_TYPE_ANALYZER: return print_analyzer(line, body);
    case KMLIB_TYPE_MONITORING: return print_monitoring(line, body.native());
    case KMLIB_TYPE_SA_INFO: return print_security_association(line, body.native());
    case KMLIB_TYPE_ASP_CONFIG: return print_service_pic_config(line, body.native());
    case KMLIB_TYPE_PKT_INJECT: return print_packet_injection(line, body);
    case KMLIB_TYPE_IFSTATE: return print_interface_state(line, body.native(), flags);
    case KMLIB_TYPE_IFSCLINFO: return print_client_info(line, body.native());
    case KMLIB_TYPE_IFDEV: return print_device(line, body);
    case KMLIB_TYPE_IFLOGICAL: return print_logical_interface(line, body);
    case KMLIB_TYPE_IFFAMILY: return print_interface_family(line, body);
    case KMLIB_TYPE_IFADDR: return print_interface_address(line, body);
    case KMLIB_TYPE_IFLSTATS: return print_logical_interface_counters(line, body.native());
    case KMLIB_TYPE_IFDEST: return print_interface_destination(line, body);
    case KMLIB_TYPE_IFMISMATCH: return print_interface_mismatch(line, body);
    case KMLIB_TYPE_IFDALARM: return print_device_alarm(line, body.native());
    case KMLIB_TYPE_IFVC: return print_virtual_circuit(line, body);
    case KMLIB_TYPE_IFVP: return print_virtual_path(line, body);
    case KMLIB_TYPE_GENCFG: return print_gencfg(line, body);
    case KMLIB_TYPE_MGROUP: return print_multicast_group(line, body);
    case KMLIB_TYPE_RT_CLASS: return print_route_class(line, body);
    default: return;
  }
}

Scratch<> flag_letters(uint8_t flags) {
  const auto has = [&](uint8_t flag) { return (flags & flag) != 0; };
  const char* first = has(KMLIB_HDR_FLAG_ANY)  ? "ANY"
                      : has(KMLIB_HDR_FLAG_L)  ? "L"
                      : has(KMLIB_HDR_FLAG_CL) ? "CL"
                                               : "P";
  return Scratch<>([&](Line line) {
    line.print("%s%s%s", first, has(KMLIB_HDR_FLAG_I) ? "I" : "", has(KMLIB_HDR_FLAG_H) ? "H" : "");
  });
}

/// False for a message that cannot be understood, whose line stays unfinished.
bool print_message(Line line, const void* message, uint32_t flags) {
  const kmlib_native_hdr header = header_of(message);
  // Statistics are the rows of a table with columns of its own.
  if (header.rtsh_type == KMLIB_TYPE_RTSOCK_STATS) {
    print_socket_statistics_row(line, Body(message).native());
    return true;
  }
  line.print("%-10.10s %-4.4s %-10.10s %-8.8s", kmlib_format_msg_sender_id(header.rtsh_id),
             flag_letters(header.rtsh_flags).c_str(), kmlib_format_rtm_type(header.rtsh_type),
             kmlib_format_op(header.rtsh_op));
  if (!line.overflowed()) print_body(line, header.rtsh_type, Body(message), flags);
  if (header.rtsh_type == KMLIB_TYPE_NH_COMP && !line.overflowed() && has_unusable_options(Body(message))) return false;
  line.print("\n");
  return true;
}

}  // namespace
}  // namespace kmchan::format

using namespace kmchan::format;

int kmlib_format_output(kmlib_cookie* handle, char* buffer, int size, uint32_t flags, const void* message) {
  if (buffer == nullptr || size <= 0 || message == nullptr) return -1;
  std::memset(buffer, 0, static_cast<size_t>(size));
  const BufferLine line(buffer, size);
  if (!print_message(line, message, flags)) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "Failed to parse TLVs on composite-NH msg: %s\n",
              kmhost_strerror(KMLIB_EINVAL));
    return -1;
  }
  if (!line.overflowed()) return 0;
  kmlib_err(handle, KMLIB_LEVEL_WARNING, "output brief buffer too small for format!\n");
  return -1;
}

int kmlib_format_brief_output(kmlib_cookie* handle, char* buffer, const void* message) {
  return kmlib_format_output(handle, buffer, KMLIB_FORMAT_BRIEF_SIZE, KMLIB_FORMAT_BRIEF, message);
}

void kmlib_print_msg_to_file(kmlib_cookie* handle, FILE* stream, uint32_t flags, const void* message) {
  if (stream == nullptr || message == nullptr) return;
  char text[KMLIB_FORMAT_FULL_SIZE];
  if (const int failure = kmlib_format_output(handle, text, sizeof text, flags, message)) {
    std::fprintf(stream, "kmlib_format_output error: %s\n", kmhost_strerror(failure));
  } else {
    std::fputs(text, stream);
  }
  std::fflush(stream);
}

char* kmlib_brief_output_header() {
  static char titles[32] = "sender   flag    type       op";
  return titles;
}
