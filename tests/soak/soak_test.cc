// A seeded run of calls from every family, some of them with a fault. Whatever goes wrong in a call, the handle stays
// in step with its kernel: its next request gets its own answer, and no notification of a change is lost.
#include <kmchan/bulk.h>
#include <kmchan/firewall_stats.h>
#include <kmchan/gencfg.h>
#include <kmchan/ifl.h>
#include <kmchan/ifl_lookup.h>
#include <kmchan/nexthop.h>
#include <kmchan/route.h>

#include <chrono>
#include <cstdio>
#include <map>

#include <syslog.h>

#include "soak/faults.h"
#include "soak/options.h"
#include "support/kernel_test.h"
#include "support/system_log.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace test::soak {
namespace {

/// How the next request on a handle without an asynchronous record reports a native reply to an earlier one, which no
/// request awaits.
constexpr std::string_view kStaleReport = "ERROR dropped a message of type ";

/// Where the run is, for whatever ends it.
std::string where;
bool in_step = false;

void tell_where_it_ended() {
  if (in_step) std::fprintf(stderr, "soak: the process ended in %s\n", where.c_str());
}

/// What the library has written to the system log since the last call, but for its debugging lines. That is where the
/// handles that it opens for itself report.
std::string logged() {
  std::vector<std::string> lines;
  for (const auto& [priority, line] : take_system_log()) {
    if (priority != LOG_DEBUG) lines.push_back(line);
  }
  return joined(lines);
}

/// Whether a call or a fault is left out of this run.
bool is_skipped(std::string_view what) {
  return std::ranges::any_of(options().skipped,
                             [&](const std::string& text) { return what.find(text) != std::string_view::npos; });
}

/// Whether `report` is the one with which a get that does not wait drops the parts, some, of the counter answer that a
/// later collection left: numbered 0, as a statistics handle numbers the gets that do not wait, or as its request.
bool drops_collected_part(const std::string& report) {
  constexpr std::string_view kStart = "ERROR dropped ";
  if (!report.starts_with(kStart)) return false;
  char* end = nullptr;
  const unsigned long dropped = std::strtoul(report.c_str() + kStart.size(), &end, 10);
  const std::string middle = " parts of an answer of type " + std::to_string(KMLIB_TYPE_DFWSTATS) + " to request ";
  if (dropped == 0 || std::string_view(end).substr(0, middle.size()) != middle) return false;
  std::strtoul(end + middle.size(), &end, 10);
  return std::string_view(end) == ": the rest of it was never collected\n";
}

/// Whether `report` is that of a message owed to nobody, which a handle drops before its next request.
bool drops_what_nobody_is_owed(const std::string& report) {
  return report.starts_with("ERROR dropped a message of type ") && report.ends_with(" that no request awaits\n");
}

/// Whether `report` is that of the rest of an answer in parts that failed, which the request that meets it drops.
bool drops_rest_of_failed_answer(const std::string& report) {
  return report.starts_with("ERROR dropped ") && report.find(" parts of an answer of type ") != std::string::npos &&
         report.find(", which failed: (") != std::string::npos;
}

/// Whether `seen` holds each item of `expected` once, in order, among others.
bool holds_each_once(const std::vector<Signature>& expected, const std::vector<Signature>& seen) {
  size_t next = 0;
  for (const Signature& item : seen) {
    if (next < expected.size() && item == expected[next]) {
      ++next;
    } else if (std::ranges::find(expected, item) != expected.end()) {
      return false;
    }
  }
  return next == expected.size();
}

/// Whether `seen` is `expected`, or `expected` without one of its items.
bool is_all_or_all_but_one(const std::vector<Signature>& expected, const std::vector<Signature>& seen) {
  if (seen == expected) return true;
  if (seen.size() + 1 != expected.size()) return false;
  const auto differs = std::ranges::mismatch(expected, seen).in1;
  return std::equal(differs + 1, expected.end(), seen.begin() + (differs - expected.begin()));
}

class Soak : public KernelTest {
 protected:
  Soak()
      : side_(rig_, [] {
          std::fprintf(stderr, "soak: %s: so many calls of the kernel in one step that it would never end\n",
                       where.c_str());
          std::_Exit(EXIT_FAILURE);
        }) {
    std::atexit(tell_where_it_ended);
#if defined(__SANITIZE_ADDRESS__)
    __sanitizer_set_death_callback(tell_where_it_ended);
#endif
    set_up_handles();
    add_control_device();
    // The plain handle makes its receive buffer at its first wake-up, which comes in a step in which it hears for a
    // while; the buffer stays once it has stopped.
    EXPECT_EQ(kmlib_set_async_info_nocontext(handle, nullptr), 0);
    kmlib_async_event_process(handle);
    EXPECT_EQ(kmlib_destroy_async_context(handle), 0);
    // What the handles allocate once, on their first use, is theirs for good.
    drain(rig_.handle(Role::kListener));
    kmlib_async_event_process(rig_.handle(Role::kStats));
    EXPECT_EQ(if_nametoindex(kControlName), kFirstUnitIndex);
    baseline_ = heap.live_blocks();
    rig_.told.clear();
    rig_.heard.clear();
    EXPECT_THAT(take_reports(), testing::IsEmpty());
    take_system_log();
  }

  // The library keeps the handle of the standard lookups until a lookup through it fails, and closes it then.
  ~Soak() override { if_nametoindex("nosuch"); }

  /// Returns false once a step has failed and the run is not to go on.
  bool step(uint64_t number);

  void summarise(double seconds) const;
  uint64_t failing_steps() const { return failing_steps_; }

  Random random_{options().seed};

 private:
  void set_up_handles();
  /// Makes the statistics handle hear notifications, with its handlers.
  void hear_on_statistics_handle();
  void add_control_device();
  const CallRow& pick_call();
  const FaultRow* pick_fault(const CallRow& row);

  /// Notes a failure unless `seen` is `expected`.
  void check(const std::string& what, const std::string& expected, const std::string& seen);

  /// Drops what an extra framed reply has left, which no read can tell from its own answer.
  void drop_untellable(kmlib_cookie* on);

  /// The reports since the last, but for those of a late answer that a handle stopped waiting for, whose request may
  /// have been any of the many before; of the parts that a collection left, which the next get that does not wait
  /// drops; after a fault, or a call that leaves answers, of the messages that the call left owed to nobody, which it
  /// or the next request drops; and the library's debugging lines, which say how it went about a call, as those of the
  /// system log do, and not what it did.
  std::vector<std::string> reports_of_step(bool leaves);

  /// After a failure, drops all that the handles have queued, so that the next steps can be judged.
  void recover();

  Rig rig_{kernel, heap, reports};
  KernelSide side_;
  size_t baseline_ = 0;
  bool failed_ = false;
  std::map<std::string, uint64_t> calls_;
  std::map<std::string, std::pair<uint64_t, uint64_t>> faults_;  ///< arranged, and taking effect
  uint64_t untellable_ = 0;
  uint64_t forgotten_ = 0;      ///< late answers that never came, which the handles forgot
  uint64_t owed_nobody_ = 0;    ///< messages that a call left owed to nobody, which it or the next request dropped
  uint32_t parts_kept_ = 0;     ///< how many handles keep the parts of an answer collected in part
  bool parts_dropped_ = false;  ///< whether those were dropped in this step
  std::map<std::string, std::string> failures_;  ///< the first of each kind, by call, fault and check
  uint64_t failing_steps_ = 0;
};

void Soak::set_up_handles() {
  rig_.handles[static_cast<size_t>(Role::kPlain)] = handle;

  kmlib_cookie* bulk = rig_.handles[static_cast<size_t>(Role::kBulk)] = open_handle();
  EXPECT_EQ(kmlib_set_sync_mode(bulk, RTS_SYNC_BULK_ENABLE), 0);

  // Bulk mode takes its buffers before the first wake-up does.
  kmlib_cookie* stats = rig_.handles[static_cast<size_t>(Role::kStats)] = open_handle();
  kmlib_set_used_by_stats(stats, 1);
  EXPECT_EQ(kmlib_set_sync_mode(stats, RTS_SYNC_BULK_ENABLE), 0);
  hear_on_statistics_handle();

  kmlib_cookie* listener = rig_.handles[static_cast<size_t>(Role::kListener)] = open_listener();
  EXPECT_EQ(kmlib_ifdm_async_register(listener, &rig_.heard, hear), 0);
  EXPECT_EQ(kmlib_rtm_async_register(listener, &rig_.heard, hear), 0);
  EXPECT_EQ(kmlib_rnhm_async_register(listener, &rig_.heard, hear), 0);
  EXPECT_EQ(kmlib_gencfg_async_register(listener, &rig_.heard, hear), 0);
}

void Soak::hear_on_statistics_handle() {
  kmlib_cookie* stats = rig_.handle(Role::kStats);
  EXPECT_EQ(kmlib_set_async_info_nocontext(stats, nullptr), 0);
  for (const uint8_t type : {KMLIB_TYPE_IFDEV, KMLIB_TYPE_ROUTE}) {
    EXPECT_EQ(kmlib_setup_async_registration(stats, type, 0, 0, &rig_.stats_heard, hear), 0);
  }
  EXPECT_EQ(kmlib_dfwstatsm_async_register(stats, &rig_, collect_counters), 0);
}

void Soak::add_control_device() {
  const ifmedia media{};
  EXPECT_EQ(kmlib_ifdm_add(handle, kControlName, kControlDevice, 0, &media, nullptr, nullptr), 0);
  for (uint32_t unit = 0; unit < kControlUnits; ++unit) {
    auto request = record_with<ifl_msg>({.version = static_cast<char>(kmlib_msg_versions[1 + KMLIB_TYPE_IFLOGICAL]),
                                         .type = KMLIB_TYPE_IFLOGICAL,
                                         .op = KMLIB_OP_ADD});
    request.ifd_index = kControlDevice;
    request.unit = unit;
    request.idx = {kFirstUnitIndex + unit};
    EXPECT_EQ(kmlib_msg_write_idl(handle, &request, nullptr), 0);
  }
}

const CallRow& Soak::pick_call() {
  std::vector<const CallRow*> rows;
  unsigned total = 0;
  for (const CallRow& row : call_table()) {
    if (!is_skipped(row.what)) total += rows.emplace_back(&row)->weight;
  }
  unsigned chosen = random_.below(total);
  for (const CallRow* row : rows) {
    if (chosen < row->weight) return *row;
    chosen -= row->weight;
  }
  return *rows.back();
}

const FaultRow* Soak::pick_fault(const CallRow& row) {
  std::vector<const FaultRow*> fitting;
  for (const FaultRow& fault : fault_table()) {
    const bool fits = (fault.needs == 0 || (fault.needs & row.traits) != 0) && (fault.avoids & row.traits) == 0;
    if (fits && !is_skipped(fault.what)) fitting.push_back(&fault);
  }
  return fitting.empty() ? nullptr : random_.pick(fitting);
}

void Soak::check(const std::string& what, const std::string& expected, const std::string& seen) {
  if (seen == expected) return;
  const std::string failure = where + ": " + what + ": expected \"" + expected + "\", saw \"" + seen + "\"";
  std::printf("soak: FAILED at %s\n", failure.c_str());
  std::fflush(stdout);
  const std::string kind = where.substr(where.find(':') + 2) + ": " + what;
  failures_.try_emplace(kind, failure);
  failed_ = true;
}

void Soak::drop_untellable(kmlib_cookie* on) {
  check("what an extra framed reply leaves queued", "at most 1",
        kernel.queued(on->fd) <= 1 ? "at most 1" : std::to_string(kernel.queued(on->fd).value()));
  uint8_t dropped[KMLIB_MSG_SIZE];
  while (kernel.queued(on->fd).value() != 0) kmhost_read(on->fd, dropped, sizeof dropped);
}

void Soak::recover() {
  uint8_t dropped[KMLIB_MSG_SIZE];
  for (kmlib_cookie* on : rig_.handles) {
    while (on != nullptr && kernel.queued(on->fd).value() != 0) kmhost_read(on->fd, dropped, sizeof dropped);
  }
  take_reports();
  baseline_ = heap.live_blocks();
}

std::vector<std::string> Soak::reports_of_step(bool leaves) {
  std::vector<std::string> reports = take_reports();
  forgotten_ += std::erase_if(reports, [](const std::string& report) {
    return report.starts_with("ERROR forgot the answer of type ") && report.ends_with(", which has not come\n");
  });
  if (leaves) owed_nobody_ += std::erase_if(reports, drops_what_nobody_is_owed);
  // Each handle that keeps the parts of an answer collected in part drops them once, when it sends its next get that
  // does not wait.
  if (parts_kept_ != 0) {
    const auto dropped = static_cast<uint32_t>(std::erase_if(reports, drops_collected_part));
    parts_kept_ -= std::min(parts_kept_, dropped);
    parts_dropped_ |= dropped != 0;
  }
  std::erase_if(reports, [](const std::string& report) { return report.starts_with("DEBUG "); });
  return reports;
}

bool Soak::step(uint64_t number) {
  rig_.told.clear();
  rig_.heard.clear();
  rig_.stats_heard.clear();
  rig_.counter_answers.clear();
  rig_.sequence_errors.clear();
  rig_.collected_in_part = 0;
  failed_ = false;

  const CallRow& row = pick_call();
  Planned planned = row.plan(rig_, random_);
  const FaultRow* fault = random_.one_in(2) ? pick_fault(row) : nullptr;
  StepFault arranged = fault != nullptr ? fault->arrange(rig_, row.role, random_) : StepFault{};
  where = "seed " + std::to_string(options().seed) + " step " + std::to_string(number) + ": " + row.what +
          (fault != nullptr ? std::string(", with ") + fault->what : "");
  in_step = true;
  kmlib_cookie* on = rig_.handle(row.role);
  take_reports();

  const size_t told_before = rig_.told.size();
  side_.arm(std::move(arranged));
  const std::string outcome = planned.run();
  const Effects effects = side_.disarm();
  const bool faulted = fault != nullptr && effects.changed;
  // What the call kept for its handlers, such as a notification among the parts of its answer, or a damaged answer
  // that passes for one, reaches them at the handle's next wake-up, which a daemon makes after its requests on a
  // handle that hears notifications.
  if (row.role == Role::kStats && (row.traits & kDelivers) == 0 && on->async_info != nullptr) {
    kmlib_async_event_process(on);
    rig_.counter_answers.clear();
  }
  const std::vector<Signature> told_by_call(rig_.told.begin() + static_cast<ptrdiff_t>(told_before), rig_.told.end());
  ++calls_[row.what];
  if (fault != nullptr) {
    ++faults_[fault->what].first;
    faults_[fault->what].second += faulted ? 1 : 0;
  }

  // A fault may make the call fail in any way, but for those that the library must make good, or whose outcome the
  // call can tell.
  if (!faulted || fault->exact) {
    Outcome expected{planned.expected, planned.reported};
    if (planned.reported_as_run) {
      const std::vector<std::string> more = planned.reported_as_run();
      expected.reported.insert(expected.reported.end(), more.begin(), more.end());
    }
    if (faulted && effects.damaged && (effects.damaged->replaced || !planned.single)) {
      expected = planned.damaged(*effects.damaged);
    }
    if (faulted) expected.reported.insert(expected.reported.end(), effects.reported.begin(), effects.reported.end());
    check("what the call gave", expected.given, outcome);
    check("what the call made the kernel tell the listener", to_string(planned.told), to_string(told_by_call));
    check("what the call reported", joined(expected.reported),
          joined(reports_of_step(faulted || planned.leaves_answers)));
    check("what the call wrote to the system log", "", logged());
    check("what the handlers of the statistics handle heard",
          to_string(faulted ? effects.heard : std::vector<Signature>{}), to_string(rig_.stats_heard));
    check("what the sequence callback was told", joined(faulted ? effects.sequence_errors : std::vector<std::string>{}),
          joined(rig_.sequence_errors));
  }
  if (faulted && fault->short_of_memory) {
    std::vector<std::string> outcomes = planned.short_of_memory;
    outcomes.push_back(planned.expected);
    const bool allowed = std::ranges::find(outcomes, outcome) != outcomes.end();
    check("what the call gave short of memory", allowed ? outcome : "one of " + joined(outcomes), outcome);
  }
  take_reports();
  take_system_log();
  if (effects.untellable) {
    ++untellable_;
    // A handle of the library's own lookups is closed at the end of the call, with whatever is queued for it.
    if (on != nullptr) drop_untellable(on);
  }
  // What the event processing has left is for its next round, as in the daemon's own loop.
  if (faulted && (row.traits & kDelivers) != 0) drain(on);

  check("the control request", control_answer(row.role), control(rig_, row.role));
  // A native message that came in the place of the control request's framed answer waits for the handle's next
  // wake-up, which hands it to its handler before it reads anything.
  if (row.role == Role::kStats && on->async_info != nullptr) {
    kmlib_async_event_process(on);
    rig_.counter_answers.clear();
  }
  if (on != nullptr && row.role != Role::kListener) {
    check("what is left queued", "0", std::to_string(kernel.queued(on->fd).value()));
  }
  std::vector<std::string> control_reports = reports_of_step(faulted || planned.leaves_answers);
  // A reply numbered for an earlier request is reported as it is passed over, where the handle keeps that number.
  if (effects.stale && row.role != Role::kStats && control_reports.size() == 1 &&
      control_reports.front().starts_with(kStaleReport)) {
    control_reports.clear();
  }
  // What the call left that nobody is owed, the control request drops or passes over, each with a report at the error
  // level: never at the fatal one, as a sequence mismatch of its own answer would be.
  if ((faulted && fault->leaves_messages) || planned.leaves_answers) {
    std::erase_if(control_reports, [](const std::string& report) { return report.starts_with("ERROR "); });
  }
  // The rest of an answer in parts that a fault made fail, once the call could read no more of it, is dropped by
  // whichever request comes next, the control request too, with the report of how much of it that was.
  if (faulted) std::erase_if(control_reports, drops_rest_of_failed_answer);
  check("what the control request reported", "", joined(control_reports));
  check("what the control request wrote to the system log", "", logged());
  // However the call failed, each notification that came for the statistics handle reaches its handler by the time a
  // daemon's loop has read all that its socket holds.
  if (faulted && effects.heard_whatever_the_outcome) {
    if (on->async_info != nullptr) wake_until_drained(rig_, on);
    rig_.counter_answers.clear();
    const std::string heard = to_string(rig_.stats_heard);
    check("what the handlers of the statistics handle heard in the step",
          holds_each_once(effects.heard, rig_.stats_heard) ? heard : "each once of " + to_string(effects.heard), heard);
  }

  kmlib_cookie* listener = rig_.handle(Role::kListener);
  drain(listener);
  const bool may_lose = faulted && fault->may_lose_a_notification && row.role == Role::kListener;
  if (!may_lose || !is_all_or_all_but_one(rig_.told, rig_.heard)) {
    check("what the listener heard", to_string(rig_.told), to_string(rig_.heard));
  }
  check("what is left queued for the listener", "0", std::to_string(kernel.queued(listener->fd).value()));
  // A statistics handle whose sequence callback ended its notifications has answered the control request as a plain
  // handle; it is made to hear them again, as it was set up, and has no callback in other steps.
  if (row.role == Role::kStats) {
    kmlib_seq_error_register(on, nullptr, nullptr);
    if (on->async_info == nullptr) hear_on_statistics_handle();
  }
  // The parts that a collection found before it ran dry stay for the next collection, however many requests come
  // between, until a get that does not wait drops them.
  if (rig_.collected_in_part != 0) ++parts_kept_;
  if (parts_kept_ != 0 || std::exchange(parts_dropped_, false)) {
    baseline_ = heap.live_blocks();
  } else {
    check("the blocks of memory in use", std::to_string(baseline_), std::to_string(heap.live_blocks()));
  }

  for (const Signature& notification : rig_.told) rig_.world.apply(notification);
  take_system_log();
  in_step = false;
  if (failed_) {
    ++failing_steps_;
    recover();
  }
  return !failed_ || options().keep_going;
}

void Soak::summarise(double seconds) const {
  uint64_t steps = 0;
  for (const auto& [what, count] : calls_) steps += count;
  std::printf("soak: seed %llu, %llu steps in %.1f s\n", static_cast<unsigned long long>(options().seed),
              static_cast<unsigned long long>(steps), seconds);
  std::printf("soak: calls\n");
  for (const auto& [what, count] : calls_)
    std::printf("  %8llu  %s\n", static_cast<unsigned long long>(count), what.c_str());
  std::printf("soak: faults, arranged and taking effect\n");
  for (const auto& [what, counts] : faults_) {
    std::printf("  %8llu %8llu  %s\n", static_cast<unsigned long long>(counts.first),
                static_cast<unsigned long long>(counts.second), what.c_str());
  }
  std::printf("soak: %llu extra framed replies, which the wire cannot tell from the next answer, were dropped\n",
              static_cast<unsigned long long>(untellable_));
  std::printf("soak: %llu late answers that never came were forgotten\n", static_cast<unsigned long long>(forgotten_));
  std::printf("soak: %llu messages that a call left owed to nobody were dropped\n",
              static_cast<unsigned long long>(owed_nobody_));
  if (failing_steps_ == 0) return;
  std::printf("soak: %llu failing steps, %zu kinds of failure; the first of each:\n",
              static_cast<unsigned long long>(failing_steps_), failures_.size());
  for (const auto& [kind, first] : failures_) std::printf("  %s\n", first.c_str());
}

TEST_F(Soak, EveryRequestGetsItsOwnAnswerAndEveryNotificationArrives) {
  std::printf("soak: seed %llu, %llu steps\n", static_cast<unsigned long long>(options().seed),
              static_cast<unsigned long long>(options().steps));
  std::fflush(stdout);
  const auto start = std::chrono::steady_clock::now();
  bool going = true;
  for (uint64_t number = 0; going && number < options().steps; ++number) going = step(number);
  summarise(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  EXPECT_EQ(failing_steps(), 0U) << "see the failures above; the same seed and number of steps repeat them";
}

}  // namespace
}  // namespace test::soak
