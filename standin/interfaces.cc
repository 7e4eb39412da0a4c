// Devices.
#include <kmchan/ifd.h>

#include "channel/views.h"
#include "services.h"
#include "store.h"

namespace kmstandin {
namespace {

using kmchan::text_view;

/// The name of the kernel variable that lists the interfaces of one kind.
std::vector<int> walk_variable(int kind) { return {4, KMHOST_PF_ROUTE, 0, 0, 3, kind}; }

/// SNMP indexes are the kernel's to give.
constexpr uint32_t kDeviceSnmpBase = 500;

class Interfaces {
 public:
  Answer serve_device(const ifdev_msg& request) {
    const uint8_t op = request.ifdm_hdr.rtsh_op;
    if (op == KMLIB_OP_ADD || op == KMLIB_OP_ADD_GET) return add_device(request);
    const std::optional<uint16_t> index = device_index(request);
    if (!index) return {.error = KMLIB_ENOENT};
    const ifdev_msg* current = devices_.find(*index);
    const bool changes = current != nullptr && (op == KMLIB_OP_CHANGE || op == KMLIB_OP_CHG_GET);
    return devices_.apply(*index, changes ? changed(*current, request) : request, op);
  }

  Blob walk_devices() const { return devices_.dump(); }

 private:
  std::optional<uint16_t> device_index(const ifdev_msg& request) const {
    const std::string_view name = text_view(request.ifdm_name, request.ifdm_name_len);
    const uint32_t snmp_id = request.ifdm_snmp_id.idx_value;
    if (name.empty() && snmp_id == 0) return request.ifdm_index;
    return devices_.key_where([&](const ifdev_msg& device) {
      return name.empty() ? device.ifdm_snmp_id.idx_value == snmp_id
                          : text_view(device.ifdm_name, device.ifdm_name_len) == name;
    });
  }

  /// An index of 0 leaves the choice to the kernel.
  Answer add_device(ifdev_msg device) {
    if (text_view(device.ifdm_name, device.ifdm_name_len).empty()) return {.error = KMLIB_EINVAL};
    if (device_index(device)) return {.error = KMLIB_EEXIST};
    if (device.ifdm_index == 0) {
      device.ifdm_index =
          static_cast<uint16_t>(devices_.objects().empty() ? 1 : devices_.objects().rbegin()->first + 1);
    }
    device.ifdm_snmp_id.idx_value = kDeviceSnmpBase + device.ifdm_index;
    device.ifdm_generation = ++generation_;
    return devices_.add(device.ifdm_index, device, device.ifdm_hdr.rtsh_op);
  }

  static ifdev_msg changed(ifdev_msg device, const ifdev_msg& request) {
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

  Store<uint16_t, ifdev_msg> devices_;
  uint32_t generation_ = 0;
};

}  // namespace

void add_interface_services(Kernel& kernel) {
  const auto state = std::make_shared<Interfaces>();
  kernel.serve(KMLIB_TYPE_IFDEV, framed_service(state, &Interfaces::serve_device));
  kernel.set_variable(walk_variable(KMLIB_WALK_DEVICES), [state] { return state->walk_devices(); });
}

}  // namespace kmstandin
