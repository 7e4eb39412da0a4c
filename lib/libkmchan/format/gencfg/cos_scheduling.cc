#include "format/gencfg/cos_scheduling.h"

#include <kmchan/format_gencfg.h>

#include <cinttypes>

#include "format/tables.h"

namespace kmchan::format {
namespace {

constexpr const char* kStreams[] = {"FINAL", "CHASSIS", "FABRIC", "INPUT", "UNKNOWN"};
constexpr const char* kRateTypes[] = {"not-set", "absolute", "percent", "temporal", "proportional", "unknown"};
constexpr const char* kPriorities[] = {"gh", "gm", "gl", "eh", "el", "gs-h", "gm-l", "em-h", "em-l", "unknown"};
constexpr Named kParentTypes[] = {
    {KMLIB_COS_PARENT_L2TP, "L2TP"},
    {KMLIB_COS_PARENT_IFLSET, "interface-set"},
    {KMLIB_COS_PARENT_IFD, "physical interface"},
    {KMLIB_COS_PARENT_IFL, "logical interface"},
    {KMLIB_COS_PARENT_CHASSIS, "chassis"},
    {KMLIB_COS_PARENT_MULTI_DESTINATION, "multi-destination"},
    {KMLIB_COS_PARENT_GLOBAL_BIND, "global-bind"},
};

/// A queue of a scheduler map is started only while this much room is left.
constexpr int kRoomForQueue = 160;
/// The unit of a percentage. It is an argument and not part of a format, so both signs appear.
constexpr const char* kPercent = "%%";
constexpr uint64_t kWholeRate = 100;

const char* parent_type(const cos_parent_info& parent) { return name_or(kParentTypes, parent.parent_type, "unknown"); }

/// The index of a parent that is a device or a logical interface, and for any other kind `otherwise`.
uint32_t parent_index(const cos_parent_info& parent, uint32_t otherwise) {
  if (parent.parent_type == KMLIB_COS_PARENT_IFD) return parent.parent_index.ifd;
  return parent.parent_type == KMLIB_COS_PARENT_IFL ? parent.parent_index.ifl : otherwise;
}

template <class Record>
uint64_t delay_buffer(const Record& record) {
  return record.delay_buffer != 0 ? record.delay_buffer : record.delay_buffer_rate;
}

const char* overhead_mode(uint32_t flags, uint32_t cell_flag) { return (flags & cell_flag) != 0 ? "Cell" : "Frame"; }

/// A configured overhead holds; without one, that of the mode does.
template <class Record>
int overhead(const Record& record) {
  if (record.oh_bytes != 0) return record.oh_bytes;
  return (record.flags & KMLIB_COS_FLAG_OH_CELL) != 0 ? record.oh_bytes_cell : record.oh_bytes_frame;
}

template <class Record>
int remaining_overhead(const Record& record) {
  if (record.oh_rem_bytes != 0) return record.oh_rem_bytes;
  return (record.flags & KMLIB_COS_FLAG_OH_REM_CELL) != 0 ? record.oh_rem_bytes_cell : record.oh_rem_bytes_frame;
}

void print_rates(Line line, const cos_pps_rate_s* rates, uint32_t count) {
  if (rates == nullptr) return;
  line.print("(");
  for (const cos_pps_rate_s& rate : list_view(rates, count)) {
    line.print("%s%s:%" PRIu64, &rate == rates ? "" : ",", row_or_last(kPriorities, rate.priority), rate.rate);
  }
  line.print(")");
}

Scratch<> rates_text(const cos_pps_rate_s* rates, uint32_t count) {
  return Scratch<>([&](Line line) { print_rates(line, rates, count); });
}

void print_queue(Line line, const cos_sched_policy_def& queue) {
  const bool shaped_absolutely = queue.shaping_type == KMLIB_COS_RATE_ABSOLUTE;
  const bool sent_absolutely = queue.transmit_rate != 0;
  line.print("\n  id=%u sh-rt=%" PRIu64 "%s sr-bu=%u tx-rt=%u%s buf-size=%u", queue.id,
             shaped_absolutely ? queue.shaping_rate : queue.shaping_rate_percent, shaped_absolutely ? "" : kPercent,
             queue.shaping_burst, sent_absolutely ? queue.transmit_rate : queue.transmit_rate_percent,
             sent_absolutely ? "" : kPercent, queue.buffer_size);
  line.print("\n    bytes=%u trf-chnk=[%u-%u] bytes-pri=%u", queue.bytes, queue.trf_chunk_first, queue.trf_chunk_last,
             queue.bytes_pri);
  line.print("\n    qnum=%u fwd-cl-id=%u sh-type=%u exact=%u", queue.qnum, queue.fwd_class_id, queue.shaping_type,
             queue.exact);
  line.print("\n    excess [type %u rt %u pri %u] adj=%u min=%" PRIu64, queue.excess_type, queue.excess_rate,
             queue.excess_priority, queue.adjust, queue.adjust_min);
  line.print("\n    config_bitmap=0x%x", queue.config_bitmap);
}

void print_queue_table(Line line, std::span<const sched_policy> queues) {
  line.print(
      "\npri  tx-rate  shaping-  shaping-  excess-  excess exc- avg  "
      "\n                rate    burst By    rate    type  pri  const"
      "\n--- --------- --------- -------- --------- ------ ---- -----\n");
  for (const sched_policy& queue : queues) {
    const bool unshaped =
        queue.policy.shaping_type == KMLIB_COS_RATE_PERCENT && queue.policy.shaping_rate == kWholeRate;
    line.print("%3u %9u %9" PRIu64 " %8u %9u %6u %4u %5u\n", queue.policy.priority, queue.policy.transmit_rate,
               unshaped ? 0 : queue.policy.shaping_rate, queue.shaping_burst, queue.excess.excess_rate,
               queue.excess.excess_type, queue.excess.excess_priority, queue.avg_const);
  }
}

}  // namespace

void print_cos(Line line, const char* kind, const cos_scheduler_map_def& map) {
  line.print(" minor type=<%s>: sched-map-id=%u, num-queues = %u", kind, map.sched_map_id, map.num_queues);
  if (map.num_queues == 0) return;
  line.print("\nqueue schedulers:");
  for (const cos_sched_policy_def& queue : list_view(map.queue_schedulers, map.queue_schedulers_count)) {
    if (line.remaining() < kRoomForQueue) return line.print("\n  <truncated...no buffer space>");
    print_queue(line, queue);
  }
}

void print_cos(Line line, const char* /*kind*/, const cos_l2tp_tc_profile_map& profile) {
  line.print("ifd=%u, ifl=%u session=%u tunnel=%u, remote-session=%u, remote-tunnel=%u, smap=%u ", profile.ifd,
             profile.ifl, profile.key.session_id, profile.key.tunnel_id, profile.remote_session_id,
             profile.remote_tunnel_id, profile.smap_id);
  line.print("shaping-rate=%" PRId64 ", guaranteed-rate=%" PRId64 ", delay-buffer=%" PRId64 ", ", profile.shaping_rate,
             profile.guaranteed_rate, profile.delay_buffer);
  line.print("sin:: length=%u, family=%u, port=%u, addr=0x%x, zero=%.*s, ", profile.sin_len, profile.sin_family,
             profile.sin_port, profile.sin_addr, KM_TEXT(text_view(profile.sin_zero)));
  line.print("src sin:: length=%u, family=%u, port=%u, addr=0x%x, zero=%.*s, ", profile.src_sin_len,
             profile.src_sin_family, profile.src_sin_port, profile.src_sin_addr,
             KM_TEXT(text_view(profile.src_sin_zero)));
  line.print("encap overhead=%u, cos flags=%#x", profile.encap_overhead, profile.cos_flags);
}

void print_cos(Line line, const char* kind, const cos_iflset_tc_profile_map& profile) {
  line.print(" minor type=<%s>: ifd=%u, parent-type=%s, parent-index=%u iflset=%u, type=%s, sched-smap-id=%u, ", kind,
             profile.ifd, parent_type(profile.parent), parent_index(profile.parent, 0), profile.iflset,
             profile.stream_type != 0 ? "INPUT" : "FINAL", profile.sched_smap_id);
  line.print("shaper-spec-type=%u, shaping-rate=%" PRIu64 ", guaranteed_rate=%" PRIu64 ", delay_buffer=%" PRIu64 ", ",
             profile.shaper_spec_type, profile.shaping_rate, profile.guaranteed_rate, profile.delay_buffer);
  line.print("adjust-srs=(i:%u,%u) (o:%u,%u) (min:%" PRIu64 "), internal_node=%d, ", profile.adjust_srs_i0,
             profile.adjust_srs_i1, profile.adjust_srs_o0, profile.adjust_srs_o1, profile.adjust_srs_min,
             profile.internal_node);
  line.print("exc_bw_type=%u, exc_bw_rate=%" PRIu64 ", ", profile.exc_bw_type, profile.exc_bw_rate);
  line.print("exc_bw_high_type=%s, exc_bw_high_rate=%u, exc_bw_low_type=%s, exc_bw_low_rate=%u, ",
             row_or_last(kRateTypes, profile.exc_bw_high_type), profile.exc_bw_high_rate,
             row_or_last(kRateTypes, profile.exc_bw_low_type), profile.exc_bw_low_rate);
  line.print("remaining=(%" PRIu64 ",%" PRIu64 ",%" PRIu64 "), ", profile.remaining_shaping_rate,
             profile.remaining_guaranteed_rate, profile.remaining_delay_buffer);
  line.print("flags=0x%x (%s%s), ppsrs=%s,", profile.flags,
             (profile.flags & KMLIB_COS_FLAG_REMAINING) != 0 ? "rem," : "",
             (profile.flags & KMLIB_COS_FLAG_LEVEL_2) != 0 ? "level-2" : "level-3",
             rates_text(profile.ppsrs, profile.ppsrs_count).c_str());
  line.print("OH bytes=%d, OH mode=%s, OH rem_bytes=%d, OH rem_mode=%s, parent list count=%d, scale factor=%d",
             overhead(profile), overhead_mode(profile.flags, KMLIB_COS_FLAG_OH_CELL), remaining_overhead(profile),
             overhead_mode(profile.flags, KMLIB_COS_FLAG_OH_REM_CELL), profile.parent_list_count, profile.scale_factor);
}

void print_cos(Line line, const char* kind, const cos_sched_policy_msg_inline& policy) {
  const cos_sched_policy_node_params_idr& node = policy.node_params.params;
  const bool logical = node.ifl != KMLIB_COS_IFL_NONE;
  line.print(" minor type=<%s>: ifd %d, ifl %d, num queues %d%s stream %s ", kind, node.ifd, node.ifl, node.num_queues,
             logical ? "," : "", row_or_last(kStreams, node.stream));
  if (logical) {
    // Unlike a profile, a policy shows the set's word for every parent that is not a device.
    const cos_element_index& index = policy.parent.parent_index;
    line.print("parent-type %s parent-index %d ", parent_type(policy.parent),
               policy.parent.parent_type == KMLIB_COS_PARENT_IFD ? index.ifd : index.iflset);
  }
  line.print("sched-smap-id %u shaping-rate %" PRIu64 " guaranteed-rate %" PRIu64 " delay-buf %" PRIu64 " ",
             node.sched_smap_id, policy.shaper.params.shaping_rate, node.guaranteed_rate, delay_buffer(node));
  if (logical) {
    line.print("excess-type %u excess-rate %" PRIu64 " cos flags 0x%x", node.exc_bw_type, node.exc_bw_rate,
               node.cos_flags);
  } else {
    line.print("remaining=(id:%d - %" PRIu64 ",%" PRIu64 ",%" PRIu64 ")  ", policy.remaining_id,
               node.remaining_shaping_rate, node.remaining_guaranteed_rate, node.remaining_delay_buffer);
    line.print("excess-rate %u %" PRIu64 " ppsrs=%s ppsrs-rem=%s ", node.exc_bw_type, node.exc_bw_rate,
               rates_text(policy.ppsrs, policy.ppsrs_count).c_str(),
               rates_text(policy.ppsrs_rem, policy.ppsrs_rem_count).c_str());
    line.print("OH bytes=%d, OH mode=%s OH rem_bytes=%d OH rem_mode=%s scale=%d scale-flags=0x%x", overhead(policy),
               overhead_mode(policy.flags, KMLIB_COS_FLAG_OH_CELL), remaining_overhead(policy),
               overhead_mode(policy.flags, KMLIB_COS_FLAG_OH_REM_CELL), policy.scale, policy.scale_flags);
  }
  print_queue_table(line, list_view(policy.queue_policies, policy.queue_policies_count, node.num_queues));
}

void print_cos(Line line, const char* kind, const cos_ifl_tcp_msg& profile) {
  const bool in_set = profile.parent.parent_type == KMLIB_COS_PARENT_IFLSET;
  const Scratch<> parents;
  for (const cos_parent& parent : list_view(profile.parent_list, profile.parent_list_count))
    parents.print("%u ", parent.parent_index);
  const tcp_remaining remaining = profile.remaining_count != 0 ? profile.remaining[0] : tcp_remaining{};

  line.print("minor type=<%s>: ifl %d, session id %" PRIu64 " : %" PRIu64 " tcp id = %u smap id = %u ", kind,
             profile.ifl, profile.session_id, profile.session_id2, profile.tcp_id, profile.smap_id);
  line.print("stream %s parent-type %s parent-index %d shaping-rate %" PRIu64 " ",
             row_or_last(kStreams, profile.stream), parent_type(profile.parent),
             parent_index(profile.parent, in_set ? profile.parent.parent_index.iflset : 0),
             profile.shaper.params.shaping_rate);
  line.print("adjust-srs (i:%u,%u) (o:%u,%u) (min:%" PRIu64 ") ", profile.adjust_srs_i0, profile.adjust_srs_i1,
             profile.adjust_srs_o0, profile.adjust_srs_o1, profile.adjust_srs_min);
  line.print("guaranteed-rate %" PRIu64 " delay-buf %" PRIu64 " exc-rate %u %" PRIu64 " ", profile.guaranteed_rate,
             delay_buffer(profile), profile.exc_bw_type, profile.exc_bw_rate);
  line.print("exc-rate-high %s %u exc-rate-low %s %u flags %x ", row_or_last(kRateTypes, profile.exc_bw_high_type),
             profile.exc_bw_high_rate, row_or_last(kRateTypes, profile.exc_bw_low_type), profile.exc_bw_low_rate,
             profile.flags);
  line.print("parent list - count %d list : %s OH bytes %d OH mode %s level %d ppsrs %s", profile.parent_list_count,
             profile.parent_list_count != 0 ? parents.c_str() : "NA ", overhead(profile),
             overhead_mode(profile.flags, KMLIB_COS_FLAG_OH_CELL), profile.level,
             rates_text(profile.ppsrs, profile.ppsrs_count).c_str());
  line.print("remaining=(id:%d sh= %" PRIu64 " g= %" PRIu64 " dbr= %" PRIu64 " smap= %dOH= %d mode= %s)", remaining.id,
             remaining.shaper.params.shaping_rate, remaining.guaranteed_rate, remaining.delay_buffer_rate,
             remaining.smap_id, remaining.oh_bytes, overhead_mode(remaining.flags, KMLIB_COS_FLAG_OH_REM_CELL));
}

}  // namespace kmchan::format

char* kmlib_format_cos_prio_rates(char* text, uint32_t size, const cos_pps_rate_s* rates, uint32_t count) {
  if (text == nullptr) return nullptr;
  std::memset(text, 0, size);
  kmchan::format::print_rates(kmchan::format::BufferLine(text, static_cast<int>(std::min<uint32_t>(size, INT_MAX))),
                              rates, count);
  return text;
}
