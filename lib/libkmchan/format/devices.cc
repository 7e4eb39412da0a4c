// Physical interfaces, their alarms, and their ATM circuits and paths.
#include <kmchan/ifd_stats.h>

#include "format/addresses.h"
#include "format/bodies.h"
#include "format/interface_options.h"
#include "format/records.h"

namespace kmchan::format {
namespace {

/// Where the address proper lies in an IPv6 socket address: after length, family, port and flow label.
constexpr size_t kIpv6AddressOffset = 8;

constexpr ifmedia kNoMedium = {};

void print_segment(Line line, const if_ether_esi_info& segment) {
  if (!names_segment(segment.esi)) return;
  line.print(" ESI %s mode:%s source_bmac:%s df-type: %u pref:%d %s", esi_text(segment.esi).c_str(),
             redundancy_mode_name(segment.mode), mac_text({segment.source_bmac, sizeof segment.source_bmac}).c_str(),
             segment.df_type, segment.df_pref, preemption_text(segment.no_preempt));
}

void print_option(Line line, const rts_msg_info& option) {
  const auto& arm = option.rmi_arm;
  switch (option.rmi_code) {
    case RMI_DFW_APPLY_INFO: return print_bindings(line, arm.dfw_apply_info);
    case RMI_IF_PFE_PS_OPTIONS:
      return line.print(" anchor-point %.*s", KM_TEXT(text_view(arm.if_pfe_ps_options.pso_anchor_point)));
    case RMI_IFD_FPC_I2C_ID: return line.print(" fpc_i2c_id_type 0x%x", arm.ifd_fpc_i2c_id.fpc_i2c_id_type);
    case RMI_IFD_STKP_RESYNC_READY: return line.print(" is_ready 0x%x", arm.ifd_stkp_resync_ready.is_ready);
    case RMI_PFE_FIB_READY: return line.print(" fib-ready %u", arm.pfe_fib_ready.fib_ready);
    case RMI_IF_CORE_ISOLATION_STATE: return line.print(" cis_flags 0x%x", arm.if_core_isolation_state.cis_flags);
    case RMI_IF_ETHER_ESI_INFO: return print_segment(line, arm.if_ether_esi_info);
    default: return;
  }
}

Scratch<> destination_text(const ifvc_msg& circuit) {
  if (circuit.ifvc_ipdst != 0) return ipv4_text(circuit.ifvc_ipdst);
  const ByteView address = first_address(circuit.ifvc_sockaddrs, circuit.ifvc_sockaddrs_count);
  if (!address.empty()) return ipv6_text(address.sub(kIpv6AddressOffset));
  return Scratch<>([](Line line) { line.print("0"); });
}

}  // namespace

void print_device(Line line, const ifdev_msg& device) {
  const auto media = list_view(device.ifdm_media, device.ifdm_media_present);
  const ifmedia& medium = media.empty() ? kNoMedium : media.front();
  line.print(
      "%.*s mtu=%d dflags=0x%x flags=0x%x sflags=0x%x idx=%d, gen=%d, i2c-id=%d, ifm-hw-qs=%d, ifm-use-max-qs=%d, "
      "ifm-flags=%d, linkflags %x, priv_flags %x  snmpid=%u, hier-levels=%d, l2-count=%d",
      KM_TEXT(text_view(device.ifdm_name, device.ifdm_name_len)), medium.ifm_mtu, device.ifdm_devflags,
      device.ifdm_flags, device.ifdm_sflags, device.ifdm_index, device.ifdm_generation, medium.ifm_i2c_id,
      medium.ifm_cos.ifcos_hw_qs, medium.ifm_cos.ifcos_use_max_qs, medium.ifm_cos.ifcos_flags, medium.ifm_linkflags,
      medium.ifm_priv_flags, device.ifdm_snmp_id.idx_value, medium.ifm_hier_levels, medium.ifm_l2_count);
  for_each_option(device.ifdm_hdr, [&](const rts_msg_info& option) { print_option(line, option); });
}

void print_device_alarm(Line line, ByteView message) {
  const auto alarm = message.read<kmlib_ifdalarm_msg>();
  line.print("name=%.*s idx=%d alarms=0x%x mask=0x%x type=%d",
             KM_TEXT(message.text(alarm.hdr.rtsh_fixed_len, alarm.ifda_name_len)), alarm.ifda_index, alarm.ifda_alarms,
             alarm.ifda_mask, alarm.ifda_type);
}

void print_virtual_circuit(Line line, const ifvc_msg& circuit) {
  line.print("ifd=%.*s vpci=0x%x ipdst=%s ifl_index=%d, flags=0x%x, flap-cnt=%d",
             KM_TEXT(text_view(circuit.ifvc_ifd_name, circuit.ifvc_ifd_name_len)), circuit.ifvc_vpci,
             destination_text(circuit).c_str(), circuit.ifvc_ifl_index.idx_value, circuit.ifvc_flags,
             circuit.ifvc_flap_cnt);
}

void print_virtual_path(Line line, const ifvp_msg& path) {
  line.print("ifdev index %d, vpi %d, flags %d", path.ifvp_ifdev_index, path.ifvp_vpi, path.ifvp_flags);
}

}  // namespace kmchan::format
