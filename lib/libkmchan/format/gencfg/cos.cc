// Class-of-service blobs: which record each minor type holds, and the texts of the tables and their bindings.
#include <kmchan/idl/cos_blob.h>

#include "codecs/cos_classifier.h"
#include "codecs/cos_forwarding_class.h"
#include "codecs/cos_fragmap.h"
#include "codecs/cos_global.h"
#include "codecs/cos_policy_map.h"
#include "codecs/cos_rewrite.h"
#include "codecs/cos_traffic_class.h"
#include "format/gencfg/cos_scheduling.h"
#include "format/gencfg/payloads.h"
#include "format/records.h"
#include "format/tables.h"

namespace kmchan::format {
namespace {

// clang-format off
constexpr const char* kActions[] = {"add", "delete", "change", "illegal"};
constexpr const char* kCodePointTypes[] = {
    "unknown", "DSCP", "EXP", "IEEE 802.1", "IP precedence", "Fixed", "EXP-SWAP-PUSH-2", "EXP-PUSH-3", "DSCP IPv6",
    "Frame-Relay DE", "IEEE 802.1 Untrust", "IEEE 802.1ad", "MPLS DSCP", "MPLS DSCP_IPv6", "IEEE 802.1",
    "IPv6 precedence", "illegal"};
constexpr const char* kTranslationTypes[] = {
    "Invalid", "DSCP_TO_802_1", "802_1_TO_DSCP", "INET_TO_INET", "DSCP_TO_DSCP", "DSCP_IPV6_TO_DSCP_IPV6", "EXP_TO_EXP",
    "Invalid"};
constexpr const char* kTrafficClassMapTypes[] = {
    "Invalid", "INET-Precedence", "DSCP", "MPLS EXP", "IEEE-802.1", "IEEE-802.1AD", "Invalid"};
constexpr const char* kTrafficClasses[] = {"invalid", "real-time", "network-control", "best-effort", "invalid"};
constexpr const char* kPolicyMapTypes[] = {
    "INET-Precedence", "INET-Precedence", "DSCP", "DSCP", "DSCPv6", "DSCPv6", "MPLS EXP", "MPLS EXP", "IEEE-802.1P",
    "IEEE-802.1AD", "Invalid"};
constexpr const char* kPolicyMapOptions[] = {
    "", "(proto-ip)", "(proto-mpls)", "(all-label)", "(outer-label)", "(outer)", "(outer-and-inner)", ""};
// clang-format on

using format::print_cos;

template <class Record>
std::string_view name_of(const Record& record) {
  return record.name != nullptr ? text_view(record.name, record.name_len) : "null";
}

const char* enabled(bool flag) { return flag ? "enabled" : "disabled"; }
const char* truth(bool flag) { return flag ? "TRUE" : "FALSE"; }

void print_cos(Line line, const char* kind, const cos_msg_global_table& table) {
  line.print(" minor type=<%s>: action=%s forw-classes=%u plp-copy=%s plp-copy-all=%s tri-color=%s ", kind,
             kmlib_format_gencfg_action(static_cast<uint16_t>(table.action)), table.forw_classes,
             enabled(table.plp_copy), enabled(table.plp_copy_all), enabled(table.tri_color));
  line.print("strict-prio-sched=%s rate-limit-burst=%d cos_msg_global_flag = %x",
             table.strict_prio_sched != 0 ? "strict" : "non-strict", table.rate_limit_burst, table.cos_msg_global_flag);
  if (table.forw_classes != 0)
    line.print("\n\tForw-class-id\tQueue\tRestricted Queue\tPolicing Priority\tSPU Priority");
  for (const auto& entry : array_view(table.fc_to_queue_map, table.forw_classes)) {
    line.print("\n\t%u\t\t%u\t\t%u\t\t%s\t\t%s", entry.forw_class_id, entry.queue, entry.restricted_queue,
               entry.policing_priority == 0 ? "normal" : "premium", entry.spu_priority == 0 ? "low" : "high");
  }
}

void print_cos(Line line, const char* kind, const cos_msg_global_host_out_fc_table& table) {
  line.print(
      "minor type=<%s>: host_out_id %u fc %u queue %u rewrite_802dot1p %s default_802dot1p %s default_802dot1p_val "
      "0x%x",
      kind, table.host_out_id, table.fc, table.queue, truth(table.rewrite_802dot1p), truth(table.default_802dot1p),
      table.default_802dot1p_val);
}

void print_cos(Line line, const char* kind, const cos_msg_fabric_table_update& table) {
  line.print(" minor type=<%s>: action=%s table-entries=%u", kind, kmlib_format_gencfg_action(table.action),
             table.table_entries);
  if (table.table_entries != 0) line.print("\n\tForwarding-class\tPriority");
  for (const auto& entry : array_view(table.fabric_table, table.table_entries)) {
    line.print("\n\t%u\t\t\t%u", entry.forwarding_class, entry.priority);
  }
}

void print_cos(Line line, const char* kind, const cos_msg_class_table_update& table) {
  line.print(" minor type=<%s>: table id = %d, name %.*s, type = %s, num entries = %d, ", kind, table.table_id,
             KM_TEXT(name_of(table)), row_or_last(kCodePointTypes, table.table_type), table.num_entries);
}

void print_rows(Line line, const cos_msg_class_table_update& table) {
  if (table.num_entries != 0) line.print("\n\tForw-class\tCode-bit-point\tPLP");
  for (const auto& entry : array_view(table.entries, table.num_entries)) {
    line.print("\n\t%u\t\t%u\t\t%u", entry.forw_class, entry.code_bit_point, entry.plp);
  }
}

void print_cos(Line line, const char* kind, const cos_msg_class_to_ifl& binding) {
  line.print(" minor type=<%s>: ifl = %d, table type = %s, table id = %d, cos_flags 0x%x", kind, binding.ifl,
             row_or_last(kCodePointTypes, binding.table_type), binding.table_id, binding.cos_flags);
}

void print_cos(Line line, const char* kind, const cos_msg_fixed_class& binding) {
  line.print(" minor-type=<%s>: action=%s ifl=%u queue=%u ", kind, kmlib_format_gencfg_action(binding.action),
             binding.ifl, binding.queue);
}

void print_cos(Line line, const char* kind, const cos_red_drop_profile_msg& profile) {
  line.print(" minor type=<%s>: profile id = %d, name %.*s num entries = %d", kind, profile.profile_id,
             KM_TEXT(name_of(profile)), profile.num_entries);
}

void print_rows(Line line, const cos_red_drop_profile_msg& profile) {
  if (profile.num_entries != 0) line.print("\n\tDrop-prof-id\tPercent-full\tDrop-Prob");
  for (unsigned index = 0; const auto& entry : array_view(profile.entries, profile.num_entries)) {
    line.print("\n\t%u\t\t %u\t\t%u", index++, entry.percent_full, entry.drop_prob);
  }
}

void print_cos(Line line, const char* kind, const cos_msg_fragmap_table_update& table) {
  line.print(" minor type=<%s>: action=%s table-id=%u entries=%u\n Fragmap Table", kind,
             kmlib_format_gencfg_action(table.action), table.table_id, table.entries);
  for (const auto& entry : array_view(table.fragmap_table, table.entries)) {
    line.print("\n\t fc=%u qnum=%u mlink-class-id=%u frag-thresh=%u drop-timeout=%u flag=%#x", entry.fc, entry.qnum,
               entry.mlink_class_id, entry.frag_thresh, entry.drop_timeout, entry.flag);
  }
}

void print_cos(Line line, const char* kind, const cos_msg_fragmap_to_ifl& binding) {
  line.print(" minor type=<%s>: msg_action=%s ifl=%u table-id=%u", kind, kmlib_format_gencfg_action(binding.msg_action),
             binding.ifl, binding.table_id);
}

void print_cos(Line line, const char* kind, const cos_fragmap_oiu& use) {
  line.print(" minor type=<%s>: name=%.*s table-id=%u", kind, KM_TEXT(name_of(use)), use.table_id);
}

void print_cos(Line line, const char* kind, const cos_msg_rewrite_table& table) {
  line.print(" minor type=<%s>: action=%s table-id=%u name %.*s type=%s entries=%u", kind,
             kmlib_format_gencfg_action(table.action), table.table_id, KM_TEXT(name_of(table)),
             row_or_last(kCodePointTypes, table.table_type), table.num_entries);
  line.print("\n\t forw-class \t <loss-priority, rw_enable, rw_bits>");
  for (const auto& entry : array_view(table.entries, table.num_entries)) {
    line.print("\n\t %u \t\t ", entry.forw_class);
    for (size_t loss = 0; loss < std::size(entry.rw_bits); ++loss) {
      line.print("<%zu, %#x, %#x>  ", loss, entry.rw_enable[loss], entry.rw_bits[loss]);
    }
  }
}

void print_cos(Line line, const char* kind, const cos_msg_rewrite_table_assign& binding) {
  line.print(" minor type=<%s>: action=%s ifd=%u ifl=%u -> table-id=%u type=%s proto=%u cos-flags=%#x", kind,
             kmlib_format_gencfg_action(binding.action), binding.ifd, binding.ifl, binding.table_id,
             row_or_last(kCodePointTypes, binding.table_type), binding.proto, binding.cos_flags);
}

void print_cos(Line line, const char* kind, const cos_translation_table_msg& table) {
  line.print(" minor type=<%s>: table type = %s, table id = %d", kind, row_or_last(kTranslationTypes, table.table_type),
             table.table_id);
}

void print_cos(Line line, const char* kind, const cos_translation_table_to_ifl_msg& binding) {
  line.print(" minor type=<%s>: ifl = %d, ifd = %d table type = %s, table id = %d", kind, binding.ifl, binding.ifd,
             row_or_last(kTranslationTypes, binding.table_type), binding.table_id);
}

void print_cos(Line line, const char* kind, const cos_if_fc_set_params_msg& binding) {
  line.print(" minor type=<%s>: fc_set_table_id = %d, smap_id = %d,tcp id = %d", kind, binding.fc_set_table_id,
             binding.smap_id, binding.tcp_id);
}

void print_cos(Line line, const char* kind, const cos_msg_fc_set_table& table) {
  line.print(" minor type=<%s>: fc_set_table_id = %d, fc_set_flags = %d ", kind, table.fc_set_table_id,
             table.fc_set_flags);
}

void print_cos(Line line, const char* kind, const cos_msg_tcm_table_msg& table) {
  line.print(" minor type=<%s>: table id = %d, type = %s, num entries = %d, ", kind, table.table_id,
             row_or_last(kTrafficClassMapTypes, table.type), table.num_entries);
}

void print_rows(Line line, const cos_msg_tcm_table_msg& table) {
  constexpr const char* kRule = "\n\t-------------------------------";
  if (table.num_entries == 0) return;
  line.print("\n\tCode-point\tTraffic-class%s", kRule);
  for (const auto& entry : array_view(table.entries, table.num_entries)) {
    line.print("\n\t%u\t\t%s", entry.code_point, row_or_last(kTrafficClasses, entry.traffic_class));
  }
  line.print("%s", kRule);
}

void print_cos(Line line, const char* kind, const cos_msg_tcm_to_ifd& binding) {
  line.print(" minor type=<%s>: ifd = %d, table id = %d, type = %s, cos_flags 0x%x", kind, binding.ifd,
             binding.table_id, row_or_last(kTrafficClassMapTypes, binding.type), binding.cos_flags);
}

void print_cos(Line line, const char* kind, const cos_msg_pm_table_msg& table) {
  constexpr const char* kRule = "\n\t---------------------------------------------------";
  line.print(" Minor Type <%s>: ID[%u], Name[%.*s] No. of Entries[%u]", kind, table.id, KM_TEXT(name_of(table)),
             table.num_entries);
  if (table.num_entries == 0) return;
  line.print("\n\tCode-point\t\t   Type (Option)%s", kRule);
  for (const auto& entry : list_view(table.entries, table.entries_count)) {
    line.print("\n\t%4u%27s %s", entry.code_point, row_or_last(kPolicyMapTypes, entry.type),
               row_or_last(kPolicyMapOptions, entry.option));
  }
  line.print("%s", kRule);
}

void print_cos(Line line, const char* kind, const cos_msg_pm_to_ifl_bind& binding) {
  line.print(" Minor Type <%s>: ID[%u], Name[%.*s], IFL-Index[%u], Flags[0x%x]", kind, binding.id,
             KM_TEXT(name_of(binding)), binding.ifl_index, binding.flags);
}

/// Returns whether the blob decodes. The tables that have print_rows() show the rows that did, even if it does not.
template <class Record>
bool decode_and_print(Line line, const char* kind, ByteView blob) {
  const Decoded<Record> record(blob);
  if (record) print_cos(line, kind, *record);
  if constexpr (requires { print_rows(line, *record); }) print_rows(line, *record);
  return static_cast<bool>(record);
}

/// The one payload that is not tagged but the memory image of its record. It is followed by the name of its kind.
bool print_l2tp_refusal(Line line, const char* /*kind*/, ByteView blob) {
  const auto refusal = blob.read<cos_msg_l2tp_cfg_nack>();
  line.print("ifl %u Tunnel group idx %u local tunnel id %u local session id %u", refusal.ifl, refusal.tunnel_group_idx,
             refusal.key.tunnel_id, refusal.key.session_id);
  return false;
}

constexpr struct Payload {
  uint16_t minor_type;
  bool (*print)(Line line, const char* kind, ByteView blob);
} kPayloads[] = {
    {KMLIB_COS_MINOR_SCHED_MAP, decode_and_print<cos_scheduler_map_def>},
    {KMLIB_COS_MINOR_L2TP_TCP, decode_and_print<cos_l2tp_tc_profile_map>},
    {KMLIB_COS_MINOR_L2TP_NACK, print_l2tp_refusal},
    {KMLIB_COS_MINOR_IFLSET_TCP, decode_and_print<cos_iflset_tc_profile_map>},
    {KMLIB_COS_MINOR_GLOBAL, decode_and_print<cos_msg_global_table>},
    {KMLIB_COS_MINOR_CLASS_TABLE, decode_and_print<cos_msg_class_table_update>},
    {KMLIB_COS_MINOR_CLASS_TO_IFL, decode_and_print<cos_msg_class_to_ifl>},
    {KMLIB_COS_MINOR_FIXED_CLASS, decode_and_print<cos_msg_fixed_class>},
    {KMLIB_COS_MINOR_POLICY_INLINE, decode_and_print<cos_sched_policy_msg_inline>},
    {KMLIB_COS_MINOR_RED_PROFILE, decode_and_print<cos_red_drop_profile_msg>},
    {KMLIB_COS_MINOR_FABRIC_TABLE, decode_and_print<cos_msg_fabric_table_update>},
    {KMLIB_COS_MINOR_FRAGMAP_TABLE, decode_and_print<cos_msg_fragmap_table_update>},
    {KMLIB_COS_MINOR_FRAGMAP_TO_IFL, decode_and_print<cos_msg_fragmap_to_ifl>},
    {KMLIB_COS_MINOR_REWRITE_TABLE, decode_and_print<cos_msg_rewrite_table>},
    {KMLIB_COS_MINOR_REWRITE_TO_IFL, decode_and_print<cos_msg_rewrite_table_assign>},
    {KMLIB_COS_MINOR_IFL_TCP, decode_and_print<cos_ifl_tcp_msg>},
    {KMLIB_COS_MINOR_TRANSLATION_TABLE, decode_and_print<cos_translation_table_msg>},
    {KMLIB_COS_MINOR_TRANSLATION_TO_IFL, decode_and_print<cos_translation_table_to_ifl_msg>},
    {KMLIB_COS_MINOR_FC_SET_TO_IFD, decode_and_print<cos_if_fc_set_params_msg>},
    {KMLIB_COS_MINOR_FC_SET_TABLE, decode_and_print<cos_msg_fc_set_table>},
    {KMLIB_COS_MINOR_HOST_OUT_FC, decode_and_print<cos_msg_global_host_out_fc_table>},
    {KMLIB_COS_MINOR_FRAGMAP_IN_USE, decode_and_print<cos_fragmap_oiu>},
    {KMLIB_COS_MINOR_TCM_TABLE, decode_and_print<cos_msg_tcm_table_msg>},
    {KMLIB_COS_MINOR_TCM_TO_IFD, decode_and_print<cos_msg_tcm_to_ifd>},
    {KMLIB_COS_MINOR_PM_TABLE, decode_and_print<cos_msg_pm_table_msg>},
    {KMLIB_COS_MINOR_PM_TO_IFL, decode_and_print<cos_msg_pm_to_ifl_bind>},
};

}  // namespace

void print_cos_blob(Line line, const gencfg_msg& message) {
  const char* kind = kmlib_format_cos_type(message.minor_type);
  const Payload* payload = std::ranges::find(kPayloads, message.minor_type, &Payload::minor_type);
  if (payload == std::end(kPayloads) || !payload->print(line, kind, blob_of(message)))
    line.print(" minor type=<%s>", kind);
}

}  // namespace kmchan::format

const char* kmlib_format_gencfg_action(uint16_t action) {
  return kmchan::format::row_or_last(kmchan::format::kActions, action);
}
