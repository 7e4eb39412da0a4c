// Composite next hops. Their components are options, of which the first of each code counts.
#include "format/bodies.h"
#include "format/records.h"
#include "format/tables.h"

namespace kmchan::format {
namespace {

/// Long lists are cut to these sizes, so that what follows them still shows.
using ListText = Scratch<128>;
using LabelText = Scratch<200>;

constexpr Named kFunctions[] = {
    {KMLIB_NH_COMP_FUNC_FLOOD, "Flood"},
    {KMLIB_NH_COMP_FUNC_SH, "SH"},
    {KMLIB_NH_COMP_FUNC_D_FDIST, "D-fdist"},
    {KMLIB_NH_COMP_FUNC_D_SH, "D-SH"},
    {KMLIB_NH_COMP_FUNC_CHAIN, "Chain"},
    {KMLIB_NH_COMP_FUNC_MULTICAST, "multicast"},
    {KMLIB_NH_COMP_FUNC_DCF_FLABEL, "DCF Flabel"},
    {KMLIB_NH_COMP_FUNC_PROTECTION, "Protection"},
    {KMLIB_NH_COMP_FUNC_P2MP, "P2MP"},
    {KMLIB_NH_COMP_FUNC_LOAD_BALANCE, "Load Balance"},
    {KMLIB_NH_COMP_FUNC_VXLAN_UCAST_ENCAP, "Vxlan Unicast Encapsulation NH"},
    {KMLIB_NH_COMP_FUNC_VXLAN_MCAST_ENCAP, "Vxlan Multicast Encapsulation NH"},
    {KMLIB_NH_COMP_FUNC_VXLAN_DECAP, "Vxlan Decapsulation NH"},
    {KMLIB_NH_COMP_FUNC_PACKET_REWRITE, "Packet Rewrite"},
    {KMLIB_NH_COMP_FUNC_ANCHOR, "Anchor"},
    {KMLIB_NH_COMP_FUNC_TUNNEL, "Tunnel"},
    {KMLIB_NH_COMP_FUNC_EVPN_MCNH_SELECTOR, "EVPN MCNH selector"},
    {KMLIB_NH_COMP_FUNC_VIP_LOAD_BALANCE, "VIP Load Balance"},
    {KMLIB_NH_COMP_FUNC_VIP_LOAD_BALANCE_DEMUX, "VIP Load Balance Demux"},
    {KMLIB_NH_COMP_FUNC_PBB_UCAST_ENCAP, "PBB Unicast Encapsulation NH"},
    {KMLIB_NH_COMP_FUNC_PBB_MCAST_ENCAP, "PBB Multicast Encapsulation NH"},
};

constexpr Named kTunnelTypes[] = {
    {KMLIB_NH_TUNNEL_GRE_V4, "GRE-V4"},
    {KMLIB_NH_TUNNEL_GRE_V6, "GRE-V6"},
    {KMLIB_NH_TUNNEL_VXLAN, "VXLAN"},
    {KMLIB_NH_TUNNEL_SR_V6, "SR-V6"},
    {KMLIB_NH_TUNNEL_IPV4_OVER_IPV6, "IPv4-over-IPv6"},
    {KMLIB_NH_TUNNEL_UDP_V4, "UDP-V4"},
};

// The member order is the layout of the option's data bytes, which read() maps onto these three
// words, so reordering them would mix up the printed values. The destination comes before the
// source here, while print_tunnel() prints the source first.
struct TunnelData {
  uint32_t key;  ///< the GRE key, and the anti-spoofing value as well
  uint32_t destination;
  uint32_t source;
};

void print_tunnel(Line line, const nh_comp_tunnel_params_idl& tunnel) {
  line.print("tuntype %s encapid %u  decapid %u tunid %u  flags 0x%x anchor_id %u ",
             name_or(kTunnelTypes, tunnel.tuntype, "?"), tunnel.encapid, tunnel.decapid, tunnel.tunid, tunnel.flags,
             tunnel.anchor_id);
  const ByteView bytes(tunnel.tundata, tunnel.tundata_len);
  // A tunnel option may come without data; its text then ends with the common columns.
  if (bytes.empty()) return;
  const auto data = bytes.read<TunnelData>();
  const bool gre = tunnel.tuntype == KMLIB_NH_TUNNEL_GRE_V4;
  if (gre) line.print("srcip 0x%x destip 0x%x ", data.source, data.destination);
  // A GRE-V4 tunnel with key 7 and the key flag prints "grekey 7 antispoof 0x7"; without the flag
  // the grekey part is missing. IPv4-over-IPv6 prints the antispoof part alone, and other types
  // print nothing from the data.
  if (gre && (tunnel.flags & KMLIB_NH_TUNNEL_FLAG_GRE_KEY) != 0) line.print("grekey %u ", data.key);
  if (gre || tunnel.tuntype == KMLIB_NH_TUNNEL_IPV4_OVER_IPV6) line.print("antispoof 0x%x ", data.key);
}

void print_function(Line line, uint16_t function, const rts_hdr& header) {
  line.print("fn=%s ", name_or(kFunctions, function, "???"));
  // The function code and the tunnel's parameters are separate options of one list, which is why
  // the whole header is passed in.
  if (function != KMLIB_NH_COMP_FUNC_TUNNEL) return;
  if (const auto* option = find_option(header, RMI_NH_COMP_TUNNEL_PARAMS_IDL))
    print_tunnel(line, option->rmi_arm.nh_comp_tunnel_params_idl);
}

void print_downstream(Line line, const nh_comp_dlnh_params_idl& downstream) {
  line.print("dlnh_flags 0x%x dlnh_list_len %u ", downstream.dlnh_flags, downstream.dlnh_list_count);
  // The count printed above is the full one, so a list that was cut short in this text can be told
  // from a complete one.
  const ListText text;
  for (const uint16_t item : list_view(downstream.dlnh_list, downstream.dlnh_list_count)) text.print("%u ", item);
  line.print("dlnh-list=%s ", text.c_str());
}

void print_members(Line line, const char* title, const idx* members, uint32_t count) {
  // Members 3 and 5 show as "comp=3,5, ": each index brings its own comma, the last included, and
  // an empty list leaves nothing after the equals sign.
  const ListText text;
  for (const idx& member : list_view(members, count)) text.print("%u,", member.idx_value);
  line.print("%s=%s ", title, text.c_str());
}

void print_labels(Line line, const msg_tagp& operation) {
  const msg_tag_int& tag = operation.tag;
  const LabelText text;
  // The offset is widened as a signed number and then printed unsigned, so -1 would show as
  // 4294967295. This summary shares its 200 characters with the labels below: with one-digit
  // values it takes 91 of them and a label about as many, so a second label is mostly cut off.
  text.print("opcode=%u, offset=%u, flags=0x%x, selfid=%u, parentid=%u, mtu=%u, label_count=%u, policer_count=%u ",
             tag.mti_opcode, static_cast<uint32_t>(int32_t{tag.mti_offset}), tag.mti_flags, tag.mti_selfid,
             tag.mti_parentid, tag.mti_mtu, tag.label_count, operation.policer_count);
  for (const msg_tag_label& label : list_view(tag.mti_labels, tag.label_count)) {
    text.print("label_proto=%u, label_cos_action=%u, label_cos_value=%u, label=%u, label_ttl_action=%u, lb_attr=%s ",
               msg_tag_label_get_label_proto(&label), msg_tag_label_get_label_cos_action(&label),
               msg_tag_label_get_label_cos_value(&label), msg_tag_label_get_label(&label),
               msg_tag_label_get_label_ttl_action(&label), kmlib_format_lb_attr(msg_tag_label_get_lb_attr(&label)));
  }
  line.print("comp label: %s ", text.c_str());
}

}  // namespace

bool has_unusable_options(const rnhc_msg& composite) {
  const size_t count = list_view(composite.rnhcm_hdr.rtsh_info, composite.rnhcm_hdr.rtsh_info_len).size();
  // 65536 options become 0 in 16 bits and make the list unusable, 65537 become 1 and do not, and
  // an empty list is excluded by the first test.
  return count != 0 && static_cast<uint16_t>(count) == 0;
}

void print_composite_nexthop(Line line, const rnhc_msg& composite) {
  // A nonzero rnhcm_alt_af takes the place of rnhcm_af in the af column.
  line.print("nh=%s idx=%d refcnt=%u, af=%s, tid=%u hw_token=%u ", kmlib_format_nexthop_type(KMLIB_NH_TYPE_COMP),
             composite.rnhcm_idx.idx_value, composite.rnhcm_refcnt,
             kmlib_format_af(composite.rnhcm_alt_af != 0 ? composite.rnhcm_alt_af : composite.rnhcm_af),
             composite.rnhcm_tid, composite.rnhcm_hw_token);
  // Checked after the common columns, so a composite with unusable options still shows its index
  // and family.
  if (has_unusable_options(composite)) return;

  const rts_hdr& header = composite.rnhcm_hdr;
  // The columns follow the order of these lookups, not that of the options in the message, and an
  // absent option leaves its column out. Each member of rmi_arm may be read only under the code
  // that was searched for, since that code tells which arm the option holds.
  if (const auto* option = find_option(header, RMI_NH_COMP_FUNC))
    print_function(line, option->rmi_arm.nh_comp_func.func, header);
  if (const auto* option = find_option(header, RMI_NH_COMP_DLNH_PARAMS_IDL))
    print_downstream(line, option->rmi_arm.nh_comp_dlnh_params_idl);
  if (const auto* option = find_option(header, RMI_NH_COMP_NH_LIST_IDL)) {
    const auto& list = option->rmi_arm.nh_comp_nh_list_idl;
    print_members(line, "comp", list.nh_list, list.nh_list_count);
  }
  if (const auto* option = find_option(header, RMI_NH_COMP_DERIVED_NH_LIST_IDL)) {
    const auto& list = option->rmi_arm.nh_comp_derived_nh_list_idl;
    print_members(line, "derv", list.derived_nh_list, list.derived_nh_list_count);
  }
  if (const auto* option = find_option(header, RMI_NH_COMP_FILTER_IDX))
    line.print("filter %u ", option->rmi_arm.nh_comp_filter_idx.filter_idx);
  if (const auto* option = find_option(header, RMI_MSG_TAGP)) print_labels(line, option->rmi_arm.msg_tagp);
}

}  // namespace kmchan::format
