// The names of major types, and of the minor types and codes of some of them.
#include <kmchan/format_gencfg.h>

#include "format/tables.h"

namespace {

// clang-format off
constexpr const char* kMajorTypes[] = {
    /*   0 */ "Unknown", "Proxy gencfg ", "USP Blob", "ASP L3 Blob", "Generic Blob2", "L2 forwarding blob",
              "Drifter IPSEC SA", "L2TP CoS info", "COS BLOB", "RPM Blob",
    /*  10 */ "IFLSET Blob", "L2TP Policer info", nullptr, "L2 token", "XFLOW-V9 Blob", "Firewall", "ISSU", "STATS",
              "SSD", "PUBLIC",
    /*  20 */ "CH Info", "QVSDK", "Sflow", "SVCS GEN-NUM", "Lawful Intercept", "SWOV TP Barrier",
              "Access Node Ctl Proto", "CFM Blob", "SBCCONFD blob", "RSVD IDX blob",
    /*  30 */ "Libpeer PeerInfo blob", "ASP PFE blob", "Resync blob", "R2CP blob", "CLKSYNC blob", "VC blob",
              "Inline Svcs blob", "QVSDK Internal blob", "Kernel blob", "L2TP general blob",
    /*  40 */ "Multicast filter blob", "FCD blob", "L2CPD general blob", "FPDL blob", "FPDL FPB blob",
              "FPDL FPB API blob", "FPDL FPB bind blob", "AE Mode blob", "MC Mode blob", "SYSHMD blob",
    /*  50 */ "SDK VMMD blob", "AE bias blob", "MOBILED blob", "Vnode blob", "SDB blob", "BFD Rules blob", "MEDGE Blob",
              "MACSEC blob", "Storm Control blob", "XDHCPD blob",
    /*  60 */ "Access Control blob", "Rtg blob", "UUF blob", "FIP blob", "ESWD blob", "DCF OIR blob",
              "STKCPD DCP FABRIC blob", "Analytics blob", "VMOND Blob", "PPM Rules blob",
    /*  70 */ "Agentd blob", "SGID-SID mapping blob", "LLDPD blob", "VBF blob", "OIU blob", "Drifter IKE blob",
              "SPMD blob", "SPMD_AESTATS blob", nullptr, "IFL-based subscriber blob",
    /*  80 */ "Satellite global info", "Tunnel Anchor blob", "Blob for transportd", "RPD EVPN blob", nullptr,
              "SVCPIC Subscriber blob", "GMP blob", "Blob for UDP Filter", nullptr, "Blob for URL Filtering",
    /*  90 */ "MAC+IP blob", "Blob for ISIS", nullptr, "Traffic-dird blob", "Blob for phone-home LED control", nullptr,
              "IPsec VPN",
};
constexpr const char* kUspTypes[] = {
    /*   0 */ "UNUSED", "TESTOBJ", "ZONE", "NAT_MIP", "NAT_SRC", "NAT_DST", "NAT_TRACE", "IDS", "IDS_TRACE", "VSYS",
    /*  10 */ "POLICY_IKED", "POLICY_FWAUTH", "ALG_MAIN", "ALG_H323", "ALG_MGCP", "ALG_SCCP", "ALG_SIP", "FWAUTH_ENTRY",
              "FWAUTH", "FLOW_MAIN",
    /*  20 */ "FLOW_AGING", "FLOW_TCP_MSS", "FLOW_TCP_SESSION", "FLOW_TRACE", "FLOW_MODE", "FLOW_FILTER", "IFL_EXT",
              "IFL_EXT_ALL", "HOST_HTTP", "HOST_RPM",
    /*  30 */ "HA", "PFE_TRACE_BUFFER", "REDIRECT_WX", "UTM_CFG", "UTM_TRACE", "HA_LOCAL", "IKED_HA_PHASE0",
              "IKED_HA_PHASE1", "IKED_HA_PHASE2", "RETH",
    /*  40 */ "POLICY_VERSION", "NAT_STATIC", "NAT_SRC_POOL", "NAT_SRC_GLOBAL", "NAT_SRC_RULE", "NAT_DST_POOL",
              "NAT_DST_RULE", "RESMGR", "RTLOG", "POLICY_STATS",
    /*  50 */ "HA_CSMON_LOCAL", "DYNAMIC_POLICY", "DYNAMIC_POLICY_MSG", "FLOW_BRIDGE", nullptr, "DVPN_SAS", "TRP_MODE",
              "EEDEBUG_TRACE", "EEDEBUG_FILTER", "HA_IPMON_IP_ADDR",
    /*  60 */ "GTP_TRACE", "GTP_PROFILE", "IKED_COLDSYNC", "UACD_STATUS", "HA_IPMON_WEIGHT_LOCAL",
              "HOST_REVERSE_TELNET", "REALTIME_MEDIA", "NAT_STATIC_RULE", "NAT_SRC_RULE_SET", "NAT_DST_RULE_SET",
    /*  70 */ "NAT_STATIC_RULE_SET", "SCTP_LOG", "SCTP_TRACE", "SCTP_PROFILE", "HA_IPMON_INTF_MAC",
              "HA_IPMON_IP_ADDR_INFO", "FAB", "AVT", "HA_DATA_PLANE_MODE", "DS_LITE",
    /*  80 */ "DS_LITE_TRACE", "SLBD_VS", "SLBD_RS", "SLBD_HM", "SLBD_MAP", "SLBD_TRACE", "SLBD_RS_STATUS",
              "SLBD_VS_STATUS", "SSL_TERM_PROFILE", "SSL_INIT_PROFILE",
    /*  90 */ "SSL_TRACEOPTIONS", "SSL_CERT", "FLOW_POLICY_VIOLATION", "LSYS_SECURITY_PROFILE", "VPN_PV", "LSYS",
              "SLBD_RSG", "LSYS_SECURITY_PROFILE_RESOURCES", "POLICY_TO_GKMD", "IKED_HA_PHASE1_MOD",
    /* 100 */ "MAGSLC", "SESS_DIST_MODE", "SSL_PROXY_PROFILE", "PSEUDO_IF", "HA_RG_GARP_INFO", "HA_ISSU",
              "GTP_APN_IMSI", "SSL_PROXY_GLOBALOPTIONS", "IKED_TUNNEL_MAP_TBL", "EEDEBUG_PCAP_STATUS",
    /* 110 */ "PACKET_ORDERING_MODE", "NAT_NAT64", "IPSEC_PERF_ACCELERATION", "MIRROR_FILTER", "SCTP_GLOBAL",
              "HA_CONFIG_SYNC_INFO_LOCAL", "HA_LED_LOCAL", "GTP_GSN", "SECURE_WIRE", "AAMW_POLICY",
    /* 120 */ "GKSD_HA_PHASE1", "GKSD_HA_PHASE1_MOD", "GKSD_MEMBER", "GKSD_KEK_SA", "GKSD_TEK_SA", "GKSD_CLUSTER",
              "GKSD_CLUSTER_PEER", "GKSD_CLUSTER_DPD", "IDS_TRAP", "CIR_INTF",
    /* 130 */ "CIR_RT", "XSQL_DB", "FLOW_LOG_OPTION", "FLOW_LOG_FILTER", "SVC_SET", "SVCS_INLINE",
              "SVC_INTF_GLOBAL_OPTIONS", "EXT_SVC_SSR_BLOB", "PFE_SSR_BLOB", "SVC_SET_GEN_NUM",
    /* 140 */ "GTP_HANDOVER_GROUP", "GTP_HO_DEFAULT_DENY", "IDS_WLIST", "RAGW_TCP_ENCAP_PROFILE", "RAGW_TRACEOPTIONS",
              "NAT_PROXY_ARP", "NAT_PROXY_ND", "ICAP_REDIR_SERVERS", "ICAP_REDIR_HOST_IP", "ICAP_REDIR_OPTIONS",
    /* 150 */ "ICAP_REDIR_TRACEOPTIONS", "GRE_ENCAP_FILTER", "TAP_MODE", "POWER_MODE_IPSEC",
};
constexpr const char* kIpsecTypes[] = {
    "sa_cfg", "sa_pair", "nhtb", "trace", "mini-tun", "active-peer", "cold-sync", "not_support",
};
constexpr const char* kL2TokenTypes[] = {"Unknown", "L2-learning", "ethoam", "mmrp", "Invalid"};
constexpr const char* kMacsecTypes[] = {
    nullptr, "MACSEC_SA_MSG", "MACSEC_SC_MSG", "MACSEC_SC_ASSOCIATION_MSG", "MACSEC_SC_ENABLE_MSG", "MACSEC_FILTER_MSG",
    "MACSEC_GLOBAL_DISABLE_STATUS_MSG", "MACSEC_CONFIG_STATUS_MSG",
};
// clang-format on

}  // namespace

using namespace kmchan::format;

const char* kmlib_gencfg_format_majortype(uint32_t major_type) {
  return (major_type & KMLIB_GENCFG_MAJOR_SDK_BIT) != 0 ? "SDK" : row_or(kMajorTypes, major_type, "Unknown");
}

const char* kmlib_gencfg_format_usptype(uint32_t minor_type) { return row_or(kUspTypes, minor_type, "Unknown"); }
const char* kmlib_gencfg_format_ipsectype(uint32_t minor_type) { return row_or_last(kIpsecTypes, minor_type); }
const char* kmlib_gencfg_format_l2token_type(uint16_t type) { return row_or_last(kL2TokenTypes, type); }
const char* kmlib_format_macsec_minortype(uint8_t minor_type) { return row_or(kMacsecTypes, minor_type, "unknown"); }
