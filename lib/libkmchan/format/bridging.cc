// Layer 2: spanning trees, VLANs, mesh groups, bridge domains and Fibre Channel fabrics.
#include "format/bodies.h"
#include "format/tables.h"

namespace kmchan::format {
namespace {

constexpr Named kIndexTypes[] = {
    {KMLIB_IFBD_INDEX_IF, "IF"}, {KMLIB_IFBD_INDEX_NH, "NH"}, {KMLIB_IFBD_INDEX_ISID, "ISID"}};

}  // namespace

const char* binding_index_type_name(uint8_t type) { return name_or(kIndexTypes, type, "Unknown"); }

void print_spanning_tree(Line line, const stp_msg& tree) {
  // The length serves as a presence flag alone: 0 leaves out the interface prefix, and any other
  // value does not bound the name, which text_view() takes from the field itself.
  if (tree.stp_if_len != 0)
    line.print("if %.*s instance %u ", KM_TEXT(text_view(tree.stp_if.if_name)), tree.stp_if.if_instance);
  // The record holds the learning flag inverted: stp_hw_learn_off of 0 prints as HW-lrn=1, any
  // other value as 0. The peer address goes out as the plain number in s_addr, not as dotted text.
  line.print("STP idx=%u, state=%u, action=%u, epoch=%u, latest clear epoch=%u HW-lrn=%utc-generation=%ustp-peer-ip=%u",
             tree.stp_index, tree.stp_state, tree.stp_action, tree.stp_epoch, tree.stp_clear_epoch,
             tree.stp_hw_learn_off == 0 ? 1U : 0U, tree.stp_tc_generation, tree.stp_peer_ip.s_addr);
}

void print_vlan(Line line, const vlan_msg& vlan) {
  line.print("Vlan Inst=%u Index=%u, Tag=%u, HW Token=%u", vlan.vlan_inst, vlan.vlan_index, vlan.vlan_tag,
             vlan.vlan_hw_token);
}

void print_mesh_group(Line line, const mesh_group_msg& group) {
  // KM_TEXT stands for two arguments, the precision and the pointer that %.*s takes, so the name
  // need not end in a zero byte.
  line.print("Meshgroup %.*s af=%u rtb_id=%u index=%u flags=%u\n", KM_TEXT(text_view(group.mg_name, group.mg_name_len)),
             group.mg_af, group.mg_rtb_id, group.mg_index.gidx, group.mg_flags);
}

void print_bridge_domain(Line line, const bd_msg& domain) {
  // Of the domain's VLAN tags only the first is shown, and as a signed number.
  line.print("Bridge Domain %.*s, index %u, flags %u, cfg flags %u, rtb %u, vlan %d IRB IFL %u, vlan token 0x%x\n",
             KM_TEXT(text_view(domain.bd_name, domain.bd_name_len)), domain.bd_index, domain.bd_flags,
             domain.bd_cfg_flags, domain.bd_rtb, domain.bd_vtag.vtag_vlan[0], domain.bd_irb_ifl.ifl_index,
             domain.bd_vlan_token);
}

void print_bridge_binding(Line line, const ifbd_msg& binding) {
  const ifbd_key& key = binding.ifbd_ident;
  // idx_value cannot be read alone: key_index_type says which kind of index it is, so both are
  // printed, and a type outside kIndexTypes shows as Unknown.
  line.print("index %u index-type %sBridge Domain %u VLAN ID %uISID %uSTP Index %u \n", key.key_index.idx_value,
             binding_index_type_name(key.key_index_type), key.key_bd_index, binding.ifbd_vlan_id, key.key_isid,
             binding.ifbd_stp_index);
}

void print_fc_fabric(Line line, const fc_fabric_msg& fabric) {
  line.print("Fabric %.*s Inst=%u Index=%u, Tag=%u, Flag=%u",
             KM_TEXT(text_view(fabric.fabric_name, fabric.fabric_name_len)), fabric.fabric_inst, fabric.fabric_index,
             fabric.fabric_tag, fabric.fabric_flags);
}

}  // namespace kmchan::format
