#include "soak/kernel_side.h"

#include <kmchan/cos.h>
#include <kmchan/firewall_stats.h>
#include <kmchan/nexthop.h>
#include <kmchan/route.h>

#include "channel/views.h"
#include "support/kernel_test.h"

namespace test::soak {
namespace {

using kmstandin::Answer;
using kmstandin::Blob;
using kmstandin::Call;
using kmstandin::Message;
using kmstandin::SystemCall;

/// No call of the library makes nearly as many calls of the kernel; one that does will not end.
constexpr size_t kMostCallsInAStep = 100000;

/// What a write that the kernel takes only a part of returns.
constexpr size_t kShortWrite = 1;

/// Most answers of filters come in parts: one, two or three.
constexpr uint32_t kMostParts = 3;

/// The byte by which an answer about a route says that it holds counters, and the length of a native message.
constexpr size_t kRouteValidOffset = offsetof(kmlib_rtstats_msg, rtst_valid);
constexpr size_t kLengthOffset = offsetof(kmlib_native_hdr, rtsh_msglen);

// Pads the data with zeros up to the rounded size, so a tail may be longer than its data, and
// data_len has to say where the data ends.
Blob tail_of(std::string_view data) {
  Blob tail(kmchan::round_up(data.size()));
  std::ranges::copy(data, tail.begin());
  return tail;
}

Answer answer_counters(const Message& request) {
  const auto asked = request.native_as<kmlib_dfwstats_msg>();
  // A clear gets no reply at all, so a call that waits for one finds nothing to read.
  if (asked.hdr.rtsh_op == KMLIB_OP_CLEAR) return {};
  Answer answer;
  const bool refused = asked.filter_index == kRefusedFilter;
  const uint32_t parts = refused ? 1 : counter_parts(asked.filter_index);
  for (uint32_t part = 0; part < parts; ++part) {
    const std::string data = counter_data(asked.filter_index, part);
    kmlib_dfwstats_msg reply{};
    reply.hdr = asked.hdr;
    reply.hdr.rtsh_fixed_len = sizeof reply;
    reply.filter_index = asked.filter_index;
    reply.more = part + 1 < parts ? KMLIB_DFW_MORE : 0;
    // For kRefusedFilter the data is "filter 99 part 0", 16 bytes, and data_len claims those 16 on
    // top of the whole padded tail. It therefore runs 16 bytes past the end of the message,
    // whatever the padding.
    reply.data_len = static_cast<uint16_t>(data.size() + (refused ? tail_of(data).size() : 0));
    reply.user_data = asked.user_data;
    answer.replies.push_back(Message::native(reply, tail_of(data)));
  }
  return answer;
}

Answer answer_log(const Message& request) {
  const auto asked = request.native_as<kmlib_dfwlog_msg>();
  if (asked.hdr.rtsh_op == KMLIB_OP_CLEAR) return {};
  Answer answer;
  // The selector travels in the header's tag. The request's fixed part is copied into each reply,
  // so the replies carry the same tag, and the part number behind it is what tells them apart.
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

Answer answer_route_statistics(const Message& request) { return {.replies = {route_statistics_of(request)}}; }

/// The general information of the class of service, for a get.
Answer answer_class_of_service(const Message& request) {
  auto reply = request.native_as<kmlib_cos_info_msg>();
  if (reply.hdr.rtsh_op != KMLIB_OP_GET) return {};
  reply.num_fcs = kForwardingClasses;
  return {.replies = {Message::native(reply)}};
}

/// The types whose answers a fault may change: those of every call of the soak.
constexpr uint8_t kAnsweredTypes[] = {KMLIB_TYPE_IFDEV,    KMLIB_TYPE_IFLOGICAL, KMLIB_TYPE_ROUTE,
                                      KMLIB_TYPE_RTMATCH,  KMLIB_TYPE_NEXTHOP,   KMLIB_TYPE_GENCFG,
                                      KMLIB_TYPE_IFDSTATS, KMLIB_TYPE_DFWSTATS,  KMLIB_TYPE_FIREWALL_LOG,
                                      KMLIB_TYPE_RTSTATS,  KMLIB_TYPE_COS_INFO};

// The version table is indexed by 1 + type, so a type must be below KMLIB_TYPE_COUNT.
char version_of(uint8_t type) { return static_cast<char>(kmlib_msg_versions[1 + type]); }

/// Whether the kernel leaves a request unanswered: a get of kUnansweredDevice, its statistics, or statistics held back.
bool unanswered(const Message& request) {
  const uint8_t type = request.header().rtsh_type;
  // The type is checked before the body is viewed as a record of that type; a framed request of
  // another type is never held back.
  if (request.is_frame()) return type == KMLIB_TYPE_IFDEV && request.as<ifdev_msg>().ifdm_index == kUnansweredDevice;
  if (type == KMLIB_TYPE_IFDSTATS) return request.native_as<kmlib_ifdstats_msg>().ifdsm_index == kUnansweredDevice;
  return type == KMLIB_TYPE_RTSTATS && request.native_as<kmlib_rtstats_msg>().rtst_field36 == kHeldBackStatistics;
}

/// The answer to a framed get of one of the devices that the kernel answers otherwise: several devices in turn, or a
/// native message of the device type. None for any other request.
std::optional<Answer> answered_otherwise(const Message& request) {
  if (!request.is_frame() || request.header().rtsh_type != KMLIB_TYPE_IFDEV) return std::nullopt;
  const uint32_t index = request.as<ifdev_msg>().ifdm_index;
  if (index == kAnsweredNatively) {
    return Answer{.replies = {native_notification(KMLIB_TYPE_IFDEV, sizeof(kmlib_native_hdr), 0)}};
  }
  if (index != kAnsweredTwice && index != kAnsweredThrice) return std::nullopt;
  Answer answer;
  // The last device follows from the index: 96 gives 101 + 0 + 1, so devices 101 and 102, and 97
  // gives 101 to 103. The constants for two and three devices must stay consecutive for this to
  // hold.
  for (uint16_t device = kFirstOfSeveral; device <= kFirstOfSeveral + index - kAnsweredTwice + 1; ++device) {
    const std::string name = device_name(device);
    auto record = test::record_with<ifdev_msg>(
        {.version = version_of(KMLIB_TYPE_IFDEV), .type = KMLIB_TYPE_IFDEV, .op = KMLIB_OP_GET});
    record.ifdm_index = device;
    // The record only points at the name, which lives until the end of this round, so the frame
    // has to be built within it. The length counts the terminating null.
    record.ifdm_name = const_cast<char*>(name.c_str());
    record.ifdm_name_len = static_cast<uint32_t>(name.size() + 1);
    answer.replies.push_back(Message::framed(&record));
  }
  return answer;
}

}  // namespace

Message resized(const Message& message, size_t size) {
  // Asked before the resize, since a shorter message may lose the bytes that tell a frame from a
  // native message.
  const bool framed = message.is_frame();
  Bytes bytes = bytes_of(message);
  bytes.resize(size);
  if (framed && size >= kFrameHeaderSize) {
    // A frame's length word leaves out the header, while a native message's length counts the
    // whole message. For 312 bytes the frame says 300, stored low byte first as 44, 1, 0, 0. A
    // message cut shorter than its header gets no new length.
    const auto length = static_cast<uint32_t>(size - kFrameHeaderSize);
    for (size_t byte = 0; byte < sizeof length; ++byte) bytes[kFrameLengthOffset + byte] = length >> 8 * byte;
  } else if (!framed && size >= sizeof(kmlib_native_hdr)) {
    bytes.put(offsetof(kmlib_native_hdr, rtsh_msglen), static_cast<uint32_t>(size));
  }
  return Message(bytes);
}

Message bare_frame(uint8_t type, size_t body) {
  Bytes bytes(kFrameHeaderSize);
  bytes.put_bytes(0, kFixedMagic, sizeof kFixedMagic);
  // The type is the first byte of the third word, behind the magic and the length; resized() then
  // fills in the length and adds the body.
  bytes[2 * sizeof(uint32_t)] = type;
  return resized(Message(bytes), kFrameHeaderSize + body);
}

bool is_peek(const SystemCall& call) { return call.call == Call::kRead && call.peek; }
bool is_read(const SystemCall& call) { return call.call == Call::kRead && !call.peek; }
bool is_write(const SystemCall& call) { return call.call == Call::kWrite; }

// The count is shared with the caller and with copies of the function. With 2 left, the next two
// reads of the socket fail and the third goes through; peeks and other sockets neither fail nor
// use up the count. Testing for 0 first keeps the unsigned count from wrapping.
std::function<int(const SystemCall&)> failing_reads(int fd, std::shared_ptr<uint32_t> left) {
  return [fd, left = std::move(left)](const SystemCall& call) {
    if (!is_read(call) || call.fd != fd || *left == 0) return 0;
    --*left;
    return KMLIB_ENOBUFS;
  };
}

std::string failed_read_report() {
  return "FATAL ERROR read failed: (" + std::to_string(KMLIB_ENOBUFS) + ") No buffer space available";
}

Message late_route_statistics(uint32_t number) {
  // Field 36 stays zero here, so the counters of a late answer are 0, 1, 2 and so on, not those
  // that kHeldBackStatistics would give.
  auto fixed = native_answer<kmlib_rtstats_msg>(KMLIB_TYPE_RTSTATS);
  fixed.rtst_plen = kCoveringLength;
  const uint8_t destination[] = {kFirstOctet, 0, 0, 0};
  return route_statistics_of(Message::native(fixed, destination)).numbered(number);
}

Message native_notification(uint8_t type, uint32_t length, uint32_t seq) {
  // A type outside the version table borrows the version of type 0, so that an unknown type can be
  // sent without reading past the table.
  return Message(native_bytes(
      {.version = version_of(type < KMLIB_TYPE_COUNT ? type : 0), .type = type, .length = length, .seq = seq}));
}

Message device_notification(uint16_t index) {
  static char name[] = "soakctl";
  auto record = test::record_with<ifdev_msg>(
      {.version = version_of(KMLIB_TYPE_IFDEV), .type = KMLIB_TYPE_IFDEV, .op = KMLIB_OP_CHANGE});
  record.ifdm_index = index;
  record.ifdm_name = name;
  record.ifdm_name_len = sizeof name;
  return Message::framed(&record);
}

Message route_notification(uint8_t third) {
  std::array<uint8_t, 4> address{kFirstOctet, 0, third, 0};
  auto record = test::record_with<rt_msg>(
      {.version = version_of(KMLIB_TYPE_ROUTE), .type = KMLIB_TYPE_ROUTE, .op = KMLIB_OP_ADD});
  record.rt_af = KMLIB_AF_INET;
  record.rt_prefix = {kRouteLength, address.data(), static_cast<uint32_t>(address.size())};
  return Message::framed(&record);
}

Message next_hop_notification(uint32_t index) {
  auto record = test::record_with<rnh_msg>(
      {.version = version_of(KMLIB_TYPE_NEXTHOP), .type = KMLIB_TYPE_NEXTHOP, .op = KMLIB_OP_ADD});
  record.rnhm_idx.value = index;
  return Message::framed(&record);
}

Message counter_answer(uint32_t number, size_t size) {
  const std::string data = "answer " + std::to_string(number);
  auto fixed = native_answer<kmlib_dfwstats_msg>(KMLIB_TYPE_DFWSTATS);
  fixed.filter_index = number;
  fixed.data_len = static_cast<uint16_t>(data.size());
  fixed.user_data = number;
  // The larger of the two sizes is taken before the fixed part is subtracted, so the difference
  // cannot wrap and the data always fits. With number 7 and size 0, the tail is just the 8 bytes
  // of "answer 7"; a larger size adds zeros that data_len does not count.
  Blob tail(std::max(size, sizeof fixed + data.size()) - sizeof fixed);
  std::ranges::copy(data, tail.begin());
  return Message::native(fixed, tail);
}

Message packed(const std::vector<Message>& messages) {
  Blob bytes;
  for (const Message& message : messages) bytes.insert(bytes.end(), message.bytes().begin(), message.bytes().end());
  return Message(bytes);
}

std::vector<Message> take_queued(Rig& rig, int fd) {
  std::vector<Message> reads;
  std::vector<uint8_t> bytes(KMLIB_SOCKET_BUFFER_SIZE);
  // The loop ends when the queue is empty, not when a read fails: a failed read adds nothing to
  // the result and is tried again.
  while (rig.kernel.queued(fd).value() != 0) {
    const ssize_t count = kmhost_read(fd, bytes.data(), bytes.size());
    if (count >= 0) reads.emplace_back(std::span(bytes.data(), static_cast<size_t>(count)));
  }
  return reads;
}

std::string collected_counter_answer(uint32_t number) {
  return "0 1 parts: [answer " + std::to_string(number) + "] cookie " + std::to_string(number);
}

std::string no_handler_for(unsigned type) {
  return "ERROR received async message with no handler: " + std::to_string(type) + "\n";
}

std::string late_answer_dropped(unsigned type, uint32_t number) {
  return "ERROR dropped the answer of type " + std::to_string(type) + " to request " + std::to_string(number) +
         ", which came after its call gave up\n";
}

// Expects a framed notification, and for a device or a route one that signature_of() can describe,
// as its result is used unchecked.
void heard_on_statistics_handle(const Message& notification, Effects& effects) {
  const uint8_t type = notification.header().rtsh_type;
  if (type == KMLIB_TYPE_IFDEV || type == KMLIB_TYPE_ROUTE) {
    effects.heard.push_back(*signature_of(&notification.as<rts_hdr>()));
  } else {
    effects.reported.push_back(no_handler_for(type));
  }
}

// Filter 3 has one part, filter 4 two and filter 5 three.
uint32_t counter_parts(uint32_t filter) { return 1 + filter % kMostParts; }

std::string counter_data(uint32_t filter, uint32_t part) {
  return "filter " + std::to_string(filter) + " part " + std::to_string(part);
}

uint32_t log_parts(uint8_t sel) { return 1 + sel % kMostParts; }

Message route_statistics_of(const Message& request) {
  const auto asked = request.native_as<kmlib_rtstats_msg>();
  // The copy keeps the request's number and destination. The counters go behind all of it, so the
  // length is written last, once the reply has its full size.
  Blob reply(request.bytes().begin(), request.bytes().end());
  reply.at(kRouteValidOffset) = 1;
  const kmlib_rtstats counters = route_counters(asked.rtst_field36);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&counters);
  reply.insert(reply.end(), bytes, bytes + sizeof counters);
  const auto length = static_cast<uint32_t>(reply.size());
  std::memcpy(&reply[kLengthOffset], &length, sizeof length);
  return Message(reply);
}

kmlib_rtstats route_counters(uint32_t field36) {
  kmlib_rtstats counters{};
  // Field 3 gives 300, 301, 302 and so on, so a counter shows which request and which word it came
  // from.
  for (uint32_t word = 0; word < std::size(counters.words); ++word) counters.words[word] = field36 * 100 + word;
  return counters;
}

KernelSide::KernelSide(Rig& rig, std::function<void()> runaway) : rig_(rig), runaway_(std::move(runaway)) {
  rig.kernel.serve(KMLIB_TYPE_DFWSTATS, answer_counters);
  rig.kernel.serve(KMLIB_TYPE_FIREWALL_LOG, answer_log);
  rig.kernel.serve(KMLIB_TYPE_RTSTATS, answer_route_statistics);
  rig.kernel.serve(KMLIB_TYPE_COS_INFO, answer_class_of_service);
  for (const uint8_t type : kAnsweredTypes) rig.kernel.serve(type, wrapped(rig.kernel.service(type)));
  rig.kernel.watch([this](const kmstandin::SystemCall& call) { return watch(call); });
}

void KernelSide::arm(StepFault fault) {
  // Read before the fault is moved from. A fault that the arranging has already carried out counts
  // as a change from the start.
  effects_ = {.changed = fault.fired};
  if (fault.allocation) rig_.heap.fail_allocation(*fault.allocation);
  fault_ = std::move(fault);
  requests_ = 0;
  calls_ = 0;
}

Effects KernelSide::disarm() {
  // The heap's failure ends before the fault's last function runs, so that an allocation in there
  // is not the one made to fail. That function in turn must run before reset() destroys it.
  if (rig_.heap.end_failure()) effects_.changed = true;
  if (fault_ && fault_->ended) fault_->ended();
  fault_.reset();
  return effects_;
}

kmstandin::Service KernelSide::wrapped(kmstandin::Service service) {
  return [this, service = std::move(service)](const Message& request) {
    // One count runs over the requests of all wrapped types since arm(). With request 1, the first
    // request compares 0 and passes, and the second is chosen. Requests in a write cut short are
    // counted too.
    const bool chosen = fault_ && (fault_->every_request || requests_++ == fault_->request);
    if (cut_short_ || (chosen && fault_->refusal)) {
      effects_.changed = true;
      // Error 0 without replies means that the request was taken and nothing came of it; a short
      // write gives that even when the fault also has a refusal.
      return Answer{.error = cut_short_ ? 0 : *fault_->refusal};
    }
    Answer answer = service && !unanswered(request) ? service(request) : Answer();
    if (std::optional<Answer> otherwise = answered_otherwise(request)) answer = std::move(*otherwise);
    for (const Message& notification : answer.notifications) {
      if (!notification.is_frame() || !notification.is_well_formed()) continue;
      // Noted before the fault touches the answer: rig_.told holds what the kernel meant to send,
      // and what the fault adds or drops is told through effects_ alone.
      if (const auto signature = signature_of(&notification.as<rts_hdr>())) rig_.told.push_back(*signature);
    }
    if (chosen && fault_->answer) fault_->answer(answer, request, writing_fd_, effects_);
    // Runs after the fault, so it sees the answer as changed.
    if (rig_.answering) rig_.answering(answer, request);
    return answer;
  };
}

int KernelSide::watch(const kmstandin::SystemCall& call) {
  if (++calls_ > kMostCallsInAStep) runaway_();
  if (call.call == kmstandin::Call::kWrite) writing_fd_ = call.fd;
  // Set anew at each system call, so the mark holds for one write and the requests in it, and does
  // not leak into the next.
  cut_short_ = fault_ && fault_->short_write && fault_->short_write(call);
  if (cut_short_) rig_.kernel.misreport_write(kShortWrite);
  const int error = fault_ && fault_->system_call ? fault_->system_call(call) : 0;
  if (error != 0) {
    // Only the fault's own errors count as its effect. The rig's failures are asked for after the
    // fault has let the call pass, and leave effects_ alone.
    effects_.changed = true;
    return error;
  }
  return rig_.failing ? rig_.failing(call) : 0;
}

}  // namespace test::soak
