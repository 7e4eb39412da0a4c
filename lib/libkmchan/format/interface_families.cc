// The address families of logical interfaces.
#include <cinttypes>
#include <optional>

#include "codecs/firewall_bind.h"
#include "format/bodies.h"
#include "format/interface_options.h"
#include "format/records.h"

namespace kmchan::format {
namespace {

ByteView data_of(const rts_opaque_info& item) { return {item.roi_data, item.roi_data_len}; }

/// Of repeated identifiers the last counts, and of repeated addresses the first.
void print_pseudowire(Line line, const opaquetlv_block& block) {
  const auto items = list_view(block.otb_items, block.otb_items_count);
  std::optional<uint32_t> neighbour;
  std::optional<uint32_t> circuit;
  for (const rts_opaque_info& item : items) {
    if (item.roi_type == KMLIB_OPAQUE_INFO_NBR_ID) neighbour = data_of(item).read<uint32_t>();
    if (item.roi_type == KMLIB_OPAQUE_INFO_VC_ID) circuit = data_of(item).read<uint32_t>();
  }
  if (neighbour || circuit) line.print("nbr-id=0x%x vc-id=%d ", neighbour.value_or(0), circuit.value_or(0));

  const auto address = std::ranges::find_if(items, [](const rts_opaque_info& item) {
    return item.roi_type == KMLIB_OPAQUE_INFO_NBR_ADDR && data_of(item).size() == sizeof(uint32_t);
  });
  if (address != items.end()) line.print("nbr-addr=0x%x ", data_of(*address).read_big_endian<uint32_t>());
}

void print_implicit_filters(Line line, const char* direction, std::span<const uint32_t> filters, ByteView precedences) {
  line.print(" implicit-%s [", direction);
  for (const uint32_t filter : filters) line.print("%u ", filter);
  if (precedences.data() != nullptr) line.print(" ] implicit-prec-%s [", direction);
  for (const uint8_t precedence : precedences) line.print("%u ", precedence);
  line.print("]");
}

void print_filters(Line line, const iffilter& filter) {
  const ByteView blob(filter.iffi_apply_info_blob, filter.iffi_apply_info_blob_len);
  const Decoded<dfw_iff_apply_info_blob> implicit(blob);
  if (!blob.empty() && implicit.result() < 0)
    line.print("Error %d decoding iffi_apply_info_blob.\n", implicit.result());
  line.print(" iffi_in %u iffi_out %u iffi_iq %u  iffi_iqpf %u", filter.iffi_in, filter.iffi_out, filter.iffi_iq,
             filter.iffi_iqpf);
  print_implicit_filters(line, "in", list_view(implicit->implicit_in, implicit->implicit_in_count),
                         {implicit->implicit_prec_in, implicit->implicit_prec_in_len});
  print_implicit_filters(line, "out", list_view(implicit->implicit_out, implicit->implicit_out_count),
                         {implicit->implicit_prec_out, implicit->implicit_prec_out_len});
}

void print_segment(Line line, const ifftlv_viff_esi_info& segment) {
  if (!names_segment(segment.esi)) return;
  line.print("esi=%s mode=%s df-role=%s sh-label=%u ", esi_text(segment.esi).c_str(),
             redundancy_mode_name(segment.mode), forwarder_role_name(segment.df_role), segment.sh_label);
}

void print_multicast_nexthops(Line line, uint32_t ifl_index, const ifftlv_viff_mcnh_info& nexthops) {
  for (const iff_mcnh_list& pair : list_view(nexthops.mcnh_list, nexthops.mcnh_list_count)) {
    line.print("ifl_idx=%u mcnh_type=%u im nh_idx=%u sh nh_idx=%u ", ifl_index, nexthops.mcnh_type, pair.im_nh_idx,
               pair.sh_nh_idx);
  }
}

}  // namespace

/// Options come in a fixed order, and only the first of each code.
void print_interface_family(Line line, const iff_msg& family) {
  line.print("%s mtu=%d ", kmlib_format_af(family.af), family.mtu);
  if (const auto* option = find_option(family.hdr, RMI_OPAQUETLV_BLOCK))
    print_pseudowire(line, option->rmi_arm.opaquetlv_block);
  line.print("flags=0x%" PRIx64 " iflidx=%u subunit=%u, gen=%d tbl=%d , iff_type=%s ", family.flags,
             family.idx.idx_value, family.subunit, family.gen, family.tbl,
             layer_name((family.iff_type & KMLIB_IFF_TYPE_L2) != 0, (family.iff_type & KMLIB_IFF_TYPE_L3) != 0));
  if (family.filter_len != 0) print_filters(line, family.filter);
  if (const auto* option = find_option(family.hdr, RMI_IFFTLV_NH_INFO))
    line.print("iff nh idx = %d ", option->rmi_arm.ifftlv_nh_info.iff_nh_idx.idx_value);
  if (const auto* option = find_option(family.hdr, RMI_IFFTLV_VIFF_ESI_INFO))
    print_segment(line, option->rmi_arm.ifftlv_viff_esi_info);
  if (const auto* option = find_option(family.hdr, RMI_IFFTLV_VIFF_MCNH_INFO))
    print_multicast_nexthops(line, family.idx.idx_value, option->rmi_arm.ifftlv_viff_mcnh_info);
  if (const auto* option = find_option(family.hdr, RMI_MESH_GROUP_ID))
    line.print("mg-id %u ", option->rmi_arm.mesh_group_id);
}

}  // namespace kmchan::format
