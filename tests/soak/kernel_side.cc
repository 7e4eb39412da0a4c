#include "soak/kernel_side.h"

#include <kmchan/firewall_stats.h>

#include "channel/views.h"

namespace test::soak {
namespace {

using kmstandin::Answer;
using kmstandin::Blob;
using kmstandin::Message;

/// No call of the library makes nearly as many calls of the kernel; one that does will not end.
constexpr size_t kMostCallsInAStep = 100000;

/// What a write that the kernel takes only a part of returns.
constexpr size_t kShortWrite = 1;

/// Most answers of filters come in parts: one, two or three.
constexpr uint32_t kMostParts = 3;

/// The byte by which an answer about a route says that it holds counters, and the length of a native message.
constexpr size_t kRouteValidOffset = offsetof(kmlib_rtstats_msg, rtst_valid);
constexpr size_t kLengthOffset = offsetof(kmlib_native_hdr, rtsh_msglen);

Blob tail_of(std::string_view data) {
  Blob tail(kmchan::round_up(data.size()));
  std::ranges::copy(data, tail.begin());
  return tail;
}

Answer answer_counters(const Message& request) {
  const auto asked = request.native_as<kmlib_dfwstats_msg>();
  if (asked.hdr.rtsh_op == KMLIB_OP_CLEAR) return {};
  Answer answer;
  const uint32_t parts = counter_parts(asked.filter_index);
  for (uint32_t part = 0; part < parts; ++part) {
    const std::string data = counter_data(asked.filter_index, part);
    kmlib_dfwstats_msg reply{};
    reply.hdr = asked.hdr;
    reply.hdr.rtsh_fixed_len = sizeof reply;
    reply.filter_index = asked.filter_index;
    reply.more = part + 1 < parts ? KMLIB_DFW_MORE : 0;
    reply.data_len = static_cast<uint16_t>(data.size());
    reply.user_data = asked.user_data;
    answer.replies.push_back(Message::native(reply, tail_of(data)));
  }
  return answer;
}

Answer answer_log(const Message& request) {
  const auto asked = request.native_as<kmlib_dfwlog_msg>();
  if (asked.hdr.rtsh_op == KMLIB_OP_CLEAR) return {};
  Answer answer;
  const uint32_t parts = log_parts(asked.hdr.rtsh_tag);
  for (uint32_t part = 0; part < parts; ++part) {
    kmlib_dfwlog_msg reply = asked;
    reply.more = part + 1 < parts ? KMLIB_DFW_MORE : 0;
    Blob number(sizeof part);
    std::memcpy(number.data(), &part, sizeof part);
    answer.replies.push_back(Message::native(reply, number));
  }
  return answer;
}

/// The request itself, marked valid, with the counters behind it.
Answer answer_route_statistics(const Message& request) {
  const auto asked = request.native_as<kmlib_rtstats_msg>();
  Blob reply(request.bytes().begin(), request.bytes().end());
  reply.at(kRouteValidOffset) = 1;
  const kmlib_rtstats counters = route_counters(asked.rtst_field36);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&counters);
  reply.insert(reply.end(), bytes, bytes + sizeof counters);
  const auto length = static_cast<uint32_t>(reply.size());
  std::memcpy(&reply[kLengthOffset], &length, sizeof length);
  return {.replies = {Message(reply)}};
}

/// The types whose answers a fault may change: those of every call of the soak.
constexpr uint8_t kAnsweredTypes[] = {
    KMLIB_TYPE_IFDEV,  KMLIB_TYPE_IFLOGICAL, KMLIB_TYPE_ROUTE,    KMLIB_TYPE_RTMATCH,      KMLIB_TYPE_NEXTHOP,
    KMLIB_TYPE_GENCFG, KMLIB_TYPE_IFDSTATS,  KMLIB_TYPE_DFWSTATS, KMLIB_TYPE_FIREWALL_LOG, KMLIB_TYPE_RTSTATS};

}  // namespace

uint32_t counter_parts(uint32_t filter) { return 1 + filter % kMostParts; }

std::string counter_data(uint32_t filter, uint32_t part) {
  return "filter " + std::to_string(filter) + " part " + std::to_string(part);
}

uint32_t log_parts(uint8_t sel) { return 1 + sel % kMostParts; }

kmlib_rtstats route_counters(uint32_t field36) {
  kmlib_rtstats counters{};
  for (uint32_t word = 0; word < std::size(counters.words); ++word) counters.words[word] = field36 * 100 + word;
  return counters;
}

KernelSide::KernelSide(Rig& rig, std::function<void()> runaway) : rig_(rig), runaway_(std::move(runaway)) {
  rig.kernel.serve(KMLIB_TYPE_DFWSTATS, answer_counters);
  rig.kernel.serve(KMLIB_TYPE_FIREWALL_LOG, answer_log);
  rig.kernel.serve(KMLIB_TYPE_RTSTATS, answer_route_statistics);
  for (const uint8_t type : kAnsweredTypes) rig.kernel.serve(type, wrapped(rig.kernel.service(type)));
  rig.kernel.watch([this](const kmstandin::SystemCall& call) { return watch(call); });
}

void KernelSide::arm(StepFault fault) {
  effects_ = {.changed = fault.fired};
  if (fault.allocation) rig_.heap.fail_allocation(*fault.allocation);
  fault_ = std::move(fault);
  requests_ = 0;
  calls_ = 0;
}

Effects KernelSide::disarm() {
  if (rig_.heap.end_failure()) effects_.changed = true;
  fault_.reset();
  return effects_;
}

kmstandin::Service KernelSide::wrapped(kmstandin::Service service) {
  return [this, service = std::move(service)](const Message& request) {
    const bool chosen = fault_ && (fault_->every_request || requests_++ == fault_->request);
    if (cut_short_ || (chosen && fault_->refusal)) {
      effects_.changed = true;
      return Answer{.error = cut_short_ ? 0 : *fault_->refusal};
    }
    Answer answer = service ? service(request) : Answer();
    for (const Message& notification : answer.notifications) {
      if (!notification.is_frame() || !notification.is_well_formed()) continue;
      if (const auto signature = signature_of(&notification.as<rts_hdr>())) rig_.told.push_back(*signature);
    }
    if (chosen && fault_->answer) fault_->answer(answer, request, writing_fd_, effects_);
    return answer;
  };
}

int KernelSide::watch(const kmstandin::SystemCall& call) {
  if (++calls_ > kMostCallsInAStep) runaway_();
  if (call.call == kmstandin::Call::kWrite) writing_fd_ = call.fd;
  cut_short_ = fault_ && fault_->short_write && fault_->short_write(call);
  if (cut_short_) rig_.kernel.misreport_write(kShortWrite);
  if (!fault_ || !fault_->system_call) return 0;
  const int error = fault_->system_call(call);
  if (error != 0) effects_.changed = true;
  return error;
}

}  // namespace test::soak
