#include "kmlib_ifd_options.h"

#include <kmchan/idl/af_options.h>

#include "channel/caller_options.h"

namespace kmchan {
namespace {

// The codes by how they are converted, each table in ascending order. A code in none of them is collected.
// clang-format off
constexpr uint16_t kWordLists[] = {
    RMI_IF_OPCODE_1, RMI_IF_OPCODE_2, RMI_IF_OPCODE_3, RMI_IF_OPCODE_8, RMI_IF_OPCODE_E, RMI_IF_OPCODE_1A,
    RMI_IF_OPCODE_20, RMI_IF_OPCODE_2B, RMI_IF_OPCODE_2F, RMI_IF_OPCODE_33, RMI_IF_OPCODE_3A, RMI_IF_OPCODE_49,
    RMI_IF_OPCODE_5B, RMI_IF_OPCODE_E4, RMI_IF_OPCODE_105,
};
constexpr uint16_t kImages[] = {
    RMI_IF_PFE_OPTIONS, RMI_IF_PFE_SONET_J1_PATH, RMI_IF_PFE_POS_OPTIONS, RMI_IF_OPCODE_13, RMI_AOS_IOCTL_DATA,
    RMI_ATM_OPTIONS, RMI_IF_PFE_ATM_OPTIONS, RMI_IF_PFE_DS3_OPTIONS, RMI_IF_PFE_GE_OPTIONS, RMI_GE_SAFILTER,
    RMI_IF_PFE_E3_OPTIONS, RMI_IF_PFE_DS1_OPTIONS, RMI_IF_PFE_AE_OPTIONS, RMI_AGG_PARENT_OPTIONS,
    RMI_AGG_CHILD_OPTIONS, RMI_IF_PFE_DS0_OPTIONS, RMI_PASSWORD_MSG, RMI_IF_PFE_MULTISERVICE_OPTIONS, RMI_VALUE_5E,
    RMI_AOS_RED_LIST, RMI_ATM_CRMODE, RMI_ESW_TPID_DATA, RMI_GE_EAFILTER_6D, RMI_LACP_PORT_OPTIONS,
    RMI_LACP_AGGR_OPTIONS, RMI_LTIF_PEER_IFL_SUBUNIT_STRUCT, RMI_IF_PFE_SONET_TRIG, RMI_IF_PFE_PPPOE_OPTIONS,
    RMI_IF_PFE_PPPOE_PARAMS, RMI_IF_PFE_PPPOE_INFO, RMI_IF_PFE_REDUNDANCY_OPTIONS, RMI_IF_PPP_CHAP_OPTIONS_MSG,
    RMI_IF_UPPP_TLV, RMI_GE_EAFILTER_A9, RMI_IF_PFE_SONET_APSG_CONFIG, RMI_TUNNEL_OPTIONS_STRUCT,
    RMI_IF_PFE_SONET_APS_INFO, RMI_IF_PPP_OPTIONS, RMI_IF_PFE_AE_RETH_VSD_NUM, RMI_IF_PFE_AE_RETH_STATE,
    RMI_IF_PFE_AE_FABRIC_OPTIONS, RMI_IF_PFE_CE_OPTIONS, RMI_SA_FILTER, RMI_EA_FILTER, RMI_IF_PFE_OTN_TTI,
    RMI_IF_PFE_SUL_INFO, RMI_IF_PFE_SUL_PARAMS, RMI_IF_PFE_SUL_TUNNEL_TOKEN, RMI_IF_SUL_IFL_STATUS,
    RMI_IF_SUL_IFL_VC_STATUS, RMI_DFW_APPLY_INFO, RMI_LACP_AGGR_LP_SWITCH, RMI_SUL_REMOTE_EA_FILTER,
    RMI_SUL_RSD_REMOTE_EA_FILTER, RMI_IF_PFE_XT_PARAMS, RMI_IF_PFE_IMA_GROUP_OPTIONS, RMI_IF_PFE_IMA_LINK_OPTIONS,
    RMI_IF_PROXY_ARP_OPTIONS_MSG, RMI_IF_PFE_DYNIFBW_OPTIONS, RMI_VALUE_117, RMI_MC_AE_OPTIONS,
    RMI_IFFTLV_L2CKT_LSW_MSG_LIST, RMI_IFFTLV_L2CKT_PW_MSG_LIST, RMI_MC_AE_STATUS, RMI_PROTO_STATE,
    RMI_IF_PFE_PPPOE_UIFL_OPTIONS, RMI_IF_MPLS_MAX_LABELS_INFO, RMI_IF_AE_INTF_MEMBERS, RMI_IF_ARP_RESP_OPTIONS_MSG,
    RMI_IF_SVCS_LB_OPTIONS, RMI_MC_AE_COLOR, RMI_MC_AE_ICL_LIST, RMI_IF_PFE_FC_OPTIONS, RMI_CLKSYNC_CAPAB_TLV,
    RMI_IF_ADVISORY_OPTIONS_32, RMI_RD_PFE_REDUN_INFO, RMI_RD_GROUP_REDUN_INFO, RMI_IF_LT_OPTIONS_TLV,
    RMI_IF_ACI_VLAN_OPTIONS, RMI_IF_PFE_PS_OPTIONS, RMI_VNODE_PPFEID, RMI_IF_GE_AGG_FWD_INFO, RMI_IF_PFE_OTN_DM,
    RMI_IF_PFE_OTN_FRR, RMI_BFD_AGGR_OPTIONS, RMI_BFD_PORT_STATE, RMI_IF_PFE_OTN_SIGNAL_DEGRADE, RMI_IF_IRB_PMAC_LIST,
    RMI_IF_AGG_MAC_OPTIONS, RMI_IFD_FPC_I2C_ID, RMI_IFD_STKP_RESYNC_READY, RMI_IF_ETHER_ESI_INFO, RMI_IF_IFL_ESI_INFO,
    RMI_IF_PFE_OTN_ODU_SIGNAL_DEGRADE, RMI_EP_OPTIONS, RMI_EP_MC_AE_OPTIONS, RMI_IF_CP_SD_INFO, RMI_GE_UPD_EAFILTER,
    RMI_IF_LAG_CHILD_STATUS, RMI_IF_LAG_BUNDLE_STATUS, RMI_IF_AE_INTF_OPTIONS_19F, RMI_MC_AE_FORCE_DOWN,
    RMI_IF_CORE_ISOLATION_STATE, RMI_DUAL_AD_ICL_COLOR, RMI_IF_ADVISORY_OPTIONS, RMI_IF_PFE_PS_INTF_FLAGS,
};
constexpr uint16_t kDropped[] = {
    RMI_IF_PFE_SONET_OPTIONS, RMI_IF_PFE_OTN_OPTIONS, RMI_IF_PFE_OTN_TRIG, RMI_IF_PFE_OTN_TCM_OPTIONS_163,
    RMI_IF_PFE_OTN_TCM_OPTIONS_16B, RMI_AF_LOCAL_FPC_DB,
};
// clang-format on
static_assert(std::ranges::is_sorted(kWordLists) && std::ranges::is_sorted(kImages) &&
              std::ranges::is_sorted(kDropped));

bool is_collected(uint16_t code) {
  return code != RMI_AF_FE && !std::ranges::binary_search(kWordLists, code) &&
         !std::ranges::binary_search(kImages, code) && !std::ranges::binary_search(kDropped, code);
}

void add_word_list(FramedRequest& request, uint16_t code, ByteView value) {
  if_opcode words{};
  words.opcode_count = static_cast<uint32_t>(value.size() / sizeof(iftlv_opcode));
  words.opcodes = request.take<iftlv_opcode>(words.opcode_count);
  if (words.opcodes != nullptr) value.sub(0, words.opcode_count * sizeof(iftlv_opcode)).copy_to(words.opcodes);
  if (rts_msg_info* option = request.add_option(code)) option->rmi_arm.if_opcode = words;
}

void add_af_fe(FramedRequest& request, ByteView value) {
  if (value.size() < sizeof(af_fe)) return request.refuse();
  auto* record = request.take<af_fe>();
  if (record != nullptr) value.sub(0, sizeof(af_fe)).copy_to(record);
  if (rts_msg_info* option = request.add_option(RMI_AF_FE)) option->rmi_arm.af_fe = record;
}

/// Appends the option that carries other options unconverted, and returns its `size` bytes or null.
uint8_t* add_generic(FramedRequest& request, size_t size) {
  auto* bytes = request.take<uint8_t>(size);
  rts_msg_info* option = request.add_option(RMI_IFTLV_GENERIC);
  if (option == nullptr) return nullptr;
  option->rmi_arm.iftlv_generic = {bytes, static_cast<uint32_t>(size)};
  return bytes;
}

}  // namespace

void kmlib_ifdm_build_msg(Request<ifdev_msg>& request, ByteView list) {
  request->ifdm_dinfotype = kDeviceInfoPresent;
  size_t collected = 0;
  CallerOptions options(list);
  while (const auto option = options.next()) {
    if (is_collected(option->code)) {
      collected += option->whole.size();
    } else if (option->code == RMI_AF_FE) {
      add_af_fe(request, option->value);
    } else if (std::ranges::binary_search(kWordLists, option->code)) {
      add_word_list(request, option->code, option->value);
    } else if (std::ranges::binary_search(kImages, option->code)) {
      request.add_option(option->code, option->value);
    }
  }
  if (options.ending() == CallerOptions::Ending::kOverrun) request.refuse();

  uint8_t* next = collected != 0 ? add_generic(request, collected) : nullptr;
  if (next == nullptr) return;
  for (CallerOptions again(list); const auto option = again.next();) {
    if (is_collected(option->code)) next = std::ranges::copy(option->whole, next).out;
  }
}

void add_point_change_options(Request<ifdev_msg>& request, ByteView list) {
  if (list.empty()) return;
  if (list.read<kmlib_option_head>().code == RMI_AF_FE) {
    const auto first = CallerOptions(list).next();
    return add_af_fe(request, first ? first->value : ByteView());
  }
  request->ifdm_dinfotype = kDeviceInfoPresent;
  if (uint8_t* bytes = add_generic(request, list.size())) list.copy_to(bytes);
}

}  // namespace kmchan
