// Next hops, and the notifications about them.
#include <kmchan/format_nexthop.h>

#include <cinttypes>

#include "format/addresses.h"
#include "format/bodies.h"
#include "format/records.h"

namespace kmchan::format {
namespace {

constexpr int kRouteCountsRoom = KMLIB_FORMAT_FULL_SIZE - 1;

void print_route_counts(Line line, const rnh_msg& nexthop) {
  for (const idx& count : array_view(nexthop.rnhm_mcrtc, nexthop.rnhm_mcrtc_count)) {
    if (count.idx_value != 0) {
      line.print("mcrtc=%d", count.idx_value);
    } else {
      line.print(" ");
    }
  }
}

void print_reverse_path(Line line, const rnh_msg& nexthop) {
  if (nexthop.rnhm_type != KMLIB_NH_TYPE_IFLIST || nexthop.rnhm_info.choice != RNH_INFO_RPF) return;
  const mcast_rpf_element_list& list = nexthop.rnhm_info.rpf;
  if (list.rpf_type == 0 || nexthop.rnhm_info_len == 0) return;
  line.print(" RPF info  type=%u len=%u num-elems=%u\n", list.rpf_type, nexthop.rnhm_info_len, list.rpf_elems_count);
  for (const mcast_rpf_element_info& element : list_view(list.rpf_elems, list.rpf_elems_count)) {
    // The two words of IP data show as labels too.
    const mpls_data& labels = element.elem_info.mpls;
    line.print(
        "{ifidx=%u ilbl=%u olbl=%u wt=%u flags=0x%x session id=%u type=%u gen_num=%u status=%u ref=%u minrate=%u}\n",
        element.ifidx.idx_value, labels.ilbl, labels.olbl, element.wt, element.flags, element.session_id, element.type,
        element.gen_num, element.status, element.ref, element.session_params.policer.minrate);
  }
}

void print_opaque(Line line, const opaque_data& data, uint8_t nexthop_type) {
  char text[KMLIB_FORMAT_FULL_SIZE];
  rnh_decode_opaque_tlv(&data, text, nexthop_type);
  line.print("%s", text);
}

void print_children(Line line, const char* title, const idx* children, uint32_t count) {
  line.print("%s=", title);
  for (const idx& child : list_view(children, count)) {
    if (child.idx_value != 0) line.print("%d ", child.idx_value);
  }
}

void print_option(Line line, const rts_msg_info& option, uint8_t nexthop_type) {
  const auto& arm = option.rmi_arm;
  switch (option.rmi_code) {
    case RMI_OPAQUE_DATA_2000001:
    case RMI_OPAQUE_DATA_2000022: return print_opaque(line, arm.opaque_data, nexthop_type);
    case RMI_NH_AF_FIXUP: return line.print(" af_fixup=%s", kmlib_format_af(arm.af_fixup.afx_family));
    case RMI_IFLIDX_FIXUP: return line.print(" iflidx_fixup = %d", arm.iflidx_fixup);
    case RMI_RNHTLV_ADDERS: return line.print(" nh_adders=0x%016" PRIx64, arm.rnhtlv_adders.adders);
    case RMI_RNHTLV_CONT_CNH_INDICES: {
      const auto& list = arm.rnhtlv_cont_cnh_indices;
      return print_children(line, "child_nh", list.cont_cnh_indices, list.cont_cnh_indices_count);
    }
    case RMI_RNHTLV_CONT_CIFL_INDICES: {
      const auto& list = arm.rnhtlv_cont_cifl_indices;
      return print_children(line, "child_ifl", list.cont_cifl_indices, list.cont_cifl_indices_count);
    }
    case RMI_RNHTLV_OAM_SESSION_ID:
      if (const uint32_t session = arm.rnhtlv_oam_session_id.oam_id) line.print(" oam-id = %u", session);
      return;
    case RMI_RNHTLV_VERSION_ID: return line.print(" nh-version id = %u\n", arm.rnhtlv_version_id.version_id);
    case RMI_RNHTLV_STATS_ID_GROUP_ID:
      return line.print(" sgid = %u\n", arm.rnhtlv_stats_id_group_id.stats_id_group_id);
    default: return;
  }
}

void print_label_operation(Line line, const msg_tagp& operation) {
  const msg_tag_int& tag = operation.tag;
  if (tag.mti_opcode < KMLIB_TAG_OPCODE_MIN || tag.mti_opcode > KMLIB_TAG_OPCODE_MAX) return;
  line.print("MPLS Data: opcode=%u, flags=0x%x, selfid=%u, parentid=%u, mtu=%u, lbl_count=%u, policer_count=%u ",
             tag.mti_opcode, tag.mti_flags, tag.mti_selfid, tag.mti_parentid, tag.mti_mtu, tag.label_count,
             operation.policer_count);
  for (uint32_t position = 0; const msg_tag_label& label : list_view(tag.mti_labels, tag.label_count)) {
    line.print("label[%u]: label=%u, proto=%u, lb_attr=%s ", position++, msg_tag_label_get_label(&label),
               msg_tag_label_get_label_proto(&label), kmlib_format_lb_attr(msg_tag_label_get_lb_attr(&label)));
  }
}

/// Each entry is a next hop and the value that `title` names.
template <class Entry>
void print_entries(Line line, const char* title, const Entry* entries, uint32_t count) {
  line.print("nh entries = %d\n", count);
  for (const auto& [nexthop, value] : list_view(entries, count))
    line.print("nh_idx = %u %s = %u\n", nexthop.idx_value, title, value);
}

}  // namespace

void print_nexthop(Line line, const rnh_msg& nexthop, uint32_t flags) {
  line.print("%s", kmlib_format_af(nexthop.rnhm_af));
  const ByteView gateway = first_address(nexthop.rnhm_addr, nexthop.rnhm_addr_count);
  if (gateway.read<uint8_t>() != 0) line.print(" %s", sockaddr_text(gateway, flags).c_str());

  const Scratch<kRouteCountsRoom> route_counts;
  print_route_counts(route_counts, nexthop);
  if (route_counts.overflowed()) return line.overflow();
  line.print(" nh=%s flags=0x%x uflags=0x%x idx=%u ifidx=%u filteridx=%d tid=%u lr_id=%d %s %s",
             kmlib_format_nexthop_type(nexthop.rnhm_type), nexthop.rnhm_flags, nexthop.rnhm_uflags,
             nexthop.rnhm_idx.value, nexthop.rnhm_ifidx.ifl_index, nexthop.rnhm_filteridx, nexthop.rnhm_tid,
             nexthop.rnhm_lr_id, acknowledgement_text(nexthop.rnhm_hdr), route_counts.c_str());

  print_reverse_path(line, nexthop);
  for_each_option(nexthop.rnhm_hdr, [&](const rts_msg_info& option) { print_option(line, option, nexthop.rnhm_type); });

  const auto operations = list_view(nexthop.rnhm_msg_tags, nexthop.rnhm_msg_tags_count);
  if (nexthop.rnhm_type != KMLIB_NH_TYPE_INDR && !operations.empty()) print_label_operation(line, operations.front());
}

void print_notification(Line line, const notify_msg& notification) {
  const notify_msg_type_index& content = notification.ntf_type_index;
  switch (content.nti_type) {
    case NTI_NH_SID_CHANGE:
      return print_entries(line, "oam id", content.nti_nh_sid_change.nsd_entries,
                           content.nti_nh_sid_change.nsd_entries_count);
    case NTI_NH_VID:
      return print_entries(line, "version-id", content.nti_nh_vid.nvd_entries, content.nti_nh_vid.nvd_entries_count);
    case NTI_NH_HFRR_FORCE_IFL_SELECTOR:
      return print_entries(line, "hfrr-force-ifl-selector", content.nti_nh_hfrr_force_ifl_selector.nhd_entries,
                           content.nti_nh_hfrr_force_ifl_selector.nhd_entries_count);
    default: return;
  }
}

}  // namespace kmchan::format
