// The calls at the limits of what a handle knows: its count at its wrap, where a request goes out numbered 0; a look
// before a request whose reads fail in a burst, with something queued that a reader could take for the answer; the
// daemon's own request answered in several messages, met by the library's readers before and after the daemon's
// first read; and a frame shorter than a native header, packed in one read ahead of another's message. Each row
// arranges what comes on its handle itself.
#include <kmchan/firewall_stats.h>
#include <kmchan/ifd.h>
#include <kmchan/route.h>

#include <memory>

#include "soak/call_rows.h"
#include "soak/kernel_side.h"
#include "support/kernel_test.h"

namespace test::soak {
namespace {

constexpr unsigned kArranged = kRequestReply | kArranges;

/// For a row whose answers come as it arranges them, each read as the row means it: faults that change answers, pack
/// them or fail reads leave it alone.
constexpr unsigned kArrangedAlone = kWrites | kArranges;

/// A count within this of the wrap, on either side, is near it.
constexpr uint32_t kNearTheWrap = 1000;

/// How many gets go out on either side of the wrap, the last numbered 0.
constexpr uint32_t kGetsToTheWrap = 3;

/// Cookies of the counter gets whose answers go to a handler.
constexpr uint32_t kCookies = 1000;

/// How many notifications a burst hides, at most.
constexpr uint32_t kMostHidden = 3;

/// The most entries of a batch that meets the daemon's answer.
constexpr uint32_t kMostEntries = 3;

/// Whether `report` names the error of a read that failed, KMLIB_ENOBUFS, at the error level: the report of a request
/// that was not written as the look before it could not read.
bool names_failed_read(const std::string& report) {
  const std::string error = "(" + std::to_string(KMLIB_ENOBUFS) + ") No buffer space available";
  return report.starts_with("ERROR ") && report.find(error) != std::string::npos;
}

}  // namespace

bool to_the_wrap(kmlib_cookie* on, uint32_t short_of) {
  if (on == nullptr || on->seq < kNearTheWrap || on->seq > UINT32_MAX - kNearTheWrap) return false;
  // A daemon only reads the count; months of requests would have brought it here.
  on->seq = UINT32_MAX - short_of;
  return true;
}

std::vector<CallRow> wrap_rows() {
  return {
      // A native message numbered as the framed request stands in its answer's place, whatever the number: 0 is a
      // number like any other.
      {"a framed get answered with a native message numbered as its request, across the wrap of its count",
       Role::kPlain, kArranged, 1,
       [](Rig& rig, Random&) {
         kmlib_cookie* on = rig.handle(Role::kPlain);
         std::string expected;
         for (uint32_t get = 0; get < kGetsToTheWrap; ++get) expected += result(KMLIB_EOPNOTSUPP) + "; ";
         return Planned{[=] {
                          to_the_wrap(on, kGetsToTheWrap - 1);
                          std::string text;
                          for (uint32_t get = 0; get < kGetsToTheWrap; ++get) {
                            text += get_device(on, kAnsweredNatively, KMLIB_OP_GET) + "; ";
                          }
                          return text + "then " + get_device(on, kControlDevice, KMLIB_OP_GET);
                        },
                        expected + "then " + answer_of_kind(kFramedGet)};
       }},
  };
}

std::string through_a_burst(Rig& rig, kmlib_cookie* on, uint32_t failures, const std::function<std::string()>& call) {
  if (failures == 0) return call();
  rig.failing = failing_reads(on->fd, std::make_shared<uint32_t>(failures));
  std::string text = call();
  if (text == result(KMLIB_ENOBUFS)) {
    text += took_report(rig, names_failed_read) ? ", with a report of what it could not read" : ", with no report";
    text += "; again " + call();
  }
  rig.failing = {};
  return text;
}

std::string through_a_burst_gives(uint32_t failures, bool answered, const std::string& given) {
  if (!answered || failures <= kFailedReadsReadOn) return given;
  return result(KMLIB_ENOBUFS) + ", with a report of what it could not read; again " + given;
}

std::vector<std::string> failed_reads_met(uint32_t failures, bool answered) {
  return std::vector<std::string>(answered ? failures : std::min(failures, kFailedReadsReadOn + 1),
                                  failed_read_report());
}

namespace {

/// What a burst hides from the look before a request: messages that a reader could take for its answer.
enum class Hidden : uint32_t {
  kNotifications,  ///< changes of devices queued for the statistics handle, which hears
  kWhileHeard,     ///< changes of devices that came while the plain handle heard, which it has just stopped doing
  kDaemonsAnswer,  ///< the answer to the daemon's own write on the plain handle, which it has not read yet
};

/// The requests made through a burst: those of request_of_kind(), whose answer their call reads, and two whose answer
/// no reader takes: a delete of a route that is not there, which reads nothing, and on the statistics handle a counter
/// get whose answer goes to its handler.
enum BurstRequest : uint32_t { kDeleteAbsentRoute = kRequestKinds, kCounterGetForHandler, kBurstRequests };

/// No call of the soak adds a route to 10.0.kRoutes.0/24.
constexpr std::array<uint8_t, 4> kAbsentRoute{kFirstOctet, 0, kRoutes, 0};

std::string make_burst_request(Rig& rig, kmlib_cookie* on, uint32_t request, uint32_t filter, uint32_t cookie) {
  switch (request) {
    case kDeleteAbsentRoute:
      return result(
          kmlib_rtm_delete_prefix(on, 0, KMLIB_AF_INET, KMLIB_RT_TYPE_USER, 0, kAbsentRoute.data(), kRouteLength, 0));
    case kCounterGetForHandler: {
      kmlib_msg_list_t* none = nullptr;
      return result(
          kmlib_dfwsm_get_by_index_async(on, filter, 0, KMLIB_OP_GET, 0, KMLIB_DFW_COUNTER_ALL, 0, &none, cookie));
    }
    default: return request_of_kind(rig, on, request);
  }
}

std::string burst_request_gives(uint32_t request) {
  switch (request) {
    case kDeleteAbsentRoute: return result(KMLIB_ENOENT);
    case kCounterGetForHandler: return result(0);
    default: return answer_of_kind(request);
  }
}

std::string dropped_as_nobodys(const Message& message) {
  return "ERROR dropped a message of type " + std::to_string(message.header().rtsh_type) + ", " +
         std::to_string(message.bytes().size()) + " bytes, that no request awaits\n";
}

/// A burst of up to kLongestBurst failed reads before a request, with something queued that a reader could take for
/// its answer. Through as many as kFailedReadsReadOn, the look before the request reads on. Past them, a request whose
/// answer a reader takes is not written: it fails with the read's error, and made again, gets its own answer; any
/// other is written. Either way what was queued reaches its owner: the notifications the statistics handle's handlers,
/// at its wake-ups; what came while the plain handle heard is taken off by the look before the next request that reads
/// it, and dropped with its report, so that no get after it is one behind; and the daemon's answer its read.
Planned hidden_through_a_burst(Rig& rig, Random& random, Hidden hidden) {
  const Role role = hidden == Hidden::kNotifications ? Role::kStats : Role::kPlain;
  const uint32_t failures = random.between(1, kLongestBurst);
  const uint32_t request = random.below(hidden == Hidden::kNotifications ? kBurstRequests : kCounterGetForHandler);
  const bool answered = request < kRequestKinds;
  const auto how = static_cast<Hearing>(random.below(3));
  const auto read = static_cast<DaemonsRead>(random.below(kDaemonsReads));
  const DaemonsWrite write = write_for(random, read, role);
  const uint32_t filter = random.between(1, kFilters);
  const uint32_t cookie = random.below(kCookies);
  std::vector<Message> notifications;
  std::vector<Signature> signatures;
  for (uint32_t number = 1, count = random.between(1, kMostHidden); number <= count; ++number) {
    const Message& change =
        notifications.emplace_back(device_notification(static_cast<uint16_t>(kControlDevice + number)));
    signatures.push_back(*signature_of(&change.as<rts_hdr>()));
  }
  kmlib_cookie* on = rig.handle(role);
  Rig* in = &rig;

  std::string expected;
  const std::vector<std::string> reported = failed_reads_met(failures, answered);
  if (hidden == Hidden::kWhileHeard) expected = "hears 0; stops 0; ";
  if (hidden == Hidden::kDaemonsAnswer) expected = "wrote 0; ";
  expected += through_a_burst_gives(failures, answered, burst_request_gives(request));
  switch (hidden) {
    case Hidden::kNotifications:
      expected += "; heard " + to_string(signatures);
      if (request == kCounterGetForHandler) {
        expected += "; collected " + expected_counters(filter) + " cookie " + std::to_string(cookie);
      }
      break;
    case Hidden::kWhileHeard:
      expected += "; then " + answer_of_kind(kFramedGet) + "; dropped " + std::to_string(notifications.size()) +
                  " with their reports; heard []";
      break;
    case Hidden::kDaemonsAnswer: expected += "; read " + daemons_answer(write) + "; then 35"; break;
  }
  return Planned{.run =
                     [=] {
                       std::string text;
                       if (hidden == Hidden::kWhileHeard) text += "hears " + result(start_hearing(*in, how)) + "; ";
                       // The kernel notifies only a handle that hears: one whose start ran out of memory before it
                       // heard gets none.
                       const bool heard = on->listens != 0 || on->async_info != nullptr;
                       if (hidden == Hidden::kNotifications || (hidden == Hidden::kWhileHeard && heard)) {
                         for (const Message& notification : notifications) in->kernel.inject(on->fd, notification);
                       }
                       if (hidden == Hidden::kWhileHeard) text += "stops " + result(stop_hearing(*in, how)) + "; ";
                       if (hidden == Hidden::kDaemonsAnswer) text += "wrote " + result(daemons_write(on, write)) + "; ";
                       text += through_a_burst(*in, on, failures,
                                               [=] { return make_burst_request(*in, on, request, filter, cookie); });
                       switch (hidden) {
                         case Hidden::kNotifications:
                           // What it kept reaches the handlers, and so does what is still queued.
                           in->counter_answers.clear();
                           wake_until_drained(*in, on);
                           text += "; heard " + to_string(std::exchange(in->stats_heard, {}));
                           if (request == kCounterGetForHandler) {
                             text += "; collected " + joined(std::exchange(in->counter_answers, {}));
                           }
                           return text;
                         case Hidden::kWhileHeard: {
                           text += "; then " + request_of_kind(*in, on, kFramedGet);
                           size_t dropped = 0;
                           for (const Message& notification : notifications) {
                             dropped += took_report(*in, dropped_as_nobodys(notification)) ? 1 : 0;
                           }
                           text += "; dropped " + std::to_string(dropped) + " with their reports";
                           return text + "; heard " + to_string(std::exchange(in->plain_heard, {}));
                         }
                         case Hidden::kDaemonsAnswer:
                           text += "; read " + daemons_read(on, read) + "; ";
                           return text + daemons_rest(on);
                       }
                       return text;
                     },
                 .expected = expected,
                 .reported = reported};
}

}  // namespace

std::vector<CallRow> burst_rows() {
  const auto hiding = [](Hidden hidden) {
    return [hidden](Rig& rig, Random& random) { return hidden_through_a_burst(rig, random, hidden); };
  };
  return {
      {"a request through a burst of failed reads on the statistics handle, with notifications queued", Role::kStats,
       kArranged, 1, hiding(Hidden::kNotifications)},
      {"a request through a burst of failed reads on the plain handle, just after it stopped hearing notifications "
       "that are queued",
       Role::kPlain, kArranged, 1, hiding(Hidden::kWhileHeard)},
      {"a request through a burst of failed reads on the plain handle, with the daemon's own answer queued",
       Role::kPlain, kArranged, 1, hiding(Hidden::kDaemonsAnswer)},
  };
}

namespace {

/// The library's readers that meet what is left of the daemon's answer: the requests of request_of_kind(), a counter
/// get that waits, the collection of the answer to one that did not, and on the bulk handle a batch.
enum SeveralReader : uint32_t { kCounterGetThatWaits = kRequestKinds, kCollection, kBatch, kSeveralReaders };

std::string read_by_library(Rig& rig, kmlib_cookie* on, uint32_t reader, uint32_t filter, uint32_t entries) {
  switch (reader) {
    case kCounterGetThatWaits: {
      kmlib_msg_list_t* list = nullptr;
      const int error = kmlib_dfwsm_get_by_index(on, filter, 0, KMLIB_OP_GET, 0, KMLIB_DFW_COUNTER_ALL, 0, &list);
      const std::string text = describe_counters(error, list);
      kmlib_msg_list_free(on, list);
      return text;
    }
    case kCollection: return collect_later(rig, on, filter);
    case kBatch:
      return get_devices_in_a_batch(on, std::vector<uint16_t>(entries, kControlDevice),
                                    std::vector<bool>(entries, true));
    default: return request_of_kind(rig, on, reader);
  }
}

std::string read_by_library_gives(uint32_t reader, uint32_t filter, uint32_t entries) {
  switch (reader) {
    case kCounterGetThatWaits: return expected_counters(filter);
    case kCollection: return expected_counters(filter) + " user data 0";
    case kBatch: {
      std::string text = "0:";
      for (uint32_t entry = 0; entry < entries; ++entry) text += " " + std::to_string(kControlDevice);
      return text;
    }
    default: return answer_of_kind(reader);
  }
}

/// The daemon's native request for the counters of `filter`, numbered by the daemon as the library numbers its own.
int write_counter_get(kmlib_cookie* on, uint32_t filter) {
  auto request = native_answer<kmlib_dfwstats_msg>(KMLIB_TYPE_DFWSTATS);
  request.hdr.rtsh_msglen = sizeof request;
  request.hdr.rtsh_seq = ++on->seq;
  request.filter_index = filter;
  return kmlib_write(on, &request, sizeof request);
}

/// The daemon writes a request that the kernel answers with several messages, each alone: framed gets of the devices
/// that it answers with two or three devices, or a native get of counters that it answers in two or three parts, of a
/// filter that no get of the library's asks for. A library reader meets what is left of the answer before the daemon's
/// first read or after it: all of it is the daemon's, which its reads get in the order it came, and the reader gets its
/// own. For a collection the parts of its answer come before the daemon's answer or behind it.
Planned answered_in_several(Rig& rig, Random& random, Role role) {
  const uint32_t reader = random.below(role == Role::kBulk ? kSeveralReaders : kBatch);
  const auto read = static_cast<DaemonsRead>(random.below(kDaemonsReads));
  const DaemonsWrite write = write_for(random, read, role);
  const uint32_t own_filter = kFilters + random.between(1, 2);
  const uint32_t messages = write == kWriteNative ? counter_parts(own_filter) : random.between(2, 3);
  const bool reader_first = random.one_in(2);
  const bool parts_behind = random.one_in(2);
  const uint32_t filter = random.between(1, kFilters);
  const auto sel = static_cast<uint8_t>(random.below(kSelectors));
  const uint32_t entries = random.between(1, kMostEntries);
  kmlib_cookie* on = rig.handle(role);
  Rig* in = &rig;

  std::vector<std::string> daemons;
  for (uint32_t message = 0; message < messages; ++message) {
    daemons.push_back(write == kWriteNative ? "0 counters [" + counter_data(own_filter, message) + "]"
                                            : "0 device " + std::to_string(kFirstOfSeveral + message) + " " +
                                                  device_name(static_cast<uint16_t>(kFirstOfSeveral + message)));
  }
  const std::string by_library = read_by_library_gives(reader, filter, entries) + "; ";
  std::string expected = std::string(reader == kCollection ? "sent 0; " : "") + "wrote 0; ";
  for (uint32_t message = 0; message < messages; ++message) {
    if (message == (reader_first ? 0 : 1)) expected += by_library;
    expected += "read " + daemons[message] + "; ";
  }
  return Planned{[=] {
                   std::string text;
                   std::vector<Message> parts;
                   if (reader == kCollection) {
                     uint32_t seq = 0;
                     text += "sent " + result(counter_get_without_wait(on, filter, sel, seq)) + "; ";
                     if (parts_behind) parts = take_queued(*in, on->fd);
                   }
                   const int written =
                       write == kWriteNative
                           ? write_counter_get(on, own_filter)
                           : write_device_get(on, write, messages == 2 ? kAnsweredTwice : kAnsweredThrice);
                   text += "wrote " + result(written) + "; ";
                   for (const Message& part : parts) in->kernel.inject(on->fd, part);
                   for (uint32_t message = 0; message < messages; ++message) {
                     if (message == (reader_first ? 0 : 1)) {
                       text += read_by_library(*in, on, reader, filter, entries) + "; ";
                     }
                     text += "read " + daemons_read(on, read) + "; ";
                   }
                   return text + daemons_rest(on);
                 },
                 expected + "then 35"};
}

}  // namespace

std::vector<CallRow> several_answers_rows() {
  return {
      {"a daemon's own request answered in several messages, with a library reader before or after its first read",
       Role::kPlain, kArrangedAlone, 2,
       [](Rig& rig, Random& random) { return answered_in_several(rig, random, Role::kPlain); }},
      {"a daemon's own request answered in several messages, with a library reader or a batch before or after its "
       "first read on the bulk handle",
       Role::kBulk, kArrangedAlone, 1,
       [](Rig& rig, Random& random) { return answered_in_several(rig, random, Role::kBulk); }},
  };
}

namespace {

/// How long the body of a short frame may be, in words: up to 8 bytes, so that the frame is shorter than a native
/// header.
constexpr uint32_t kMostShortBodyWords = 2;

/// A frame of kBareType with a body of 0, 4 or 8 bytes.
Message short_frame(Random& random) {
  return bare_frame(kBareType, sizeof(uint32_t) * random.below(kMostShortBodyWords + 1));
}

/// A daemon's read of a read that a short frame starts, with another's message behind it. What the standard read that
/// decodes makes of the frame the headers leave open: it refuses it, one way or another, with what it reports.
std::string daemons_read_of_short(Rig& rig, kmlib_cookie* on, DaemonsRead read) {
  const size_t reported = rig.reports.size();
  const std::string text = daemons_read(on, read);
  if (read != kMsgReadIdl || text.starts_with("0 ")) return text;
  rig.reports.resize(std::min(reported, rig.reports.size()));
  return "refused";
}

/// What that read gives, and reports, for a frame of `length` bytes: the standard read takes the whole read to be long
/// enough, and hands the frame alone; the long reads look at the length that the frame claims first, which is shorter
/// than a header, and refuse it. None takes the message behind it.
Outcome daemons_read_of_short_gives(DaemonsRead read, size_t length) {
  switch (read) {
    case kMsgRead: return {"0 a frame of type " + std::to_string(kBareType) + ", " + std::to_string(length) + " bytes"};
    case kMsgReadIdl: return {"refused"};
    default:
      return {result(KMLIB_EIO), {"FATAL ERROR msg read too small for header: " + std::to_string(length) + "\n"}};
  }
}

/// A short frame packed in one read ahead of the parts of a counter answer collected later, some or all of them: the
/// parts stay the collector's, whatever the daemon's read makes of the frame.
Planned short_before_parts(Rig& rig, Random& random) {
  const uint32_t filter = random.between(1, kFilters);
  const auto sel = static_cast<uint8_t>(random.below(kSelectors));
  const auto read = static_cast<DaemonsRead>(random.below(kDaemonsReads));
  const Message frame = short_frame(random);
  const uint32_t packed_parts = random.between(1, counter_parts(filter));
  kmlib_cookie* on = rig.handle(Role::kPlain);
  Rig* in = &rig;
  const Outcome short_read = daemons_read_of_short_gives(read, frame.bytes().size());
  return Planned{
      .run =
          [=] {
            uint32_t seq = 0;
            std::string text = "sent " + result(counter_get_without_wait(on, filter, sel, seq)) + "; ";
            std::vector<Message> parts = take_queued(*in, on->fd);
            const auto behind = std::min<ptrdiff_t>(packed_parts, std::ssize(parts));
            std::vector<Message> read_of_the_frame{frame};
            read_of_the_frame.insert(read_of_the_frame.end(), parts.begin(), parts.begin() + behind);
            in->kernel.inject(on->fd, packed(read_of_the_frame));
            for (auto part = parts.begin() + behind; part != parts.end(); ++part) in->kernel.inject(on->fd, *part);
            text += "read " + daemons_read_of_short(*in, on, read) + "; ";
            text += daemons_rest(on) + "; ";
            return text + collect_later(*in, on, filter);
          },
      .expected = "sent 0; read " + short_read.given + "; then 35; " + expected_counters(filter) + " user data 0",
      .reported = short_read.reported};
}

/// A short frame packed in one read ahead of the late answer of a statistics wait: the late answer is dropped with its
/// report by the daemon's next read, whatever its first made of the frame.
Planned short_before_late(Rig& rig, Random& random) {
  const auto read = static_cast<DaemonsRead>(random.below(kDaemonsReads));
  const Message frame = short_frame(random);
  kmlib_cookie* on = rig.handle(Role::kPlain);
  Rig* in = &rig;
  const auto number = std::make_shared<uint32_t>(0);
  const Outcome short_read = daemons_read_of_short_gives(read, frame.bytes().size());
  return Planned{
      .run =
          [=] {
            std::string text = give_up_on_statistics(*in, on, *number) + "; ";
            in->kernel.inject(on->fd, packed({frame, late_route_statistics(*number)}));
            text += "read " + daemons_read_of_short(*in, on, read) + "; ";
            return text + daemons_rest(on);
          },
      .expected = result(KMLIB_EAGAIN) + "; read " + short_read.given + "; then 35",
      .reported = short_read.reported,
      .reported_as_run = [=] { return std::vector<std::string>{late_answer_dropped(KMLIB_TYPE_RTSTATS, *number)}; }};
}

}  // namespace

std::vector<CallRow> short_frame_rows() {
  return {
      {"a short frame packed ahead of the parts of a counter answer collected later, read by the daemon", Role::kPlain,
       kArrangedAlone, 1, short_before_parts},
      {"a short frame packed ahead of a late statistics answer, read by the daemon", Role::kPlain, kArrangedAlone, 1,
       short_before_late},
  };
}

}  // namespace test::soak
