// Which bits make the kernel send the notifications of each object type.
#pragma once

#include <kmchan/idl/object_types.h>

namespace kmchan {

/// As the ROUTE_LISTEN_BITS option takes them.
struct ListenBits {
  uint32_t word0 = 0;
  uint32_t word1 = 0;
};

/// None for the types that the kernel sends only when asked.
constexpr ListenBits listen_bits_of(uint8_t type) {
  switch (type) {
    case KMLIB_TYPE_RTTABLE: return {0, 0x2000};
    case KMLIB_TYPE_ROUTE: return {0, 0x200380};
    case KMLIB_TYPE_IFDEV: return {0, 0x1};
    case KMLIB_TYPE_IFLOGICAL: return {0, 0x2};
    case KMLIB_TYPE_IFFAMILY: return {0, 0x4};
    case KMLIB_TYPE_IFADDR: return {0, 0x8};
    case KMLIB_TYPE_NEXTHOP: return {0, 0x40};
    case KMLIB_TYPE_MGROUP: return {0, 0x400};
    case KMLIB_TYPE_FIREWALL: return {0, 0x8000};
    case KMLIB_TYPE_IFDEST: return {0x20000, 0};
    case KMLIB_TYPE_IFDALARM: return {0, 0x1000};
    case KMLIB_TYPE_PFE_INFO: return {0x100000, 0};
    case KMLIB_TYPE_IFVC: return {0, 0x40000};
    case KMLIB_TYPE_RT_CLASS: return {0, 0x200000};
    case KMLIB_TYPE_COS_INFO:
    case KMLIB_TYPE_COS_FABRIC:
    case KMLIB_TYPE_COS_CLASS:
    case KMLIB_TYPE_COS_POLICY:
    case KMLIB_TYPE_COS_RED:
    case KMLIB_TYPE_COS_REWRT:
    case KMLIB_TYPE_COS_POLICER:
    case KMLIB_TYPE_COS_SHAPER:
    case KMLIB_TYPE_COS_FC_Q:
    case KMLIB_TYPE_COS_FRAGMAP: return {0, 0x10000};
    case KMLIB_TYPE_SAMPLING: return {0, 0x80000};
    case KMLIB_TYPE_SA_INFO: return {0, 0x4000000};
    case KMLIB_TYPE_MONITORING: return {0, 0x100000};
    case KMLIB_TYPE_MON_STATS: return {0, 0x800000};
    case KMLIB_TYPE_PK_CRYPTO_SYS_REPLY: return {0x40000000, 0x20000};
    case KMLIB_TYPE_IFVP: return {0, 0x400000};
    case KMLIB_TYPE_IFSTATE: return {0, 0x1000000};
    case KMLIB_TYPE_ASP_CONFIG: return {0x4, 0};
    case KMLIB_TYPE_ASP_IPSEC: return {0, 0x2000000};
    case KMLIB_TYPE_L2TP_ASYNC: return {0, 0x8000000};
    case KMLIB_TYPE_CPIC_PARAMS:
    case KMLIB_TYPE_CPIC_IIF_CP_MAP:
    case KMLIB_TYPE_CPIC_FILE_SPEC:
    case KMLIB_TYPE_CPIC_IIF_FSPEC_MAP: return {0, 0x20000000};
    case KMLIB_TYPE_CPIC_DST_UNAVAIL:
    case KMLIB_TYPE_CPIC_FILE_FAIL:
    case KMLIB_TYPE_CPIC_OVLOAD:
    case KMLIB_TYPE_CPIC_MEM_OVLOAD:
    case KMLIB_TYPE_CPIC_STATS:
    case KMLIB_TYPE_CPIC_FILE_STATS: return {0, 0x10000000};
    case KMLIB_TYPE_PIC: return {0, 0x40000000};
    case KMLIB_TYPE_KSYNC: return {0, 0x80000000};
    case KMLIB_TYPE_GENCFG: return {0x1, 0};
    case KMLIB_TYPE_FLOW_AGGR_HIST:
    case KMLIB_TYPE_FLOW_AGGR_INST:
    case KMLIB_TYPE_FLOW_AGGR_FLT:
    case KMLIB_TYPE_FLOW_AGGR_FLT_FST:
    case KMLIB_TYPE_FLOW_AGGR_CFG: return {0x2, 0};
    case KMLIB_TYPE_ASYNC_OPAQUE: return {0x8, 0};
    case KMLIB_TYPE_XSR: return {0x10, 0};
    case KMLIB_TYPE_PFE_DWN_MAP: return {0x20, 0};
    case KMLIB_TYPE_STP: return {0x40, 0};
    case KMLIB_TYPE_NH_COMP: return {0x80, 0};
    case KMLIB_TYPE_VLAN: return {0x100, 0};
    case KMLIB_TYPE_MESH_GROUP: return {0x400, 0};
    case KMLIB_TYPE_ANALYZER: return {0x800, 0};
    case KMLIB_TYPE_BRIDGE_DOMAIN: return {0x1000, 0};
    case KMLIB_TYPE_IFBDMESG: return {0x2000, 0};
    case KMLIB_TYPE_FC_FABRIC: return {0x40000, 0};
    case KMLIB_TYPE_PKT_INJECT: return {0x800000, 0};
    case KMLIB_TYPE_DDOS: return {0x80000, 0};
    case KMLIB_TYPE_NOTIFY_MSG: return {0x400000, 0};
    case KMLIB_TYPE_SYSSTATS: return {0x1000000, 0};  // only when interface accounting is asked for
    case KMLIB_TYPE_MARKER: return {0x2000000, 0};
    default: return {};
  }
}

/// Families and addresses have a second bit, with which the kernel sends them too.
constexpr ListenBits alternate_listen_bits_of(uint8_t type) {
  switch (type) {
    case KMLIB_TYPE_IFFAMILY: return {0, 0x10};
    case KMLIB_TYPE_IFADDR: return {0, 0x20};
    default: return {};
  }
}

}  // namespace kmchan
