// Blobs about the machine itself: in-service upgrades, satellite devices and the phone-home LED.
#include "codecs/satellite.h"
#include "codecs/service_blobs.h"
#include "format/addresses.h"
#include "format/gencfg/payloads.h"
#include "format/records.h"

namespace kmchan::format {
namespace {

enum UpgradeMinorType : uint16_t { kDaemonState = 0, kChassisState = 1 };

/// Followed by the error's text.
struct DaemonUpgradeState {
  uint32_t state;
  uint32_t wait_time;
  uint32_t has_error;
};

void print_daemon_state(Line line, ByteView blob) {
  const auto daemon = blob.read<DaemonUpgradeState>();
  const std::string_view error = daemon.has_error != 0 ? blob.text(sizeof daemon) : "";
  line.print(" <%s> wait %d errstr %.*s", kmlib_format_daemon_issu_state(daemon.state), daemon.wait_time,
             KM_TEXT(error));
}

void print_chassis_state(Line line, ByteView blob) {
  line.print(" Chassisd State <%s>", kmlib_format_chassisd_issu_state(blob.read<uint32_t>()));
}

constexpr const char* kRule = "-------------------------";

template <class Interface>
void print_interfaces(Line line, const char* kind, const Interface* interfaces, uint32_t count) {
  line.print("\nnumber of %s:  %d", kind, count);
  if (count != 0) line.print("\nlist of %s\n%s", kind, kRule);
  for (const Interface& interface : list_view(interfaces, count)) {
    line.print("\n%.*s", KM_TEXT(text_view(interface.interface_name)));
  }
}

void print_evpn_members(Line line, const char* kind, std::span<const uint32_t> members) {
  if (!members.empty()) line.print("\nList of EVPN Member %s\n%s", kind, kRule);
  for (const uint32_t member : members) line.print("\n%x", member);
}

void print_slot(Line line, int minor_type, int slot) {
  line.print("\nSPMD minor type:      %d", minor_type);
  line.print("\nslot:                 %d", slot);
}

void print_properties(Line line, const ep_device& device) {
  print_slot(line, KMLIB_SPMD_MINOR_DEVICE, device.slot);
  line.print("\nmodel:                %.*s", KM_MEMBER_TEXT(device.model));
  line.print("\nserial number:        %.*s", KM_MEMBER_TEXT(device.serial_number));
  line.print("\nalias:                %.*s", KM_MEMBER_TEXT(device.alias));
  line.print("\nstate:                %d", device.state);
  line.print("\nsystem id:            %s", mac_text({device.system_id, sizeof device.system_id}).c_str());
  line.print("\nredundancy group id:  %d", device.redundancy_group_id);
  line.print("\nmcast replication:    %d", device.mcast_replication);
  line.print("\nstat port number:     %d", device.stat_port_number);
  line.print("\namd port number:      %d", device.amd_port_number);
  line.print("\ncpd port number:      %d", device.cpd_port_number);
  line.print("\nep connectivity:      %d", device.ep_connectivity);
  line.print("\ninband lb addr:       %s", ipv4_text(device.inband_lb_addr).c_str());
}

void print_device(Line line, ByteView blob) {
  const Decoded<ep_device> device(blob);
  if (device) print_properties(line, *device);
  // The lists are shown even of a malformed blob, as far as they were decoded.
  print_interfaces(line, "cascade interfaces configured", device->cascade_configured, device->cascade_configured_count);
  print_interfaces(line, "cascade interfaces operational", device->cascade_operational,
                   device->cascade_operational_count);
  print_interfaces(line, "uplink interfaces", device->uplinks, device->uplinks_count);
  print_evpn_members(line, "IPs", list_view(device->evpn_member_ips, device->evpn_member_ips_count));
  print_evpn_members(line, "Chassis IDs",
                     list_view(device->evpn_member_chassis_ids, device->evpn_member_chassis_ids_count));
  if (device->target_mode_enable != 0) line.print("\n Target-mode enable");
}

void print_slot_interfaces(Line line, ByteView blob) {
  const Decoded<ep_interface> slot(blob);
  if (!slot) return;
  print_slot(line, KMLIB_SPMD_MINOR_INTERFACE, slot->slot);
  line.print("\nnumber of interfaces: %d", slot->interfaces_count);
}

}  // namespace

void print_upgrade_blob(Line line, const gencfg_msg& message) {
  const bool has_state = message.hdr.rtsh_op != KMLIB_OP_DELETE;
  if (message.minor_type == kDaemonState) {
    line.print(" ISSU Daemon state ");
    if (has_state) print_daemon_state(line, blob_of(message));
  } else if (message.minor_type == kChassisState) {
    line.print(" ISSU Chassisd state ");
    if (has_state) print_chassis_state(line, blob_of(message));
  }
}

void print_satellite_blob(Line line, const gencfg_msg& message) {
  switch (message.minor_type) {
    case KMLIB_SPMD_MINOR_DEVICE: return print_device(line, blob_of(message));
    case KMLIB_SPMD_MINOR_INTERFACE: return print_slot_interfaces(line, blob_of(message));
    default: return line.print("\nSPMD minor type = [UNKNOWN]");
  }
}

void print_redundancy_group_blob(Line line, const gencfg_msg& message) {
  const Decoded<satellite_global_info> group(blob_of(message));
  if (!group) return;
  line.print("\nRedundancy Group Name:    %.*s", KM_TEXT(text_view(group->redundancy_group_name)));
  line.print("\nRedundancy Group ID:      %d", group->redundancy_group_id);
  line.print("\nSystem MAC address:       %s",
             mac_text({group->system_mac_address, sizeof group->system_mac_address}).c_str());
}

void print_led_blob(Line line, const gencfg_msg& message) {
  if (message.minor_type != KMLIB_PHCD_MINOR_LED_STATE) return;
  const Decoded<phcd_msg_led_state> led(blob_of(message));
  if (!led) return line.print("\n phone-home minor-type %u unable to IDL DECODE", message.minor_type);
  line.print("\n phone-home led_state: %d", led->led_state);
}

}  // namespace kmchan::format
