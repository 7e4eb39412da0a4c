// A generic-configuration message: what all have in common, and which printer takes the blob.
#include "format/bodies.h"
#include "format/gencfg/payloads.h"

namespace kmchan::format {
namespace {

BlobPrinter* printer_of(uint16_t major_type) {
  switch (major_type) {
    case KMLIB_GENCFG_MAJOR_USP: return print_usp_blob;
    case KMLIB_GENCFG_MAJOR_IPSEC_SA: return print_ipsec_blob;
    case KMLIB_GENCFG_MAJOR_L2TP_COS: return print_l2tp_cos_blob;
    case KMLIB_GENCFG_MAJOR_COS: return print_cos_blob;
    case KMLIB_GENCFG_MAJOR_IFLSET: return print_interface_set_blob;
    case KMLIB_GENCFG_MAJOR_L2TP_POLICER: return print_l2tp_policer_blob;
    case KMLIB_GENCFG_MAJOR_L2_TOKEN: return print_l2_token_blob;
    case KMLIB_GENCFG_MAJOR_FIREWALL: return print_firewall_blob;
    case KMLIB_GENCFG_MAJOR_ISSU: return print_upgrade_blob;
    case KMLIB_GENCFG_MAJOR_ANCP: return print_ancp_blob;
    case KMLIB_GENCFG_MAJOR_MCAST_FILTER: return print_multicast_filter_blob;
    case KMLIB_GENCFG_MAJOR_FPDL: return print_fpdl_definition_blob;
    case KMLIB_GENCFG_MAJOR_FPDL_FPB: return print_fpdl_instance_blob;
    case KMLIB_GENCFG_MAJOR_FPDL_FPB_API: return print_fpdl_item_blob;
    case KMLIB_GENCFG_MAJOR_FPDL_FPB_BIND: return print_fpdl_binding_blob;
    case KMLIB_GENCFG_MAJOR_SDB: return print_subscriber_interface_blob;
    case KMLIB_GENCFG_MAJOR_MEDGE: return print_mobile_edge_blob;
    case KMLIB_GENCFG_MAJOR_MACSEC: return print_macsec_blob;
    case KMLIB_GENCFG_MAJOR_XDHCPD: return print_dhcp_blob;
    case KMLIB_GENCFG_MAJOR_ANALYTICS: return print_analytics_blob;
    case KMLIB_GENCFG_MAJOR_PPM_RULES: return print_periodic_packet_blob;
    case KMLIB_GENCFG_MAJOR_AGENTD: return print_agent_blob;
    case KMLIB_GENCFG_MAJOR_LLDPD: return print_lldp_blob;
    case KMLIB_GENCFG_MAJOR_VBF: return print_broadband_edge_blob;
    case KMLIB_GENCFG_MAJOR_OIU: return print_object_in_use_blob;
    case KMLIB_GENCFG_MAJOR_SPMD: return print_satellite_blob;
    case KMLIB_GENCFG_MAJOR_SATELLITE_GLOBAL: return print_redundancy_group_blob;
    case KMLIB_GENCFG_MAJOR_EVPN: return print_evpn_blob;
    case KMLIB_GENCFG_MAJOR_MAC_IP: return print_mac_ip_blob;
    case KMLIB_GENCFG_MAJOR_PHONE_HOME_LED: return print_led_blob;
    default: return nullptr;
  }
}

}  // namespace

void print_gencfg(Line line, const gencfg_msg& message) {
  line.print("major type=\"%s\" minor type=%u seq %d kid=%d lrid=%d", kmlib_gencfg_format_majortype(message.major_type),
             message.minor_type, message.hdr.rtsh_seq, message.kid, message.lrid);
  if (blob_of(message).empty()) return;
  if (BlobPrinter* print = printer_of(message.major_type)) print(line, message);
}

}  // namespace kmchan::format

using namespace kmchan::format;

void kmlib_format_gencfg(const gencfg_msg* message, char** position, int* remaining) {
  append_with(print_gencfg, message, position, remaining);
}
