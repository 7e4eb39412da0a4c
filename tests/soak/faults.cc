#include "soak/faults.h"

#include <kmchan/gencfg.h>
#include <kmchan/nexthop.h>
#include <kmchan/route.h>
#include <kmchan/route_stats.h>

#include <memory>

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
/// How many changes of devices a read of notifications holds besides what was queued.
constexpr uint32_t kMostPackedNotifications = 3;

/// An object type that the kernel does not have.
constexpr uint8_t kUnknownType = 200;

/// How a handle that hears notifications reports a frame of kBareType, which it decodes as it decodes each frame that
/// it keeps: as the event processing reports a frame that does not decode. It drops it.
constexpr const char* kBareFrameUndecoded = "ERROR Failed to decode the msg: error (22)\n";

/// How many requests after the first a later reply of a batch may answer: a batch has up to four entries.
constexpr uint32_t kMostLaterRequests = 3;
/// How many reads in a row may fail on a handle that hears notifications before a reader gives up.
constexpr uint32_t kMostFailedReads = 3;
/// How many notifications are queued before an answer, or beside the one that the listener is to hear.
constexpr uint32_t kMostQueuedNotifications = 3;
/// How many allocations of a get that keeps the parts of an answer collected later pass before one fails.
constexpr uint32_t kMostAllocationsWhileKeeping = 12;
/// How many requests a handle brought to the wrap of its count may make before one goes out numbered 0.
constexpr uint32_t kMostRequestsBeforeTheWrap = 3;

char version_of(uint8_t type) { return static_cast<char>(kmlib_msg_versions[1 + type]); }

/// The request of most calls; often the first, now and then one after it.
size_t some_request(Random& random) { return random.one_in(4) ? random.between(1, 2) : 0; }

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
      default:
        if (answered != KMLIB_TYPE_NEXTHOP) return next_hop_notification(number);
        break;
    }
  }
}

/// `frame` with its magic word garbled, so that it is no frame: read as a native message, it claims a length of its
/// object type, shorter than a header.
Message garbled(const Message& frame) {
  Bytes bytes = bytes_of(frame);
  bytes[0] ^= 0x80;
  return Message(bytes);
}

/// `frame` with its length word claiming only `claimed` bytes of its body, and zeros behind those in the place of the
/// rest: bytes that start no message.
Message with_short_length(const Message& frame, size_t claimed) {
  Bytes bytes = bytes_of(resized(frame, kFrameHeaderSize + claimed));
  bytes.resize(frame.bytes().size());
  return Message(bytes);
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

/// Queues changes of devices for the listener behind what it has not read yet, which it then hears too. Returns the
/// length of the shortest.
size_t more_for_listener(Rig& rig, Random& random) {
  size_t shortest = SIZE_MAX;
  for (uint32_t more = random.between(1, kMostQueuedNotifications); more > 0; --more) {
    const Message change = device_notification(static_cast<uint16_t>(kControlDevice + more));
    if (rig.kernel.inject(rig.handle(Role::kListener)->fd, change) != 0) continue;
    rig.told.push_back(*signature_of(&change.as<rts_hdr>()));
    shortest = std::min(shortest, change.bytes().size());
  }
  return shortest;
}

StepFault failing(CallFilter matches, uint32_t skip, int error) {
  return {.system_call = fail_call(std::move(matches), skip, error)};
}

/// Queues `message` for the listener, behind what it has not read yet.
StepFault told_to_listener(Rig& rig, const Message& message) {
  return {.fired = rig.kernel.inject(rig.handle(Role::kListener)->fd, message) == 0};
}

/// What comes beside the replies to a request, in one read with them.
using Beside = std::function<void(const Message& request, std::vector<Message>& replies, Effects& effects)>;

/// Holds back the replies to every request of the call, with what `beside` puts among them, and queues all that it
/// holds as one datagram when the socket is next read or written, or once the call has ended: in the order in which
/// the kernel would have queued it. The kernel numbers the first native message of a datagram alone, so the replies
/// are numbered here, as the kernel numbers them.
StepFault packing(Rig& rig, Beside beside) {
  struct Held {
    int fd = -1;
    std::vector<Message> messages;
  };
  const auto held = std::make_shared<Held>();
  const auto release = [&rig, held] {
    if (!held->messages.empty()) rig.kernel.inject(held->fd, packed(std::exchange(held->messages, {})));
  };
  return {.answer =
              [held, release, beside = std::move(beside)](Answer& answer, const Message& request, int fd,
                                                          Effects& effects) {
                if (answer.error != 0 || answer.replies.empty()) return;
                if (fd != held->fd) release();
                held->fd = fd;
                std::vector<Message> replies;
                for (const Message& reply : answer.replies)
                  replies.push_back(reply.numbered(request.header().rtsh_seq));
                beside(request, replies, effects);
                held->messages.insert(held->messages.end(), replies.begin(), replies.end());
                answer.replies.clear();
                if (held->messages.size() > 1) effects.changed = true;
              },
          .every_request = true,
          .system_call =
              [held, release](const SystemCall& call) {
                if (call.fd == held->fd && (call.call == Call::kRead || call.call == Call::kWrite)) release();
                return 0;
              },
          .ended = release};
}

/// The sequence callback of a daemon that stops hearing notifications once it has missed one: it ends the handle's
/// notifications, as it may from inside any read, and notes what it was told.
void end_notifications(kmlib_cookie* handle, void* rig, uint32_t expected, uint32_t received) {
  static_cast<Rig*>(rig)->sequence_errors.push_back(std::to_string(expected) + " != " + std::to_string(received));
  kmlib_destroy_async_context(handle);
}

/// Queues notifications for the statistics handle ahead of the replies in `answer`, which its handlers hear or it
/// reports.
void queue_notifications_before(Answer& answer, const Message& request, Random& chance, Effects& effects) {
  std::vector<Message> queued;
  for (uint32_t number = chance.between(1, kMostQueuedNotifications); number > 0; --number) {
    heard_on_statistics_handle(queued.emplace_back(notification_beside(request, number, chance)), effects);
  }
  answer.replies.insert(answer.replies.begin(), queued.begin(), queued.end());
  effects.changed = true;
}

/// Changes the answer to the first request of a step: what comes before it comes before every answer of the step, as
/// the kernel answers requests in order.
StepFault changing_first_answer(Random& random, AnswerChange change) {
  StepFault fault = changing_answer(random, std::move(change));
  fault.request = 0;
  return fault;
}

/// Queues the statistics of a route, asked for `back` requests before the latest one on the handle of `role`, before
/// the replies to a request; `late` is told the handle's number and the late one's. That is the number that the late
/// one is checked against unless the call makes another request before it reads.
StepFault late_statistics(Rig& rig, Role role, Random& random,
                          std::function<void(uint32_t current, uint32_t late, Effects&)> late) {
  const uint32_t back = random.between(1, kMostRequestsBack);
  return changing_first_answer(
      random, [&rig, role, back, late = std::move(late)](Answer& answer, const Message&, int fd, Effects& effects) {
        const uint32_t current = rig.handle(role)->seq;
        if (answer.error != 0 || answer.replies.empty() || current <= back) return;
        // The answer to a wait that gave up is owed to it, and is no stranger.
        if (rig.statistics_given_up.contains({fd, current - back})) return;
        rig.kernel.inject(fd, late_route_statistics(current - back));
        late(current, current - back, effects);
        effects.changed = true;
      });
}

/// A native message, or a reply whose magic word is garbled, in the place of a later reply of a batch. A handle that
/// hears notifications keeps the native message, numbered 0 as the kernel numbers the statistics that a statistics
/// handle did not wait for, and has no handler for it; a reply that is no frame is damaged there too. Both are queued
/// here, where the kernel would number them for the request.
StepFault damaged_later_reply(Rig& rig, Role role, Random& random) {
  const size_t request = random.between(1, kMostLaterRequests);
  const bool native = random.one_in(2);
  return {.answer =
              [&rig, role, request, native](Answer& answer, const Message&, int fd, Effects& effects) {
                if (answer.error != 0 || answer.replies.empty() || !answer.replies.front().is_frame()) return;
                rig.kernel.inject(fd, native ? late_route_statistics(0) : garbled(answer.replies.front()));
                answer.replies.clear();
                if (native && hears(role)) effects.reported.push_back(no_handler_for(KMLIB_TYPE_RTSTATS));
                effects.damaged = {native ? Damage::Kind::kNative : Damage::Kind::kGarbled, request};
                effects.changed = true;
              },
          .request = request};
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
      // do on a socket that it cannot reach, nor behind what a call queues itself after it.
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
       false, kKeepsHandle | kArranges},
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
      // A plain handle passes over it, as a single answer passes over what cannot be it, and one that hears
      // notifications keeps it. The answer that it replaced is not behind it.
      {"a frame of another type in the place of a framed answer", kFramedAnswer, true,
       [](Rig&, Role role, Random& random) {
         const size_t request = some_request(random);
         return StepFault{
             .answer =
                 [role, request, chance = Random(random.next())](Answer& answer, const Message& asked, int,
                                                                 Effects& effects) mutable {
                   if (answer.error != 0 || answer.replies.empty() || !answer.replies.front().is_frame()) return;
                   answer.replies.front() = notification_beside(asked, kControlDevice, chance);
                   if (hears(role)) heard_on_statistics_handle(answer.replies.front(), effects);
                   effects.damaged = {Damage::Kind::kFrame, request, answer.replies.front().header().rtsh_type};
                   effects.changed = true;
                 },
             .request = request};
       }},
      // Behind a batch's first reply nothing older can come: a native message, or a reply whose magic word is garbled,
      // in a later reply's place is that reply, damaged.
      {"a native message or a garbled reply in the place of a later reply of a batch", kBatch, true,
       damaged_later_reply},
      // Behind an answer's first part nothing older can come: a frame of another type, or a part numbered one lower,
      // in a later part's place is that part, damaged, and fails the answer. The kernel numbers every part, so the
      // parts are queued here.
      {"a frame or a part of another number in the place of a later part", kParts, true,
       [](Rig& rig, Role, Random& random) {
         const uint64_t pick = random.next();
         const bool framed = random.one_in(2);
         return changing_first_answer(
             random, [&rig, pick, framed, chance = Random(random.next())](Answer& answer, const Message& request,
                                                                          int fd, Effects& effects) mutable {
               if (answer.error != 0 || answer.replies.size() < 2) return;
               const size_t damaged = 1 + pick % (answer.replies.size() - 1);
               const uint32_t seq = request.header().rtsh_seq;
               const Message frame = notification_beside(request, kControlDevice, chance);
               for (size_t at = 0; at < answer.replies.size(); ++at) {
                 const bool renumbered = at == damaged && !framed;
                 rig.kernel.inject(fd, at == damaged && framed ? frame : answer.replies[at].numbered(seq - renumbered));
               }
               effects.damaged = {framed ? Damage::Kind::kFrame : Damage::Kind::kRenumbered,
                                  0,
                                  framed ? frame.header().rtsh_type : uint8_t{0},
                                  true,
                                  request.header().rtsh_type,
                                  seq,
                                  answer.replies.size() - damaged - 1};
               answer.replies.clear();
               effects.changed = true;
             });
       },
       false, kHears},
      // A whole frame is judged by its 12-byte header, however short, by every reader. One that hears notifications
      // judges a frame of a type without a body as it judges every frame that it keeps; a plain handle owes nothing
      // that came before its request, and takes it for its first answer, damaged. The kernel answers in order, so it
      // comes before the first reply of the request.
      {"a short frame of another type before the answer", kHears, true,
       [](Rig&, Role, Random& random) {
         return changing_first_answer(random, [](Answer& answer, const Message&, int, Effects& effects) {
           if (answer.error != 0 || answer.replies.empty()) return;
           answer.replies.insert(answer.replies.begin(), bare_frame(kBareType));
           effects.reported.push_back(kBareFrameUndecoded);
           effects.changed = true;
         });
       },
       false, kOpens | kKeepsHandle | kFloods},
      {"a short frame of another type before the answer on a plain handle", kFramedAnswer | kBatch | kParts, true,
       [](Rig&, Role, Random& random) {
         return changing_first_answer(random, [](Answer& answer, const Message& request, int, Effects& effects) {
           if (answer.error != 0 || answer.replies.empty()) return;
           answer.replies.insert(answer.replies.begin(), bare_frame(kBareType));
           effects.damaged = {
               Damage::Kind::kFrame,     0, kBareType, false, request.header().rtsh_type, request.header().rtsh_seq,
               answer.replies.size() - 1};
           effects.changed = true;
         });
       },
       false, kOpens | kKeepsHandle | kFloods | kHears},
      // A frame of the answer's own type, damaged, ahead of the answer: its body cut short within its fixed part, or
      // its length word as small. It cannot be anyone's good answer: a single get passes over it with its report, as
      // over anything that cannot be its answer, and takes its own answer behind it, so that no later get is behind.
      {"a damaged frame of the answer's type before the answer on a plain handle", kFramedAnswer, true,
       [](Rig&, Role, Random& random) {
         const uint64_t cut = random.next();
         const bool length_word = random.one_in(2);
         return changing_first_answer(
             random, [cut, length_word](Answer& answer, const Message&, int, Effects& effects) {
               if (answer.error != 0 || answer.replies.empty() || !answer.replies.front().is_frame()) return;
               const Message& reply = answer.replies.front();
               const size_t claimed = cut % ((reply.bytes().size() - kFrameHeaderSize) / 2);
               const Message damaged =
                   length_word ? with_short_length(reply, claimed) : resized(reply, kFrameHeaderSize + claimed);
               answer.replies.insert(answer.replies.begin(), damaged);
               effects.changed = true;
             });
       },
       false, kOpens | kKeepsHandle | kFloods | kHears | kBatch},
      // On a handle that hears notifications a read that fails takes nothing off the queue, where notifications wait
      // ahead of the answer: the reader reads again at once, or on its next round if it waits, and each notification
      // reaches its handler.
      {"a failed read with notifications queued before the answer", kHears, true,
       [](Rig& rig, Role role, Random& random) {
         const auto left = std::make_shared<uint32_t>(0);
         const uint32_t failures = random.between(1, kMostFailedReads);
         StepFault fault =
             changing_first_answer(random, [left, failures, chance = Random(random.next())](
                                               Answer& answer, const Message& request, int, Effects& effects) mutable {
               if (answer.error != 0 || answer.replies.empty()) return;
               *left = failures;
               for (uint32_t failed = 0; failed < failures; ++failed) effects.reported.push_back(failed_read_report());
               queue_notifications_before(answer, request, chance, effects);
             });
         fault.system_call = failing_reads(rig.handle(role)->fd, left);
         return fault;
       },
       false, kCollects | kDelivers | kFloods},
      // Such as the statistics of a route, after their wait ran out. A plain handle passes over it after its report,
      // and one that hears notifications keeps it, after the report of its number, for a handler of its type.
      {"an answer to an earlier request before the answer", kAnswered, true,
       [](Rig& rig, Role role, Random& random) {
         return late_statistics(rig, role, random, [role](uint32_t current, uint32_t late, Effects& effects) {
           const std::string mismatch =
               "seq mismatch: (" + std::to_string(current) + " != " + std::to_string(late) + ")\n";
           if (hears(role)) {
             effects.reported.push_back("ERROR async message " + mismatch);
             effects.reported.push_back(no_handler_for(KMLIB_TYPE_RTSTATS));
           }
           // A plain handle owes nothing numbered before its request: it drops it, as what is owed to nobody.
         });
       },
       false, kOpens | kKeepsHandle | kFloods | kKeepsParts | kArranges},
      // The same on a handle whose sequence callback ends its notifications when it is told of the gap: the callback
      // takes the place of the report, what the handle kept goes with its notifications, and from there on it reads
      // its answers as a plain handle does.
      {"a sequence callback that ends notifications", kHears, true,
       [](Rig& rig, Role role, Random& random) {
         kmlib_seq_error_register(rig.handle(role), &rig, end_notifications);
         return late_statistics(rig, role, random, [](uint32_t current, uint32_t late, Effects& effects) {
           effects.sequence_errors.push_back(std::to_string(current) + " != " + std::to_string(late));
         });
       },
       false, kDelivers | kFloods | kKeepsParts},
      // A frame of another type, such as the late answer of an earlier request that no account holds, which the kernel
      // sends before the first reply of the request: one that hears notifications keeps it, and a plain handle, which
      // owes nothing that came before its request, takes it for its first answer, damaged.
      {"a late frame of another type before the answer", kHears, true,
       [](Rig&, Role, Random& random) {
         return changing_first_answer(random, [chance = Random(random.next())](Answer& answer, const Message& request,
                                                                               int, Effects& effects) mutable {
           if (answer.error != 0 || answer.replies.empty()) return;
           const Message& late =
               *answer.replies.insert(answer.replies.begin(), notification_beside(request, kControlDevice, chance));
           heard_on_statistics_handle(late, effects);
           effects.changed = true;
         });
       },
       false, kOpens | kKeepsHandle | kFloods},
      {"a late frame of another type before the answer on a plain handle", kFramedAnswer | kBatch | kParts, true,
       [](Rig&, Role, Random& random) {
         return changing_first_answer(random, [chance = Random(random.next())](Answer& answer, const Message& request,
                                                                               int, Effects& effects) mutable {
           if (answer.error != 0 || answer.replies.empty()) return;
           const Message& late =
               *answer.replies.insert(answer.replies.begin(), notification_beside(request, kControlDevice, chance));
           effects.damaged = {Damage::Kind::kFrame,       0,
                              late.header().rtsh_type,    false,
                              request.header().rtsh_type, request.header().rtsh_seq,
                              answer.replies.size() - 1};
           effects.changed = true;
         });
       },
       false, kOpens | kKeepsHandle | kFloods | kHears},
      // Every message of a read reaches its owner as if it had come in a read of its own: the parts of an answer, the
      // replies of a bulk batch, and what a handle that hears notifications keeps.
      {"the replies packed into one read", kAnswered, true,
       [](Rig& rig, Role, Random&) { return packing(rig, [](const Message&, std::vector<Message>&, Effects&) {}); }},
      {"notifications packed with the replies into one read", kHears, true,
       [](Rig& rig, Role, Random& random) {
         return packing(rig, [chance = Random(random.next()), number = uint32_t{0}](
                                 const Message& request, std::vector<Message>& replies, Effects& effects) mutable {
           std::vector<Message> read;
           for (size_t at = 0; at <= replies.size(); ++at) {
             if (chance.one_in(2)) {
               heard_on_statistics_handle(read.emplace_back(notification_beside(request, ++number, chance)), effects);
             }
             if (at < replies.size()) read.push_back(replies[at]);
           }
           replies = std::move(read);
         });
       },
       false, kFloods},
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
      // A handle that has made requests for months comes to the wrap of its count, and its requests go out numbered up
      // to 0xFFFFFFFF and then from 0: every call gives what it gives anywhere else. It changes no answer. The
      // statistics handle's count is that of its notifications, where a message numbered 0 passes the sequence check
      // by a rule of its own, as the statistics that it asks for come numbered 0: its count stays.
      {"a handle at the wrap of its count", kWrites, true,
       [](Rig& rig, Role role, Random& random) {
         if (role != Role::kStats) to_the_wrap(rig.handle(role), random.below(kMostRequestsBeforeTheWrap));
         return StepFault{};
       },
       false, kOpens | kKeepsHandle | kWakes},
      {"a failed allocation", 0, false,
       [](Rig&, Role, Random& random) { return StepFault{.allocation = random.below(kMostAllocationsSkipped)}; }, true,
       kFailsAllocations},
      // Once the get that meets the parts has sent its request: what it reads from there on, the parts that it keeps
      // and its own answer. The answer in parts is collected whole or not at all.
      {"an allocation failure while the parts of an answer collected later are kept", kKeepsParts, false,
       [](Rig& rig, Role role, Random& random) {
         const int fd = rig.handle(role)->fd;
         const uint32_t skip = random.below(kMostAllocationsWhileKeeping);
         return StepFault{.system_call = [&rig, fd, skip, writes = 0](const SystemCall& call) mutable {
           if (is_write(call) && call.fd == fd && ++writes == 2) rig.heap.fail_allocation(skip);
           return 0;
         }};
       },
       false, 0, true},
      // Nothing that a read takes is lost: what the wake-up could not read stays queued for the next.
      {"a failed read on the listener with notifications queued", kWakes, false,
       [](Rig& rig, Role, Random& random) {
         more_for_listener(rig, random);
         return StepFault{.system_call =
                              failing_reads(rig.handle(Role::kListener)->fd,
                                            std::make_shared<uint32_t>(random.between(1, kMostFailedReads)))};
       }},
  };
}

/// Takes what is queued for the listener off its socket, and queues it again as one read with `more` behind it.
bool repacked_for_listener(Rig& rig, const std::vector<Message>& more) {
  const int fd = rig.handle(Role::kListener)->fd;
  std::vector<Message> read = take_queued(rig, fd);
  read.insert(read.end(), more.begin(), more.end());
  return rig.kernel.inject(fd, packed(read)) == 0;
}

/// What is queued for the listener as one read with changes of devices behind it, which the listener then hears too.
StepFault packed_for_listener(Rig& rig, Random& random) {
  std::vector<Message> changes;
  for (uint32_t more = random.between(1, kMostPackedNotifications); more > 0; --more) {
    const Message& change = changes.emplace_back(device_notification(static_cast<uint16_t>(kControlDevice + more)));
    rig.told.push_back(*signature_of(&change.as<rts_hdr>()));
  }
  return {.fired = repacked_for_listener(rig, changes)};
}

/// The sizes of a handle's buffers: the socket's, and the handle's receive buffer.
struct BufferSizes {
  int32_t send = 0;
  int32_t receive = 0;
  int32_t buffer = 0;
};

BufferSizes sizes_of(const kmlib_cookie* handle) {
  BufferSizes sizes{.buffer = static_cast<int32_t>(handle->rbuf_sz)};
  uint32_t length = sizeof sizes.send;
  kmhost_getsockopt(handle->fd, KMHOST_SOL_SOCKET, KMHOST_SO_SNDBUF, &sizes.send, &length);
  length = sizeof sizes.receive;
  kmhost_getsockopt(handle->fd, KMHOST_SOL_SOCKET, KMHOST_SO_RCVBUF, &sizes.receive, &length);
  return sizes;
}

void set_back(kmlib_cookie* handle, const BufferSizes& sizes) {
  kmlib_set_buffers(handle, sizes.send, sizes.buffer);
  kmhost_setsockopt(handle->fd, KMHOST_SOL_SOCKET, KMHOST_SO_RCVBUF, &sizes.receive, sizeof sizes.receive);
}

/// A receive buffer made smaller than the datagrams that the socket holds already takes each of them whole, as a
/// handle without one does, until the queue has run dry. The listener is woken until then, and its sizes are set back
/// before anything more is queued for it, which the smaller socket could not hold.
StepFault shrunk_under_notifications(Rig& rig, Random& random) {
  kmlib_cookie* listener = rig.handle(Role::kListener);
  const size_t shortest = more_for_listener(rig, random);
  const BufferSizes before = sizes_of(listener);
  const auto shrunk = static_cast<int32_t>(random.between(1, static_cast<uint32_t>(shortest - 1)));
  const bool fired = shortest != SIZE_MAX && kmlib_set_buffers(listener, before.send, shrunk) == 0;
  return {.ended =
              [&rig, listener, before, fired] {
                if (!fired) return;
                wake_until_drained(rig, listener);
                set_back(listener, before);
              },
          .fired = fired};
}

/// What else the listener reads with the notification that it is to hear: more notifications in the same read, or
/// messages that it cannot use, queued behind it.
std::vector<FaultRow> notification_faults() {
  return {
      {"notifications packed into one read", kWakes, true,
       [](Rig& rig, Role, Random& random) { return packed_for_listener(rig, random); }},
      {"a receive buffer shrunk under queued notifications", kWakes, true,
       [](Rig& rig, Role, Random& random) { return shrunk_under_notifications(rig, random); }},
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

// What a call leaves that is nobody's: what its reads hold behind its replies, what it gives up on, and what a handle
// that hears notifications without a record meets. Each may make the call fail, but the next request on the handle
// gets its own answer, and nothing stays queued.

/// How many reads of a socket fail in a row where a reader is to give up.
constexpr uint32_t kFewestFailedReadsInARow = 2;
constexpr uint32_t kMostFailedReadsInARow = 5;

/// How far ahead of the request that it comes among the number of a native message of no request lies, at least.
constexpr uint32_t kNoRequestAhead = 1000;

/// Bytes that a read holds behind a reply: no message, though some start as a frame does, or what makes the reply
/// longer than its header claims.
Message bytes_behind(uint64_t seed) {
  Random random(seed);
  Bytes bytes(random.between(1, kMostGarbage));
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random.next());
  if (bytes.size() >= sizeof kFixedMagic && random.one_in(4)) bytes.put_bytes(0, kFixedMagic, sizeof kFixedMagic);
  return Message(bytes);
}

/// Fails `count` reads of socket `fd` in a row with KMLIB_ENOBUFS, which takes nothing off its queue, once `skip`
/// reads of it have passed.
std::function<int(const SystemCall&)> failing_reads_in_a_row(int fd, uint32_t skip, uint32_t count) {
  return [fd, skip, count, seen = uint32_t{0}](const SystemCall& call) mutable {
    if (!is_read(call) || call.fd != fd) return 0;
    const uint32_t at = seen++;
    return at >= skip && at - skip < count ? KMLIB_ENOBUFS : 0;
  };
}

/// A native message that answers no request, before one of the replies to a request of a batch or a part of an
/// answer, or behind the last: alone in its read, or in one read with the reply or part next to it. The kernel
/// numbers every reply, so the replies are queued here as it numbers them.
StepFault stray_native(Rig& rig, Random& random) {
  // Among the replies of a batch's later request, or among the parts of the answer to the first.
  const uint32_t chosen = random.one_in(2) ? 0 : random.between(1, kMostLaterRequests);
  const uint64_t place = random.next();
  const bool in_one_read = random.one_in(2);
  const bool numbered_zero = random.one_in(2);
  const uint32_t ahead = kNoRequestAhead + random.below(kNoRequestAhead);
  return {.answer =
              [&rig, chosen, place, in_one_read, numbered_zero, ahead, seen = uint32_t{0}](
                  Answer& answer, const Message& request, int fd, Effects& effects) mutable {
                if (seen++ != chosen || answer.error != 0 || answer.replies.empty()) return;
                const uint32_t seq = request.header().rtsh_seq;
                std::vector<Message> reads;
                for (const Message& reply : answer.replies) reads.push_back(reply.numbered(seq));
                answer.replies.clear();
                const Message stray = late_route_statistics(numbered_zero ? 0 : seq + ahead);
                const size_t at = place % (reads.size() + 1);
                if (!in_one_read) {
                  reads.insert(reads.begin() + static_cast<ptrdiff_t>(at), stray);
                } else if (at == 0) {
                  reads.front() = packed({stray, reads.front()});
                } else {
                  reads[at - 1] = packed({reads[at - 1], stray});
                }
                for (const Message& read : reads) rig.kernel.inject(fd, read);
                effects.changed = true;
              },
          .every_request = true};
}

/// What a handle without an asynchronous record reports of a notification that it meets among its replies: it is
/// passed over, as a message of no request, and is never taken for a damaged reply.
std::string passed_over_without_record(const Message& notification) {
  return "ERROR passed over a notification of type " + std::to_string(notification.header().rtsh_type) +
         ": the handle has no handlers for it\n";
}

/// A handle whose listen bits are set and which has no asynchronous record: set with kmlib_setsockopt() on a plain
/// one, and on the statistics handle left by kmlib_destroy_async_context(), with bits of its own besides. The kernel
/// sends it framed notifications before and between the replies to each request, and native ones among framed
/// replies or before the answer of a class-of-service get; it passes over each with its report, and no handler hears
/// them. The handle of statistics is made to hear again after the step, as it was set up; the bits of the others are
/// cleared once the call has ended.
StepFault heard_without_record(Rig& rig, Role role, Random& random) {
  kmlib_cookie* on = rig.handle(role);
  if (role == Role::kStats) kmlib_destroy_async_context(on);
  set_listen_words(on, alarm_listen_words());
  return {.answer =
              [&rig, chance = Random(random.next()), number = uint32_t{0}](Answer& answer, const Message& request,
                                                                           int fd, Effects& effects) mutable {
                if (answer.error != 0 || answer.replies.empty()) return;
                const std::vector<Message> replies = std::exchange(answer.replies, {});
                for (size_t at = 0; at < replies.size(); ++at) {
                  if (chance.one_in(2)) {
                    // A native notification gets the socket's own next number, as the kernel numbers it. Sent while
                    // the kernel answers a native request, that number may be the request's, which a native get that
                    // checks no type takes for its answer: there it comes only among framed replies. A get whose
                    // answer is of its request's own type, of the class of service, tells a native message of another
                    // type that the handle hears for a notification, whatever its number: there it comes numbered as
                    // the request.
                    const bool own_type = !request.is_frame() && request.header().rtsh_type == KMLIB_TYPE_COS_INFO;
                    const bool native = chance.one_in(2) && (replies[at].is_frame() || own_type);
                    const Message notification =
                        native ? native_notification(KMLIB_TYPE_IFDALARM, sizeof(kmlib_native_hdr),
                                                     own_type ? request.header().rtsh_seq : 0)
                               : notification_beside(request, ++number, chance);
                    if (native && own_type) {
                      rig.kernel.inject(fd, notification);
                    } else if (native) {
                      rig.kernel.notify(fd, notification);
                    } else {
                      rig.kernel.inject(fd, notification);
                    }
                    effects.reported.push_back(passed_over_without_record(notification));
                    effects.changed = true;
                  }
                  rig.kernel.inject(fd, replies[at].numbered(request.header().rtsh_seq));
                }
              },
          .every_request = true,
          .ended = [on] { set_listen_words(on, {}); }};
}

/// Holds back the answer to the first request of the call until the socket is next written, or the call has ended:
/// it comes after the wait for it gave up, while the next request waits for its own answer, if there is one. The
/// statistics handle's wake-up after the call reads it at once, and drops it.
StepFault answering_late(Rig& rig, Role role) {
  struct Held {
    int fd = -1;
    std::vector<Message> replies;
  };
  const auto held = std::make_shared<Held>();
  const auto release = [&rig, held] {
    for (const Message& reply : std::exchange(held->replies, {})) rig.kernel.inject(held->fd, reply);
  };
  return {
      .answer =
          [held, role](Answer& answer, const Message& request, int fd, Effects& effects) {
            if (answer.error != 0 || answer.replies.empty()) return;
            if (role == Role::kStats) {
              effects.reported.push_back(late_answer_dropped(request.header().rtsh_type, request.header().rtsh_seq));
            }
            held->fd = fd;
            for (const Message& reply : answer.replies)
              held->replies.push_back(reply.numbered(request.header().rtsh_seq));
            answer.replies.clear();
            effects.damaged = {Damage::Kind::kLate, 0};
            effects.changed = true;
          },
      .system_call =
          [held, release](const SystemCall& call) {
            if (is_write(call) && call.fd == held->fd) release();
            return 0;
          },
      .ended = release};
}

std::vector<FaultRow> leftover_faults() {
  constexpr unsigned kHearing = kHears | kDelivers | kCollects | kFloods;
  constexpr unsigned kOutOfReach = kKeepsHandle | kOpens;
  return {
      {"bytes behind a reply", kAnswered, false,
       [](Rig&, Role, Random& random) {
         return changing_answer(random, [pick = random.next(), seed = random.next()](Answer& answer, const Message&,
                                                                                     int, Effects& effects) {
           if (answer.replies.empty()) return;
           Message& reply = answer.replies[pick % answer.replies.size()];
           reply = packed({reply, bytes_behind(seed)});
           effects.changed = true;
         });
       },
       false, kHearing | kOutOfReach, false, true},
      {"a stray native message among the replies", kBatch | kParts, false,
       [](Rig& rig, Role, Random& random) { return stray_native(rig, random); }, false, kHearing, false, true},
      // What a read holds behind its answer was there before the next request was written: it answers none. Behind a
      // bulk entry's reply it may be the next entry's, packed with it.
      {"a reply twice in one read", kAnswered, false,
       [](Rig&, Role, Random& random) {
         return changing_answer(random,
                                [pick = random.next()](Answer& answer, const Message& request, int, Effects& effects) {
                                  if (answer.replies.empty()) return;
                                  Message& reply = answer.replies[pick % answer.replies.size()];
                                  const Message numbered = reply.numbered(request.header().rtsh_seq);
                                  reply = packed({numbered, numbered});
                                  effects.changed = true;
                                });
       },
       false, kOutOfReach | kBulkReplies, false, true},
      {"two to five failed reads in a row", kAnswered, false,
       [](Rig& rig, Role role, Random& random) {
         return StepFault{.system_call =
                              failing_reads_in_a_row(rig.handle(role)->fd, random.below(kMostSkipped),
                                                     random.between(kFewestFailedReadsInARow, kMostFailedReadsInARow))};
       },
       false, kHearing | kOutOfReach, false, true},
      // The reads take nothing off the queue, where notifications wait ahead of the answer: each reaches its handler,
      // however the call ends.
      {"two to five failed reads in a row with notifications queued before the answer", kHears, false,
       [](Rig& rig, Role role, Random& random) {
         StepFault fault = changing_first_answer(
             random,
             [chance = Random(random.next())](Answer& answer, const Message& request, int, Effects& effects) mutable {
               if (answer.error != 0 || answer.replies.empty()) return;
               queue_notifications_before(answer, request, chance, effects);
               effects.heard_whatever_the_outcome = true;
             });
         fault.system_call = failing_reads_in_a_row(rig.handle(role)->fd, random.below(kMostSkipped),
                                                    random.between(kFewestFailedReadsInARow, kMostFailedReadsInARow));
         return fault;
       },
       false, kDelivers | kCollects | kFloods, false, true},
      {"notifications on a handle with listen bits and no record", kAnswered, true,
       [](Rig& rig, Role role, Random& random) { return heard_without_record(rig, role, random); }, false,
       kDelivers | kCollects | kWakes | kFloods | kKeepsParts | kOutOfReach | kArranges, false, true},
      // The answer stays owed: when it comes, it is dropped with a report, and taken for no later request's answer.
      {"a statistics answer that comes after its wait gave up", kWaits, true,
       [](Rig& rig, Role role, Random&) { return answering_late(rig, role); }, false, 0, false, true},
  };
}

// Callbacks that size the buffers from inside a read, as a daemon may that grows its receive buffer when it learns of
// a loss. Each call frees the receive buffer that the read in progress may be walking, and makes a new one.

/// What such a callback works with: it grows the receive buffer, to up to twice its size before the step, whenever it
/// is told anything, and sets it back once the call has ended.
struct Sizer {
  Rig& rig;
  kmlib_cookie* handle;
  BufferSizes before;
  Random random;
  kmlib_error_fn reporter = nullptr;  ///< the handle's own, which the sizing reporter passes each report on to
  void* reporter_context = nullptr;
  bool sizing = false;  ///< so that what kmlib_set_buffers() reports does not size them again

  void grow() {
    if (std::exchange(sizing, true)) return;
    const auto size = static_cast<int32_t>(before.buffer + random.below(static_cast<size_t>(before.buffer) + 1));
    kmlib_set_buffers(handle, before.send, size);
    sizing = false;
  }
};

void report_and_size(kmlib_cookie* handle, void* sizer, uint32_t level, const char* text) {
  auto& it = *static_cast<Sizer*>(sizer);
  it.reporter(handle, it.reporter_context, level, text);
  it.grow();
}

void note_sequence_error(kmlib_cookie* /*handle*/, void* rig, uint32_t expected, uint32_t received) {
  static_cast<Rig*>(rig)->sequence_errors.push_back(std::to_string(expected) + " != " + std::to_string(received));
}

void note_and_size(kmlib_cookie* handle, void* sizer, uint32_t expected, uint32_t received) {
  auto& it = *static_cast<Sizer*>(sizer);
  note_sequence_error(handle, &it.rig, expected, received);
  it.grow();
}

std::shared_ptr<Sizer> sizer_for(Rig& rig, Role role, Random& random) {
  kmlib_cookie* on = rig.handle(role);
  return std::make_shared<Sizer>(Sizer{rig, on, sizes_of(on), Random(random.next()), on->error_fn, on->error_ctx});
}

/// `fault`, with the handle's reporter sizing the buffers after each report.
StepFault with_sizing_reporter(Rig& rig, Role role, Random& random, StepFault fault) {
  const auto sizer = sizer_for(rig, role, random);
  kmlib_lib_error_register(sizer->handle, sizer.get(), report_and_size);
  fault.ended = [inner = std::move(fault.ended), sizer] {
    if (inner) inner();
    kmlib_lib_error_register(sizer->handle, sizer->reporter_context, sizer->reporter);
    set_back(sizer->handle, sizer->before);
  };
  return fault;
}

/// Addresses of a device, and peers of a blob, as many of them as take more room decoded than a decode first gives a
/// message, while their frame is shorter than that: 20 bytes or so each on the wire, 40 to 60 in memory.
constexpr uint32_t kFewestLargeItems = 450;
constexpr uint32_t kMostLargeItems = 650;

/// The frame of `reply`, a device, with `count` addresses.
Message with_addresses(const Message& reply, uint32_t count) {
  Bytes address = hex("10 02 00 00 0a 00 00 01") + zeros(8);
  std::vector<sockaddr_idl> addresses(count, {.saidl_native = reinterpret_cast<kmlib_sockaddr*>(address.data())});
  ifdev_msg device = reply.as<ifdev_msg>();
  device.ifdm_addr = addresses.data();
  device.ifdm_addr_count = count;
  return Message::framed(&device);
}

/// A change of blob `number` whose blob has `count` peers.
Message large_blob_change(uint8_t number, uint32_t count) {
  std::vector<gencfg_peerinfo> peers(count);
  uint8_t key[] = {'b', number};
  auto record = record_with<gencfg_msg>(
      {.version = version_of(KMLIB_TYPE_GENCFG), .type = KMLIB_TYPE_GENCFG, .op = KMLIB_OP_CHANGE});
  record.key = key;
  record.key_len = sizeof key;
  record.peerinfo = peers.data();
  record.peerinfo_count = count;
  return Message::framed(&record);
}

/// A native notification numbered some requests before the latest one, ahead of framed notifications and the replies
/// to the first request of the call: each alone in its read, or all in one. The handle's sequence callback is told of
/// its number, and it has no handler at the wake-up; the statistics handle's handlers hear the framed ones. Its type is
/// one that no statistics wait asks for, whose late answer its number could be.
StepFault out_of_step_before_notifications(Rig& rig, Role role, Random& random) {
  const uint32_t back = random.between(1, kMostRequestsBack);
  const bool in_one_read = random.one_in(2);
  return changing_first_answer(random, [&rig, role, back, in_one_read, chance = Random(random.next())](
                                           Answer& answer, const Message& request, int fd, Effects& effects) mutable {
    const uint32_t current = rig.handle(role)->seq;
    if (answer.error != 0 || answer.replies.empty() || current <= back) return;
    std::vector<Message> read{native_notification(KMLIB_TYPE_IFDALARM, sizeof(kmlib_native_hdr), current - back)};
    effects.sequence_errors.push_back(std::to_string(current) + " != " + std::to_string(current - back));
    effects.reported.push_back(no_handler_for(KMLIB_TYPE_IFDALARM));
    for (uint32_t number = chance.between(1, kMostQueuedNotifications); number > 0; --number) {
      heard_on_statistics_handle(read.emplace_back(notification_beside(request, number, chance)), effects);
    }
    if (in_one_read) {
      for (const Message& reply : answer.replies) read.push_back(reply.numbered(request.header().rtsh_seq));
      answer.replies.clear();
      rig.kernel.inject(fd, packed(read));
    } else {
      for (const Message& message : read) rig.kernel.inject(fd, message);
    }
    effects.changed = true;
  });
}

std::vector<FaultRow> callback_faults() {
  return {
      // On a plain handle the damaged reply fails its entry, which the reporter is told of while the batch's replies
      // lie in the receive buffer.
      {"a damaged later reply of a batch, with a reporter that sizes the buffers", kBatch, true,
       [](Rig& rig, Role role, Random& random) {
         return with_sizing_reporter(rig, role, random, damaged_later_reply(rig, role, random));
       },
       false, kHears},
      // A decode that runs out of room reports it, and goes on with more: in a batch's reply, and in a notification
      // that the listener's event processing reads packed behind those queued for it.
      {"a large message, with a reporter that sizes the buffers", kBatch | kWakes, true,
       [](Rig& rig, Role role, Random& random) {
         const uint32_t count = random.between(kFewestLargeItems, kMostLargeItems);
         StepFault fault;
         if (role == Role::kListener) {
           const Message change = large_blob_change(static_cast<uint8_t>(random.below(kBlobs)), count);
           rig.told.push_back(*signature_of(&change.as<rts_hdr>()));
           fault.fired = repacked_for_listener(rig, {change});
         } else {
           fault = changing_answer(random, [count](Answer& answer, const Message&, int, Effects& effects) {
             if (answer.error != 0 || answer.replies.empty() || !answer.replies.front().is_frame()) return;
             answer.replies.front() = with_addresses(answer.replies.front(), count);
             effects.changed = true;
           });
         }
         return with_sizing_reporter(rig, role, random, std::move(fault));
       }},
      {"a sequence callback that sizes the buffers", kHears, true,
       [](Rig& rig, Role role, Random& random) {
         const auto sizer = sizer_for(rig, role, random);
         kmlib_seq_error_register(sizer->handle, sizer.get(), note_and_size);
         StepFault fault = out_of_step_before_notifications(rig, role, random);
         // What the step reads after the call is told to the callback without sizing anything.
         fault.ended = [sizer] {
           kmlib_seq_error_register(sizer->handle, &sizer->rig, note_sequence_error);
           set_back(sizer->handle, sizer->before);
         };
         return fault;
       },
       false, kDelivers | kFloods | kKeepsParts},
  };
}

std::vector<FaultRow> all_faults() {
  std::vector<FaultRow> rows;
  for (const auto& kind :
       {answer_faults(), system_call_faults(), notification_faults(), leftover_faults(), callback_faults()}) {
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
