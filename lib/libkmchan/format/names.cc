#include <kmchan/idl/label.h>
#include <kmchan/names.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "format/tables.h"

// clang-format off
const char* const rtm_types[KMLIB_TYPE_COUNT + 1] = {
    "nop", "rttable", "route", "redirect", "rtstats", "ifdev", "iflogical", "iffamily", "ifaddr", "ifstats",
    "nexthop", "resolve", "rtmatch", "mgroup", "firewall", "ifdstats", "iflstats", "ifdadd", "ifdest", "ifmismatch",
    "ifdalarm", "nhopstats", "dfwstats", "firewall log", "pfe info", "pfe stats", "rtsock stats", "ifvc",
    "rt class", "rt class stats", "iftable", "cos info", "cos fabric", "cos fqstats", "cos class", "cos policy",
    "cos red", "cos rewrt", "cos policer", "cos shaper", "sampling", "sa info", "pkcs info", "monitoring",
    "mon stats", "pk-crypto-sys reply", "ifvp", "ifstate", "sysconf", "commit", "mac_db", "mac_stats", "sadb_stats",
    "asp config", "asp ipsec", "cos_fc_q", "l2tp config", "l2tp async", "cpic params", "cpic file spec",
    "cpic iif_cp_map", "cpic iif_fspec_map", "cpic dst_unavail", "cpic file_fail", "cpic ovload", "cpic mem_ovload",
    "cpic stats", "cpic file_stats", "pic", "ksync", "iff vpls_stats", "cos fragmap", "gencfg", "flow_aggr_hist",
    "flow_aggr_inst", "flow_aggr_flt", "flow_aggr_flt_fst", "flow_aggr_cfg", "flow_aggr_stats", "async opaque",
    "xsr", "pfe dwn map", "stp", "NH-comp", "vlan", "ifsclinfo", "gencfg-stats", "mesh-group", "analyzer",
    "bridge-domain", "ifbdmesg", "ksdb", "bulkstats", "fabric mc group", "fc fabric", "voq stats", "pkt inject",
    "ddos", "notify msg", "kuack messages", "residx", "sysstats", "marker", "macsec", "unknown", "unknown",
    "unknown", "unknown", "unknown", "unknown",
};
const char* const rtm_ops[] = {
    "nop", "add", "change", "delete", "get", "getnext", "clear", "deleteall", "add_get", "chg_get", "unknown",
};
const char* const rtm_ops_brief[] = {
    "nop", "add", "chg", "del", "get", "get_nxt", "clr", "del_all", "add_get", "chg_get", "ukn",
};

namespace {

// The last row of each table stands for every number from there on.
constexpr const char* kRouteTypes[] = {
    "", "user", "ignr", "dynm", "", "perm", "", "intf", "", "dest", "ifdn", "", "iddn", "clon", "ifcl", "unknown",
};
constexpr const char* kNexthopTypes[] = {
    "dscd", "rjct", "ucst", "ulst", "idxd", "indr", "hold", "rslv", "locl", "recv", "mcrt", "bcst", "mcst", "mgrp",
    "mdsc", "rtbl", "deny", "aggr", "crypto", "iflist", "sample", "flood", "service", "mcrtc", "comp", "unknown",
    "unknown", "unknown", "unknown", "unknown", "unknown", "le", "unknown",
};
constexpr const char* kCosTypes[] = {
    "Scheduler map definition", "l2tp session tcp binding", "l2tp nack", "Ifset tcp binding", "Global message",
    "classifier table update", "classifier to ifl", "fixed classification", "policy inline", "RED policy",
    "test message", "fabric table update", "fragmap table update", "fragmap table to ifl", "rewrite table update",
    "rewrite to ifl", "ifl tcp", "translation table", "translation table bind", "COS_IF_FC_TABLE_UPDATE",
    "COS_IF_FC_TO_IFL", "fc-set bound to IFD", "fc-set messages", "congestion bound to IFD", "congestion profile",
    "VC name to ID map", "VC group name to ID map", "Application QoS policer definition", "Host outbound FC",
    "ifd rewrite value", "Scheduler map fcset defintion", "Schedmap fcset bind to ifd", "Global shared buffer",
    "frag map in use", "traffic-class-map table", "traffic-class-map to ifd", "ifl ownership request",
    "Policy-map table", "Policy-map bind to ifl", "COS FC in use", "COS IFD in use", "COS RT instance in use",
    "(PFE) Add stack binding object", "(PFE) IFL update AE parent", "(PFE) IFLset update AE parent",
    "Invalid message type",
};
constexpr const char* kIfstateKinds[] = {
    "IFD", "IFL", "IFF", "IFA", "RTTABLE", "ROUTE", "NEXTHOP", "FIREWALL", "NAME TABLE", "COS_FABRIC", "COS_POLICY",
    "COS_RED", "COS_REWRT_TABLE", "COS_REWRT_IFLMAP", "COS_CLASS_TABLE", "COS_CLASS_IFLMAP", "COS_POLICER",
    "COS_SHAPER", "SAMPLE", "MONITOR", "RTCOS", "SYSCONF", "IFVP", "SADB", "IFVC", "ALARM", "COMMIT", "COMMIT_PROP",
    "ASP_CFG", "COS_FC_QUEUE", "L2TP tunnel CFG", "L2TP session CFG", "L2TP tunnel group", "Collector PIC CFG",
    "PIC", "KSYNC", "L2TP global config", "COS_FRAGMAP_TABLE", "COS_FRAGMAP_IFLMAP", "Generic config",
    "Aggregator config", "STP", "VLAN", "LFM", "Mesh group", "ANALYZER", "Bridge Domain", "IFBD", "KSDB",
    "Fabric Multicast Group", "Fibre Channel Fabric", "DDOS", "NOTIFY", "MARKER", "MACSEC", "UNKNOWN",
};
constexpr const char* kIfstateEvents[] = {
    "Add", "Chg", "Del", "Free", "Enq", "Dequeue", "Enq after", "Enq head", "Event string", "Kernel-PMS", "Max",
};
constexpr const char* kReceiveScopes[] = {
    "None", "Slot only", "All", "Selective slots", "Always TRUE", "Invalid",
};
constexpr const char* kClientInfoSubtypes[] = {
    "IFS EndOfChain", "Unknown",
};
constexpr const char* kContexts[] = {
    "Kern", "Intr", "Rtsk", "Invd",
};
constexpr const char* kStatisticsKinds[] = {
    "Total ops", "Failed ops", "Vetoed ops", "Locked ops", "Unknown ops",
};
constexpr const char* kPeriodicPacketTypes[] = {
    "BFD", "VRRP", "CFM", "Invalid",
};
constexpr const char* kChassisUpgradeStates[] = {
    "IDLE", "DAEMON_ISSU_PREPARE", "DAEMON_ISSU_PREPARE_DONE", "FRU_ISSU", "FRU_ISSU_DONE",
    "DAEMON_SWITCHOVER_PREPARE", "DAEMON_SWITCHOVER_PREPARE_DONE", "ABORT", "UNKNOWN",
};
constexpr const char* kDaemonUpgradeStates[] = {
    "IDLE", "PREPARE", "READY", "SWITCHOVER_PREPARE", "SWITCHOVER_READY", "ABORT", "UNKNOWN",
};
// clang-format on

constexpr const char* kClientKinds[] = {"DAEMON", "RE", "PFE", "PIC"};
constexpr uint32_t kAllClients = (1U << std::size(kClientKinds)) - 1;

/// The library does not know which daemon has which identity, so each is named by its number: "daemon0" and so on.
constexpr auto kSenders = [] {
  constexpr size_t kCount = 146;
  std::array<std::array<char, sizeof "daemon000">, kCount> names{};
  for (size_t id = 0; id < kCount; ++id) {
    char* end = std::copy_n("daemon", sizeof "daemon" - 1, names[id].data());
    for (size_t unit = id >= 100 ? 100 : id >= 10 ? 10 : 1; unit != 0; unit /= 10) {
      *end++ = static_cast<char>('0' + id / unit % 10);
    }
  }
  return names;
}();

}  // namespace

using kmchan::format::row_or_last;

const char* kmlib_format_rtm_type(uint32_t type) { return row_or_last(rtm_types, type); }
const char* kmlib_format_op(uint32_t op) { return row_or_last(rtm_ops, op); }
const char* kmlib_format_route_type(uint32_t type) { return row_or_last(kRouteTypes, type); }
const char* kmlib_format_nexthop_type(uint32_t type) { return row_or_last(kNexthopTypes, type); }
const char* kmlib_format_cos_type(uint32_t minor_type) { return row_or_last(kCosTypes, minor_type); }
const char* kmlib_format_ppm_type(uint32_t type) { return row_or_last(kPeriodicPacketTypes, type); }
const char* kmlib_format_chassisd_issu_state(uint32_t state) { return row_or_last(kChassisUpgradeStates, state); }
const char* kmlib_format_daemon_issu_state(uint32_t state) { return row_or_last(kDaemonUpgradeStates, state); }
const char* kmlib_format_ifstate_type(uint32_t kind) { return row_or_last(kIfstateKinds, kind); }
const char* kmlib_format_ifstate_event(uint32_t event) { return row_or_last(kIfstateEvents, event); }
const char* kmlib_format_mtype_rcv(uint32_t scope) { return row_or_last(kReceiveScopes, scope); }
const char* kmlib_format_ifsclim_subtype(uint32_t subtype) { return row_or_last(kClientInfoSubtypes, subtype); }
const char* kmlib_format_context(uint32_t context) { return row_or_last(kContexts, static_cast<uint8_t>(context)); }
const char* kmlib_format_ops_stat_kind(uint32_t kind) {
  return row_or_last(kStatisticsKinds, static_cast<uint8_t>(kind));
}

const char* kmlib_format_msg_sender_id(uint32_t sender_id) {
  return sender_id < kSenders.size() ? kSenders[sender_id].data() : "unknown";
}

const char* kmlib_format_lb_attr(uint32_t attribute) {
  switch (attribute) {
    case KMLIB_LB_ATTR_NONE: return "None";
    case KMLIB_LB_ATTR_FLOW_LABEL_PUSH: return "Flow label PUSH";
    case KMLIB_LB_ATTR_ENTROPY_LABEL: return "Entropy label";
    case KMLIB_LB_ATTR_STITCHING_POINT: return "Stitching point";
    case KMLIB_LB_ATTR_FLOW_LABEL_POP: return "Flow label POP";
    default: return "Unknown";
  }
}

const char* kmlib_format_ifstate_client_mask(uint32_t mask) {
  static char text[sizeof "DAEMON/RE/PFE/PIC"];
  if (mask == kAllClients || mask == 0) {
    std::snprintf(text, sizeof text, "%s", mask != 0 ? "ALL" : "None");
    return text;
  }
  text[0] = '\0';
  for (size_t bit = 0; bit < std::size(kClientKinds); ++bit) {
    if ((mask >> bit & 1) == 0) continue;
    const size_t used = std::strlen(text);
    std::snprintf(text + used, sizeof text - used, "%s%s", used != 0 ? "/" : "", kClientKinds[bit]);
  }
  return text;
}
