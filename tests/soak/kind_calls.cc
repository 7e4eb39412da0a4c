// The calls around which a handle changes kind, and what it is owed across the change: the plain handle made to hear
// notifications for a while and then plain again, and the statistics handle's record destroyed; the daemon's own
// requests and reads among the parts of a counter answer collected later and the late answers of statistics waits,
// in one read with them or apart, before and after the library's; calls whose read finds nothing on a handle that
// hears; and the late answer of a statistics wait at the last request that still matches it, with the reads before
// that request failing in a burst or not. Each row arranges what comes on its handle itself, and leaves the handle as
// it found it, but for the statistics handle's record, which the soak makes again after the step, and for the count of
// the handle that a row brings across its wrap.
#include <kmchan/async.h>
#include <kmchan/cos.h>
#include <kmchan/firewall_stats.h>
#include <kmchan/route_stats.h>

#include <memory>
#include <optional>

#include "soak/call_rows.h"
#include "soak/kernel_side.h"
#include "support/kernel_test.h"

namespace test::soak {
namespace {

constexpr unsigned kArranged = kRequestReply | kArranges;

/// The object types that the plain handle's handlers take while it has a record: those of the answers owed across its
/// change of kind, and those of the calls whose read finds nothing.
constexpr uint8_t kPlainHandlerTypes[] = {KMLIB_TYPE_IFDEV, KMLIB_TYPE_IFDSTATS, KMLIB_TYPE_RTSTATS,
                                          KMLIB_TYPE_DFWSTATS, KMLIB_TYPE_COS_INFO};

}  // namespace

int start_hearing(Rig& rig, Hearing how) {
  kmlib_cookie* on = rig.handle(Role::kPlain);
  if (how == Hearing::kListenBits) return set_listen_words(on, alarm_listen_words());
  int error = kmlib_set_async_info_nocontext(on, nullptr);
  for (const uint8_t type : kPlainHandlerTypes) {
    const int registered = kmlib_setup_async_registration(on, type, 0, 0, &rig.plain_heard, hear);
    error = error != 0 ? error : registered;
  }
  if (how == Hearing::kRecordAndBits) {
    const kmstandin::ListenWords words = alarm_listen_words();
    const int registered =
        kmlib_setup_async_registration(on, KMLIB_TYPE_IFDALARM, words.word0, words.word1, &rig.plain_heard, hear);
    error = error != 0 ? error : registered;
  }
  return error;
}

int stop_hearing(Rig& rig, Hearing how) {
  kmlib_cookie* on = rig.handle(Role::kPlain);
  const int destroyed = has_record(how) ? kmlib_destroy_async_context(on) : 0;
  const int cleared = how != Hearing::kRecord ? set_listen_words(on, {}) : 0;
  return destroyed != 0 ? destroyed : cleared;
}

namespace {

/// The phases of a row on the plain handle: before it hears, while it does, and after.
enum Phase : uint32_t { kBefore, kWhile, kAfter };

/// Moves the plain handle on to a later phase, and describes what that gave; expected() describes it as it must be.
class Phases {
 public:
  Phases(Rig& rig, Hearing how) : rig_(rig), how_(how) {}

  std::string to(Phase phase) {
    std::string text;
    for (; now_ < phase; now_ = static_cast<Phase>(now_ + 1)) {
      const bool starts = now_ == kBefore;
      const int error = starts ? start_hearing(rig_, how_) : stop_hearing(rig_, how_);
      text += (starts ? "hears by " : "stops hearing by ") + name(how_) + " " + result(error) + "; ";
    }
    return text;
  }

  static std::string expected(Hearing how, Phase from, Phase phase) {
    std::string text;
    for (; from < phase; from = static_cast<Phase>(from + 1)) {
      text += (from == kBefore ? "hears by " : "stops hearing by ") + name(how) + " 0; ";
    }
    return text;
  }

  static std::string name(Hearing how) {
    switch (how) {
      case Hearing::kListenBits: return "listen bits";
      case Hearing::kRecord: return "a record";
      default: return "a record and listen bits";
    }
  }

  Phase now() const { return now_; }

 private:
  Rig& rig_;
  Hearing how_;
  Phase now_ = kBefore;
};

}  // namespace

/// The number that the latest request of object type `type` went out with, of those that the kernel took since it was
/// last asked; UINT32_MAX if there is none.
uint32_t number_of_latest(Rig& rig, uint8_t type) {
  uint32_t number = UINT32_MAX;
  for (const Message& request : rig.kernel.take_requests()) {
    if (request.header().rtsh_type == type) number = request.header().rtsh_seq;
  }
  return number;
}

std::string give_up_on_statistics(Rig& rig, kmlib_cookie* on, uint32_t& number) {
  const std::array<uint8_t, 4> destination{kFirstOctet, 0, 0, 0};
  const timeval at_once{};
  kmlib_rtstats counters{};
  rig.kernel.take_requests();
  const int error =
      kmlib_rtstats_get(on, 0, 0, 0, kHeldBackStatistics, kCoveringLength, destination.data(), &counters, &at_once);
  number = number_of_latest(rig, KMLIB_TYPE_RTSTATS);
  if (error == KMLIB_EAGAIN) rig.statistics_given_up.emplace(on->fd, number);
  return result(error);
}

namespace {

/// What a handle makes of what its socket holds while it hears: its wake-up reads once, if it has a record, and a
/// request takes off the rest before it goes out.
std::string meet_queued(Rig& rig, kmlib_cookie* on, bool woken) {
  std::string text = woken ? "woken; " : "";
  // Short of memory for the record, there is none to wake.
  if (woken && on->async_info != nullptr) kmlib_async_event_process(on);
  return text + request_of_kind(rig, on, kFramedGet) + "; ";
}

std::string met_queued(bool woken) { return (woken ? "woken; " : "") + answer_of_kind(kFramedGet) + "; "; }

std::string heard_on_plain(Rig& rig) { return "heard " + to_string(std::exchange(rig.plain_heard, {})); }

/// A plan for each way of hearing: by listen bits alone, or through a record, whose registration sets listen bits or
/// not.
using PlanFor = std::function<Planned(Rig& rig, Random& random, Hearing how)>;

std::function<Planned(Rig&, Random&)> by_listen_bits(PlanFor plan) {
  return [plan = std::move(plan)](Rig& rig, Random& random) { return plan(rig, random, Hearing::kListenBits); };
}

std::function<Planned(Rig&, Random&)> through_a_record(PlanFor plan) {
  return [plan = std::move(plan)](Rig& rig, Random& random) {
    return plan(rig, random, random.one_in(2) ? Hearing::kRecord : Hearing::kRecordAndBits);
  };
}

/// A get that does not wait goes out before or while the handle hears, what the socket holds is met while it hears,
/// and the answer is collected then or once it is plain again: its parts are the collector's alone, never a handler's,
/// and none is dropped. Across the wrap of the handle's count, the get goes out numbered 0, as the number of a handle
/// that is not used by statistics: its parts are the collector's all the same.
PlanFor collected_across_a_change(bool across_the_wrap) {
  return [across_the_wrap](Rig& rig, Random& random, Hearing how) {
    const auto sent_in = static_cast<Phase>(random.below(2));
    const auto collected_in = static_cast<Phase>(random.between(kWhile, kAfter));
    const uint32_t filter = random.between(1, kFilters);
    const auto sel = static_cast<uint8_t>(random.below(kSelectors));
    kmlib_cookie* on = rig.handle(Role::kPlain);
    Rig* in = &rig;
    std::string expected = Phases::expected(how, kBefore, sent_in) + "sent 0; " +
                           Phases::expected(how, sent_in, kWhile) + met_queued(has_record(how)) +
                           Phases::expected(how, kWhile, collected_in) + expected_counters(filter) + " user data 0; " +
                           Phases::expected(how, collected_in, kAfter) + "heard []";
    return Planned{[=] {
                     Phases phases(*in, how);
                     std::string text = phases.to(sent_in);
                     uint32_t seq = 0;
                     if (across_the_wrap) to_the_wrap(on, 0);
                     text += "sent " + result(counter_get_without_wait(on, filter, sel, seq)) + "; ";
                     text += phases.to(kWhile);
                     text += meet_queued(*in, on, has_record(how));
                     text += phases.to(collected_in);
                     text += collect_later(*in, on, filter) + "; ";
                     text += phases.to(kAfter);
                     return text + heard_on_plain(*in);
                   },
                   expected};
  };
}

/// A statistics wait gives up before or while the handle hears, and its answer comes while it hears or once it is
/// plain again: it is dropped as the late answer that it is, wherever it is met, and reaches no handler.
Planned late_across_a_change(Rig& rig, Random& random, Hearing how) {
  const auto given_up_in = static_cast<Phase>(random.below(2));
  const auto answered_in = static_cast<Phase>(random.between(kWhile, kAfter));
  kmlib_cookie* on = rig.handle(Role::kPlain);
  Rig* in = &rig;
  const auto number = std::make_shared<uint32_t>(0);
  std::string expected = Phases::expected(how, kBefore, given_up_in) + result(KMLIB_EAGAIN) + "; " +
                         Phases::expected(how, given_up_in, answered_in) +
                         met_queued(has_record(how) && answered_in == kWhile) +
                         Phases::expected(how, answered_in, kAfter) + "heard []";
  return Planned{
      .run =
          [=] {
            Phases phases(*in, how);
            std::string text = phases.to(given_up_in);
            text += give_up_on_statistics(*in, on, *number) + "; ";
            text += phases.to(answered_in);
            in->kernel.inject(on->fd, late_route_statistics(*number));
            text += meet_queued(*in, on, has_record(how) && phases.now() == kWhile);
            text += phases.to(kAfter);
            return text + heard_on_plain(*in);
          },
      .expected = expected,
      .reported_as_run = [=] { return std::vector<std::string>{late_answer_dropped(KMLIB_TYPE_RTSTATS, *number)}; },
      .leaves_answers = true};
}

}  // namespace

std::vector<CallRow> kind_change_rows() {
  return {
      {"collect the counters of a filter later while the plain handle hears for a while by listen bits", Role::kPlain,
       kArranged, 1, by_listen_bits(collected_across_a_change(false))},
      {"collect the counters of a filter later while the plain handle hears for a while through a record", Role::kPlain,
       kArranged, 2, through_a_record(collected_across_a_change(false))},
      {"collect the counters of a filter later while the plain handle hears for a while through a record, across the "
       "wrap of its count",
       Role::kPlain, kArranged, 1, through_a_record(collected_across_a_change(true))},
      {"a late statistics answer while the plain handle hears for a while by listen bits", Role::kPlain, kArranged, 1,
       by_listen_bits(late_across_a_change)},
      {"a late statistics answer while the plain handle hears for a while through a record", Role::kPlain, kArranged, 2,
       through_a_record(late_across_a_change)},
      // A get meets the parts of the answer of one that did not wait, and keeps them; the record goes, and with it the
      // handlers, but the parts stay for the collection, after a request on the handle that has stopped hearing.
      {"destroy the statistics handle's record while it keeps the parts of a counter answer", Role::kStats, kArranged,
       1,
       [](Rig& rig, Random& random) {
         const uint32_t filter = random.between(1, kFilters);
         const auto sel = static_cast<uint8_t>(random.below(kSelectors));
         const bool request_between = random.one_in(2);
         kmlib_cookie* on = rig.handle(Role::kStats);
         Rig* in = &rig;
         const std::string between = request_between ? answer_of_kind(kFramedGet) + "; " : "";
         return Planned{[=] {
                          uint32_t seq = 0;
                          const int sent = counter_get_without_wait(on, filter, sel, seq);
                          std::string text = "sent " + result(sent) + " seq " + std::to_string(seq) + "; ";
                          text += get_class_of_service(on) + "; ";
                          text += "destroyed " + result(kmlib_destroy_async_context(on)) + "; ";
                          if (request_between) text += request_of_kind(*in, on, kFramedGet) + "; ";
                          return text + collect_later(*in, on, filter);
                        },
                        "sent 0 seq 0; " + answer_of_kind(kStandardGet) + "; destroyed 0; " + between +
                            expected_counters(filter) + " user data 0"};
       }},
  };
}

// The daemon's own requests, and its reads.

namespace {

/// How many reads a daemon makes, at most, for what is left after its answer: more than fail in a row.
constexpr uint32_t kMostDaemonsReads = 8;

}  // namespace

int write_device_get(kmlib_cookie* on, DaemonsWrite write, uint16_t index) {
  auto request = record_with<ifdev_msg>({.version = static_cast<char>(kmlib_msg_versions[1 + KMLIB_TYPE_IFDEV]),
                                         .type = KMLIB_TYPE_IFDEV,
                                         .op = KMLIB_OP_GET});
  request.ifdm_index = index;
  if (write == kWriteRecord) return kmlib_msg_write_idl(on, &request, nullptr);
  void* frame = nullptr;
  uint32_t length = 0;
  if (const int error = kmlib_msg_idl_encode(on, &request, nullptr, &frame, &length)) return error;
  const int error = kmlib_write(on, frame, length);
  kmlib_msg_free(on, frame);
  return error;
}

int daemons_write(kmlib_cookie* on, DaemonsWrite write) {
  switch (write) {
    case kWriteRecord:
    case kWriteFrame: return write_device_get(on, write, kControlDevice);
    default: {
      // A daemon numbers its own native request as the library numbers its requests: the handle's count, raised first.
      auto request = native_answer<kmlib_cos_info_msg>(KMLIB_TYPE_COS_INFO);
      request.hdr.rtsh_msglen = sizeof request;
      request.hdr.rtsh_seq = ++on->seq;
      return kmlib_write(on, &request, sizeof request);
    }
  }
}

std::string daemons_answer(DaemonsWrite write) {
  return write == kWriteNative ? answer_of_kind(kStandardGet) : answer_of_kind(kFramedGet);
}

namespace {

/// What a read that does not decode handed over: a frame of a device, decoded here, or of another type, or a native
/// message: the class of service, a part of a counter answer, or another. A frame may be as short as its header.
std::string describe_undecoded(kmlib_cookie* on, int error, const void* message, uint32_t length) {
  if (error != 0 || message == nullptr) return result(error);
  const auto* bytes = static_cast<const uint8_t*>(message);
  uint32_t marker = 0;
  std::memcpy(&marker, message, sizeof marker);
  if (marker != 0 && bytes[2 * sizeof(uint32_t)] != KMLIB_TYPE_IFDEV) {
    return result(error) + " a frame of type " + result(bytes[2 * sizeof(uint32_t)]) + ", " + std::to_string(length) +
           " bytes";
  }
  if (marker == 0) {
    const auto& header = *static_cast<const kmlib_native_hdr*>(message);
    if (header.rtsh_type == KMLIB_TYPE_DFWSTATS) return result(error) + " counters " + describe_counter_part(message);
    if (header.rtsh_type != KMLIB_TYPE_COS_INFO || header.rtsh_msglen < sizeof(kmlib_cos_info_msg)) {
      return result(error) + " a message of type " + result(header.rtsh_type);
    }
    return result(error) + " " + std::to_string(static_cast<const kmlib_cos_info_msg*>(message)->num_fcs) +
           " forwarding classes";
  }
  void* record = nullptr;
  const int decoded = kmlib_msg_idl_decode(on, message, length, &record, nullptr);
  std::string text = describe_device(decoded, decoded == 0 ? static_cast<const ifdev_msg*>(record) : nullptr);
  // The kernel encodes its answer as the library does: the frame alone is as long as the record encodes.
  void* frame = nullptr;
  uint32_t frame_length = 0;
  if (decoded == 0 && kmlib_msg_idl_encode(on, record, nullptr, &frame, &frame_length) == 0 && frame_length != length) {
    text += " in a read of " + std::to_string(length) + " bytes";
  }
  kmlib_msg_free(on, frame);
  if (decoded == 0) kmlib_msg_idl_release(on, record, nullptr);
  return text;
}

}  // namespace

std::string daemons_read(kmlib_cookie* on, DaemonsRead read) {
  switch (read) {
    case kMsgRead: {
      const auto buffer = std::make_unique<uint8_t[]>(KMLIB_MSG_SIZE);
      uint32_t length = 0;
      const int error = kmlib_msg_read(on, buffer.get(), &length);
      return describe_undecoded(on, error, buffer.get(), length);
    }
    case kLongMsgRead: {
      void* message = nullptr;
      uint32_t length = 0;
      const int error = kmlib_long_msg_read(on, &message, &length);
      std::string text = describe_undecoded(on, error, message, length);
      kmlib_msg_free(on, message);
      return text;
    }
    default: {
      void* record = nullptr;
      const int error = read == kMsgReadIdl ? kmlib_msg_read_idl(on, &record, nullptr)
                                            : kmlib_long_msg_read_idl(on, &record, nullptr);
      std::string text = describe_device(error, error == 0 ? static_cast<const ifdev_msg*>(record) : nullptr);
      if (error == 0) kmlib_msg_idl_release(on, record, nullptr);
      return text;
    }
  }
}

std::string daemons_rest(kmlib_cookie* on) {
  std::string text = "then";
  for (uint32_t read = 0; read < kMostDaemonsReads; ++read) {
    void* message = nullptr;
    const int error = kmlib_long_msg_read(on, &message, nullptr);
    kmlib_msg_free(on, message);
    text += " " + result(error);
    if (error == KMLIB_EAGAIN) break;
  }
  return text;
}

DaemonsWrite write_for(Random& random, DaemonsRead read, Role role) {
  return static_cast<DaemonsWrite>(random.below(decodes(read) || role == Role::kStats ? 2 : 3));
}

namespace {

/// The daemon writes its request on a plain handle, which then hears for a while, and reads once it hears or once it
/// is plain again. A request of the library's own, before the change or after, keeps the daemon's answer for the
/// daemon's reads before it goes out; without one before, the handle's wake-up meets the answer first, while it hears.
/// The answer was owed before the change, and is the daemon's still, never a handler's.
Planned kept_across_a_change(Rig& rig, Random& random, Hearing how) {
  const auto read = static_cast<DaemonsRead>(random.below(kDaemonsReads));
  const DaemonsWrite write = write_for(random, read, Role::kPlain);
  const auto read_in = static_cast<Phase>(random.between(kWhile, kAfter));
  const bool request_before = random.one_in(2);
  kmlib_cookie* on = rig.handle(Role::kPlain);
  Rig* in = &rig;
  const std::string before = request_before ? answer_of_kind(kFramedGet) + "; " : "";
  return Planned{[=] {
                   Phases phases(*in, how);
                   std::string text = "wrote " + result(daemons_write(on, write)) + "; ";
                   if (request_before) text += request_of_kind(*in, on, kFramedGet) + "; ";
                   text += phases.to(kWhile);
                   text += meet_queued(*in, on, has_record(how));
                   text += phases.to(read_in);
                   text += "read " + daemons_read(on, read) + "; ";
                   text += phases.to(kAfter);
                   text += daemons_rest(on) + "; ";
                   return text + heard_on_plain(*in);
                 },
                 "wrote 0; " + before + Phases::expected(how, kBefore, kWhile) + met_queued(has_record(how)) +
                     Phases::expected(how, kWhile, read_in) + "read " + daemons_answer(write) + "; " +
                     Phases::expected(how, read_in, kAfter) + "then 35; heard []"};
}

/// How the kernel sends the daemon's answer and what another is owed: the parts of a counter answer, or a late answer.
enum class Arrival : uint32_t {
  kOthersBefore,        ///< the others are queued before the daemon writes, each alone
  kDaemonsFirst,        ///< the daemon's answer, then the others, each alone
  kDaemonsPackedFirst,  ///< all in one read, the daemon's answer at its start
  kOthersPackedFirst,   ///< all in one read, the daemon's answer at its end
  kArrivals,
};

/// Makes the daemon's write, with `others` queued on the socket of `on` before it or with its answer, as `arrival`
/// says; describes what the write gave.
std::string write_among(Rig& rig, kmlib_cookie* on, DaemonsWrite write, Arrival arrival,
                        const std::vector<Message>& others) {
  if (arrival == Arrival::kOthersBefore) {
    for (const Message& read : others) rig.kernel.inject(on->fd, read);
  }
  const std::string text = "wrote " + result(daemons_write(on, write)) + "; ";
  if (arrival == Arrival::kOthersBefore) return text;
  std::vector<Message> reads = take_queued(rig, on->fd);
  reads.insert(arrival == Arrival::kOthersPackedFirst ? reads.begin() : reads.end(), others.begin(), others.end());
  if (arrival != Arrival::kDaemonsFirst && !reads.empty()) reads = {packed(reads)};
  for (const Message& read : reads) rig.kernel.inject(on->fd, read);
  return text;
}

/// What a daemon does once its answer and another's have come: it reads before or after the other's reader takes its
/// own, with a request of the library's before both or none.
struct DaemonsTurn {
  DaemonsRead read;
  DaemonsWrite write;
  Arrival arrival;
  bool read_first;
  std::optional<uint32_t> request_between;  ///< the kind of a request of the library's before either reads

  static DaemonsTurn chosen(Random& random, Role role) {
    DaemonsTurn turn{static_cast<DaemonsRead>(random.below(kDaemonsReads))};
    turn.write = write_for(random, turn.read, role);
    turn.arrival = static_cast<Arrival>(random.below(static_cast<uint32_t>(Arrival::kArrivals)));
    turn.read_first = random.one_in(2);
    if (random.one_in(2)) turn.request_between = random.below(kRequestKinds);
    return turn;
  }

  /// Makes the request between, the daemon's read and the other reader's, `other`, in their order, and then the reads
  /// of what the daemon finds left.
  std::string run(Rig& rig, kmlib_cookie* on, const std::function<std::string()>& other) const {
    std::string text = request_between ? request_of_kind(rig, on, *request_between) + "; " : "";
    const auto daemons = [&] { return "read " + daemons_read(on, read) + "; "; };
    if (read_first) text += daemons();
    if (other) text += other() + "; ";
    if (!read_first) text += daemons();
    return text + daemons_rest(on);
  }

  std::string expected(const std::string& other) const {
    const std::string daemons = "read " + daemons_answer(write) + "; ";
    const std::string others = other.empty() ? "" : other + "; ";
    return (request_between ? answer_of_kind(*request_between) + "; " : "") +
           (read_first ? daemons + others : others + daemons) + "then 35";
  }
};

/// A counter get that does not wait, and the daemon's own request, whose answer comes after the parts of the counter
/// answer, before them or in one read with them: the daemon's read takes its own answer alone, and the collection all
/// of the parts, in either order, with a request of the library's between or none.
std::function<Planned(Rig&, Random&)> parts_around_daemons_answer(Role role) {
  return [role](Rig& rig, Random& random) {
    const uint32_t filter = random.between(1, kFilters);
    const auto sel = static_cast<uint8_t>(random.below(kSelectors));
    const DaemonsTurn turn = DaemonsTurn::chosen(random, role);
    kmlib_cookie* on = rig.handle(role);
    Rig* in = &rig;
    return Planned{[=] {
                     uint32_t seq = 0;
                     std::string text = "sent " + result(counter_get_without_wait(on, filter, sel, seq)) + "; ";
                     text += write_among(*in, on, turn.write, turn.arrival, take_queued(*in, on->fd));
                     return text + turn.run(*in, on, [=] { return collect_later(*in, on, filter); });
                   },
                   "sent 0; wrote 0; " + turn.expected(expected_counters(filter) + " user data 0")};
  };
}

/// A statistics wait that gives up, and the daemon's own request, whose answer comes with the late answer: the late
/// answer is the wait's, dropped with its report by whatever meets it, and the daemon's read takes its own answer.
std::function<Planned(Rig&, Random&)> late_around_daemons_answer(Role role) {
  return [role](Rig& rig, Random& random) {
    const DaemonsTurn turn = DaemonsTurn::chosen(random, role);
    kmlib_cookie* on = rig.handle(role);
    Rig* in = &rig;
    const auto number = std::make_shared<uint32_t>(0);
    return Planned{
        .run =
            [=] {
              std::string text = give_up_on_statistics(*in, on, *number) + "; ";
              text += write_among(*in, on, turn.write, turn.arrival, {late_route_statistics(*number)});
              return text + turn.run(*in, on, {});
            },
        .expected = result(KMLIB_EAGAIN) + "; wrote 0; " + turn.expected(""),
        .reported_as_run = [=] { return std::vector<std::string>{late_answer_dropped(KMLIB_TYPE_RTSTATS, *number)}; },
        .leaves_answers = true};
  };
}

/// Where a request of the library's comes, if anywhere, while the statistics handle's record is destroyed.
enum class RequestAt : uint32_t { kNone, kBeforeDestroying, kAfterDestroying, kPlaces };

/// The daemon writes on the statistics handle, whose record is destroyed before the daemon reads, with a request of the
/// library's before that, after it or none: the answer was owed to the daemon, and is the daemon's once the handle is
/// plain. A request of the library's while the handle is still asynchronous keeps it as a notification, as the
/// daemon's answers on an asynchronous handle are the handlers' unless a read of the daemon's takes them first: the
/// destroyed record drops it with the rest of what it kept.
Planned kept_while_destroyed(Rig& rig, Random& random) {
  const auto read = static_cast<DaemonsRead>(random.below(kDaemonsReads));
  const DaemonsWrite write = write_for(random, read, Role::kStats);
  const auto at = static_cast<RequestAt>(random.below(static_cast<uint32_t>(RequestAt::kPlaces)));
  const uint32_t kind = random.below(kRequestKinds);
  kmlib_cookie* on = rig.handle(Role::kStats);
  Rig* in = &rig;
  const auto request_at = [=](RequestAt place) {
    return at == place ? request_of_kind(*in, on, kind) + "; " : std::string();
  };
  const auto answer_at = [=](RequestAt place) { return at == place ? answer_of_kind(kind) + "; " : std::string(); };
  return Planned{[=] {
                   std::string text = "wrote " + result(daemons_write(on, write)) + "; ";
                   text += request_at(RequestAt::kBeforeDestroying);
                   text += "destroyed " + result(kmlib_destroy_async_context(on)) + "; ";
                   text += request_at(RequestAt::kAfterDestroying);
                   text += "read " + daemons_read(on, read) + "; ";
                   text += daemons_rest(on);
                   return text + "; heard " + to_string(std::exchange(in->stats_heard, {}));
                 },
                 "wrote 0; " + answer_at(RequestAt::kBeforeDestroying) + "destroyed 0; " +
                     answer_at(RequestAt::kAfterDestroying) + "read " +
                     (at == RequestAt::kBeforeDestroying ? result(KMLIB_EAGAIN) : daemons_answer(write)) +
                     "; then 35; heard []"};
}

}  // namespace

std::vector<CallRow> daemon_read_rows() {
  return {
      {"a daemon's own request and read between a counter get that does not wait and its collection", Role::kPlain,
       kArranged, 2, parts_around_daemons_answer(Role::kPlain)},
      {"a daemon's own request and read between a counter get that does not wait and its collection on the statistics "
       "handle",
       Role::kStats, kArranged, 1, parts_around_daemons_answer(Role::kStats)},
      {"a daemon's own request and read with the late answer of a statistics wait", Role::kPlain, kArranged, 1,
       late_around_daemons_answer(Role::kPlain)},
      {"a daemon's own request and read with the late answer of a statistics wait on the statistics handle",
       Role::kStats, kArranged, 1, late_around_daemons_answer(Role::kStats)},
      {"a daemon's own answer kept for its read while the statistics handle's record is destroyed", Role::kStats,
       kArranged, 1, kept_while_destroyed},
      {"a daemon's own answer kept for its read while the plain handle hears for a while by listen bits", Role::kPlain,
       kArranged, 1, by_listen_bits(kept_across_a_change)},
      {"a daemon's own answer kept for its read while the plain handle hears for a while through a record",
       Role::kPlain, kArranged, 1, through_a_record(kept_across_a_change)},
  };
}

bool took_report(Rig& rig, const std::function<bool(const std::string& report)>& is_it) {
  const auto found = std::ranges::find_if(rig.reports, is_it);
  if (found == rig.reports.end()) return false;
  rig.reports.erase(found);
  return true;
}

bool took_report(Rig& rig, const std::string& report) {
  return took_report(rig, [&](const std::string& each) { return each == report; });
}

namespace {

// Calls whose read finds nothing, as the kernel answers nothing, or refuses the answer that it takes off the socket:
// the answer is not coming, or has come, and nothing is owed once the call has returned. What comes later numbered as
// its request is a notification, which reaches its handler.

enum Unanswered : uint32_t {
  kDeviceGet,             ///< a framed get of the device that the kernel never answers
  kCounterClear,          ///< a counter get that waits, with KMLIB_OP_CLEAR, which the kernel does not answer
  kCounterRefused,        ///< a counter get that waits, whose one part is longer than its read takes
  kDeviceStatistics,      ///< the statistics of the device that the kernel never answers
  kClassOfServiceChange,  ///< a native get of the class of service with KMLIB_OP_CHANGE, which the kernel does not
                          ///< answer
  kUnansweredKinds,
};

/// The object type of the answer that the call does not get.
uint8_t answer_type(Unanswered call) {
  switch (call) {
    case kDeviceGet: return KMLIB_TYPE_IFDEV;
    case kCounterClear:
    case kCounterRefused: return KMLIB_TYPE_DFWSTATS;
    case kDeviceStatistics: return KMLIB_TYPE_IFDSTATS;
    default: return KMLIB_TYPE_COS_INFO;
  }
}

std::string call_unanswered(kmlib_cookie* on, Unanswered call, uint32_t filter) {
  switch (call) {
    case kDeviceGet: {
      ifdev_msg* device = nullptr;
      const int error = kmlib_ifdm_get_by_index(on, kUnansweredDevice, KMLIB_OP_GET, &device, nullptr);
      kmlib_msg_idl_release(on, device, nullptr);
      return result(error);
    }
    case kCounterClear: {
      kmlib_msg_list_t* list = nullptr;
      const int error = kmlib_dfwsm_get_by_index(on, filter, 0, KMLIB_OP_CLEAR, 0, KMLIB_DFW_COUNTER_ALL, 0, &list);
      kmlib_msg_list_free(on, list);
      return result(error);
    }
    case kCounterRefused: {
      kmlib_msg_list_t* list = nullptr;
      const int error =
          kmlib_dfwsm_get_by_index(on, kRefusedFilter, 0, KMLIB_OP_GET, 0, KMLIB_DFW_COUNTER_ALL, 0, &list);
      kmlib_msg_list_free(on, list);
      return result(error);
    }
    case kDeviceStatistics: {
      void* statistics = nullptr;
      const int error = kmlib_ifdsm_get_by_index(on, kUnansweredDevice, 0, KMLIB_OP_GET, &statistics);
      kmlib_msg_free(on, statistics);
      return result(error);
    }
    default: {
      kmlib_cos_info_msg* info = nullptr;
      const int error = kmlib_cim_get(on, KMLIB_OP_CHANGE, &info);
      kmlib_msg_free(on, info);
      return result(error);
    }
  }
}

/// Makes the call, and then queues a native notification of its answer's type numbered as its request, and for a
/// framed call a change of the device that it asked for; the handle is woken until its socket is empty.
std::string unanswered_then_notified(Rig& rig, kmlib_cookie* on, Unanswered call, uint32_t filter, bool stats) {
  rig.kernel.take_requests();
  std::string text = call_unanswered(on, call, filter);
  const uint8_t type = answer_type(call);
  const uint32_t number = number_of_latest(rig, type);
  text += "; owed " + std::to_string(on->owed);
  // A handle that could not be made to hear, short of memory, would take the frame for the answer to its next get.
  if (on->async_info == nullptr) return text + "; no record";
  // On the statistics handle, the handler of counter answers collects one; the plain handle's notes it.
  rig.kernel.inject(on->fd, stats && type == KMLIB_TYPE_DFWSTATS
                                ? counter_answer(filter, 0).numbered(number)
                                : native_notification(type, sizeof(kmlib_native_hdr), number));
  if (call == kDeviceGet) rig.kernel.inject(on->fd, device_notification(kUnansweredDevice));
  rig.counter_answers.clear();
  text += "; woke " + result(wake_until_drained(rig, on));
  // The refused answer took its number in the stream of notifications, which the notification then repeats.
  const std::string repeated =
      "ERROR async message seq mismatch: (" + std::to_string(number + 1) + " != " + std::to_string(number) + ")\n";
  return text + (call == kCounterRefused && took_report(rig, repeated) ? "; its number repeated" : "");
}

/// What the handlers of devices, and of other native messages, hear after the call; and on the statistics handle what
/// the handler of counter answers collects.
std::string heard_of_unanswered(Unanswered call, uint32_t filter, bool stats) {
  std::vector<Signature> heard;
  const bool collected_by_handler = stats && answer_type(call) == KMLIB_TYPE_DFWSTATS;
  if (!collected_by_handler) heard.push_back({answer_type(call), 0, kNativeKey});
  if (call == kDeviceGet) heard.push_back({KMLIB_TYPE_IFDEV, KMLIB_OP_CHANGE, kUnansweredDevice});
  const std::string collected = collected_by_handler ? collected_counter_answer(filter) : "";
  return "heard " + to_string(heard) + (stats ? "; collected " + collected : "");
}

/// What the call gives, nothing found or the answer refused, and what its handle makes of the notification.
std::string unanswered_result(Unanswered call) {
  return call == kCounterRefused ? result(KMLIB_EIO) + "; owed 0; woke 0; its number repeated; "
                                 : result(KMLIB_EAGAIN) + "; owed 0; woke 0; ";
}

}  // namespace

std::vector<CallRow> unanswered_rows() {
  return {
      // Its handlers take devices and counter answers.
      {"a call whose read finds nothing or refuses its answer on the statistics handle, and a notification numbered as "
       "its request",
       Role::kStats, kArranged, 1,
       [](Rig& rig, Random& random) {
         const auto call = static_cast<Unanswered>(random.below(kDeviceStatistics));
         const uint32_t filter = random.between(1, kFilters);
         kmlib_cookie* on = rig.handle(Role::kStats);
         Rig* in = &rig;
         return Planned{[=] {
                          std::string text = unanswered_then_notified(*in, on, call, filter, true);
                          text += "; heard " + to_string(std::exchange(in->stats_heard, {}));
                          return text + "; collected " + joined(std::exchange(in->counter_answers, {}));
                        },
                        unanswered_result(call) + heard_of_unanswered(call, filter, true)};
       }},
      // The plain handle hears for the while, with a record that has handlers of every type that these answer.
      {"a call whose read finds nothing or refuses its answer while the plain handle hears, and a notification "
       "numbered as its request",
       Role::kPlain, kArranged, 2,
       [](Rig& rig, Random& random) {
         const auto how = random.one_in(2) ? Hearing::kRecord : Hearing::kRecordAndBits;
         const auto call = static_cast<Unanswered>(random.below(kUnansweredKinds));
         const uint32_t filter = random.between(1, kFilters);
         kmlib_cookie* on = rig.handle(Role::kPlain);
         Rig* in = &rig;
         return Planned{[=] {
                          Phases phases(*in, how);
                          std::string text = phases.to(kWhile);
                          text += unanswered_then_notified(*in, on, call, filter, false) + "; ";
                          text += phases.to(kAfter);
                          return text + heard_on_plain(*in);
                        },
                        Phases::expected(how, kBefore, kWhile) + unanswered_result(call) +
                            Phases::expected(how, kWhile, kAfter) + heard_of_unanswered(call, filter, false)};
       }},
  };
}

namespace {

// Late answers at the bound: a late answer is matched until the handle writes the 65th request after its own, whose
// sweep still matches what came before it, and forgotten then.

constexpr uint32_t kRequestsStillMatching = 64;

std::string forgot(uint32_t number) {
  return "ERROR forgot the answer of type " + std::to_string(KMLIB_TYPE_RTSTATS) + " to request " +
         std::to_string(number) + ", which has not come\n";
}

/// A statistics wait that gives up, and as many gets of the control device as still match its answer; describes how
/// many of them got their own answers.
std::string give_up_and_outlast(Rig& rig, kmlib_cookie* on, uint32_t& number) {
  std::string text = give_up_on_statistics(rig, on, number) + "; ";
  uint32_t own = 0;
  for (uint32_t request = 0; request < kRequestsStillMatching; ++request) {
    own += request_of_kind(rig, on, kFramedGet) == answer_of_kind(kFramedGet) ? 1 : 0;
  }
  return text + std::to_string(own) + " own answers; ";
}

std::string outlasted(uint32_t own) { return result(KMLIB_EAGAIN) + "; " + std::to_string(own) + " own answers; "; }

/// A late statistics answer queued before the 65th request after its own: that request's look matches it, and drops it
/// with its report. With the reads before that request failing in a burst of up to `most_failed`: a late answer that
/// the look could not read for is not forgotten, and the request, whose answer its call reads, is not written while
/// the late answer may be queued; made again, the request's look matches it.
std::function<Planned(Rig&, Random&)> late_before_the_65th(uint32_t most_failed) {
  return [most_failed](Rig& rig, Random& random) {
    const uint32_t failures = most_failed == 0 ? 0 : random.between(1, most_failed);
    kmlib_cookie* on = rig.handle(Role::kPlain);
    Rig* in = &rig;
    const auto number = std::make_shared<uint32_t>(0);
    return Planned{.run =
                       [=] {
                         std::string text = give_up_and_outlast(*in, on, *number);
                         in->kernel.inject(on->fd, late_route_statistics(*number));
                         text += "65th " + through_a_burst(*in, on, failures,
                                                           [=] { return request_of_kind(*in, on, kFramedGet); });
                         if (took_report(*in, late_answer_dropped(KMLIB_TYPE_RTSTATS, *number))) text += "; matched";
                         if (took_report(*in, forgot(*number))) text += "; forgotten";
                         return text;
                       },
                   // Its report is taken as the call runs, and is what "matched" says.
                   .expected = outlasted(kRequestsStillMatching) + "65th " +
                               through_a_burst_gives(failures, true, answer_of_kind(kFramedGet)) + "; matched",
                   .reported = failed_reads_met(failures, true),
                   .leaves_answers = true};
  };
}

}  // namespace

std::vector<CallRow> late_bound_rows() {
  return {
      {"a late statistics answer queued before the 65th request after its own", Role::kPlain, kArranged, 1,
       late_before_the_65th(0)},
      {"a late statistics answer queued before the 65th request after its own, through a burst of failed reads",
       Role::kPlain, kArranged, 1, late_before_the_65th(kLongestBurst)},
      // Once forgotten, it is a message that no request awaits, as any other: the next request drops it.
      {"a late statistics answer queued after the 65th request after its own", Role::kPlain, kArranged, 1,
       [](Rig& rig, Random&) {
         kmlib_cookie* on = rig.handle(Role::kPlain);
         Rig* in = &rig;
         const auto number = std::make_shared<uint32_t>(0);
         const std::string dropped = "ERROR dropped a message of type " + std::to_string(KMLIB_TYPE_RTSTATS) + ", " +
                                     std::to_string(late_route_statistics(0).bytes().size()) +
                                     " bytes, that no request awaits\n";
         return Planned{.run =
                            [=] {
                              std::string text = give_up_and_outlast(*in, on, *number);
                              text += "65th " + request_of_kind(*in, on, kFramedGet);
                              if (took_report(*in, forgot(*number))) text += "; forgotten";
                              in->kernel.inject(on->fd, late_route_statistics(*number));
                              text += "; 66th " + request_of_kind(*in, on, kFramedGet);
                              if (took_report(*in, late_answer_dropped(KMLIB_TYPE_RTSTATS, *number))) {
                                text += "; matched";
                              }
                              if (took_report(*in, dropped)) text += "; dropped as a message that no request awaits";
                              return text;
                            },
                        .expected = outlasted(kRequestsStillMatching) + "65th " + answer_of_kind(kFramedGet) +
                                    "; forgotten; 66th " + answer_of_kind(kFramedGet) +
                                    "; dropped as a message that no request awaits",
                        .leaves_answers = true};
       }},
  };
}

}  // namespace test::soak
