// Route tables, routes, multicast groups and route classes.
#include "format/addresses.h"
#include "format/bodies.h"
#include "format/records.h"

namespace kmchan::format {
namespace {

constexpr size_t kMostImplicitFilters = 4;
/// From here on a next-hop type is not known, and neither is what its flags and its filter mean.
constexpr uint8_t kNexthopTypeCount = 36;

}  // namespace

void print_route_table(Line line, const rtb_msg& table) {
  line.print("%s name=%.*s tid=%d lrname=%.*s lrid=%d prflags 0x%x i-ftf [%d,%d] o-ftf [%d,%d] impl-i-ftf [",
             kmlib_format_af(table.rtbm_af), KM_TEXT(text_view(table.rtbm_name, table.rtbm_name_len)), table.rtbm_tid,
             KM_TEXT(text_view(table.rtbm_lrname, table.rtbm_lrname_len)), table.rtbm_lrid, table.rtbm_prflags,
             table.rtbm_iftf1, table.rtbm_iftf2, table.rtbm_oftf1, table.rtbm_oftf2);

  const auto filters = list_view(table.rtbm_impl_iftf, table.rtbm_impl_iftf_count, kMostImplicitFilters);
  const std::span in_use(filters.begin(), std::ranges::find(filters, 0U));
  for (const uint32_t filter : in_use) line.print("%u ", filter);
  line.print("%s]", in_use.empty() ? "none" : "");

  const auto settings = list_view(table.rtbm_tlvs, table.rtbm_tlvs_count);
  const auto rpf = std::ranges::find(settings, uint32_t{RTTABLE_TLV_RPF_INFO}, &rttable_tlvs::choice);
  if (rpf == settings.end()) return;
  line.print(" RPF:[rpf_chk %u mode %u fltrid %u]", rpf->rpf_info.rpf_chk, rpf->rpf_info.mode, rpf->rpf_info.fltrid);
}

void print_route(Line line, const rt_msg& route) {
  const Scratch<> reverse_path;
  if (route.rt_rpf_list_count != 0 || route.rt_nhiflist.idx_value != 0) {
    reverse_path.print("rpf:len=%d idx=%d", route.rt_rpf_list_count, route.rt_nhiflist.idx_value);
  }
  const bool known_nexthop = route.rt_nhtype < kNexthopTypeCount;
  line.print(
      "%s %s tid=%d plen=%d type=%s flags=0x%x nh=%s nhflags=0x%x nhidx=%d rt_nhiflist = %d altfwdnhidx=%d filtidx=%d "
      "lr_id = %d featureid=%d %s %s rt_mcast_nhiflist=%d dflags 0x%x",
      kmlib_format_af(route.rt_af), prefix_text(route.rt_prefix, route.rt_af).c_str(), route.rt_tid,
      route.rt_prefix.pfx_plen, kmlib_format_route_type(route.rt_type), route.rt_flags,
      kmlib_format_nexthop_type(route.rt_nhtype), known_nexthop ? route.rt_nhflags : 0, route.rt_nhidx.idx_value,
      route.rt_nhiflist.idx_value, route.rt_altfwdnhidx.idx_value, known_nexthop ? route.rt_filtidx : 0, route.rt_lr_id,
      route.rt_featureid, acknowledgement_text(route.rt_hdr), reverse_path.c_str(), route.rt_mcast_nhiflist.idx_value,
      route.rt_dflags);

  for_each_option(route.rt_hdr, [&](const rts_msg_info& option) {
    if (option.rmi_code == RMI_RT_TLV_OAM_SESSION_ID && option.rmi_arm.rt_tlv_oam_session_id.oam_id != 0) {
      line.print(" oam-id %u\n", option.rmi_arm.rt_tlv_oam_session_id.oam_id);
    } else if (option.rmi_code == RMI_RT_TLV_STATS_ID_GROUP_ID) {
      line.print(" sgid = %u\n", option.rmi_arm.rt_tlv_stats_id_group_id.value);
    }
  });
}

void print_multicast_group(Line line, const mgr_msg& group) {
  line.print("af %d tid %d group %s nhidx %d", group.mgr_af, group.mgr_tid,
             prefix_text({group.mgr_group, group.mgr_group_len}, group.mgr_plen, group.mgr_af).c_str(),
             group.mgr_nhidx.idx_value);
}

void print_route_class(Line line, const ntbl_msg& route_class) {
  line.print("name=%.*s table_id=%d class_id=%d flags=%d",
             KM_TEXT(text_view(route_class.ntbl_name, route_class.ntbl_name_len)), route_class.ntbl_table_id,
             route_class.ntbl_class_id, route_class.ntbl_flags);
}

}  // namespace kmchan::format
