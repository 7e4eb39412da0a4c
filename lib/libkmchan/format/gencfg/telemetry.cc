// The blobs of neighbour discovery, sensor counters and analytics.
#include <cinttypes>

#include "codecs/agentd.h"
#include "codecs/analytics.h"
#include "format/gencfg/payloads.h"
#include "format/records.h"

namespace kmchan::format {
namespace {

/// The agent's minor types up to this one all carry a sensor counter.
constexpr uint16_t kLastCounterMinorType = 1;

template <class Config>
void print_thresholds(Line line, const Config& config) {
  line.print(" lth=%u ltl=%u dth=%u dtl=%u", config.lth, config.ltl, config.dth, config.dtl);
}

void print_global_analytics(Line line, ByteView blob) {
  const Decoded<analytics_msg_global_cfg> config(blob);
  if (!config) return;
  line.print(" type=gbl_cfg: ts=%u tsint=%usec qs=%u qsint=%umsec", config->ts, config->tsint, config->qs,
             config->qsint);
  print_thresholds(line, *config);
}

void print_device_analytics(Line line, ByteView blob) {
  const Decoded<analytics_msg_ifd_cfg> config(blob);
  if (!config) return;
  line.print(" type=ifd_cfg: ifd_idx=%u ts=%u qm=%u", config->ifd_idx, config->ts, config->qm);
  print_thresholds(line, *config);
}

}  // namespace

void print_lldp_blob(Line line, const gencfg_msg& message) {
  line.print("format_lldpd_gencfg_output minor %d ", message.minor_type);
}

void print_agent_blob(Line line, const gencfg_msg& message) {
  if (message.minor_type > kLastCounterMinorType) return;
  const Decoded<agentd_msg_sensor_counter_cfg> counter(blob_of(message));
  if (!counter) return;
  line.print(" type=counter_cfg: id=%" PRId64 ", flags=0x%x", static_cast<int64_t>(counter->id), counter->flags);
}

void print_analytics_blob(Line line, const gencfg_msg& message) {
  switch (message.minor_type) {
    case KMLIB_ANALYTICS_MINOR_GLOBAL_CFG: return print_global_analytics(line, blob_of(message));
    case KMLIB_ANALYTICS_MINOR_IFD_CFG: return print_device_analytics(line, blob_of(message));
    default: return;
  }
}

}  // namespace kmchan::format

using namespace kmchan::format;

void format_lldpd_gencfg_output(const gencfg_msg* message, char** position, int* remaining) {
  append_with(print_lldp_blob, message, position, remaining);
}

void kmlib_format_gencfg_agentd(const gencfg_msg* message, char** position, int* remaining) {
  append_with(print_agent_blob, message, position, remaining);
}

void kmlib_format_gencfg_analytics(const gencfg_msg* message, char** position, int* remaining) {
  append_with(print_analytics_blob, message, position, remaining);
}
