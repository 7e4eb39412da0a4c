// An answer reaches its caller whole or not at all. A look or a read of the socket that fails takes nothing off it: the
// exchange reads again, and after four failures in a row it gives the read's error and leaves what is queued. An
// answer in parts whose call gave up before its last part has failed: the rest of it is dropped whole wherever it is
// met, with one report, and none of it reaches a handler or another reader as its own.
#include <kmchan/firewall_stats.h>
#include <kmchan/ifd_stats.h>
#include <kmchan/route_stats.h>
#include <kmhost/errors.h>
#include <kmhost/product.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <regex>
#include <set>

#include "channel/channel_test.h"

namespace test {
namespace {

/// A plain handle; the same in bulk mode, which reads into a buffer of its own; one that hears devices but has no
/// handler for the answer's type; and one that has a handler for it as well.
enum class Kind { kPlain, kBulk, kHearing, kHearingWithHandler };

constexpr const char* kKindNames[] = {"a plain handle", "a bulk handle", "a handle that hears",
                                      "a handle that hears with a handler for the answer's type"};

/// The first of the failing reads at a step: the look at the next message, or the read that follows a look that
/// succeeded (on a handle that reads without a look, its first read).
enum class Fails { kLook, kReadAfterLook };

/// The reports that tell of something taken off the socket and lost, or handed to a handler that it was not for.
constexpr const char* kLosses[] = {"could not be looked at or taken", "that no request awaits", "with no handler",
                                   "seq mismatch", "passed over a notification"};

/// The report of an answer whose call failed, made once its last part is dropped.
std::string failed_answer(uint32_t parts, uint8_t type, uint32_t number, int error) {
  return "ERROR dropped " + std::to_string(parts) + " parts of an answer of type " + std::to_string(type) +
         " to request " + std::to_string(number) + ", which failed: (" + std::to_string(error) + ") " +
         kmhost_strerror(error);
}

/// The reports without the line end that each may carry.
Reports trimmed(Reports reports) {
  for (std::string& report : reports) {
    if (report.ends_with('\n')) report.pop_back();
  }
  return reports;
}

/// The reports among `reports` that contain `text`.
Reports containing(const Reports& reports, const std::string& text) {
  Reports found;
  std::ranges::copy_if(reports, std::back_inserter(found),
                       [&](const std::string& report) { return report.find(text) != std::string::npos; });
  return found;
}

Reports losses(const Reports& reports) {
  Reports found;
  for (const char* loss : kLosses) {
    const Reports some = containing(reports, loss);
    found.insert(found.end(), some.begin(), some.end());
  }
  return found;
}

/// The parts of an answer, each with a mark that tells it from the others: 'a', 'b', 'c' and so on.
struct PartsOf {
  uint8_t type;
  size_t mark_at;  ///< the offset of the mark in each part
  Bytes (*part)(uint8_t more, char mark);

  std::vector<Bytes> answer(size_t count) const {
    std::vector<Bytes> parts;
    for (size_t index = 0; index < count; ++index) {
      parts.push_back(part(index + 1 < count ? KMLIB_DFW_MORE : 0, static_cast<char>('a' + index)));
    }
    return parts;
  }

  /// The marks of a list's parts, in order, or minus the error that gave no list.
  std::string marks(int error, const kmlib_msg_list_t* list) const {
    if (error != 0) return std::to_string(-error);
    std::string got;
    for (uint32_t index = 0; list != nullptr && index < list->count; ++index) {
      const auto* part = static_cast<const char*>(list->msgs[index]);
      got += static_cast<const kmlib_native_hdr*>(list->msgs[index])->rtsh_msglen > mark_at ? part[mark_at] : '?';
    }
    return got;
  }
};

const PartsOf kCounterParts{KMLIB_TYPE_DFWSTATS, 56,
                            [](uint8_t more, char mark) { return counter_part(more, std::string(1, mark)); }};
// The log's parts carry no data: the mark is in the byte of the time selector.
const PartsOf kLogParts{KMLIB_TYPE_FIREWALL_LOG, 24,
                        [](uint8_t more, char mark) { return log_part(more).put<uint8_t>(24, mark); }};

/// A get that waits for an answer in parts.
struct PartsGet {
  const char* what;
  const PartsOf& parts;
  int (*get)(kmlib_cookie* on, kmlib_msg_list_t** list);
};

const PartsGet kGets[] = {
    {"a counter get by index", kCounterParts,
     [](kmlib_cookie* on, kmlib_msg_list_t** list) {
       return kmlib_dfwsm_get_by_index(on, 7, 0, KMLIB_OP_GET, 0, 0, 0, list);
     }},
    {"a counter get by name that waits", kCounterParts,
     [](kmlib_cookie* on, kmlib_msg_list_t** list) {
       return kmlib_dfwsm_get_by_filter_index_counter_name(on, 7, "octets", 0, 0, list, 0, 0, nullptr);
     }},
    {"a get of the whole log", kLogParts,
     [](kmlib_cookie* on, kmlib_msg_list_t** list) { return kmlib_dfwlm_get_all(on, 0, list); }},
    {"a get of a filter's log", kLogParts,
     [](kmlib_cookie* on, kmlib_msg_list_t** list) {
       return kmlib_dfwlm_get_by_filter_index(on, 0, KMLIB_OP_GET, 9, list);
     }},
};

/// What a handler of counter answers collected: its result and the marks of the parts.
struct Collected {
  int error;
  std::string marks;

  bool operator==(const Collected&) const = default;
  friend void PrintTo(const Collected& seen, std::ostream* out) {
    *out << "{" << seen.error << ", " << seen.marks << "}";
  }
};

/// A handler of counter answers that collects each answer from its first part into the vector of Collected at `seen`.
void collect_counters(kmlib_cookie* on, void* seen, void* first_part, uint32_t /*native_type*/) {
  kmlib_msg_list_t* list = nullptr;
  const int error = kmlib_dfwsm_get_async_cb(on, first_part, &list, nullptr, nullptr, nullptr);
  static_cast<std::vector<Collected>*>(seen)->push_back({error, kCounterParts.marks(0, list)});
  kmlib_msg_list_free(on, list);
}

class WholeAnswer : public ChannelTest {
 protected:
  ~WholeAnswer() override { kmhost_set_product(nullptr); }

  /// An asynchronous handle used by statistics, which the test closes itself, whose handler of counter answers collects
  /// each into `collected`.
  kmlib_cookie* open_statistics(std::vector<Collected>& collected) {
    kmlib_cookie* on = disown(open_listener());
    kmlib_set_used_by_stats(on, 1);
    EXPECT_EQ(kmlib_dfwstatsm_async_register(on, &collected, collect_counters), 0);
    collected.clear();
    return on;
  }

  /// A handle of `kind`, which the test closes itself.
  kmlib_cookie* open(Kind kind, uint8_t answer_type = KMLIB_TYPE_DFWSTATS) {
    kmlib_cookie* on = disown(kind == Kind::kPlain || kind == Kind::kBulk ? open_handle() : open_listener());
    if (kind == Kind::kBulk) {
      EXPECT_EQ(kmlib_set_sync_mode(on, 1), 0);
    }
    if (kind == Kind::kHearing || kind == Kind::kHearingWithHandler) {
      EXPECT_EQ(kmlib_ifdm_async_register(on, this, collect), 0);
    }
    if (kind == Kind::kHearingWithHandler) {
      EXPECT_EQ(answer_type == KMLIB_TYPE_DFWSTATS ? kmlib_dfwstatsm_async_register(on, this, collect)
                                                   : listen(on, answer_type),
                0);
    }
    return on;
  }

  static bool hears(Kind kind) { return kind == Kind::kHearing || kind == Kind::kHearingWithHandler; }

  /// Fails `count` reads of the socket of `on` in a row, with `error`: from the first read, of the kind that `first`
  /// says, made while `queued` messages wait there; if `after_write`, only once the next write has been made.
  void fail_reads_at(const kmlib_cookie* on, size_t queued, Fails first, int count, int error, bool after_write) {
    kernel.watch([this, fd = on->fd, queued, first, left = count, error, started = false,
                  armed = !after_write](const kmstandin::SystemCall& made) mutable {
      if (made.fd != fd) return 0;
      if (made.call == Call::kWrite) armed = true;
      if (made.call != Call::kRead || !armed || left == 0) return 0;
      if (!started) {
        if (kernel.queued(fd) != queued || (first == Fails::kReadAfterLook && made.peek)) return 0;
        started = true;
      }
      --left;
      return error;
    });
  }

  /// The number of the latest request of `type` written since requests were last taken, or 0xFFFFFFFF for none.
  uint32_t number_of_request(uint8_t type) {
    uint32_t number = 0xFFFFFFFF;
    for (const Message& request : kernel.take_requests()) {
      if (request.header().rtsh_type == type) number = request.header().rtsh_seq;
    }
    return number;
  }

  /// Runs a get of `get` and returns the marks of its answer, or minus its error.
  static std::string run(const PartsGet& get, kmlib_cookie* on) {
    kmlib_msg_list_t* list = untouched<kmlib_msg_list_t>();
    const int error = get.get(on, &list);
    const std::string got = get.parts.marks(error, list);
    if (error != 0) {
      EXPECT_EQ(list, nullptr);
    } else {
      kmlib_msg_list_free(on, list);
    }
    return got;
  }

  /// The marks of the answer that a collection gets, or minus its error.
  static std::string collect_list(kmlib_cookie* on) {
    kmlib_msg_list_t* list = untouched<kmlib_msg_list_t>();
    const int error = kmlib_get_dfwsm_list(on, &list, nullptr);
    const std::string got = kCounterParts.marks(error, list);
    if (error != 0) {
      EXPECT_EQ(list, nullptr);
    } else {
      kmlib_msg_list_free(on, list);
    }
    return got;
  }

  /// Sends a counter get that does not wait, and returns its number.
  static uint32_t get_without_wait(kmlib_cookie* on) {
    uint32_t seq = 0;
    kmlib_msg_list_t* none = nullptr;
    EXPECT_EQ(kmlib_dfwsm_get_by_filter_index_counter_name(on, 7, "octets", 0, 0, &none, 1, 0, &seq), 0);
    return seq;
  }

  /// That the handle is whole again: what it heard is handed out, no handler got anything, the next requests get their
  /// own answers, and nothing is left queued. Then closes it.
  void expect_whole_and_close(kmlib_cookie* on, Kind kind) {
    if (hears(kind)) drain(on);
    EXPECT_THAT(notifications, IsEmpty()) << "a handler got a message";
    notifications.clear();
    expect_own_answers(on, "the next requests");
    if (hears(kind)) drain(on);
    EXPECT_THAT(notifications, IsEmpty());
    notifications.clear();
    kmlib_close(on);
  }

  /// The allocation that fails, counted from where the exchange starts.
  size_t skip_ = 0;
};

// Within the library's exchanges a look or a read that fails once takes nothing: the exchange reads again at once and
// gets its whole answer, on a plain handle too, wherever in the exchange the read fails: at the first message after
// the write, between the parts of an answer or between the replies of a batch, at the look or at the read behind it.
TEST_F(WholeAnswer, AReadThatFailsOnceTakesNothing) {
  struct Exchange {
    std::string what;
    size_t messages;  ///< of its answer
    bool bulk_only;
    std::function<std::string(kmlib_cookie*)> run;
  };
  std::vector<Exchange> exchanges;
  for (const PartsGet& get : kGets) {
    exchanges.push_back({get.what, 3, false, [this, &get](kmlib_cookie* on) {
                           kernel.script({.replies = messages(get.parts.answer(3))});
                           return run(get, on);
                         }});
  }
  exchanges.push_back({"a statistics wait", 1, false, [this](kmlib_cookie* on) {
                         kernel.reply(Message(statistics(5)));
                         kmlib_rtstats stats{};
                         const timeval timeout{1, 0};
                         const int error = kmlib_rtstats_get(on, 0, 0, 0, 0, 8, kPrefix, &stats, &timeout);
                         return error != 0 ? std::to_string(-error) : std::to_string(stats.words[0]);
                       }});
  exchanges.push_back({"a batch", 3, true, [this](kmlib_cookie* on) { return batch_of(on, 3); }});
  const std::map<std::string, std::string> whole = {{"a statistics wait", "5"}, {"a batch", "1 2 3"}};

  for (const Exchange& exchange : exchanges) {
    for (const Kind kind : {Kind::kPlain, Kind::kBulk, Kind::kHearing, Kind::kHearingWithHandler}) {
      if (exchange.bulk_only && kind != Kind::kBulk) continue;
      for (size_t taken = 0; taken < exchange.messages; ++taken) {
        for (const auto& [first, error] : {std::pair{Fails::kLook, KMLIB_ENOBUFS},
                                           {Fails::kLook, KMLIB_EIO},
                                           {Fails::kReadAfterLook, KMLIB_ENOBUFS},
                                           {Fails::kReadAfterLook, KMLIB_EIO}}) {
          SCOPED_TRACE(exchange.what + " on " + kKindNames[static_cast<int>(kind)] + ", " + std::to_string(taken) +
                       " messages taken, the " + (first == Fails::kLook ? "look" : "read after the look") +
                       " failing once with " + std::to_string(error));
          kmlib_cookie* on = open(kind);
          take_reports();
          fail_reads_at(on, exchange.messages - taken, first, 1, error, true);
          const auto found = whole.find(exchange.what);
          EXPECT_EQ(exchange.run(on), found != whole.end() ? found->second : "abc");
          kernel.watch({});
          EXPECT_EQ(kernel.queued(on->fd), 0U);
          expect_whole_and_close(on, kind);
          EXPECT_THAT(losses(take_reports()), IsEmpty());
        }
      }
    }
  }
}

// A get that waits for an answer in parts, whose reads fail four times in a row, gives the read's error and takes
// nothing more off the socket. Its answer has failed: every part of it still to come is dropped by whatever meets it
// next, the next request's sweep, the event processing, a collection or a batch, with one report once the last is
// dropped, which says how many parts were dropped, of which answer, and why. No part reaches a handler or is taken for
// another's answer, and the next requests get their own.
TEST_F(WholeAnswer, TheRestOfAGetsAnswerIsDroppedWholeAfterItsReadsFail) {
  enum class Next { kGet, kEventProcessing, kCollection, kBatch };
  constexpr const char* kNextNames[] = {"the next request", "the event processing", "a collection", "a batch"};
  for (const PartsGet& get : kGets) {
    for (const Kind kind : {Kind::kPlain, Kind::kHearing, Kind::kHearingWithHandler}) {
      for (const Next next : {Next::kGet, Next::kEventProcessing, Next::kCollection, Next::kBatch}) {
        if (next == Next::kEventProcessing && !hears(kind)) continue;
        for (size_t taken = 0; taken < 3; ++taken) {
          for (const Fails first : {Fails::kLook, Fails::kReadAfterLook}) {
            const int error = first == Fails::kLook ? KMLIB_ENOBUFS : KMLIB_EIO;
            SCOPED_TRACE(std::string(get.what) + " on " + kKindNames[static_cast<int>(kind)] + ", " +
                         std::to_string(taken) + " parts taken, then the " +
                         (first == Fails::kLook ? "look" : "read after the look") + " failing four times with " +
                         std::to_string(error) + "; " + kNextNames[static_cast<int>(next)] + " next");
            kmlib_cookie* on = open(kind, get.parts.type);
            if (next == Next::kBatch) {
              ASSERT_EQ(kmlib_set_sync_mode(on, 1), 0);
            }
            // A collection meets the failed answer on its way to its own, which comes after it.
            uint32_t collected = 0;
            if (next == Next::kCollection) {
              kernel.script({});
              collected = get_without_wait(on);
            }
            take_reports();
            kernel.take_requests();
            kernel.script({.replies = messages(get.parts.answer(3))});
            fail_reads_at(on, 3 - taken, first, 4, error, true);
            EXPECT_EQ(run(get, on), std::to_string(-error));
            kernel.watch({});
            const uint32_t number = number_of_request(get.parts.type);
            EXPECT_EQ(kernel.queued(on->fd), 3 - taken) << "what the reads could not take stays queued";
            switch (next) {
              case Next::kGet: EXPECT_EQ(device_get(on, 76), 76); break;
              case Next::kEventProcessing: drain(on); break;
              case Next::kCollection:
                for (const Bytes& part : kCounterParts.answer(2)) inject(on, Bytes(part).put<uint32_t>(12, collected));
                EXPECT_EQ(collect_list(on), "ab");
                break;
              case Next::kBatch: EXPECT_EQ(batch_of(on, 2), "1 2"); break;
            }
            EXPECT_EQ(kernel.queued(on->fd), 0U);
            const Reports reports = trimmed(take_reports());
            EXPECT_THAT(containing(reports, "parts of an answer"),
                        ElementsAre(failed_answer(3 - taken, get.parts.type, number, error)));
            EXPECT_THAT(losses(reports), IsEmpty());
            expect_whole_and_close(on, kind);
            EXPECT_THAT(losses(take_reports()), IsEmpty());
          }
        }
      }
    }
  }
}

// Where a get gives up its answer at a damaged part, it drops what follows; if its reads then fail, what they could not
// look at stays queued, and the next request's sweep drops it. The one report counts every part dropped behind the
// damaged one, by the get and by the sweep, and says why the answer failed.
TEST_F(WholeAnswer, AGetThatDropsTheRestOfItsAnswerLeavesWhatItsReadsCannotTake) {
  for (const Kind kind : {Kind::kPlain, Kind::kHearing}) {
    for (const Fails first : {Fails::kLook, Fails::kReadAfterLook}) {
      SCOPED_TRACE(std::string(kKindNames[static_cast<int>(kind)]) + ", the " +
                   (first == Fails::kLook ? "look" : "read after the look") + " at the last part failing");
      kmlib_cookie* on = open(kind);
      take_reports();
      kernel.take_requests();
      const std::vector<Bytes> parts = kCounterParts.answer(4);
      kernel.script({.replies = messages({parts[0], short_counter_part(KMLIB_DFW_MORE), parts[2], parts[3]})});
      // The drop waits for each part, and reads again for as long as it waits: these reads go on failing.
      fail_reads_at(on, 1, first, 1 << 20, KMLIB_ENOBUFS, true);
      EXPECT_EQ(run(kGets[0], on), std::to_string(-KMLIB_EIO));
      kernel.watch({});
      const uint32_t number = number_of_request(KMLIB_TYPE_DFWSTATS);
      EXPECT_EQ(kernel.queued(on->fd), 1U) << "the last part, which the reads could not take, stays queued";
      EXPECT_EQ(device_get(on, 76), 76);
      const Reports reports = trimmed(take_reports());
      EXPECT_THAT(containing(reports, "parts of an answer"),
                  ElementsAre(failed_answer(2, KMLIB_TYPE_DFWSTATS, number, KMLIB_EIO)));
      EXPECT_THAT(losses(reports), IsEmpty());
      expect_whole_and_close(on, kind);
      take_reports();
    }
  }
}

// The daemon's own read takes what is left of a failed answer, as it takes an answer that the latest exchange was
// owed: it gets each part, with no sequence report, and as nothing of the answer was dropped, nothing is reported.
// Once it has read the last part, the answer is over, and the next requests get their own.
TEST_F(WholeAnswer, TheDaemonsReadTakesTheRestOfAFailedAnswer) {
  for (const Kind kind : {Kind::kPlain, Kind::kHearing}) {
    SCOPED_TRACE(kKindNames[static_cast<int>(kind)]);
    kmlib_cookie* on = open(kind);
    take_reports();
    kernel.script({.replies = messages(kCounterParts.answer(3))});
    fail_reads_at(on, 2, Fails::kLook, 4, KMLIB_ENOBUFS, true);
    EXPECT_EQ(run(kGets[0], on), std::to_string(-KMLIB_ENOBUFS));
    kernel.watch({});
    std::string read;
    for (int error = 0; error == 0;) {
      void* message = nullptr;
      error = kmlib_long_msg_read(on, &message, nullptr);
      if (error == 0) read += static_cast<const char*>(message)[kCounterParts.mark_at];
      kmlib_msg_free(on, message);
      if (error != 0) {
        EXPECT_EQ(error, KMLIB_EAGAIN);
      }
    }
    EXPECT_EQ(read, "bc");
    const Reports reports = trimmed(take_reports());
    EXPECT_THAT(containing(reports, "parts of an answer"), IsEmpty());
    EXPECT_THAT(losses(reports), IsEmpty());
    expect_whole_and_close(on, kind);
    take_reports();
  }
}

// A collection of the answer to a counter get that did not wait takes nothing on a failed look or read. One that fails
// once is made again, and the collection hands over the whole answer, in order. Four in a row give the read's error,
// never KMLIB_EAGAIN: the collection keeps what it found, and the next one hands over the whole answer. Nothing of it
// is dropped.
TEST_F(WholeAnswer, ACollectionTakesNothingOnAFailedRead) {
  for (const Kind kind : {Kind::kPlain, Kind::kHearing, Kind::kHearingWithHandler}) {
    for (size_t taken = 0; taken < 3; ++taken) {
      for (const Fails first : {Fails::kLook, Fails::kReadAfterLook}) {
        for (const int failures : {1, 4}) {
          const int error = first == Fails::kLook ? KMLIB_ENOBUFS : KMLIB_EIO;
          SCOPED_TRACE(std::string(kKindNames[static_cast<int>(kind)]) + ", " + std::to_string(taken) +
                       " parts taken, then the " + (first == Fails::kLook ? "look" : "read after the look") +
                       " failing " + std::to_string(failures) + " times with " + std::to_string(error));
          kmlib_cookie* on = open(kind);
          kernel.script({.replies = messages(kCounterParts.answer(3))});
          get_without_wait(on);
          take_reports();
          fail_reads_at(on, 3 - taken, first, failures, error, false);
          if (failures == 1) {
            EXPECT_EQ(collect_list(on), "abc");
          } else {
            EXPECT_EQ(collect_list(on), std::to_string(-error));
            kernel.watch({});
            EXPECT_EQ(collect_list(on), "abc");
          }
          kernel.watch({});
          EXPECT_EQ(kernel.queued(on->fd), 0U);
          const Reports reports = take_reports();
          EXPECT_THAT(losses(reports), IsEmpty());
          EXPECT_THAT(containing(reports, "parts of an answer"), IsEmpty());
          expect_whole_and_close(on, kind);
          take_reports();
        }
      }
    }
  }
}

// A collection that meets a damaged part (short of what its fields or its header say), or on a plain handle a part
// numbered as another answer in its place, has failed: it gives the read's error, drops what follows of the answer with
// one report, and keeps nothing for a later collection, which hands over no answer made of what is left. (On a handle
// that hears, that part is a notification.)
TEST_F(WholeAnswer, ACollectionThatMeetsADamagedPartDropsTheRest) {
  struct Damage {
    const char* what;
    int error;
    Bytes part;
    uint32_t numbered_after;  ///< how far after the answer's number the part is numbered
    bool plain_only;
  };
  const Damage damages[] = {
      {"a part shorter than it says", KMLIB_EIO, short_counter_part(KMLIB_DFW_MORE), 0, false},
      {"a part shorter than its header says", KMLIB_EIO, kCounterParts.part(KMLIB_DFW_MORE, 'b').put<uint32_t>(8, 100),
       0, false},
      {"a part numbered as another answer", KMLIB_SEQ_MISMATCH, kCounterParts.part(KMLIB_DFW_MORE, 'b'), 7, true},
  };
  for (const Damage& damage : damages) {
    for (const Kind kind : {Kind::kPlain, Kind::kHearing}) {
      if (damage.plain_only && kind != Kind::kPlain) continue;
      SCOPED_TRACE(std::string(damage.what) + " on " + kKindNames[static_cast<int>(kind)]);
      kmlib_cookie* on = open(kind);
      const std::vector<Bytes> parts = kCounterParts.answer(3);
      kernel.script({.replies = messages({parts[0]})});
      const uint32_t number = get_without_wait(on);
      inject(on, Bytes(damage.part).put<uint32_t>(12, number + damage.numbered_after));
      inject(on, Bytes(parts[2]).put<uint32_t>(12, number));
      take_reports();
      EXPECT_EQ(collect_list(on), std::to_string(-damage.error));
      EXPECT_EQ(kernel.queued(on->fd), 0U);
      EXPECT_THAT(containing(trimmed(take_reports()), "parts of an answer"),
                  ElementsAre(failed_answer(1, KMLIB_TYPE_DFWSTATS, number, damage.error)));
      EXPECT_NE(collect_list(on), "ac");
      expect_whole_and_close(on, kind);
      take_reports();
    }
  }
}

// With each allocation of an exchange failing in turn, an answer in parts is handed over whole or not at all: the get
// or the collection gives KMLIB_ENOMEM, and where it gave up before the answer's last part, the rest of the answer is
// dropped with one report that says so. No part is left for a handler or for the next request.
TEST_F(WholeAnswer, EachAllocationFailingInTurnLeavesTheAnswerWholeOrDropped) {
  struct Exchange {
    std::string what;
    const PartsOf& parts;
    std::function<std::string(kmlib_cookie*)> run;
  };
  std::vector<Exchange> exchanges;
  for (const PartsGet& get : kGets) {
    exchanges.push_back({get.what, get.parts, [&get](kmlib_cookie* on) { return run(get, on); }});
  }
  // The allocations of the collection alone: the answer is queued before it.
  exchanges.push_back({"a collection", kCounterParts, [this](kmlib_cookie* on) {
                         heap.end_failure();
                         get_without_wait(on);
                         heap.fail_allocation(skip_);
                         return collect_list(on);
                       }});
  for (const Exchange& exchange : exchanges) {
    // The kernel answers each get of the type, so that a get that fails before its write leaves no answer for the next.
    kernel.serve(exchange.parts.type, [&parts = exchange.parts](const Message&) {
      return kmstandin::Answer{.replies = messages(parts.answer(3))};
    });
    for (const Kind kind : {Kind::kPlain, Kind::kHearingWithHandler}) {
      const std::regex failed("ERROR dropped ([0-9]+) parts of an answer of type " +
                              std::to_string(exchange.parts.type) + " to request ([0-9]+), which failed: \\(12\\) " +
                              kmhost_strerror(KMLIB_ENOMEM));
      bool reported = false;
      for (skip_ = 0;; ++skip_) {
        SCOPED_TRACE(exchange.what + " on " + kKindNames[static_cast<int>(kind)] + ", allocation " +
                     std::to_string(skip_) + " failing");
        kmlib_cookie* on = open(kind, exchange.parts.type);
        take_reports();
        kernel.take_requests();
        heap.fail_allocation(skip_);
        const std::string got = exchange.run(on);
        const bool failed_now = heap.end_failure();
        const uint32_t number = number_of_request(exchange.parts.type);
        EXPECT_THAT(got, testing::AnyOf("abc", "-12"));
        if (hears(kind)) drain(on);
        // What the call left is dropped before the next request goes out.
        EXPECT_EQ(device_get(on, 76), 76);
        EXPECT_EQ(kernel.queued(on->fd), 0U);
        const Reports reports = trimmed(take_reports());
        const Reports dropped = containing(reports, "parts of an answer");
        EXPECT_LE(dropped.size(), 1U);
        for (const std::string& report : dropped) {
          std::smatch match;
          ASSERT_TRUE(std::regex_match(report, match, failed)) << report;
          EXPECT_GE(std::stoul(match[1]), 1U);
          EXPECT_LE(std::stoul(match[1]), 3U);
          EXPECT_EQ(std::stoul(match[2]), number);
          reported = true;
        }
        EXPECT_THAT(losses(reports), IsEmpty());
        expect_whole_and_close(on, kind);
        take_reports();
        if (!failed_now) {
          EXPECT_EQ(got, "abc");
          break;
        }
      }
      EXPECT_TRUE(reported) << exchange.what << " on " << kKindNames[static_cast<int>(kind)]
                            << ": no failed allocation in mid-answer dropped the rest of it with its report";
    }
  }
}

// On an asynchronous handle used by statistics, a counter answer for the handler that collects it: with each
// allocation of the handle's first event processing failing in turn, the handler collects the whole answer or fails
// its collection, or the part that could not be kept is dropped with its report, and then the answer has failed: the
// handler gets no later part as an answer, and the rest is dropped with one report. The next answer reaches the
// handler whole.
TEST_F(WholeAnswer, APartThatTheEventProcessingCannotKeepFailsItsAnswer) {
  std::vector<Collected> collected;
  const auto answer_once = [&](kmlib_cookie* on) {
    kernel.script({.replies = messages(kCounterParts.answer(3))});
    kmlib_msg_list_t* none = nullptr;
    EXPECT_EQ(kmlib_dfwsm_get_by_index_async(on, 7, 0, KMLIB_OP_GET, 0, 0, 0, &none, 0), 0);
    drain(on);
  };
  const std::regex failed("ERROR dropped ([0-9]+) parts of an answer of type 22 to request 0, which failed: \\(12\\) " +
                          std::string(kmhost_strerror(KMLIB_ENOMEM)));
  const std::string not_kept = "ERROR dropped async message of type 22: no memory to keep it";
  for (size_t skip = 0;; ++skip) {
    SCOPED_TRACE("allocation " + std::to_string(skip) + " failing");
    kmlib_cookie* stats = open_statistics(collected);
    take_reports();
    heap.fail_allocation(skip);
    answer_once(stats);
    const bool failed_now = heap.end_failure();
    EXPECT_EQ(kernel.queued(stats->fd), 0U);
    const Reports reports = trimmed(take_reports());
    EXPECT_LE(collected.size(), 1U);
    if (!collected.empty() && collected[0].error == 0) {
      EXPECT_EQ(collected[0].marks, "abc") << "an answer handed over with a part missing";
    }
    const Reports dropped = containing(reports, "parts of an answer");
    if (collected.empty()) {
      EXPECT_THAT(reports, Contains(not_kept)) << "the answer vanished";
      ASSERT_EQ(dropped.size(), 1U);
      std::smatch match;
      EXPECT_TRUE(std::regex_match(dropped[0], match, failed)) << dropped[0];
    } else {
      EXPECT_LE(dropped.size(), 1U);
    }
    EXPECT_THAT(losses(reports), IsEmpty());
    collected.clear();
    answer_once(stats);
    EXPECT_THAT(collected, ElementsAre(Collected{0, "abc"})) << "the next answer";
    kmlib_close(stats);
    take_reports();
    if (!failed_now) break;
  }
}

// A counter answer for the handler that collects it, met by a library get's sweep, which keeps its parts for the event
// processing: with each allocation of the get failing in turn, a part that cannot be kept fails the answer, and the
// parts kept before it go with it. The handler collects the whole answer or gets none of it; it is never handed a part
// of an answer that has failed.
TEST_F(WholeAnswer, APartThatAGetCannotKeepFailsTheKeptPartsBeforeIt) {
  std::vector<Collected> collected;
  const std::string not_kept = "ERROR dropped async message of type 22: no memory to keep it";
  bool failed_an_answer = false;
  for (size_t skip = 0;; ++skip) {
    SCOPED_TRACE("allocation " + std::to_string(skip) + " failing");
    kmlib_cookie* on = open_statistics(collected);
    kernel.script({.replies = messages(kCounterParts.answer(3))});
    kmlib_msg_list_t* none = nullptr;
    ASSERT_EQ(kmlib_dfwsm_get_by_index_async(on, 7, 0, KMLIB_OP_GET, 0, 0, 0, &none, 0), 0);
    take_reports();
    heap.fail_allocation(skip);
    const int got = device_get(on, 76);
    const bool failed_now = heap.end_failure();
    EXPECT_THAT(got, testing::AnyOf(76, -KMLIB_ENOMEM));
    drain(on);
    EXPECT_EQ(kernel.queued(on->fd), 0U);
    const Reports reports = trimmed(take_reports());
    if (collected.empty()) {
      EXPECT_THAT(reports, Contains(not_kept)) << "the answer vanished";
      failed_an_answer = true;
    } else {
      EXPECT_THAT(collected, ElementsAre(Collected{0, "abc"})) << "a handler got a part of an answer that failed";
    }
    EXPECT_THAT(losses(reports), IsEmpty());
    collected.clear();
    expect_own_answers(on, "after the get");
    kmlib_close(on);
    take_reports();
    if (!failed_now) break;
  }
  EXPECT_TRUE(failed_an_answer) << "no failed allocation dropped a part that the get would have kept";
}

// An asynchronous counter answer whose first part the event processing cannot hand out, and whose last part never
// comes: the next request's sweep forgets it, with the report of the part that was dropped, and the next answer of the
// same number reaches the handler whole.
TEST_F(WholeAnswer, AFailedAnswerWhoseLastPartNeverComesIsForgottenBeforeTheNextRequest) {
  const auto answered = [&](kmlib_cookie* on, std::vector<Bytes> parts) {
    kernel.script({.replies = messages(std::move(parts))});
    kmlib_msg_list_t* none = nullptr;
    EXPECT_EQ(kmlib_dfwsm_get_by_index_async(on, 7, 0, KMLIB_OP_GET, 0, 0, 0, &none, 0), 0);
  };
  const std::string not_kept = "ERROR dropped async message of type 22: no memory to keep it";
  bool lost_the_first = false;
  for (size_t skip = 0;; ++skip) {
    SCOPED_TRACE("allocation " + std::to_string(skip) + " failing");
    kmlib_cookie* on = disown(open_listener());
    kmlib_set_used_by_stats(on, 1);
    ASSERT_EQ(listen(on, KMLIB_TYPE_DFWSTATS), 0);
    // Two parts that each say that more follow, and nothing after them.
    answered(on, {kCounterParts.part(KMLIB_DFW_MORE, 'a'), kCounterParts.part(KMLIB_DFW_MORE, 'b')});
    take_reports();
    heap.fail_allocation(skip);
    drain(on);
    const bool failed_now = heap.end_failure();
    const size_t handed_out = take_types().size();
    const bool lost_first = handed_out == 0 && !containing(trimmed(take_reports()), not_kept).empty();
    lost_the_first = lost_the_first || lost_first;
    answered(on, kCounterParts.answer(3));
    const Reports reports = trimmed(take_reports());
    if (lost_first) {
      EXPECT_THAT(containing(reports, "parts of an answer"),
                  ElementsAre(failed_answer(1, KMLIB_TYPE_DFWSTATS, 0, KMLIB_ENOMEM)));
    }
    drain(on);
    EXPECT_THAT(take_types(), ElementsAre(KMLIB_TYPE_DFWSTATS, KMLIB_TYPE_DFWSTATS, KMLIB_TYPE_DFWSTATS))
        << "the next answer";
    EXPECT_EQ(kernel.queued(on->fd), 0U);
    kmlib_close(on);
    take_reports();
    if (!failed_now) break;
  }
  EXPECT_TRUE(lost_the_first) << "no failed allocation lost the first part";
}

void mark_of_part(kmlib_cookie* on, void* marks, void* part, uint32_t /*native_type*/) {
  *static_cast<std::string*>(marks) += static_cast<const char*>(part)[kCounterParts.mark_at];
  kmlib_msg_free(on, part);
}

// Two asynchronous counter answers of one number, for a handler that takes each part as it comes, with each allocation
// failing in turn: a part that cannot be kept or handed out is dropped, and so is the rest of its own answer, up to its
// last part, and what was kept of it before. The other answer reaches the handler whole; after the loss of an
// answer's last part nothing more of it is dropped. Both come to one request, and the event processing meets them, and
// has handed out what came before a part that it loses; or each to its own, and the second request's sweep keeps the
// first for the handler, which gets all of it or none; or a third request's sweep keeps the second behind the first,
// which is whole and stays kept.
TEST_F(WholeAnswer, APartThatCannotBeKeptOrHandedOutFailsItsOwnAnswerAlone) {
  const std::set<std::string> whole_or_cut = {"abcdef", "def", "adef", "abdef", "abc", "abcd", "abcde"};
  // What each way may hand out: the event processing has handed out what came before the part that it loses, but no
  // handler gets a part of a kept answer that has failed.
  const std::map<int, std::set<std::string>> allowed = {
      {0, whole_or_cut}, {1, {"abcdef", "def", "abc", "abcd", "abcde"}}, {2, {"abcdef", "abc"}}};
  const std::vector<Bytes> first = kCounterParts.answer(3);
  const std::vector<Bytes> second = {kCounterParts.part(KMLIB_DFW_MORE, 'd'), kCounterParts.part(KMLIB_DFW_MORE, 'e'),
                                     kCounterParts.part(0, 'f')};
  std::vector<Bytes> both = first;
  both.insert(both.end(), second.begin(), second.end());
  enum class Requests { kOne, kEach, kAThird };
  for (const Requests requests : {Requests::kOne, Requests::kEach, Requests::kAThird}) {
    const bool one_request = requests == Requests::kOne;
    std::set<std::string> seen;
    for (size_t skip = 0;; ++skip) {
      SCOPED_TRACE(std::string(one_request                   ? "one request"
                               : requests == Requests::kEach ? "a request each"
                                                             : "a request each and a third") +
                   ", allocation " + std::to_string(skip) + " failing");
      kmlib_cookie* on = disown(open_listener());
      kmlib_set_used_by_stats(on, 1);
      std::string marks;
      ASSERT_EQ(kmlib_dfwstatsm_async_register(on, &marks, mark_of_part), 0);
      const auto answered = [&](const std::vector<Bytes>& parts) {
        kernel.script({.replies = messages(parts)});
        kmlib_msg_list_t* none = nullptr;
        const int error = kmlib_dfwsm_get_by_index_async(on, 7, 0, KMLIB_OP_GET, 0, 0, 0, &none, 0);
        EXPECT_THAT(error, testing::AnyOf(0, KMLIB_ENOMEM));
      };
      take_reports();
      if (one_request) {
        answered(both);
        heap.fail_allocation(skip);
      } else if (requests == Requests::kEach) {
        answered(first);
        heap.fail_allocation(skip);
        answered(second);
      } else {
        answered(first);
        answered(second);
        heap.fail_allocation(skip);
        EXPECT_THAT(device_get(on, 76), testing::AnyOf(76, -KMLIB_ENOMEM));
        EXPECT_THAT(marks, IsEmpty());
      }
      drain(on);
      const bool failed_now = heap.end_failure();
      EXPECT_THAT(allowed.at(static_cast<int>(requests)), Contains(marks));
      // A lost part has its own report; the one of its answer counts the other parts dropped, where there were any.
      const Reports reports = trimmed(take_reports());
      const Reports dropped = containing(reports, "parts of an answer");
      if (containing(reports, "no memory to keep it").empty()) {
        EXPECT_THAT(dropped, IsEmpty());
      } else if (const size_t others = 6 - marks.size() - 1; others != 0) {
        EXPECT_THAT(dropped,
                    ElementsAre(failed_answer(static_cast<uint32_t>(others), KMLIB_TYPE_DFWSTATS, 0, KMLIB_ENOMEM)));
      } else {
        EXPECT_THAT(dropped, IsEmpty());
      }
      seen.insert(marks);
      EXPECT_EQ(kernel.queued(on->fd), 0U);
      kmlib_close(on);
      take_reports();
      if (!failed_now) break;
    }
    EXPECT_EQ(seen, allowed.at(static_cast<int>(requests))) << "a failed allocation that loses each part in turn";
  }
}

// Native answers that come alone, asynchronous device statistics for their handler: with each allocation of the
// handle's first event processing failing in turn, each of three answers reaches the handler or is dropped with its
// report, on a handle used by statistics or not.
TEST_F(WholeAnswer, ANativeAnswerThatCannotBeKeptIsReported) {
  const product_info platform{.platform = 99};
  const kmhost_product product{&platform, 1};
  kmhost_set_product(&product);
  constexpr uint8_t kDeviceStatistics = 15;
  const Bytes answer =
      native_bytes({.version = 'c', .type = kDeviceStatistics, .op = KMLIB_OP_GET, .length = 72, .fixed_length = 72});
  const std::string not_kept =
      "ERROR dropped async message of type " + std::to_string(kDeviceStatistics) + ": no memory to keep it";
  for (const uint8_t used_by_stats : {0, 1}) {
    for (size_t skip = 0;; ++skip) {
      SCOPED_TRACE(std::string(used_by_stats != 0 ? "used by statistics" : "not used by statistics") + ", allocation " +
                   std::to_string(skip) + " failing");
      kmlib_cookie* listener = disown(open_listener());
      kmlib_set_used_by_stats(listener, used_by_stats);
      ASSERT_EQ(kmlib_ifdsm_async_kernel_register(listener, this, collect), 0);
      take_reports();
      for (uint16_t index = 1; index <= 3; ++index) {
        kernel.reply(Message(answer));
        ASSERT_EQ(async_kmlib_ifdsm_get_by_index_kernel(listener, KMLIB_IFDSM_ASYNC_40, index, "xle1", 0, KMLIB_OP_GET,
                                                        index),
                  0);
      }
      heap.fail_allocation(skip);
      drain(listener);
      const bool failed_now = heap.end_failure();
      EXPECT_EQ(kernel.queued(listener->fd), 0U);
      const size_t reported = containing(trimmed(take_reports()), not_kept).size();
      EXPECT_EQ(take_types().size() + reported, 3U) << "an answer vanished";
      kmlib_close(listener);
      if (!failed_now) break;
    }
  }
}

// A counter handler may end its handle's notifications on an answer's first part and then collect the answer: it
// collects all three parts whether they came apart or packed in one read, as each message of a read is judged as if it
// had come alone. None of them is passed over, and the collection reports no failure.
TEST_F(WholeAnswer, AHandlerThatEndsItsRecordInMidAnswerCollectsItWhole) {
  for (const auto& [packed, hears_devices] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
    SCOPED_TRACE(std::string(packed ? "packed in one read" : "apart") +
                 (hears_devices ? ", on a handle that still hears devices by its listen bits" : ""));
    kmlib_cookie* stats = disown(open_listener());
    kmlib_set_used_by_stats(stats, 1);
    std::vector<Collected> collected;
    const kmlib_async_handler ends_then_collects = [](kmlib_cookie* on, void* seen, void* first_part, uint32_t type) {
      EXPECT_EQ(kmlib_destroy_async_context(on), 0);
      collect_counters(on, seen, first_part, type);
    };
    ASSERT_EQ(kmlib_dfwstatsm_async_register(stats, &collected, ends_then_collects), 0);
    if (hears_devices) {
      ASSERT_EQ(kmlib_ifdm_async_register(stats, this, collect), 0);
    }
    const std::vector<Bytes> parts = kCounterParts.answer(3);
    kernel.script({.replies = packed ? messages({parts[0] + parts[1] + parts[2]}) : messages(parts)});
    kmlib_msg_list_t* none = nullptr;
    ASSERT_EQ(kmlib_dfwsm_get_by_index_async(stats, 7, 0, KMLIB_OP_GET, 0, 0, 0, &none, 0), 0);
    take_reports();
    kmlib_async_event_process(stats);
    EXPECT_THAT(collected, ElementsAre(Collected{0, "abc"}));
    const Reports reports = take_reports();
    EXPECT_THAT(containing(reports, "passed over a notification"), IsEmpty());
    EXPECT_THAT(containing(reports, "FATAL"), IsEmpty());
    EXPECT_EQ(kernel.queued(stats->fd), 0U);
    expect_own_answers(stats, "after the collection");
    kmlib_close(stats);
  }
}

}  // namespace
}  // namespace test
