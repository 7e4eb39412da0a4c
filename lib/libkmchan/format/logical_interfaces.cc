// Logical interfaces and their counters.
#include <kmchan/ifl_stats.h>

#include <cinttypes>

#include "format/bodies.h"
#include "format/interface_options.h"
#include "format/records.h"

namespace kmchan::format {
namespace {

void print_members(Line line, const if_ae_intf_options* aggregate) {
  if (aggregate == nullptr) return;
  line.print(" AE_intf_info[");
  for (const if_ae_intf_info& link : array_view(aggregate->aeo_links, aggregate->aeo_count)) {
    if (link.aei_ifname_len == 0) continue;
    line.print(" link %.*s.%u weight %u", KM_TEXT(text_view(link.aei_ifname, link.aei_ifname_len)), link.aei_unit,
               link.aei_weight);
  }
  line.print(" ]");
}

void print_segment(Line line, const if_ifl_esi_info& segment) {
  if (!names_segment(segment.esi)) return;
  line.print(" esi %s mode:%s df-type: %u pref:%d %s", esi_text(segment.esi).c_str(),
             redundancy_mode_name(segment.mode), segment.df_type, segment.df_pref, preemption_text(segment.no_preempt));
}

void print_virtual_segment(Line line, const if_ifl_esi_info& segment) {
  if (!names_segment(segment.esi)) return;
  line.print(" virtual esi %s mode:%s", esi_text(segment.esi).c_str(), redundancy_mode_name(segment.mode));
}

void print_forwarder(Line line, const if_ifl_esi_df_info& forwarder) {
  line.print(" esi %s esi-df-role=%s esi-sh-label=%u ", esi_text(forwarder.esi).c_str(),
             forwarder_role_name(forwarder.df_role), forwarder.sh_label);
}

void print_peer_instance(Line line, const if_ifl_esi_evi_info& peer) {
  line.print(" esi=%s peer evi=%.*s and minimum isid = %d ", esi_text(peer.esi).c_str(),
             KM_TEXT(text_view(peer.peer_evi)), peer.min_isid);
}

void print_option(Line line, const rts_msg_info& option) {
  const auto& arm = option.rmi_arm;
  switch (option.rmi_code) {
    case RMI_IF_TOS: return line.print(" copy_tos=0x%x ", arm.if_tos.tos);
    case RMI_IF_TOS_TRANSIT: return line.print(" copy_tos_transit=0x%x ", arm.if_tos.tos);
    case RMI_GRE_KA_OAM_INFO: return line.print(" oam_flags=0x%x ", arm.gre_ka_oam_info.oam_flags);
    case RMI_DFW_APPLY_INFO: return print_bindings(line, arm.dfw_apply_info);
    case RMI_IF_AE_INTF_MEMBERS: return print_members(line, arm.if_ae_intf_options);
    case RMI_IF_IFL_ESI_INFO: return print_segment(line, arm.if_ifl_esi_info);
    case RMI_IF_IFL_ESI_DF_INFO: return print_forwarder(line, arm.if_ifl_esi_df_info);
    case RMI_IF_IFL_ESI_EVI_INFO: return print_peer_instance(line, arm.if_ifl_esi_evi_info);
    case RMI_IF_IFL_VIRTUAL_ESI_INFO: return print_virtual_segment(line, arm.if_ifl_esi_info);
    default: return;
  }
}

}  // namespace

void print_logical_interface(Line line, const ifl_msg& unit) {
  line.print(
      "%.*s.%u flags=0x%x idx=%u, gen=%d lr=%d, pifd=%u, uidx=%u, privf=0x%x snmpid=%u, iflsetidx=%d, ifl_type=%s ",
      KM_TEXT(text_view(unit.name, unit.name_len)), unit.unit, unit.flags, unit.idx.idx_value, unit.gen, unit.lr,
      unit.pifd, unit.uidx.idx_value, unit.privflags, unit.snmp_index.idx_value, unit.iflset_index,
      layer_name((unit.privflags & KMLIB_IFL_PRIVFLAG_L2) != 0, (unit.privflags & KMLIB_IFL_PRIVFLAG_L3) != 0));
  for_each_option(unit.hdr, [&](const rts_msg_info& option) { print_option(line, option); });
}

void print_logical_interface_counters(Line line, ByteView message) {
  const auto head = message.read<kmlib_iflstats_msg>();
  const ByteView block = message.sub(head.hdr.rtsh_fixed_len + round_up(head.iflsm_name_len));
  const auto counters = head.iflsm_stats_len != 0 ? block.read<kmlib_ifl_counters>() : kmlib_ifl_counters{};
  line.print("iflidx=%u, txpkts=%" PRIu64 " rxpkts=%" PRIu64, head.iflsm_index, counters.tx_packets,
             counters.rx_packets);
}

}  // namespace kmchan::format
