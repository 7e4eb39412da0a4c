#include "soak/faults.h"

#include <kmchan/nexthop.h>
#include <kmchan/route.h>
#include <kmchan/route_stats.h>

#include "soak/call_rows.h"
#include "support/kernel_test.h"

namespace test::soak {
namespace {

using kmstandin::Answer;
using kmstandin::Call;
using kmstandin::SystemCall;

/// The smallest message that a standard read cannot take, and how far beyond it an oversized answer goes.
constexpr size_t kTooLong = KMLIB_MSG_SIZE + 1;
constexpr size_t kMostBeyond = 50000;
constexpr size_t kMostGarbage = 64;
constexpr uint32_t kMostSkipped = 3;
constexpr uint32_t kMostAllocationsSkipped = 8;
/// How many requests before the latest one a late answer may be for.
constexpr uint32_t kMostRequestsBack = 3;

/// An object type that the kernel does not have.
constexpr uint8_t kUnknownType = 200;

/// The first word of a frame, as it lies in memory: the frame of the fixed layout.
constexpr uint8_t kFixedMagic[] = {0x22, 0x50, 0, 0};
constexpr size_t kFrameLengthOffset = 4;
constexpr size_t kFrameHeaderSize = 12;

char version_of(uint8_t type) { return static_cast<char>(kmlib_msg_versions[1 + type]); }

/// The request of most calls; often the first, now and then one after it.
size_t some_request(Random& random) { return random.one_in(4) ? random.between(1, 2) : 0; }

/// A message of `size` bytes that starts as `message` does, with its length fixed up. Zeros fill a longer one.
Message resized(const Message& message, size_t size) {
  const bool framed = message.is_frame();
  Bytes bytes = bytes_of(message);
  bytes.resize(size);
  if (framed && size >= kFrameHeaderSize) {
    const auto length = static_cast<uint32_t>(size - kFrameHeaderSize);
    for (size_t byte = 0; byte < sizeof length; ++byte) bytes[kFrameLengthOffset + byte] = length >> 8 * byte;
  } else if (!framed && size >= sizeof(kmlib_native_hdr)) {
    bytes.put(offsetof(kmlib_native_hdr, rtsh_msglen), static_cast<uint32_t>(size));
  }
  return Message(bytes);
}

/// Bytes without a meaning, some of them starting as a frame does.
Message garbage(uint64_t seed) {
  Random random(seed);
  Bytes bytes(random.one_in(8) ? 0 : random.below(kMostGarbage));
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random.next());
  if (bytes.size() >= sizeof kFixedMagic && random.one_in(4)) bytes.put_bytes(0, kFixedMagic, sizeof kFixedMagic);
  return Message(bytes);
}

/// A framed notification of another object type than the framed answer to `request`, if it has one: a change of a
/// device, a route or a next hop, with `number` in its key.
Message notification_beside(const Message& request, uint32_t number, Random& random) {
  const uint8_t asked = request.is_frame() ? request.header().rtsh_type : KMLIB_TYPE_NOP;
  const uint8_t answered = asked == KMLIB_TYPE_RTMATCH ? KMLIB_TYPE_ROUTE : asked;
  for (;;) {
    switch (random.below(3)) {
      case 0:
        if (answered != KMLIB_TYPE_IFDEV) return device_notification(static_cast<uint16_t>(number));
        break;
      case 1:
        if (answered != KMLIB_TYPE_ROUTE) return route_notification(static_cast<uint8_t>(number));
        break;
      default: return next_hop_notification(number);
    }
  }
}

/// A reply to a request for the statistics of a route that was numbered `number`.
Message late_route_statistics(uint32_t number) {
  auto fixed = native_answer<kmlib_rtstats_msg>(KMLIB_TYPE_RTSTATS);
  fixed.rtst_plen = kCoveringLength;
  const uint8_t destination[] = {kFirstOctet, 0, 0, 0};
  return route_statistics_of(Message::native(fixed, destination)).numbered(number);
}

/// A well-formed message of some other object type than `message`.
Message of_another_type(const Message& message) {
  if (message.is_frame() && message.header().rtsh_type == KMLIB_TYPE_IFDEV) {
    const auto route = record_with<rt_msg>({.version = version_of(KMLIB_TYPE_ROUTE), .type = KMLIB_TYPE_ROUTE});
    return Message::framed(&route);
  }
  if (message.is_frame()) return device_notification();
  Bytes bytes = bytes_of(message);
  const uint8_t other = message.header().rtsh_type == KMLIB_TYPE_IFDSTATS ? KMLIB_TYPE_DFWSTATS : KMLIB_TYPE_IFDSTATS;
  if (bytes.size() > offsetof(kmlib_native_hdr, rtsh_type)) bytes[offsetof(kmlib_native_hdr, rtsh_type)] = other;
  return Message(bytes);
}

/// A native notification of `type` that is `length` bytes long.
Message native_notification(uint8_t type, uint32_t length, uint32_t seq) {
  return Message(native_bytes(
      {.version = version_of(type < KMLIB_TYPE_COUNT ? type : 0), .type = type, .length = length, .seq = seq}));
}

/// Replaces one of the replies, chosen by `pick`, with what `change` makes of it.
AnswerChange each_reply(uint64_t pick, std::function<Message(const Message&)> change) {
  return [pick, change = std::move(change)](Answer& answer, const Message&, int, Effects& effects) {
    if (answer.replies.empty()) return;
    Message& reply = answer.replies[pick % answer.replies.size()];
    reply = change(reply);
    effects.changed = true;
  };
}

StepFault changing_answer(Random& random, AnswerChange change) {
  return {.answer = std::move(change), .request = some_request(random)};
}

/// Fails the call that `matches` after `skip` others that it matches have passed.
std::function<int(const SystemCall&)> fail_call(CallFilter matches, uint32_t skip, int error) {
  return [matches = std::move(matches), skip, error, seen = uint32_t{0}](const SystemCall& call) mutable {
    return matches(call) && seen++ == skip ? error : 0;
  };
}

bool is_peek(const SystemCall& call) { return call.call == Call::kRead && call.peek; }
bool is_read(const SystemCall& call) { return call.call == Call::kRead && !call.peek; }
bool is_write(const SystemCall& call) { return call.call == Call::kWrite; }

StepFault failing(CallFilter matches, uint32_t skip, int error) {
  return {.system_call = fail_call(std::move(matches), skip, error)};
}

/// Queues `message` for the listener, behind what it has not read yet.
StepFault told_to_listener(Rig& rig, const Message& message) {
  return {.fired = rig.kernel.inject(rig.handle(Role::kListener)->fd, message) == 0};
}

std::vector<FaultRow> answer_faults() {
  return {
      {"a refused request", kWrites, false,
       [](Rig&, Role, Random& random) {
         return StepFault{.refusal = random.pick(std::vector<int>{KMLIB_EPERM, KMLIB_ENOBUFS, KMLIB_EINVAL}),
                          .request = some_request(random)};
       }},
      {"no answer", kAnswered, false,
       [](Rig&, Role, Random& random) {
         return changing_answer(random, [](Answer& answer, const Message&, int, Effects& effects) {
           effects.changed = !answer.replies.empty();
           answer.replies.clear();
         });
       }},
      {"a cut answer", kAnswered, false,
       [](Rig&, Role, Random& random) {
         const uint64_t cut = random.next();
         return changing_answer(random, each_reply(random.next(), [cut](const Message& reply) {
                                  return resized(reply, cut % reply.bytes().size());
                                }));
       }},
      {"an answer of another type", kAnswered, false,
       [](Rig&, Role, Random& random) { return changing_answer(random, each_reply(random.next(), of_another_type)); }},
      // The kernel numbers every reply, so these are queued here, with the chosen one out of step.
      {"an answer with another sequence number", kNativeAnswer, false,
       [](Rig& rig, Role, Random& random) {
         const uint64_t pick = random.next();
         const uint32_t offset = random.pick(std::vector<uint32_t>{UINT32_MAX, 1, 2});
         return changing_answer(
             random, [&rig, pick, offset](Answer& answer, const Message& request, int fd, Effects& effects) {
               if (answer.replies.empty() || answer.replies[pick % answer.replies.size()].is_frame()) return;
               const uint32_t seq = request.header().rtsh_seq;
               for (size_t at = 0; at < answer.replies.size(); ++at) {
                 rig.kernel.inject(
                     fd, answer.replies[at].numbered(seq + (at == pick % answer.replies.size() ? offset : 0)));
               }
               answer.replies.clear();
               effects.changed = true;
             });
       }},
      // A framed one cannot be told from the next answer. The soak drops it before the next request, which it cannot
      // do on a socket that it cannot reach.
      {"an extra reply", kAnswered, false,
       [](Rig&, Role, Random& random) {
         return changing_answer(random, [](Answer& answer, const Message&, int, Effects& effects) {
           if (answer.replies.empty()) return;
           answer.replies.push_back(answer.replies.back());
           effects.changed = true;
           effects.untellable = answer.replies.back().is_frame();
           effects.stale = !effects.untellable;
         });
       },
       false, kKeepsHandle},
      {"a missing part", kParts, false,
       [](Rig&, Role, Random& random) {
         return changing_answer(random, [](Answer& answer, const Message&, int, Effects& effects) {
           if (answer.replies.size() < 2) return;
           answer.replies.pop_back();
           effects.changed = true;
         });
       }},
      // Each next hop that the kernel names is of another kind, and the second has the key that the walk asked for.
      {"a repeated walk key", kWalks, false,
       [](Rig&, Role, Random&) {
         return StepFault{.answer =
                              [](Answer& answer, const Message& request, int, Effects& effects) {
                                if (!request.is_frame() || request.header().rtsh_op != KMLIB_OP_GETNEXT) return;
                                rnh_msg other = request.as<rnh_msg>();
                                other.rnhm_info.choice = RNH_INFO_GENERIC;
                                answer = {.replies = {Message::framed(&other)}};
                                effects.changed = true;
                              },
                          .every_request = true};
       }},
      {"garbage for an answer", kAnswered, false,
       [](Rig&, Role, Random& random) {
         const uint64_t seed = random.next();
         return changing_answer(random, each_reply(random.next(), [seed](const Message&) { return garbage(seed); }));
       }},
      {"an oversized answer", kAnswered, false,
       [](Rig&, Role, Random& random) {
         const size_t size = kTooLong + random.below(kMostBeyond);
         return changing_answer(
             random, each_reply(random.next(), [size](const Message& reply) { return resized(reply, size); }));
       }},
      {"a notification between the parts of an answer", kCollects, true,
       [](Rig&, Role, Random& random) {
         return changing_answer(random, [](Answer& answer, const Message&, int, Effects& effects) {
           if (answer.replies.size() < 2) return;
           const Message notification = device_notification();
           answer.replies.insert(answer.replies.begin() + 1, notification);
           heard_on_statistics_handle(notification, effects);
           effects.changed = true;
         });
       }},
      // Each answer of the call may have notifications before it, between its parts and after it.
      {"notifications around the answers", kHears, true,
       [](Rig&, Role, Random& random) {
         return StepFault{.answer =
                              [chance = Random(random.next()), number = uint32_t{0}](
                                  Answer& answer, const Message& request, int, Effects& effects) mutable {
                                if (answer.error != 0 || answer.replies.empty()) return;
                                std::vector<Message> replies;
                                for (size_t at = 0; at <= answer.replies.size(); ++at) {
                                  if (chance.one_in(2)) {
                                    const Message& notification =
                                        replies.emplace_back(notification_beside(request, ++number, chance));
                                    heard_on_statistics_handle(notification, effects);
                                  }
                                  if (at < answer.replies.size()) replies.push_back(answer.replies[at]);
                                }
                                if (replies.size() != answer.replies.size()) effects.changed = true;
                                answer.replies = std::move(replies);
                              },
                          .every_request = true};
       },
       false, kFloods},
      // A plain handle takes it for a damaged answer, and one that hears notifications keeps it.
      {"a frame of another type in the place of a framed answer", kFramedAnswer, true,
       [](Rig&, Role role, Random& random) {
         const size_t request = some_request(random);
         return StepFault{.answer =
                              [role, request, chance = Random(random.next())](Answer& answer, const Message& asked, int,
                                                                              Effects& effects) mutable {
                                if (answer.error != 0 || answer.replies.empty() || !answer.replies.front().is_frame())
                                  return;
                                answer.replies.front() = notification_beside(asked, kControlDevice, chance);
                                if (hears(role)) heard_on_statistics_handle(answer.replies.front(), effects);
                                effects.damaged = request;
                                effects.changed = true;
                              },
                          .request = request};
       }},
      // Such as the statistics of a route, after their wait ran out. A plain handle passes over it after its report,
      // and one that hears notifications keeps it, after the report of its number, for a handler of its type.
      {"an answer to an earlier request before the answer", kAnswered, true,
       [](Rig& rig, Role role, Random& random) {
         const uint32_t back = random.between(1, kMostRequestsBack);
         return changing_answer(random, [&rig, role, back](Answer& answer, const Message&, int fd, Effects& effects) {
           const uint32_t current = rig.handle(role)->seq;
           if (answer.error != 0 || answer.replies.empty() || current <= back) return;
           rig.kernel.inject(fd, late_route_statistics(current - back));
           const std::string mismatch =
               "seq mismatch: (" + std::to_string(current) + " != " + std::to_string(current - back) + ")\n";
           if (hears(role)) {
             effects.reported.push_back("ERROR async message " + mismatch);
             effects.reported.push_back(
                 "ERROR received async message with no handler: " + std::to_string(KMLIB_TYPE_RTSTATS) + "\n");
           } else {
             effects.reported.push_back("FATAL ERROR request/reply " + mismatch);
           }
           effects.changed = true;
         });
       },
       false, kOpens | kKeepsHandle | kFloods},
  };
}

std::vector<FaultRow> system_call_faults() {
  constexpr unsigned kReads = kAnswered | kWakes;
  const auto on = [](auto matches, int error, bool skips) {
    return [=](Rig&, Role, Random& random) { return failing(matches, skips ? random.below(kMostSkipped) : 0, error); };
  };
  return {
      {"a failed peek", kReads, false, on(is_peek, KMLIB_EIO, false)},
      {"an interrupted peek", kReads, true, on(is_peek, KMLIB_EINTR, false)},
      {"a failed read", kReads, false, on(is_read, KMLIB_EIO, true)},
      {"an interrupted read", kReads, true, on(is_read, KMLIB_EINTR, true)},
      {"a failed write", kWrites, false, on(is_write, KMLIB_ENOBUFS, true)},
      {"an interrupted write", kWrites, true, on(is_write, KMLIB_EINTR, true)},
      {"a short write", kWrites, false,
       [](Rig&, Role, Random& random) {
         return StepFault{.short_write = [chosen = fail_call(is_write, random.below(kMostSkipped), 1)](
                                             const SystemCall& call) mutable { return chosen(call) != 0; }};
       }},
      {"a failed call that opens a handle", kOpens, false,
       [](Rig&, Role, Random& random) {
         const std::pair<Call, int> calls[] = {{Call::kSocket, KMLIB_EMFILE},
                                               {Call::kFcntl, KMLIB_EINVAL},
                                               {Call::kGetOption, KMLIB_ENOBUFS},
                                               {Call::kSetOption, KMLIB_ENOBUFS}};
         const auto [failed, error] = calls[random.below(std::size(calls))];
         return failing([failed](const SystemCall& call) { return call.call == failed; }, 0, error);
       }},
      {"a failed read of a kernel variable", kVariable, false,
       on([](const SystemCall& call) { return call.call == Call::kSysctl; }, KMLIB_EIO, false)},
      {"a failed allocation", 0, false,
       [](Rig&, Role, Random& random) { return StepFault{.allocation = random.below(kMostAllocationsSkipped)}; }, true},
  };
}

/// Messages that the listener cannot use, queued behind the notification that it is to hear.
std::vector<FaultRow> notification_faults() {
  return {
      {"garbage for a notification", kWakes, false,
       [](Rig& rig, Role, Random& random) { return told_to_listener(rig, garbage(random.next())); }},
      {"a cut notification", kWakes, false,
       [](Rig& rig, Role, Random& random) {
         const Message whole = device_notification();
         return told_to_listener(rig, resized(whole, random.below(whole.bytes().size())));
       }},
      {"a notification that no handler takes", kWakes, false,
       [](Rig& rig, Role, Random&) {
         return told_to_listener(rig, native_notification(KMLIB_TYPE_DFWSTATS, sizeof(kmlib_native_hdr), 0));
       }},
      {"a notification of an unknown type", kWakes, false,
       [](Rig& rig, Role, Random&) {
         return told_to_listener(rig, native_notification(kUnknownType, sizeof(kmlib_native_hdr), 0));
       }},
      {"a notification out of sequence", kWakes, false,
       [](Rig& rig, Role, Random& random) {
         return told_to_listener(rig, native_notification(KMLIB_TYPE_DFWSTATS, sizeof(kmlib_native_hdr),
                                                          static_cast<uint32_t>(random.next())));
       }},
      {"a notification larger than the receive buffer", kWakes, false,
       [](Rig& rig, Role, Random& random) {
         const kmlib_cookie* listener = rig.handle(Role::kListener);
         const Message message =
             native_notification(KMLIB_TYPE_DFWSTATS, listener->rbuf_sz + 1 + random.below(kMostBeyond), 0);
         // The socket holds it beside what a handle's socket holds, as when a daemon has set a larger size on the
         // socket than the library reads at once.
         const auto holds = static_cast<int32_t>(KMLIB_SOCKET_BUFFER_SIZE + message.bytes().size());
         kmhost_setsockopt(listener->fd, KMHOST_SOL_SOCKET, KMHOST_SO_RCVBUF, &holds, sizeof holds);
         return told_to_listener(rig, message);
       }},
  };
}

std::vector<FaultRow> all_faults() {
  std::vector<FaultRow> rows;
  for (const auto& kind : {answer_faults(), system_call_faults(), notification_faults()}) {
    rows.insert(rows.end(), kind.begin(), kind.end());
  }
  return rows;
}

}  // namespace

const std::vector<FaultRow>& fault_table() {
  static const std::vector<FaultRow> rows = all_faults();
  return rows;
}

}  // namespace test::soak
