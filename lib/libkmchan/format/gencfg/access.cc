// The blobs of subscriber access: L2TP sessions, access nodes, the mobile and the broadband edge.
#include <cinttypes>

#include "codecs/medge.h"
#include "codecs/service_blobs.h"
#include "format/gencfg/payloads.h"
#include "format/records.h"
#include "format/tables.h"

namespace kmchan::format {
namespace {

// clang-format off
constexpr const char* kBroadbandEdgeKinds[] = {"", " flow ", " container ", " service ", " var ", " ifd ", ""};
constexpr const char* kProducers[] = {" app: cos", " app: dfw", " app: interfaces", "", " app: adv-svc", ""};
constexpr const char* kObjectTypes[] = {
    /*   0 */ "CoS Classifier DSCP", "CoS Classifier DSCP-IPV6", "CoS Classifier IEEE-802-1P",
              "CoS Classifier INET-PREC", "CoS Rewrite Rule DSCP", "CoS Rewrite Rule DSCP-IPV6",
              "CoS Rewrite Rule IEEE-802-1P", "CoS Rewrite Rule INET-PREC", "CoS Traffic Control Profile",
              "CoS Scheduler Map",
    /*  10 */ "CoS Drop Profile", "CoS Forwarding Class", "IFLSet TC Profile", "Firewall IPv4 filter",
              "Firewall IPv6 filter", "Firewall any (L2) filter", "Firewall VPLS filter", "Firewall policer",
              "Firewall tricolor policer", "Firewall hierarchical policer",
    /*  20 */ "Firewall prefix list", "Interface RTSOCK IFD", "Interface RTSOCK IFL", "Interface BBE IFLSET",
              "Interface DONOR IFA", "Interface RTSOCK LSRI", "Firewall source-class usage", "LI Policy",
              "IFL TC Profile", "CoS Fragmentation Map",
    /*  30 */ "CoS IFLSET", "Radius-Flow-Tap LSRI", "AdvSvc Pcef Profile", "AdvSvc Service-set", "OIU type invalid",
              "OIU type unkown",
};
// clang-format on

/// Followed by the interface's name.
struct L2tpSessionCos {
  uint16_t session[2];
  uint8_t reserved1[20];
  uint32_t ifl_index;
  uint32_t unit;
  uint32_t profile_values[3];
  uint16_t device_index;
  uint16_t tunnel_group;
  uint8_t cell;
  int8_t encapsulation;
  uint8_t reserved2[256];
  char profile[65];
  char second_profile[65];
};
KMLIB_ASSERT_OFFSET(L2tpSessionCos, ifl_index, 24);
KMLIB_ASSERT_OFFSET(L2tpSessionCos, profile, 306);
KMLIB_ASSERT_SIZE(L2tpSessionCos, 436);

/// Followed by the filter's name.
struct L2tpSessionPolicer {
  uint16_t session[2];
  uint8_t reserved1[28];
  uint64_t rate;
  uint32_t ifl_index;
  uint32_t excluded_rate;
  uint32_t burst_size;
  uint16_t reserved2;
  int8_t encapsulation;
  int8_t cell;
};
KMLIB_ASSERT_OFFSET(L2tpSessionPolicer, rate, 32);
KMLIB_ASSERT_SIZE(L2tpSessionPolicer, 56);

struct BroadbandEdgeKey {
  uint32_t index;
  uint32_t generation;
};

struct ObjectInUseKey {
  uint32_t producer_instance;
  uint32_t type;
  char name[199];
};

void print(Line line, const medge_tariff_prof& profile) {
  if (profile.tariff_time_count == 0) return;
  line.print("Tariff Prof: id=%d, gw_id=%d, num_tariff_entries=%d", profile.id, profile.gw_id,
             profile.tariff_time_count);
  int index = 0;
  for (const uint32_t time : list_view(profile.tariff_time, profile.tariff_time_count)) {
    line.print("\n  %60s:%d=%d", "tariff_time", index++, time);
  }
}

void print(Line line, const medge_quota_prof& profile) {
  line.print(" Quota Prof: id=%d, tariff_prof_id=%d, gw_id: %d, time=%d, vol=%d", profile.id, profile.tariff_prof_id,
             profile.gw_id, profile.time, profile.vol[0]);
}

void print(Line line, const medge_pfe_gw_mapping& mapping) {
  line.print(" PFE<->GW Mapping: id=%d,gw_id=%d", mapping.id, mapping.gw_id);
}

void print(Line line, const medge_apn_mif_gw_mapping& mapping) {
  line.print(" APN MIF<->GW Mapping: apn_id=%d, mif_ifl_idx = %d, gw_mif_subunit=%d", mapping.apn_id,
             mapping.mif_ifl_idx, mapping.gw_mif_subunit);
}

void print(Line line, const medge_tdf_domain_info& domain) {
  line.print(" TDF Domain info: v4_rtt=%d v6_rtt=%d mif_ifl_idx=%d access_ifl_cnt=%d subs_type = %uaccess_vrf=%d",
             domain.v4_rtt, domain.v6_rtt, domain.mif_ifl_idx, domain.access_ifl_cnt, domain.subs_type,
             domain.access_vrf);
  int index = 0;
  for (const uint32_t ifl : array_view(domain.access_ifl_index, domain.access_ifl_cnt)) {
    line.print("access_ifl_index[%d]=%d ", index++, ifl);
  }
}

template <class Record>
void print_decoded(Line line, const gencfg_msg& message) {
  if (const Decoded<Record> record{blob_of(message)}) print(line, *record);
}

}  // namespace

void print_l2tp_cos_blob(Line line, const gencfg_msg& message) {
  const auto cos = blob_of(message).read<L2tpSessionCos>();
  line.print(", Ses %u/%u tnl grp %u, ifl %.*s.%u %u devindex %u, ", cos.session[0], cos.session[1], cos.tunnel_group,
             KM_TEXT(blob_of(message).text(sizeof cos)), cos.unit, cos.ifl_index, cos.device_index);
  line.print("cos %.*s %u %u %u %.*s encap %d cell %d", KM_TEXT(text_view(cos.profile)), cos.profile_values[0],
             cos.profile_values[1], cos.profile_values[2], KM_TEXT(text_view(cos.second_profile)), cos.encapsulation,
             cos.cell);
}

void print_l2tp_policer_blob(Line line, const gencfg_msg& message) {
  const auto policer = blob_of(message).read<L2tpSessionPolicer>();
  line.print(", Ses %u/%u, ifl %u , filter %.*s, ", policer.session[0], policer.session[1], policer.ifl_index,
             KM_TEXT(blob_of(message).text(sizeof policer)));
  line.print("rate %" PRIu64 ", exclude rate %u, burst-size %u, encap %d, cell %u", policer.rate, policer.excluded_rate,
             policer.burst_size, policer.encapsulation, static_cast<unsigned>(policer.cell));
}

void print_ancp_blob(Line line, const gencfg_msg& message) {
  if (const Decoded<ancp_msg_global_cfg> config{blob_of(message)}) line.print(" instance: %d", config->instance);
}

void print_mobile_edge_blob(Line line, const gencfg_msg& message) {
  switch (message.minor_type) {
    case KMLIB_MEDGE_MINOR_TARIFF_PROF: return print_decoded<medge_tariff_prof>(line, message);
    case KMLIB_MEDGE_MINOR_QUOTA_PROF: return print_decoded<medge_quota_prof>(line, message);
    case KMLIB_MEDGE_MINOR_PFE_GW_MAPPING: return print_decoded<medge_pfe_gw_mapping>(line, message);
    case KMLIB_MEDGE_MINOR_APN_MIF_GW_MAPPING: return print_decoded<medge_apn_mif_gw_mapping>(line, message);
    case KMLIB_MEDGE_MINOR_TDF_DOMAIN_INFO: return print_decoded<medge_tdf_domain_info>(line, message);
    default: return line.print("GENCFG_MEDGE: wrong minor type: %d", message.minor_type);
  }
}

void print_subscriber_interface_blob(Line line, const gencfg_msg& message) {
  line.print(" interface name %.*s", KM_TEXT(key_of(message).text()));
}

void print_broadband_edge_blob(Line line, const gencfg_msg& message) {
  const auto key = key_of(message).read<BroadbandEdgeKey>();
  line.print("%s bbe_index %u gen_num %u seq_num %u flags 0x%x", row_or_last(kBroadbandEdgeKinds, message.minor_type),
             key.index, key.generation, message.seq_num, message.flags);
}

void print_object_in_use_blob(Line line, const gencfg_msg& message) {
  const auto key = key_of(message).read<ObjectInUseKey>();
  line.print("%s producer instance %d type %s name %.*s ", row_or_last(kProducers, message.minor_type),
             key.producer_instance, row_or_last(kObjectTypes, key.type), KM_TEXT(text_view(key.name)));
}

}  // namespace kmchan::format
