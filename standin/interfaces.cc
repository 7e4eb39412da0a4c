// Devices, and the services of all interface objects.
#include "interfaces.h"

#include <kmchan/ifd.h>

namespace kmstandin {
namespace {

using kmchan::text_view;

/// The name of the kernel variable that lists the interfaces of one kind.
std::vector<int> walk_variable(int kind) { return {4, KMHOST_PF_ROUTE, 0, 0, 3, kind}; }

/// SNMP indexes are the kernel's to give.
constexpr uint32_t kDeviceSnmpBase = 500;

std::string_view name_of(const ifdev_msg& device) { return text_view(device.ifdm_name, device.ifdm_name_len); }

ifdev_msg changed(ifdev_msg device, const ifdev_msg& request) {
  const bool point_change = request.ifdm_value13 != 0;
  device.ifdm_hdr = request.ifdm_hdr;
  device.ifdm_flags = request.ifdm_flags | (point_change ? device.ifdm_flags : 0);
  if (request.ifdm_addr_count != 0) {
    device.ifdm_addr = request.ifdm_addr;
    device.ifdm_addr_count = request.ifdm_addr_count;
  }
  if (request.ifdm_haddr_count != 0) {
    device.ifdm_haddr = request.ifdm_haddr;
    device.ifdm_haddr_count = request.ifdm_haddr_count;
  }
  return device;
}

}  // namespace

Answer Interfaces::serve_device(const ifdev_msg& request) {
  const uint8_t op = request.ifdm_hdr.rtsh_op;
  if (is_add(op)) return add_device(request);
  const auto index = device_index(request.ifdm_index, name_of(request), request.ifdm_snmp_id.idx_value);
  if (!index) return {.error = KMLIB_ENOENT};
  if (op == KMLIB_OP_DELETE) return with_orphans_removed(devices_.remove(*index));
  const ifdev_msg* current = devices_.find(*index);
  return devices_.apply(*index, current != nullptr && is_change(op) ? changed(*current, request) : request, op);
}

std::optional<uint16_t> Interfaces::device_index(uint16_t index, std::string_view name, uint32_t snmp_index) const {
  if (name.empty() && snmp_index == 0) return index;
  return devices_.key_where([&](const ifdev_msg& device) {
    return name.empty() ? device.ifdm_snmp_id.idx_value == snmp_index : name_of(device) == name;
  });
}

// An index of 0 leaves the choice to the kernel.
Answer Interfaces::add_device(ifdev_msg device) {
  if (name_of(device).empty()) return {.error = KMLIB_EINVAL};
  if (device_index(0, name_of(device))) return {.error = KMLIB_EEXIST};
  if (device.ifdm_index == 0) {
    device.ifdm_index = static_cast<uint16_t>(devices_.objects().empty() ? 1 : devices_.objects().rbegin()->first + 1);
  }
  device.ifdm_snmp_id.idx_value = kDeviceSnmpBase + device.ifdm_index;
  device.ifdm_generation = ++generation_;
  return devices_.add(device.ifdm_index, device, device.ifdm_hdr.rtsh_op);
}

void add_interface_services(Kernel& kernel) {
  const auto state = std::make_shared<Interfaces>();
  kernel.serve(KMLIB_TYPE_IFDEV, framed_service(state, &Interfaces::serve_device));
  kernel.serve(KMLIB_TYPE_IFLOGICAL, framed_service(state, &Interfaces::serve_unit));
  kernel.serve(KMLIB_TYPE_IFFAMILY, framed_service(state, &Interfaces::serve_family));
  kernel.serve(KMLIB_TYPE_IFADDR, framed_service(state, &Interfaces::serve_address));
  kernel.serve(KMLIB_TYPE_IFDSTATS, std::bind_front(&Interfaces::serve_device_stats, state));
  kernel.serve(KMLIB_TYPE_IFDALARM, std::bind_front(&Interfaces::serve_alarms, state));
  kernel.serve(KMLIB_TYPE_IFLSTATS, std::bind_front(&Interfaces::serve_unit_stats, state));
  kernel.serve(KMLIB_TYPE_IFF_VPLS_STATS, std::bind_front(&Interfaces::serve_family_stats, state));
  kernel.set_variable(walk_variable(KMLIB_WALK_DEVICES), [state] { return state->walk_devices(); });
  kernel.set_variable(walk_variable(KMLIB_WALK_LOGICAL_INTERFACES), [state] { return state->walk_units(); });
}

}  // namespace kmstandin
