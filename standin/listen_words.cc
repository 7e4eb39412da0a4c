// Who hears which notification: the listen words that the registration of each family sets, as the kernel reads them.
#include <kmchan/idl/object_types.h>
#include <kmstandin/kernel.h>

namespace kmstandin {
namespace {

struct Row {
  uint8_t type;
  ListenWords words;
};

/// One row for each object type and pair of words that makes a socket hear it. Families and addresses have two: one
/// for their usual notifications and one for the others. A type that is not here goes only to the socket that asked.
constexpr Row kRows[] = {
    {KMLIB_TYPE_RTTABLE, {0, 0x2000}},
    {KMLIB_TYPE_ROUTE, {0, 0x200380}},
    {KMLIB_TYPE_IFDEV, {0, 0x1}},
    {KMLIB_TYPE_IFLOGICAL, {0, 0x2}},
    {KMLIB_TYPE_IFFAMILY, {0, 0x4}},
    {KMLIB_TYPE_IFFAMILY, {0, 0x10}},
    {KMLIB_TYPE_IFADDR, {0, 0x8}},
    {KMLIB_TYPE_IFADDR, {0, 0x20}},
    {KMLIB_TYPE_NEXTHOP, {0, 0x40}},
    {KMLIB_TYPE_MGROUP, {0, 0x400}},
    {KMLIB_TYPE_FIREWALL, {0, 0x8000}},
    {KMLIB_TYPE_IFDEST, {0x20000, 0}},
    {KMLIB_TYPE_IFDALARM, {0, 0x1000}},
    {KMLIB_TYPE_PFE_INFO, {0x100000, 0}},
    {KMLIB_TYPE_IFVC, {0, 0x40000}},
    {KMLIB_TYPE_RT_CLASS, {0, 0x200000}},
    {KMLIB_TYPE_COS_INFO, {0, 0x10000}},
    {KMLIB_TYPE_COS_FABRIC, {0, 0x10000}},
    {KMLIB_TYPE_COS_CLASS, {0, 0x10000}},
    {KMLIB_TYPE_COS_POLICY, {0, 0x10000}},
    {KMLIB_TYPE_COS_RED, {0, 0x10000}},
    {KMLIB_TYPE_COS_REWRT, {0, 0x10000}},
    {KMLIB_TYPE_COS_POLICER, {0, 0x10000}},
    {KMLIB_TYPE_COS_SHAPER, {0, 0x10000}},
    {KMLIB_TYPE_SAMPLING, {0, 0x80000}},
    {KMLIB_TYPE_SA_INFO, {0, 0x4000000}},
    {KMLIB_TYPE_MONITORING, {0, 0x100000}},
    {KMLIB_TYPE_MON_STATS, {0, 0x800000}},
    {KMLIB_TYPE_PK_CRYPTO_SYS_REPLY, {0x40000000, 0x20000}},
    {KMLIB_TYPE_IFVP, {0, 0x400000}},
    {KMLIB_TYPE_IFSTATE, {0, 0x1000000}},
    {KMLIB_TYPE_ASP_CONFIG, {0x4, 0}},
    {KMLIB_TYPE_ASP_IPSEC, {0, 0x2000000}},
    {KMLIB_TYPE_COS_FC_Q, {0, 0x10000}},
    {KMLIB_TYPE_L2TP_ASYNC, {0, 0x8000000}},
    {KMLIB_TYPE_CPIC_PARAMS, {0, 0x20000000}},
    {KMLIB_TYPE_CPIC_IIF_CP_MAP, {0, 0x20000000}},
    {KMLIB_TYPE_CPIC_FILE_SPEC, {0, 0x20000000}},
    {KMLIB_TYPE_CPIC_IIF_FSPEC_MAP, {0, 0x20000000}},
    {KMLIB_TYPE_CPIC_DST_UNAVAIL, {0, 0x10000000}},
    {KMLIB_TYPE_CPIC_FILE_FAIL, {0, 0x10000000}},
    {KMLIB_TYPE_CPIC_OVLOAD, {0, 0x10000000}},
    {KMLIB_TYPE_CPIC_MEM_OVLOAD, {0, 0x10000000}},
    {KMLIB_TYPE_CPIC_STATS, {0, 0x10000000}},
    {KMLIB_TYPE_CPIC_FILE_STATS, {0, 0x10000000}},
    {KMLIB_TYPE_PIC, {0, 0x40000000}},
    {KMLIB_TYPE_KSYNC, {0, 0x80000000}},
    {KMLIB_TYPE_COS_FRAGMAP, {0, 0x10000}},
    {KMLIB_TYPE_GENCFG, {0x1, 0}},
    {KMLIB_TYPE_FLOW_AGGR_HIST, {0x2, 0}},
    {KMLIB_TYPE_FLOW_AGGR_INST, {0x2, 0}},
    {KMLIB_TYPE_FLOW_AGGR_FLT, {0x2, 0}},
    {KMLIB_TYPE_FLOW_AGGR_FLT_FST, {0x2, 0}},
    {KMLIB_TYPE_FLOW_AGGR_CFG, {0x2, 0}},
    {KMLIB_TYPE_ASYNC_OPAQUE, {0x8, 0}},
    {KMLIB_TYPE_XSR, {0x10, 0}},
    {KMLIB_TYPE_PFE_DWN_MAP, {0x20, 0}},
    {KMLIB_TYPE_STP, {0x40, 0}},
    {KMLIB_TYPE_NH_COMP, {0x80, 0}},
    {KMLIB_TYPE_VLAN, {0x100, 0}},
    {KMLIB_TYPE_MESH_GROUP, {0x400, 0}},
    {KMLIB_TYPE_ANALYZER, {0x800, 0}},
    {KMLIB_TYPE_BRIDGE_DOMAIN, {0x1000, 0}},
    {KMLIB_TYPE_IFBDMESG, {0x2000, 0}},
    {KMLIB_TYPE_FC_FABRIC, {0x40000, 0}},
    {KMLIB_TYPE_PKT_INJECT, {0x800000, 0}},
    {KMLIB_TYPE_DDOS, {0x80000, 0}},
    {KMLIB_TYPE_NOTIFY_MSG, {0x400000, 0}},
    {KMLIB_TYPE_SYSSTATS, {0x1000000, 0}},
    {KMLIB_TYPE_MARKER, {0x2000000, 0}},
};

}  // namespace

std::vector<ListenWords> listen_words_of(uint8_t type) {
  std::vector<ListenWords> found;
  for (const Row& row : kRows) {
    if (row.type == type) found.push_back(row.words);
  }
  return found;
}

}  // namespace kmstandin
