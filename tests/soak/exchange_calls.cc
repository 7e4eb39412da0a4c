// The exchanges that a call cannot take whole: reads that fail in a burst once the request is out, at each step of it
// (the first read after the write, a read between the parts of an answer, a collection's looks and reads, the read
// after a statistics wait's look, the event processing); memory that runs out in the middle of one; and the handler of
// counter answers on the statistics handle, which collects them itself and may end its record in mid-answer, with the
// parts sent apart or packed in one read. Whatever fails, a daemon is owed the same: a call gives its answer whole or
// fails, never with a part missing, and a collection whose answer failed says why, never "not yet"; nothing of a failed
// answer reaches a handler or another reader, nor makes a report of a sequence; and the next request gets its own
// answer. Each row arranges what comes on its handle itself.
#include <kmchan/async.h>
#include <kmchan/firewall_stats.h>
#include <kmchan/ifd_stats.h>
#include <kmhost/errors.h>

#include <utility>

#include "soak/call_rows.h"
#include "soak/kernel_side.h"

namespace test::soak {
namespace {

using kmstandin::Answer;
using kmstandin::Message;
using kmstandin::SystemCall;

constexpr unsigned kArrangedAlone = kWrites | kArranges;
constexpr unsigned kArrangedShortOfMemory = kArrangedAlone | kFailsAllocations;

/// The errors with which the reads of a routing socket fail in a burst: after an overflow, and otherwise.
const std::vector<int> kBurstErrors{KMLIB_ENOBUFS, KMLIB_EIO};

/// How many of the reads that a burst picks pass before it: the first read after the write fails, or one between the
/// parts of the answer.
constexpr uint32_t kMostReadsBeforeTheBurst = 2;

/// How many times in a row a daemon collects an answer that is "not yet" before it gives up: more than a burst holds.
constexpr uint32_t kMostCollections = 8;

/// How many times a daemon's loop wakes a handle while anything is queued for it.
constexpr uint32_t kMostWakes = 8;

/// How many asynchronous device statistics a daemon asks for at once.
constexpr uint32_t kDeviceStatistics = 3;

/// How many allocations of an exchange pass before one fails.
constexpr uint32_t kMostAllocationsPassing = 10;

constexpr uint32_t kCookies = 1000;

/// Which of the socket's reads a burst fails: the reads that take a message, the looks at its length, or both.
enum class Failed : uint32_t { kReads, kLooks, kBoth };

bool picks(Failed which, const SystemCall& call) {
  switch (which) {
    case Failed::kReads: return is_read(call);
    case Failed::kLooks: return is_peek(call);
    default: return is_read(call) || is_peek(call);
  }
}

/// Failed reads of one socket, in a row.
struct Burst {
  Failed which;
  uint32_t skip;   ///< how many of the reads that it picks pass before it
  uint32_t count;  ///< how many then fail
  int error;
};

Burst some_burst(Random& random, Failed which) {
  return {which, random.below(kMostReadsBeforeTheBurst + 1), random.between(1, kLongestBurst),
          random.pick(kBurstErrors)};
}

Failed some_reads(Random& random) { return static_cast<Failed>(random.below(3)); }

/// Fails the reads of socket `fd` that `burst` picks; with `after_write`, only those after its next write, which sends
/// the request of the exchange.
std::function<int(const SystemCall&)> failing_in(const Burst& burst, int fd, bool after_write) {
  return [burst, fd, written = !after_write, seen = uint32_t{0}](const SystemCall& call) mutable {
    if (call.fd != fd) return 0;
    if (is_write(call)) written = true;
    if (!written || !picks(burst.which, call)) return 0;
    const uint32_t at = seen++;
    return at >= burst.skip && at - burst.skip < burst.count ? burst.error : 0;
  };
}

/// Fails an allocation once the next write of socket `fd` has sent the request of the exchange, after `skip` others.
std::function<int(const SystemCall&)> short_of_memory_after_write(Rig& rig, int fd, uint32_t skip) {
  return [&rig, fd, skip, armed = false](const SystemCall& call) mutable {
    if (!armed && is_write(call) && call.fd == fd) {
      armed = true;
      rig.heap.fail_allocation(skip);
    }
    return 0;
  };
}

/// Packs the replies to each request of the call into one read, as the kernel may send an answer in parts. It numbers
/// only the first native message of a read, so the parts are numbered here as it numbers them.
void pack_answers(Rig& rig) {
  rig.answering = [](Answer& answer, const Message& request) {
    if (answer.error != 0 || answer.replies.size() < 2) return;
    std::vector<Message> numbered;
    for (const Message& reply : answer.replies) numbered.push_back(reply.numbered(request.header().rtsh_seq));
    answer.replies = {packed(numbered)};
  };
}

/// Queues what socket `fd` holds again as one read.
void repack_queued(Rig& rig, int fd) {
  const std::vector<Message> reads = take_queued(rig, fd);
  if (!reads.empty()) rig.kernel.inject(fd, packed(reads));
}

/// The reports of the reads that a burst failed: no more than it held, and each once. Takes them out of what the soak
/// checks.
void take_failed_reads(Rig& rig, const Burst& burst) {
  const std::string failed = "FATAL ERROR read failed: (" + std::to_string(burst.error) + ") ";
  for (uint32_t read = 0; read < burst.count; ++read) {
    if (!took_report(rig, [&](const std::string& report) { return report.starts_with(failed); })) return;
  }
}

/// Takes out the reports of what the library dropped, in whatever words it says how much of which answer, and why;
/// returns how many there were. Only the drop is owed to a daemon, and its report.
uint32_t take_dropped(Rig& rig) {
  uint32_t dropped = 0;
  while (took_report(rig, [](const std::string& report) { return report.starts_with("ERROR dropped "); })) ++dropped;
  return dropped;
}

/// What a daemon is owed of an exchange that a failure met: its answer whole, or, where the exchange `may_fail`, the
/// error of the failure. Anything else, an answer with a part missing above all, is shown as it came.
std::string owed(bool may_fail) { return may_fail ? "whole or failed" : "whole"; }

std::string judged(const std::string& given, const std::string& whole, const std::string& failure, bool may_fail) {
  return given == whole || (may_fail && given == failure) ? owed(may_fail) : given;
}

/// The filters and selectors whose answers come in more than one part.
uint32_t filter_in_parts(Random& random) {
  uint32_t filter = random.between(1, kFilters);
  while (counter_parts(filter) < 2) filter = random.between(1, kFilters);
  return filter;
}

uint8_t selector_in_parts(Random& random) {
  auto sel = static_cast<uint8_t>(random.below(kSelectors));
  while (log_parts(sel) < 2) sel = static_cast<uint8_t>(random.below(kSelectors));
  return sel;
}

/// The gets that wait for an answer in parts: of the counters of a filter, by its index or by a counter's name, and of
/// the log.
enum PartsGet : uint32_t { kCountersByIndex, kCountersByName, kLog, kPartsGets };

std::string get_in_parts(kmlib_cookie* on, PartsGet get, uint32_t filter, uint8_t sel) {
  kmlib_msg_list_t* list = nullptr;
  int error = 0;
  switch (get) {
    case kCountersByIndex:
      error = kmlib_dfwsm_get_by_index(on, filter, sel, KMLIB_OP_GET, 0, KMLIB_DFW_COUNTER_ALL, 0, &list);
      break;
    case kCountersByName:
      error = kmlib_dfwsm_get_by_filter_index_counter_name(on, filter, "octets", sel, KMLIB_DFW_COUNTER_BY_NAME, &list,
                                                           0, 0, nullptr);
      break;
    default: error = kmlib_dfwlm_get_all(on, sel, &list); break;
  }
  const std::string text = get == kLog ? describe_log(error, list) : describe_counters(error, list);
  kmlib_msg_list_free(on, list);
  return text;
}

std::string get_in_parts_gives(PartsGet get, uint32_t filter, uint8_t sel) {
  return get == kLog ? expected_log(sel) : expected_counters(filter);
}

/// The handles on which an exchange is tried: the statistics handle, which hears and has a handler of counter answers
/// and none of the log; the plain handle made to hear through a record, whose handlers take counter answers too; and
/// the plain handle as it is.
enum class On : uint32_t { kStatistics, kPlainWithRecord, kPlain };

Role role_of(On on) { return on == On::kStatistics ? Role::kStats : Role::kPlain; }
bool hears(On on) { return on != On::kPlain; }

/// What the handlers of the handle have heard, and on the statistics handle what its handler of counter answers has
/// collected, once a daemon's loop has woken it while anything is queued.
std::string heard_after_waking(Rig& rig, kmlib_cookie* handle, On on) {
  if (hears(on) && handle->async_info != nullptr) wake_until_drained(rig, handle);
  if (on == On::kPlainWithRecord) return "heard " + to_string(std::exchange(rig.plain_heard, {}));
  if (on == On::kPlain) return "heard nothing";
  return "heard " + to_string(std::exchange(rig.stats_heard, {})) + "; collected [" +
         joined(std::exchange(rig.counter_answers, {})) + "]";
}

std::string heard_nothing(On on) {
  if (on == On::kStatistics) return "heard []; collected []";
  return on == On::kPlain ? "heard nothing" : "heard []";
}

/// A get that waits for an answer in parts, of the counters or the log, whose reads fail in a burst once its request
/// is out, or whose memory runs out there, with the parts apart or packed in one read. On a handle that hears a read
/// that fails takes nothing, and the get reads on through as many as it may: past them, or on a plain handle, or short
/// of memory, it may fail. Either way the rest of its answer is dropped whole, wherever it is met, and neither the
/// handlers nor the next request take a part of it.
Planned get_in_trouble(Rig& rig, Random& random, On where, bool short_of_memory) {
  const Role role = role_of(where);
  const auto get = static_cast<PartsGet>(random.below(kPartsGets));
  const uint32_t filter = filter_in_parts(random);
  const uint8_t sel = selector_in_parts(random);
  const Burst burst = some_burst(random, Failed::kReads);
  const uint32_t skip = random.below(kMostAllocationsPassing);
  const bool in_one_read = random.one_in(2);
  const bool woken_next = hears(where) && random.one_in(2);
  const uint32_t next = random.below(kRequestKinds);
  const auto how = random.one_in(2) ? Hearing::kRecord : Hearing::kRecordAndBits;
  const bool may_fail = short_of_memory || !hears(where) || burst.count > kFailedReadsReadOn;
  const std::string failure = result(short_of_memory ? KMLIB_ENOMEM : burst.error);
  kmlib_cookie* on = rig.handle(role);
  Rig* in = &rig;

  const bool with_record = where == On::kPlainWithRecord;
  std::string expected = with_record ? "hears 0; " : "";
  expected += owed(may_fail) + "; then " + (woken_next ? "woken; " : "") + answer_of_kind(next) + "; ";
  expected += heard_nothing(where) + (with_record ? "; stops 0" : "");
  return Planned{[=] {
                   std::string text = with_record ? "hears " + result(start_hearing(*in, how)) + "; " : "";
                   if (in_one_read) pack_answers(*in);
                   in->failing = short_of_memory ? short_of_memory_after_write(*in, on->fd, skip)
                                                 : failing_in(burst, on->fd, true);
                   const std::string given = get_in_parts(on, get, filter, sel);
                   in->failing = {};
                   in->answering = {};
                   if (short_of_memory) in->heap.end_failure();
                   text += judged(given, get_in_parts_gives(get, filter, sel), failure, may_fail) + "; then ";
                   if (woken_next) {
                     text += "woken; ";
                     if (on->async_info != nullptr) kmlib_async_event_process(on);
                   }
                   text += request_of_kind(*in, on, next) + "; " + heard_after_waking(*in, on, where);
                   if (with_record) text += "; stops " + result(stop_hearing(*in, how));
                   if (!short_of_memory) take_failed_reads(*in, burst);
                   take_dropped(*in);
                   return text;
                 },
                 expected};
}

/// The answer to a counter get that did not wait, in parts apart or packed in one read, collected while the reads of
/// the collection fail in a burst, its looks, its reads or both, or while its memory runs out: a daemon collects again
/// at once while it gives "not yet". A collection that fails says so with an error, and drops the rest of the answer
/// with its report; it never gives "not yet" for an answer that is gone, nor 0 with a part missing. Neither the
/// handlers nor the next request take a part of it.
Planned collected_in_trouble(Rig& rig, Random& random, Role role, bool short_of_memory) {
  const On where = role == Role::kStats ? On::kStatistics : On::kPlain;
  const uint32_t filter = filter_in_parts(random);
  const auto sel = static_cast<uint8_t>(random.below(kSelectors));
  const Burst burst = some_burst(random, some_reads(random));
  const uint32_t skip = random.below(kMostAllocationsPassing);
  const bool in_one_read = random.one_in(2);
  const uint32_t next = random.below(kRequestKinds);
  const std::string failed = result(short_of_memory ? KMLIB_ENOMEM : burst.error);
  kmlib_cookie* on = rig.handle(role);
  Rig* in = &rig;

  const std::string whole = expected_counters(filter) + " user data 0";
  const std::string expected =
      "sent 0; whole, or failed with a report of what it dropped; then " + answer_of_kind(next) + "; heard nothing";
  return Planned{[=] {
                   uint32_t seq = 0;
                   std::string text = "sent " + result(counter_get_without_wait(on, filter, sel, seq)) + "; ";
                   if (in_one_read) repack_queued(*in, on->fd);
                   if (short_of_memory) {
                     in->heap.fail_allocation(skip);
                   } else {
                     in->failing = failing_in(burst, on->fd, false);
                   }
                   // A read that fails takes nothing: on the plain handle, which keeps the parts for their collector,
                   // a collection that gives the read's error lost nothing, and the next one goes on from what it
                   // found. On the statistics handle, whose handler would take what is left for an answer, it has
                   // failed.
                   const auto again_after = [&](const std::string& given) {
                     return given == result(KMLIB_EAGAIN) ||
                            (where == On::kPlain && !short_of_memory && given == failed);
                   };
                   std::string given = collect_later(*in, on, filter);
                   for (uint32_t again = 1; again_after(given) && again < kMostCollections; ++again) {
                     given = collect_later(*in, on, filter);
                   }
                   in->failing = {};
                   if (short_of_memory) in->heap.end_failure();
                   // What it found of an answer that is still "not yet" stays with the handle, for the next collection.
                   if (given != result(KMLIB_EAGAIN)) in->collected_in_part = 0;
                   const std::string after = request_of_kind(*in, on, next);
                   const std::string heard = heard_after_waking(*in, on, where);
                   if (!short_of_memory) take_failed_reads(*in, burst);
                   // Short of memory once it has taken off every part, it has nothing left to drop: its error says
                   // all that there is to say.
                   const bool reported = take_dropped(*in) != 0 || short_of_memory;
                   if (given == whole || (given == failed && reported)) {
                     text += "whole, or failed with a report of what it dropped";
                   } else if (given == failed) {
                     text += "failed with no report of what it dropped";
                   } else if (given == result(KMLIB_EAGAIN)) {
                     text += "still " + given + " after " + std::to_string(kMostCollections) + " collections";
                   } else {
                     text += given;
                   }
                   // Where a part reached a handler, what the collection gave says which of its ends let it go.
                   text += "; then " + after + "; ";
                   return text + (heard == heard_nothing(where) ? "heard nothing" : heard + " after " + given);
                 },
                 expected};
}

/// A statistics wait on the plain handle whose reply has come, while its looks, its reads or both fail in a burst: a
/// look or a read that fails takes nothing, and the wait looks again while anything is queued, however late in the wait
/// it failed. It gets its reply, and drops nothing.
Planned wait_through_a_burst(Rig& rig, Random& random) {
  Burst burst = some_burst(random, some_reads(random));
  burst.skip = 0;
  // A wait that does not wait reads again three times more, as any call that does not wait: a longer burst fails it.
  burst.count = std::min(burst.count, kFailedReadsReadOn);
  const uint32_t next = random.below(kRequestKinds);
  kmlib_cookie* on = rig.handle(Role::kPlain);
  Rig* in = &rig;
  return Planned{.run =
                     [=] {
                       in->failing = failing_in(burst, on->fd, true);
                       std::string text = request_of_kind(*in, on, kStatisticsNow);
                       in->failing = {};
                       take_failed_reads(*in, burst);
                       return text + "; then " + request_of_kind(*in, on, next);
                     },
                 .expected = answer_of_kind(kStatisticsNow) + "; then " + answer_of_kind(next),
                 // Where a fault of the soak's fails the wait, its reply may come after it gave up.
                 .leaves_answers = true};
}

/// Takes out the reports with which the handler's collection fails, for want of memory or as its reads failed: one for
/// each of the `most` reads that may have failed.
void take_failed_collection(Rig& rig, int error, uint32_t most) {
  const std::string failed_read =
      std::string("FATAL ERROR kmlib_long_msg_read failed error [") + kmhost_strerror(error);
  for (uint32_t read = 0; read < most; ++read) {
    took_report(rig, [&](const std::string& report) { return report.starts_with(failed_read); });
  }
  if (error != KMLIB_ENOMEM) return;
  took_report(rig, [](const std::string& report) { return report.starts_with("WARNING Malloc failure for "); });
}

/// What goes wrong while the statistics handle's event processing meets an answer for its handler of counter answers.
enum class HandlerTrouble : uint32_t { kNone, kBurst, kShortOfMemory };

/// An asynchronous counter get on the statistics handle, whose answer, in parts apart or packed in one read, the
/// handler of counter answers collects as the event processing hands it the first; the handler may end the record
/// first, and the handle may have listen bits of its own for the step, which outlive the record, so that it still
/// hears. With the reads failing in a burst or the memory running out in the event processing, a daemon's loop wakes
/// the handle again while anything is queued. The handler gets the answer whole; in trouble, it may instead get the
/// error, or no answer at all, after a report of what was dropped; never a part of it as the whole. The next request
/// gets its own.
Planned handled_in_trouble(Rig& rig, Random& random, HandlerTrouble trouble) {
  const uint32_t filter = filter_in_parts(random);
  const auto sel = static_cast<uint8_t>(random.below(kSelectors));
  const uint32_t cookie = random.below(kCookies);
  const bool in_one_read = random.one_in(2);
  const bool ends_record = random.one_in(2);
  const bool with_bits = random.one_in(2);
  const Burst burst = some_burst(random, some_reads(random));
  const uint32_t skip = random.below(kMostAllocationsPassing);
  const uint32_t next = random.below(kRequestKinds);
  kmlib_cookie* on = rig.handle(Role::kStats);
  Rig* in = &rig;

  const std::string whole = expected_counters(filter) + " cookie " + std::to_string(cookie);
  const int failed_with = trouble == HandlerTrouble::kBurst ? burst.error : KMLIB_ENOMEM;
  // What the handler collects when the collection fails: the error, with the cookie of the first part if it has one.
  const auto failed = [failed_with](const std::string& answer) {
    return answer.starts_with(result(failed_with) + " cookie ");
  };
  const std::string owed_to_handler = trouble == HandlerTrouble::kNone ? whole : "whole, failed, or dropped";
  return Planned{[=] {
                   in->counter_handler_ends_record = ends_record;
                   if (with_bits) set_listen_words(on, alarm_listen_words());
                   kmlib_msg_list_t* none = nullptr;
                   const int sent = kmlib_dfwsm_get_by_index_async(on, filter, sel, KMLIB_OP_GET, 0,
                                                                   KMLIB_DFW_COUNTER_ALL, 0, &none, cookie);
                   if (in_one_read) repack_queued(*in, on->fd);
                   in->counter_answers.clear();
                   if (trouble == HandlerTrouble::kBurst) in->failing = failing_in(burst, on->fd, false);
                   if (trouble == HandlerTrouble::kShortOfMemory) in->heap.fail_allocation(skip);
                   for (uint32_t wake = 0;
                        wake < kMostWakes && on->async_info != nullptr && in->kernel.queued(on->fd) != 0; ++wake) {
                     kmlib_async_event_process(on);
                   }
                   in->failing = {};
                   if (trouble == HandlerTrouble::kShortOfMemory) in->heap.end_failure();
                   in->counter_handler_ends_record = false;
                   if (with_bits) set_listen_words(on, {});
                   const std::vector<std::string> answers = std::exchange(in->counter_answers, {});
                   const std::string after = request_of_kind(*in, on, next);
                   if (trouble != HandlerTrouble::kNone) {
                     take_failed_collection(*in, failed_with, trouble == HandlerTrouble::kBurst ? burst.count : 1);
                   }
                   if (trouble == HandlerTrouble::kBurst) take_failed_reads(*in, burst);
                   const uint32_t dropped = take_dropped(*in);
                   const bool reported = dropped != 0;
                   std::string text = "sent " + result(sent) + "; ";
                   const bool as_owed = trouble == HandlerTrouble::kNone
                                            ? answers == std::vector<std::string>{whole}
                                            : (answers.empty() && reported) ||
                                                  (answers.size() == 1 && (answers[0] == whole || failed(answers[0])));
                   text += "collected " + (as_owed ? owed_to_handler
                                                   : "[" + joined(answers) + "] after " + std::to_string(dropped) +
                                                         " reports of what was dropped");
                   return text + "; then " + after;
                 },
                 "sent 0; collected " + owed_to_handler + "; then " + answer_of_kind(next)};
}

/// Asynchronous statistics of the control device, asked for on the statistics handle, which takes each answer as a
/// notification, with a handler of device statistics for the step; they come apart or packed in one read, and the
/// event processing that meets them runs short of memory. Each answer reaches the handler, or the report of its loss
/// says that it could not be kept: none vanishes. The record, with its handler, goes at the end, and the soak makes the
/// handle's own again.
Planned device_statistics_short_of_memory(Rig& rig, Random& random) {
  const uint32_t skip = random.below(kMostAllocationsPassing);
  const bool in_one_read = random.one_in(2);
  const uint32_t cookie = random.below(kCookies);
  kmlib_cookie* on = rig.handle(Role::kStats);
  Rig* in = &rig;
  std::string expected = "registered 0; sent";
  for (uint32_t asked = 0; asked < kDeviceStatistics; ++asked) expected += " 0";
  expected += "; each heard or its loss reported";
  return Planned{
      [=] {
        std::string text = "registered " + result(kmlib_setup_async_registration(on, KMLIB_TYPE_IFDSTATS, 0, 0,
                                                                                 &in->stats_heard, hear));
        text += "; sent";
        for (uint32_t asked = 0; asked < kDeviceStatistics; ++asked) {
          text += " " + result(async_kmlib_ifdsm_get_by_index_kernel(on, KMLIB_IFDSM_ASYNC_40, kControlDevice,
                                                                     "ge-0/0/0", 0, KMLIB_OP_GET, cookie + asked));
        }
        if (in_one_read) repack_queued(*in, on->fd);
        in->heap.fail_allocation(skip);
        for (uint32_t wake = 0; wake < kMostWakes && on->async_info != nullptr && in->kernel.queued(on->fd) != 0;
             ++wake) {
          kmlib_async_event_process(on);
        }
        in->heap.end_failure();
        const auto heard = std::ranges::count_if(
            std::exchange(in->stats_heard, {}), [](const Signature& each) { return each.type == KMLIB_TYPE_IFDSTATS; });
        kmlib_destroy_async_context(on);
        const uint32_t dropped = take_dropped(*in);
        return text + (heard + dropped == kDeviceStatistics
                           ? "; each heard or its loss reported"
                           : "; " + std::to_string(heard) + " heard and " + std::to_string(dropped) + " reported lost");
      },
      expected};
}

std::vector<CallRow> burst_after_request_rows() {
  const auto on = [](On where) {
    return [where](Rig& rig, Random& random) { return get_in_trouble(rig, random, where, false); };
  };
  return {
      {"a get of an answer in parts whose reads fail in a burst after its request, on the statistics handle",
       Role::kStats, kArrangedAlone, 1, on(On::kStatistics)},
      {"a get of an answer in parts whose reads fail in a burst after its request, while the plain handle hears "
       "through a record",
       Role::kPlain, kArrangedAlone, 1, on(On::kPlainWithRecord)},
      {"a get of an answer in parts whose reads fail in a burst after its request, on the plain handle", Role::kPlain,
       kArrangedAlone, 1, on(On::kPlain)},
  };
}

std::vector<CallRow> failed_collection_rows() {
  const auto on = [](Role role) {
    return [role](Rig& rig, Random& random) { return collected_in_trouble(rig, random, role, false); };
  };
  return {
      {"collect the counters of a filter later while the collection's looks and reads fail in a burst, on the plain "
       "handle",
       Role::kPlain, kArrangedAlone, 1, on(Role::kPlain)},
      {"collect the counters of a filter later while the collection's looks and reads fail in a burst, on the "
       "statistics handle",
       Role::kStats, kArrangedAlone, 1, on(Role::kStats)},
  };
}

std::vector<CallRow> failed_wait_rows() {
  return {
      {"a statistics wait whose looks and reads fail in a burst after its reply has come", Role::kPlain, kArrangedAlone,
       1, wait_through_a_burst},
  };
}

std::vector<CallRow> short_of_memory_rows() {
  const auto get_on = [](On where) {
    return [where](Rig& rig, Random& random) { return get_in_trouble(rig, random, where, true); };
  };
  const auto collected_on = [](Role role) {
    return [role](Rig& rig, Random& random) { return collected_in_trouble(rig, random, role, true); };
  };
  return {
      {"a get of an answer in parts short of memory in mid-exchange, on the statistics handle", Role::kStats,
       kArrangedShortOfMemory, 1, get_on(On::kStatistics)},
      {"a get of an answer in parts short of memory in mid-exchange, on the plain handle", Role::kPlain,
       kArrangedShortOfMemory, 1, get_on(On::kPlain)},
      {"collect the counters of a filter later short of memory in mid-exchange, on the plain handle", Role::kPlain,
       kArrangedShortOfMemory, 1, collected_on(Role::kPlain)},
      {"collect the counters of a filter later short of memory in mid-exchange, on the statistics handle", Role::kStats,
       kArrangedShortOfMemory, 1, collected_on(Role::kStats)},
      {"asynchronous device statistics for a handler while the event processing is short of memory in mid-exchange",
       Role::kStats, kArrangedShortOfMemory, 1, device_statistics_short_of_memory},
  };
}

std::vector<CallRow> counter_handler_rows() {
  const auto with = [](HandlerTrouble trouble) {
    return [trouble](Rig& rig, Random& random) { return handled_in_trouble(rig, random, trouble); };
  };
  return {
      {"a counter answer for a handler that may end its record in mid-answer", Role::kStats, kArrangedAlone, 1,
       with(HandlerTrouble::kNone)},
      {"a counter answer for a handler while the event processing's reads fail in a burst", Role::kStats,
       kArrangedAlone, 1, with(HandlerTrouble::kBurst)},
      {"a counter answer for a handler while the event processing is short of memory in mid-exchange", Role::kStats,
       kArrangedShortOfMemory, 1, with(HandlerTrouble::kShortOfMemory)},
  };
}

}  // namespace

std::vector<CallRow> exchange_rows() {
  return concatenated<CallRow>({burst_after_request_rows(), failed_collection_rows(), failed_wait_rows(),
                                short_of_memory_rows(), counter_handler_rows()});
}

}  // namespace test::soak
