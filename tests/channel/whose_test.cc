// Whose a message is, judged once for every reader: each reader takes only its own, keeps for its owner what is
// another's and drops only what is nobody's, on a plain handle and on one that hears. After each, the next request gets
// its own answer and nothing is left queued. And where the reads before a request could not take what was queued, which
// requests are held back, and which go out.
#include <kmchan/async.h>
#include <kmchan/cos.h>
#include <kmchan/firewall_stats.h>
#include <kmchan/ifd_stats.h>
#include <kmchan/ifl_stats.h>
#include <kmchan/ifstate.h>
#include <kmchan/options.h>
#include <kmchan/route.h>

#include <algorithm>

#include "channel/channel_test.h"

namespace test {
namespace {

enum class Kind { kPlain, kHearing };

/// The owner of the message that comes first, ahead of the reader's own.
enum class Owner {
  kOwn,
  kDaemon,
  kLate,
  kCollector,
  kNotification,
  kNobody,
  kDamaged,
  kDaemonsTwo,   ///< the daemon's answer in two frames, before the daemon's first read
  kDaemonsRest,  ///< the second of them, after the daemon's read of the first
  kUnread,       ///< a frame ahead of the request that the reads before it could not take
};

constexpr const char* kOwnerNames[] = {"its own",
                                       "the daemon's",
                                       "a late one",
                                       "a collector's part",
                                       "a notification",
                                       "a reply owed to nobody",
                                       "a damaged frame",
                                       "the daemon's answer in two frames",
                                       "the rest of the daemon's answer, after its first read",
                                       "a frame that the reads before the request could not take"};

class Whose : public ChannelTest {
 public:
  // For the readers of the table, which the test defines.
  using ChannelTest::batch_of;
  using ChannelTest::inject;
  using ChannelTest::inject_at_write;
  using KernelTest::drain;
  using KernelTest::kernel;

  /// A handle in bulk mode, for the batches.
  kmlib_cookie* open(Kind kind) {
    kmlib_cookie* on = kind == Kind::kPlain ? open_handle() : open_listener();
    EXPECT_EQ(kmlib_set_sync_mode(on, 1), 0);
    if (kind == Kind::kPlain) return on;
    kmlib_cookie* listener = on;
    EXPECT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
    EXPECT_EQ(kmlib_dfwstatsm_async_register(listener, this, collect), 0);
    return listener;
  }

  /// Sets up what the owner's message needs before it comes, and returns the message; empty where the setup queues it.
  Bytes arrange(kmlib_cookie* on, Owner owner) {
    switch (owner) {
      case Owner::kOwn: return {};
      case Owner::kDaemon: {
        const ifdev_msg five = device(5);
        EXPECT_EQ(kmlib_msg_write_idl(on, &five, nullptr), 0);
        return {};
      }
      case Owner::kLate: late_ = give_up_on_statistics(on); return statistics(5, late_);
      case Owner::kCollector: {
        kernel.script({});
        uint32_t seq = 0;
        kmlib_msg_list_t* none = nullptr;
        EXPECT_EQ(kmlib_dfwsm_get_by_filter_index_counter_name(on, 7, "octets", 0, 0, &none, 1, 0, &seq), 0);
        return part(on, 1);
      }
      // Numbered where the cell's stream stands, before any request of the cell.
      case Owner::kNotification: return native(KMLIB_TYPE_IFDEV, 28, stream_);
      case Owner::kNobody: {
        // A batch whose entry wants no reply: the kernel answers it all the same, and nobody awaits the answer.
        Batch batch(on, 1);
        batch.requests[0].ifdm_index = 4;
        batch.entries[0].reply = nullptr;
        EXPECT_EQ(batch.write(), 0);
        return {};
      }
      case Owner::kDamaged: return damaged_device_frame(9);
      case Owner::kDaemonsTwo:
      case Owner::kDaemonsRest: {
        kernel.script({.replies = messages({device_frame(5), device_frame(3)})});
        const ifdev_msg five = device(5);
        EXPECT_EQ(kmlib_msg_write_idl(on, &five, nullptr), 0);
        if (owner == Owner::kDaemonsRest) {
          EXPECT_EQ(decoding(kmlib_long_msg_read_idl)(on), 5);
        }
        return {};
      }
      case Owner::kUnread: queue_unreadable_frame(on); return {};
    }
    return {};
  }

  /// What the owner got of its message once the reader is done, or the report that dropped it.
  std::string claim(kmlib_cookie* on, Owner owner, Kind kind) {
    const auto reported = [this](const std::string& text) {
      const Reports got = take_reports();
      return std::ranges::any_of(got, [&](const std::string& report) { return report.find(text) != std::string::npos; })
                 ? "reported"
                 : "not reported";
    };
    switch (owner) {
      case Owner::kOwn: return "";
      case Owner::kDaemon: return "daemon " + std::to_string(decoding(kmlib_long_msg_read_idl)(on));
      case Owner::kDaemonsTwo:
      case Owner::kDaemonsRest: return "daemon " + reads_until_empty(on, decoding(kmlib_long_msg_read_idl));
      case Owner::kUnread:
        kernel.watch({});
        // The next request takes it off: its handler gets it, or a plain handle drops it with its report.
        if (kind == Kind::kHearing) {
          drain(on);
          return "handler " + types();
        }
        {
          const std::string got = "get " + std::to_string(device_get(on, 76));
          return got + ", " + reported("dropped a message of type 5, ");
        }
      case Owner::kLate: return reported("to request " + std::to_string(late_) + ", which came after its call gave up");
      case Owner::kCollector: inject(on, part(on, 0)); return "collector " + std::to_string(collected(on));
      case Owner::kNotification:
        if (kind == Kind::kPlain) return reported("dropped a message of type 5, 28 bytes");
        drain(on);
        return "handler " + types();
      case Owner::kNobody: return reported("dropped a message of type 5, 144 bytes");
      // Dropped by a reader, or kept as a notification on a handle that hears, whose decode refuses it; and what the
      // handlers got there.
      case Owner::kDamaged: {
        if (kind == Kind::kHearing) drain(on);
        const Reports got = take_reports();
        const bool dropped = std::ranges::any_of(got, [&](const std::string& report) {
          return report.find("dropped a message of type 5, 100 bytes") != std::string::npos ||
                 report.find("Failed to decode the msg") != std::string::npos;
        });
        const std::string heard = types();
        return std::string(dropped ? "reported" : "not reported") + (heard.empty() ? "" : ", handler " + heard);
      }
    }
    return "";
  }

  /// Queues a frame of device 9 that the next four reads of the socket cannot take: on a handle that hears, or on a
  /// plain one that has just stopped hearing, so that what its socket holds came while it heard.
  void queue_unreadable_frame(kmlib_cookie* on) {
    const bool plain = on->async_info == nullptr;
    int fd = -1;
    if (plain) {
      EXPECT_EQ(kmlib_set_async_info_nocontext(on, &fd), 0);
    }
    inject(on, device_frame(9));
    if (plain) {
      EXPECT_EQ(kmlib_destroy_async_context(on), 0);
    }
    fail_reads(on, 4, false);
  }

  /// A part of the answer collected later: `more` 1 says that another follows.
  static Bytes part(const kmlib_cookie* on, uint8_t more) {
    return counter_part(more).put<uint32_t>(12, on->later_seq);
  }

  /// The object types that the handlers got since the last call.
  std::string types() {
    std::string words;
    for (const int type : take_types()) words += (words.empty() ? "" : " ") + std::to_string(type);
    return words;
  }

  /// The daemon's reads until one finds nothing: the index of each device, or minus each error.
  static std::string reads_until_empty(kmlib_cookie* on, const std::function<int(kmlib_cookie*)>& read) {
    std::string words;
    for (int got = read(on), reads = 0; got != -KMLIB_EAGAIN && reads < 8; got = read(on), ++reads) {
      words += (words.empty() ? "" : " ") + std::to_string(got);
    }
    return words;
  }

  /// At the end of a cell: the next get gets its own answer, no handler gets anything more, and nothing is left queued.
  void expect_nothing_left(kmlib_cookie* on, Kind kind) {
    EXPECT_EQ(device_get(on, 77), 77);
    if (kind == Kind::kHearing) drain(on);
    EXPECT_THAT(notifications, IsEmpty());
    EXPECT_EQ(kernel.queued(on->fd), 0U);
    notifications.clear();
    take_reports();
  }

  /// The report of the late answer, dropped where it came.
  std::string late_dropped() const {
    return "ERROR dropped the answer of type " + std::to_string(KMLIB_TYPE_RTSTATS) + " to request " +
           std::to_string(late_) + ", which came after its call gave up\n";
  }

  /// The statistics request that gave up, whose answer comes late.
  uint32_t late_ = 0;
  /// The handle's count as the cell starts: its first request takes the number after it.
  uint32_t stream_ = 1;
};

/// A reader: it calls `arrange` where the message of another is to come, and queues that message ahead of its own.
struct Reader {
  const char* what;
  bool hearing_only;
  std::function<std::string(Whose&, kmlib_cookie*, const std::function<Bytes()>& arrange)> run;
};

TEST_F(Whose, EachReaderTakesOnlyItsOwn) {
  // Readers that write put the other message at their write, ahead of their answer; the others find it queued.
  const auto at_write = [](Whose& test, kmlib_cookie* on, const Bytes& first) {
    if (!first.empty()) test.inject_at_write(on, first);
  };
  std::vector<Reader> readers = {
      {"a native get", false,
       [&](Whose& test, kmlib_cookie* on, const auto& arrange) {
         at_write(test, on, arrange());
         test.kernel.reply(Message(cos_info(7)));
         kmlib_cos_info_msg* info = nullptr;
         const int error = kmlib_cim_get(on, KMLIB_OP_GET, &info);
         const std::string got = error != 0 ? std::to_string(-error) : std::to_string(info->num_fcs);
         kmlib_msg_free(on, info);
         return got;
       }},
      {"a framed get", false,
       [&](Whose& test, kmlib_cookie* on, const auto& arrange) {
         at_write(test, on, arrange());
         return std::to_string(device_get(on, 6));
       }},
      // A native message numbered as a framed request stands in its answer's place on a plain handle.
      {"a framed get answered natively", false,
       [&](Whose& test, kmlib_cookie* on, const auto& arrange) {
         at_write(test, on, arrange());
         test.kernel.reply(Message(native(KMLIB_TYPE_IFDEV, 28)));
         return std::to_string(device_get(on, 6));
       }},
      {"a counter get and its collection", false,
       [](Whose& test, kmlib_cookie* on, const auto& arrange) {
         test.kernel.script({});
         uint32_t seq = 0;
         kmlib_msg_list_t* none = nullptr;
         EXPECT_EQ(kmlib_dfwsm_get_by_filter_index_counter_name(on, 3, "bytes", 0, 0, &none, 1, 0, &seq), 0);
         const uint32_t number = on->later_seq;
         if (const Bytes first = arrange(); !first.empty()) test.inject(on, first);
         test.inject(on, counter_part(1).put<uint32_t>(12, number));
         test.inject(on, counter_part(0).put<uint32_t>(12, number));
         return std::to_string(test.collected(on));
       }},
      {"a statistics wait", false,
       [&](Whose& test, kmlib_cookie* on, const auto& arrange) {
         at_write(test, on, arrange());
         test.kernel.reply(Message(statistics(9)));
         kmlib_rtstats stats{};
         const timeval timeout{0, 200 * 1000};
         const int error = kmlib_rtstats_get(on, 0, 0, 0, 0, 8, kPrefix, &stats, &timeout);
         return error != 0 ? std::to_string(-error) : std::to_string(stats.words[0]);
       }},
      {"a counter get that waits", false,
       [&](Whose& test, kmlib_cookie* on, const auto& arrange) {
         at_write(test, on, arrange());
         test.kernel.script({.replies = messages({counter_part(1), counter_part(0)})});
         kmlib_msg_list_t* list = nullptr;
         const int error = kmlib_dfwsm_get_by_filter_index_counter_name(on, 3, "bytes", 0, 0, &list, 0, 0, nullptr);
         const std::string got = error != 0 ? std::to_string(-error) : std::to_string(list->count);
         kmlib_msg_list_free(on, list);
         return got;
       }},
      {"a batch", false,
       [&](Whose& test, kmlib_cookie* on, const auto& arrange) {
         at_write(test, on, arrange());
         return test.batch_of(on, 2, 10);
       }},
      {"the event processing", true,
       [](Whose& test, kmlib_cookie* on, const auto& arrange) {
         if (const Bytes first = arrange(); !first.empty()) test.inject(on, first);
         test.inject(on, device_frame(12));
         test.drain(on);
         return test.types();
       }},
  };
  // The daemon's plain reads, after a write of its own.
  const std::vector<DaemonsRead> plain_reads = daemons_reads();
  for (const auto& [what, read] : {std::pair{"the daemon's standard read", plain_reads[0].read},
                                   std::pair{"the daemon's long read", plain_reads[1].read}}) {
    readers.insert(readers.end() - 1,
                   {what, false, [&, read = read](Whose& test, kmlib_cookie* on, const auto& arrange) {
                      at_write(test, on, arrange());
                      const ifdev_msg eight = device(8);
                      EXPECT_EQ(kmlib_msg_write_idl(on, &eight, nullptr), 0);
                      return reads_until_empty(on, read);
                    }});
  }
  // What each reader gets of its own, with nothing ahead of it.
  const std::map<std::string, std::string> own = {
      {"a native get", "7"},
      {"a framed get", "6"},
      {"a framed get answered natively", "-45"},
      {"a counter get and its collection", "2"},
      {"a batch", "10 11"},
      {"a statistics wait", "9"},
      {"a counter get that waits", "2"},
      {"the daemon's standard read", "8"},
      {"the daemon's long read", "8"},
      {"the event processing", "5"},
  };
  // Where a cell is not the reader's own and its column's owner's: what the rules make of that message there, what the
  // reader gets and what its owner does (null for the usual).
  struct Outcome {
    const char* got;
    const char* claimed;
  };
  std::map<std::tuple<std::string, Owner, Kind>, Outcome> otherwise = {
      // Where an answer's parts are awaited on a plain handle, a frame stands in the place of a part, as the parts come
      // in order: the call fails after the report "a frame of type %u stood in the place of an answer".
      {{"a counter get that waits", Owner::kDamaged, Kind::kPlain}, {"-22", "not reported"}},
      // On a handle that hears, a frame of the answer's type is the answer, as the wire cannot tell it from one: the
      // get fails on it, and its answer reaches the handler as a notification. No later get is behind: each request
      // keeps what came before it.
      {{"a framed get", Owner::kDamaged, Kind::kHearing}, {"-22", "not reported, handler 5"}},
      // The event processing hands a notification to its handler; and on a handle that was asynchronous when the daemon
      // wrote, the answer to that write is the handlers', unless a read of the daemon's takes it first.
      {{"the event processing", Owner::kNotification, Kind::kHearing}, {"5 5", "handler "}},
      {{"the event processing", Owner::kDaemon, Kind::kHearing}, {"5 5", "daemon -35"}},
      {{"the event processing", Owner::kDamaged, Kind::kHearing}, {nullptr, "reported"}},
      {{"the event processing", Owner::kDaemonsTwo, Kind::kHearing}, {"5 5 5", "daemon "}},
      {{"the event processing", Owner::kDaemonsRest, Kind::kHearing}, {"5 5", "daemon "}},
  };
  // A request whose answer a reader takes is not written while the reads before it cannot take what may stand in the
  // place of its answer: it fails with their error, and a batch gives it as its first entry's.
  for (const Kind kind : {Kind::kPlain, Kind::kHearing}) {
    otherwise[{"a framed get", Owner::kUnread, kind}] = {"-55", nullptr};
    otherwise[{"a batch", Owner::kUnread, kind}] = {"w55 -", nullptr};
  }
  // The daemon's reads take whatever is not positively another's: a notification, and the damaged frame, which their
  // decode refuses.
  for (const char* read : {"the daemon's standard read", "the daemon's long read"}) {
    otherwise[{read, Owner::kNotification, Kind::kHearing}] = {"-45 8", "handler "};
    otherwise[{read, Owner::kNotification, Kind::kPlain}] = {"-45 8", "not reported"};
    for (const Kind kind : {Kind::kPlain, Kind::kHearing})
      otherwise[{read, Owner::kDamaged, kind}] = {"-22 8", "not reported"};
  }
  const auto claim_of = [](Owner owner, Kind kind) -> std::string {
    switch (owner) {
      case Owner::kOwn: return "";
      case Owner::kDaemon: return "daemon 5";
      case Owner::kCollector: return "collector 2";
      case Owner::kNotification: return kind == Kind::kHearing ? "handler 5" : "reported";
      case Owner::kDaemonsTwo: return "daemon 5 3";
      case Owner::kDaemonsRest: return "daemon 3";
      case Owner::kUnread: return kind == Kind::kHearing ? "handler 5" : "get 76, reported";
      default: return "reported";
    }
  };
  // Each cell on each kind of handle, with the handle's count at the edges of its stream: after 0xFFFFFFFF a request
  // goes out numbered 0, which is a number like any other.
  std::vector<std::pair<Kind, uint32_t>> handles;
  for (const Kind kind : {Kind::kPlain, Kind::kHearing}) {
    for (const uint32_t stream : {0xFFFFFFFFU, 0U, 1U, 100U}) handles.emplace_back(kind, stream);
  }
  for (const auto& [kind, stream] : handles) {
    for (const Reader& reader : readers) {
      if (reader.hearing_only && kind == Kind::kPlain) continue;
      // On a handle that hears, a native message that no framed get awaits is a notification.
      if (kind == Kind::kHearing && std::string(reader.what) == "a framed get answered natively") continue;
      for (int column = 0; column <= static_cast<int>(Owner::kUnread); ++column) {
        const auto owner = static_cast<Owner>(column);
        // A collector's part is the counter collection's own; the daemon's answer is its reads' own. A damaged frame
        // in a batch reply's place is that reply, damaged: the wire cannot tell it from one too many, as the replies
        // come in order.
        const std::string what = reader.what;
        if (owner == Owner::kCollector && what == "a counter get and its collection") continue;
        const bool daemons = owner == Owner::kDaemon || owner == Owner::kDaemonsTwo || owner == Owner::kDaemonsRest;
        if (daemons && what.starts_with("the daemon's")) continue;
        // Only a request that the kernel's own service answers can be held back: a scripted answer would answer the
        // next request instead.
        if (owner == Owner::kUnread && what != "a framed get" && what != "a batch") continue;
        if (owner == Owner::kDamaged && what == "a batch") continue;
        SCOPED_TRACE(what + ", with " + kOwnerNames[column] + " first, on a " +
                     (kind == Kind::kPlain ? "plain handle" : "handle that hears") + ", the stream at " +
                     std::to_string(stream));
        kmlib_cookie* on = open(kind);
        on->seq = stream_ = stream;
        take_reports();
        const std::string got = reader.run(*this, on, [&] { return arrange(on, owner); });
        const auto found = otherwise.find(std::make_tuple(what, owner, kind));
        const Outcome outcome = found != otherwise.end() ? found->second : Outcome{nullptr, nullptr};
        EXPECT_EQ(got, outcome.got != nullptr ? outcome.got : own.at(what));
        EXPECT_EQ(claim(on, owner, kind), outcome.claimed != nullptr ? outcome.claimed : claim_of(owner, kind));
        expect_nothing_left(on, kind);
      }
    }
  }
}

}  // namespace
}  // namespace test

namespace test {
namespace {

// The cases beside the table: a library get between a collection's parts, a change of kind between the daemon's write
// and its read, a get whose answer is of its own type on a handle that hears, a refused answer, another's message
// packed behind the daemon's frame, a short frame packed ahead of another's message, both kinds of damaged frame, a
// batch larger than any fixed bound, and the kept parts that are not a collection's own.
class WhoseBeside : public Whose {};

TEST_F(WhoseBeside, ACollectionAndTheDaemonEachGetTheirOwnAcrossALibraryGet) {
  for (const Kind kind : {Kind::kPlain, Kind::kHearing}) {
    SCOPED_TRACE(kind == Kind::kPlain ? "plain" : "hearing");
    kmlib_cookie* on = open(kind);
    arrange(on, Owner::kCollector);
    const ifdev_msg five = device(5);
    ASSERT_EQ(kmlib_msg_write_idl(on, &five, nullptr), 0);
    inject(on, part(on, 1));
    EXPECT_EQ(device_get(on, 77), 77);
    inject(on, part(on, 0));
    EXPECT_EQ(collected(on), 2);
    EXPECT_EQ(decoding(kmlib_long_msg_read_idl)(on), 5);
    EXPECT_EQ(kernel.queued(on->fd), 0U);
    EXPECT_THAT(notifications, IsEmpty());
    EXPECT_THAT(take_reports(), IsEmpty());
  }
}

// An answer owed to the daemon on a plain handle stays its own when the handle starts hearing before the daemon reads:
// neither the event processing nor a library get and a destroyed record hand it to anyone else.
TEST_F(WhoseBeside, TheDaemonsAnswerStaysItsOwnWhenTheHandleStartsHearing) {
  const struct {
    const char* what;
    std::function<void(kmlib_cookie*)> between;
  } cases[] = {
      {"the event processing", [](kmlib_cookie* on) { kmlib_async_event_process(on); }},
      {"a library get and a destroyed record",
       [](kmlib_cookie* on) {
         EXPECT_EQ(device_get(on, 77), 77);
         EXPECT_EQ(kmlib_destroy_async_context(on), 0);
       }},
  };
  for (const auto& [what, between] : cases) {
    SCOPED_TRACE(what);
    kmlib_cookie* on = open_handle();
    const ifdev_msg five = device(5);
    ASSERT_EQ(kmlib_msg_write_idl(on, &five, nullptr), 0);
    int fd = -1;
    ASSERT_EQ(kmlib_set_async_info_nocontext(on, &fd), 0);
    ASSERT_EQ(kmlib_ifdm_async_register(on, this, collect), 0);
    between(on);
    EXPECT_EQ(decoding(kmlib_long_msg_read_idl)(on), 5);
    EXPECT_THAT(notifications, IsEmpty());
    EXPECT_EQ(kernel.queued(on->fd), 0U);
    EXPECT_THAT(take_reports(), IsEmpty());
  }
}

// On a handle that hears, a get whose answer is of its request's own type keeps a native message of another type that
// carries its request's number for the handler, and reads on to its answer.
TEST_F(WhoseBeside, AGetOfItsOwnTypeKeepsANotificationOfAnotherType) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifsm_async_register(listener, this, collect), 0);
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);

  inject_at_write(listener, native(KMLIB_TYPE_IFSTATE, 24, listener->seq + 1));
  kernel.reply(Message(cos_info(7)));
  kmlib_cos_info_msg* info = nullptr;
  ASSERT_EQ(kmlib_cim_get(listener, KMLIB_OP_GET, &info), 0);
  EXPECT_EQ(info->num_fcs, 7U);
  kmlib_msg_free(listener, info);

  inject_at_write(listener, native(KMLIB_TYPE_IFDEV, 28, listener->seq + 1));
  kernel.reply(Message(native(KMLIB_TYPE_IFSTATE, sizeof(kmlib_ifstate_msg))));
  kmlib_ifstate_msg* state = nullptr;
  ASSERT_EQ(kmlib_ifsm_get(listener, 0, KMLIB_OP_GET, &state), 0);
  EXPECT_EQ(state->hdr.rtsh_type, KMLIB_TYPE_IFSTATE);
  kmlib_msg_free(listener, state);

  drain(listener);
  EXPECT_EQ(take_types(), (std::vector<int>{KMLIB_TYPE_IFSTATE, KMLIB_TYPE_IFDEV}));
  EXPECT_EQ(kernel.queued(listener->fd), 0U);
}

// An answer that its call took off the socket and refused leaves the account with it: a notification numbered as that
// request afterwards reaches its handler, and is not dropped as an answer that nobody took.
TEST_F(WhoseBeside, ARefusedAnswerLeavesTheAccount) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_set_buffers(listener, 65536, 65536), 0);
  ASSERT_EQ(kmlib_ifdalm_async_register(listener, this, collect), 0);
  ASSERT_EQ(kmlib_dfwstatsm_async_register(listener, this, collect), 0);
  const struct {
    const char* what;
    Bytes refused;
    std::function<int()> call;
    uint8_t type;
  } cases[] = {
      {"an alarm get whose answer is longer than it takes", native(KMLIB_TYPE_IFDALARM, KMLIB_MSG_SIZE + 4),
       [&] {
         void* alarm = nullptr;
         return kmlib_ifdalm_get_by_if_index(listener, 3, KMLIB_OP_GET, &alarm);
       },
       KMLIB_TYPE_IFDALARM},
      {"a counter get whose part is refused", short_counter_part(0),
       [&] {
         kmlib_msg_list_t* list = nullptr;
         return kmlib_dfwsm_get_by_filter_index_counter_name(listener, 7, "octets", 0, 0, &list, 0, 0, nullptr);
       },
       KMLIB_TYPE_DFWSTATS},
  };
  for (const auto& [what, refused, call, type] : cases) {
    SCOPED_TRACE(what);
    kernel.reply(Message(refused));
    kernel.take_requests();
    EXPECT_EQ(call(), KMLIB_EIO);
    const uint32_t number = sent().header().rtsh_seq;
    take_reports();
    inject(listener, native(type, 56, number));
    drain(listener);
    EXPECT_EQ(take_types(), std::vector<int>{type});
    Reports reports = take_reports();
    std::erase_if(reports, [](const std::string& report) { return report.find("seq mismatch") != std::string::npos; });
    EXPECT_THAT(reports, IsEmpty());
  }
}

// A daemon's standard read that starts with a frame takes the frame alone when a message that is positively another's
// is packed anywhere behind it, a part of the answer collected later or a late answer: that message reaches its owner,
// with a library get before it or none, and what else the read held stays the daemon's.
TEST_F(WhoseBeside, TheDaemonsStandardReadLeavesAnothersMessagePackedBehindItsFrame) {
  for (const Owner behind : {Owner::kCollector, Owner::kLate}) {
    for (const auto& [frame_between, get_between] :
         {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
      SCOPED_TRACE(std::string(kOwnerNames[static_cast<int>(behind)]) +
                   (frame_between ? ", another frame between" : ", right behind") +
                   (get_between ? ", a library get before its owner" : ""));
      kmlib_cookie* on = open_handle();
      const Bytes anothers = arrange(on, behind);
      kernel.reply(Message(device_frame(5) + (frame_between ? device_frame(6) : Bytes()) + anothers));
      // The kernel numbers every native message of a reply as the request.
      ifdev_msg five = device(5);
      five.ifdm_hdr.rtsh_seq = behind == Owner::kCollector ? on->later_seq : late_;
      ASSERT_EQ(kmlib_msg_write_idl(on, &five, nullptr), 0);
      std::vector<uint8_t> buffer(KMLIB_MSG_SIZE);
      uint32_t length = 0;
      ASSERT_EQ(kmlib_msg_read(on, buffer.data(), &length), 0);
      EXPECT_EQ(length, device_frame(5).size());
      if (get_between) {
        EXPECT_EQ(device_get(on, 77), 77);
      }
      if (behind == Owner::kCollector) {
        EXPECT_EQ(claim(on, behind, Kind::kPlain), "collector 2");
      }
      EXPECT_EQ(reads_until_empty(on, decoding(kmlib_long_msg_read_idl)), frame_between ? "6" : "");
      EXPECT_EQ(kernel.queued(on->fd), 0U);
      EXPECT_EQ(take_reports(), behind == Owner::kLate ? Reports{late_dropped()} : Reports{});
    }
  }
}

// A frame shorter than a native header, with a body of 0, 4 or 8 bytes, packed in one read ahead of another's message:
// the daemon's standard read hands the frame over alone, and the reads that refuse it take nothing with it, so that
// the message behind reaches its owner. A frame alone in a read shorter than a native header is refused by every read.
TEST_F(WhoseBeside, AShortFramePackedAheadLeavesTheMessageBehindItToItsOwner) {
  // Its three words: the magic, the body's length and the object type.
  constexpr uint32_t kFrameHeader = 12;
  const auto with_length = [](int error, uint32_t length) {
    return error != 0 ? std::to_string(-error) : "length " + std::to_string(length);
  };
  const struct {
    const char* what;
    std::function<std::string(kmlib_cookie*)> read;
  } reads[] = {
      {"kmlib_msg_read",
       [&](kmlib_cookie* on) {
         std::vector<uint8_t> buffer(KMLIB_MSG_SIZE);
         uint32_t length = 0;
         const int error = kmlib_msg_read(on, buffer.data(), &length);
         return with_length(error, length);
       }},
      {"kmlib_long_msg_read",
       [&](kmlib_cookie* on) {
         void* message = nullptr;
         uint32_t length = 0;
         const int error = kmlib_long_msg_read(on, &message, &length);
         kmlib_msg_free(on, message);
         return with_length(error, length);
       }},
      {"kmlib_msg_read_idl", [](kmlib_cookie* on) { return std::to_string(decoding(kmlib_msg_read_idl)(on)); }},
      {"kmlib_long_msg_read_idl",
       [](kmlib_cookie* on) { return std::to_string(decoding(kmlib_long_msg_read_idl)(on)); }},
  };
  for (const Kind kind : {Kind::kPlain, Kind::kHearing}) {
    for (const Owner behind : {Owner::kCollector, Owner::kLate, Owner::kOwn}) {
      for (const uint32_t body : {0U, 4U, 8U}) {
        for (const auto& [what, read] : reads) {
          SCOPED_TRACE(std::string(what) + ", a frame of " + std::to_string(body) + " bytes of body ahead of " +
                       (behind == Owner::kOwn ? "nothing" : kOwnerNames[static_cast<int>(behind)]) + " on a " +
                       (kind == Kind::kPlain ? "plain handle" : "handle that hears"));
          kmlib_cookie* on = open(kind);
          const Bytes other = arrange(on, behind);
          // The kernel numbers every native message of a reply as the request.
          ifdev_msg five = device(5);
          five.ifdm_hdr.rtsh_seq = behind == Owner::kCollector ? on->later_seq : late_;
          const uint32_t length = kFrameHeader + body;
          kernel.reply(Message(with_frame_word(Bytes(device_frame(5).data(), length), 1, body) + other));
          ASSERT_EQ(kmlib_msg_write_idl(on, &five, nullptr), 0);
          take_reports();
          const bool alone = std::string(what) == "kmlib_msg_read" && behind != Owner::kOwn;
          EXPECT_EQ(read(on), alone ? "length " + std::to_string(length) : "-5");
          const Reports reported = take_reports();
          if (alone) {
            EXPECT_THAT(reported, IsEmpty());
          } else {
            EXPECT_THAT(reported,
                        ElementsAre("FATAL ERROR msg read too small for header: " + std::to_string(length) + "\n"));
          }
          EXPECT_EQ(read(on), "-35");
          EXPECT_EQ(claim(on, behind, kind), behind == Owner::kCollector ? "collector 2"
                                             : behind == Owner::kLate    ? "reported"
                                                                         : "");
          EXPECT_EQ(device_get(on, 77), 77);
          if (kind == Kind::kHearing) drain(on);
          EXPECT_THAT(notifications, IsEmpty());
          EXPECT_EQ(kernel.queued(on->fd), 0U);
          take_reports();
        }
      }
    }
  }
}

// What the daemon's own read leaves of a read is the daemon's, whoever reads next: a library get's sweep and a
// collection alike keep it for the daemon's next read, and drop a late answer among it with its report.
TEST_F(WhoseBeside, TheRestOfTheDaemonsReadStaysItsOwn) {
  for (const bool get_between : {true, false}) {
    SCOPED_TRACE(get_between ? "a library get between" : "a collection between");
    kmlib_cookie* on = open_handle();
    arrange(on, Owner::kCollector);
    const Bytes late = arrange(on, Owner::kLate);
    kernel.reply(Message(device_frame(5) + late + device_frame(6)));
    // The kernel numbers every native message of a reply as the request.
    ifdev_msg five = device(5);
    five.ifdm_hdr.rtsh_seq = late_;
    ASSERT_EQ(kmlib_msg_write_idl(on, &five, nullptr), 0);
    EXPECT_EQ(decoding(kmlib_long_msg_read_idl)(on), 5);
    if (get_between) {
      EXPECT_EQ(device_get(on, 77), 77);
    }
    inject(on, part(on, 1));
    inject(on, part(on, 0));
    EXPECT_EQ(collected(on), 2);
    EXPECT_EQ(decoding(kmlib_long_msg_read_idl)(on), 6);
    EXPECT_EQ(kernel.queued(on->fd), 0U);
    EXPECT_THAT(take_reports(), ElementsAre(late_dropped()));
  }
}

// On a handle that hears, a get whose own answer does not decode fails on it, and takes no notification behind it for
// its answer: the wire cannot tell a frame of the answer's type from the answer there.
TEST_F(WhoseBeside, AHearingGetWhoseAnswerIsDamagedTakesNoNotification) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  kernel.script({.replies = messages({damaged_device_frame(6), device_frame(12)})});
  EXPECT_EQ(device_get(listener, 6), -KMLIB_EINVAL);
  drain(listener);
  EXPECT_EQ(take_types(), std::vector<int>{KMLIB_TYPE_IFDEV});
  EXPECT_EQ(kernel.queued(listener->fd), 0U);
}

// An answer to the daemon's write on an asynchronous handle that reaches a handler leaves the account with it.
TEST_F(WhoseBeside, AnAnswerHandedToAHandlerLeavesTheAccount) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_ifdm_async_register(listener, this, collect), 0);
  const ifdev_msg five = device(5);
  ASSERT_EQ(kmlib_msg_write_idl(listener, &five, nullptr), 0);
  EXPECT_EQ(listener->owed_daemon, 1U);
  drain(listener);
  EXPECT_EQ(take_types(), std::vector<int>{KMLIB_TYPE_IFDEV});
  EXPECT_EQ(listener->owed, 0U);
  EXPECT_EQ(listener->owed_daemon, 0U);
}

// A damaged frame ahead of a get's answer is passed over with its report: the get takes its own answer, and no later
// get is behind.
TEST_F(WhoseBeside, AGetPassesOverADamagedFrame) {
  const Bytes cut_short = damaged_device_frame(9);
  const Bytes length_too_small = with_frame_word(device_frame(9), 1, 100);
  for (const Bytes& damaged : {cut_short, length_too_small}) {
    SCOPED_TRACE(damaged.size());
    inject_at_write(handle, damaged);
    EXPECT_EQ(device_get(handle, 6), 6);
    EXPECT_EQ(device_get(handle, 7), 7);
    Reports reports = take_reports();
    std::erase_if(reports, [](const std::string& report) { return report.starts_with("DEBUG "); });
    EXPECT_THAT(reports, ElementsAre(StartsWith("ERROR dropped a message of type 5, ")));
    EXPECT_EQ(kernel.queued(handle->fd), 0U);
  }
}

// A batch on a handle that hears enters every reply that it is owed, past any fixed bound: none of the replies that
// its entries do not want reaches a handler, and the next get gets its own answer.
TEST_F(WhoseBeside, AHearingBatchPastEveryBoundOwesEveryReply) {
  kmlib_cookie* listener = open_bulk_listener(32 << 20);
  constexpr uint32_t kEntries = 65537;
  {
    Batch batch(listener, kEntries);
    for (kmlib_iov& entry : batch.entries) entry.reply = nullptr;
    EXPECT_EQ(batch.write(), 0);
  }
  EXPECT_EQ(device_get(listener, 77), 77);
  drain(listener);
  EXPECT_THAT(notifications, IsEmpty());
  EXPECT_EQ(kernel.queued(listener->fd), 0U);
  EXPECT_EQ(
      std::ranges::count(take_reports(), "ERROR dropped a message of type 5, 144 bytes, that no request awaits\n"),
      kEntries);
}

// A late answer whose sweep before the 65th request cannot read is not forgotten: that request is not written, and the
// next one's sweep drops the answer with its report, as its call gave up on it, on a plain handle and on one that
// hears.
TEST_F(WhoseBeside, ALateAnswerOutlastsASweepThatCouldNotRead) {
  for (const Kind kind : {Kind::kPlain, Kind::kHearing}) {
    SCOPED_TRACE(kind == Kind::kPlain ? "plain" : "hearing");
    kmlib_cookie* on = open(kind);
    if (kind == Kind::kHearing) {
      ASSERT_EQ(listen(on, KMLIB_TYPE_RTSTATS), 0);
    }
    const uint32_t late = give_up_on_statistics(on);
    for (int request = 1; request <= 64; ++request) {
      ASSERT_EQ(device_get(on, 6), 6);
    }
    inject(on, statistics(5, late));
    fail_reads(on, 4, false);
    take_reports();
    EXPECT_EQ(device_get(on, 7), -KMLIB_ENOBUFS);
    EXPECT_THAT(take_reports(), Contains(StartsWith("ERROR could not look for the answer of type " +
                                                    std::to_string(KMLIB_TYPE_RTSTATS) + " to request " +
                                                    std::to_string(late) + ", which came late: (55) ")));
    kernel.watch({});
    EXPECT_EQ(device_get(on, 8), 8);
    EXPECT_THAT(take_reports(),
                Contains("ERROR dropped the answer of type " + std::to_string(KMLIB_TYPE_RTSTATS) + " to request " +
                         std::to_string(late) + ", which came after its call gave up\n"));
    if (kind == Kind::kHearing) drain(on);
    EXPECT_THAT(notifications, IsEmpty());
    EXPECT_EQ(kernel.queued(on->fd), 0U);
  }
}

// A request whose answer no reader takes goes out past a sweep that could not read, and what could not be read is
// looked at by the next request's sweep: a device added on a handle that has just stopped hearing, and on one that
// hears, each with a frame of the time it heard queued.
TEST_F(WhoseBeside, ARequestThatTakesNoAnswerGoesOutPastASweepThatCouldNotRead) {
  const ifmedia media{};
  for (const Kind kind : {Kind::kPlain, Kind::kHearing}) {
    SCOPED_TRACE(kind == Kind::kPlain ? "just stopped hearing" : "hearing");
    kmlib_cookie* on = open(kind);
    queue_unreadable_frame(on);
    kernel.take_requests();
    EXPECT_EQ(kmlib_ifdm_add(on, "ge-0/0/1", 21, 0, &media, nullptr, nullptr), 0);
    EXPECT_EQ(kernel.take_requests().size(), 1U);
    kernel.watch({});
    take_reports();
    EXPECT_EQ(device_get(on, 6), 6);
    if (kind == Kind::kPlain) {
      EXPECT_THAT(take_reports(), Contains(StartsWith("ERROR dropped a message of type 5, ")));
    } else {
      drain(on);
      EXPECT_EQ(take_types(), std::vector<int>{KMLIB_TYPE_IFDEV});
    }
    EXPECT_EQ(kernel.queued(on->fd), 0U);
  }
}

// What came while the handle heard is no part of the daemon's answer: after the handle stops hearing, a notification
// queued behind the daemon's answer is taken off before the next request, whether the daemon wrote while the handle
// was asynchronous or before it started hearing.
TEST_F(WhoseBeside, WhatCameWhileTheHandleHeardIsNotTheRestOfTheDaemonsAnswer) {
  for (const bool asynchronous_at_write : {true, false}) {
    SCOPED_TRACE(asynchronous_at_write ? "written while asynchronous" : "written before it started hearing");
    kmlib_cookie* on = asynchronous_at_write ? open_listener() : open_handle();
    int fd = -1;
    if (asynchronous_at_write) {
      ASSERT_EQ(kmlib_ifdm_async_register(on, this, collect), 0);
    }
    const ifdev_msg five = device(5);
    ASSERT_EQ(kmlib_msg_write_idl(on, &five, nullptr), 0);
    if (!asynchronous_at_write) {
      ASSERT_EQ(kmlib_set_async_info_nocontext(on, &fd), 0);
    }
    inject(on, native(KMLIB_TYPE_IFDEV, 28, on->seq + 1));
    EXPECT_EQ(decoding(kmlib_long_msg_read_idl)(on), 5);
    ASSERT_EQ(kmlib_destroy_async_context(on), 0);
    take_reports();
    EXPECT_EQ(device_get(on, 6), 6);
    // The listener still hears by its listen bits, and passes it over without a record; the plain handle drops it.
    EXPECT_THAT(take_reports(),
                ElementsAre(asynchronous_at_write
                                ? "ERROR passed over a notification of type 5: the handle has no handlers for it\n"
                                : "ERROR dropped a message of type 5, 28 bytes, that no request awaits\n"));
    EXPECT_EQ(decoding(kmlib_long_msg_read_idl)(on), -KMLIB_EAGAIN);
    EXPECT_EQ(kernel.queued(on->fd), 0U);
  }
}

// The daemon's answer that a failed sweep could not take off is still the daemon's when a request that reads nothing
// has gone out past it: its read holds it to the number of the daemon's request, and finds no mismatch.
TEST_F(WhoseBeside, TheDaemonsAnswerIsHeldToItsOwnNumberPastARequestThatWentOut) {
  const uint8_t absent[4] = {10, 9, 9, 0};
  uint32_t number = 0;
  ASSERT_EQ(kmlib_seq_get_next(handle, &number), 0);
  const Bytes request = native_bytes({'b', 31, KMLIB_OP_GET, 0, 28, number, 0, 28});
  kernel.reply(Message(cos_info(7)));
  ASSERT_EQ(kmlib_write(handle, request.data(), 28), 0);
  kernel.take_requests();
  fail_reads(handle, 4, false);
  // A delete of a route that is not there, which takes a number of its own and reads nothing.
  EXPECT_EQ(kmlib_rtm_delete_prefix(handle, 0, KMLIB_AF_INET, KMLIB_RT_TYPE_USER, 0, absent, 24, 0), KMLIB_ENOENT);
  EXPECT_EQ(sent().header().rtsh_seq, number + 1);
  kernel.watch({});
  take_reports();
  void* message = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(kmlib_long_msg_read(handle, &message, &length), 0);
  EXPECT_EQ(static_cast<const kmlib_cos_info_msg*>(message)->num_fcs, 7U);
  kmlib_msg_free(handle, message);
  EXPECT_THAT(take_reports(), IsEmpty());
  EXPECT_EQ(device_get(handle, 6), 6);
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
}

// The daemon's own native request that the kernel answers in two counter parts numbered as it: both parts are the
// daemon's, whichever reader meets the second: a collection of another answer before the daemon's first read, a library
// get after it, past a read of the daemon's that failed, or the event processing once the handle has started hearing,
// where a native part is told from a notification by its number.
TEST_F(WhoseBeside, TheRestOfTheDaemonsNativeAnswerStaysItsOwn) {
  // The part that the daemon's long read gets, as the more flag that it carries, or minus the read's error.
  const auto daemons_part = [](kmlib_cookie* on) {
    void* message = nullptr;
    uint32_t length = 0;
    const int error = kmlib_long_msg_read(on, &message, &length);
    const std::string got =
        error != 0 ? std::to_string(-error) : "more " + std::to_string(static_cast<const uint8_t*>(message)[28]);
    kmlib_msg_free(on, message);
    return got;
  };
  enum class Between { kCollection, kLibraryGet, kEventProcessing };
  for (const auto& [between, what] : {std::pair{Between::kCollection, "a collection before the daemon's first read"},
                                      std::pair{Between::kLibraryGet, "a library get after it"},
                                      std::pair{Between::kEventProcessing, "the event processing after it"}}) {
    SCOPED_TRACE(what);
    kmlib_cookie* on = open_handle();
    if (between == Between::kCollection) arrange(on, Owner::kCollector);
    uint32_t number = 0;
    ASSERT_EQ(kmlib_seq_get_next(on, &number), 0);
    Bytes request = native_bytes({.version = 'e',
                                  .type = KMLIB_TYPE_DFWSTATS,
                                  .op = KMLIB_OP_GET,
                                  .length = 56,
                                  .seq = number,
                                  .fixed_length = 56});
    kernel.script({.replies = messages({counter_part(1), counter_part(0)})});
    ASSERT_EQ(kmlib_write(on, request.data(), 56), 0);
    take_reports();
    switch (between) {
      case Between::kCollection:
        inject(on, part(on, 1));
        inject(on, part(on, 0));
        EXPECT_EQ(collected(on), 2);
        EXPECT_EQ(daemons_part(on), "more 1");
        break;
      case Between::kLibraryGet: {
        EXPECT_EQ(daemons_part(on), "more 1");
        fail_reads(on, 1, false);
        void* message = nullptr;
        // A look at the queue that fails takes nothing, and the read finds nothing that it could take.
        EXPECT_EQ(kmlib_long_msg_read(on, &message, nullptr), KMLIB_EAGAIN);
        kernel.watch({});
        EXPECT_EQ(device_get(on, 77), 77);
        break;
      }
      case Between::kEventProcessing: {
        EXPECT_EQ(daemons_part(on), "more 1");
        int fd = -1;
        ASSERT_EQ(kmlib_set_async_info_nocontext(on, &fd), 0);
        ASSERT_EQ(kmlib_dfwstatsm_async_register(on, this, collect), 0);
        kmlib_async_event_process(on);
        EXPECT_THAT(notifications, IsEmpty());
        break;
      }
    }
    EXPECT_EQ(daemons_part(on), "more 0");
    EXPECT_EQ(daemons_part(on), "-35");
    EXPECT_THAT(take_reports(), IsEmpty());
    EXPECT_EQ(kernel.queued(on->fd), 0U);
  }
}

// A handler's collection of an asynchronous get's answer goes on from what is kept, but takes no part kept for the
// answer collected later: that part stays for its collector, which gets all of its own.
TEST_F(WhoseBeside, AHandlersCollectionLeavesAPartKeptForTheCollector) {
  kmlib_cookie* listener = open_listener();
  std::vector<uint32_t> numbers;
  const auto gather = [](kmlib_cookie* on, void* seen, void* first_part, uint32_t /*native_type*/) {
    kmlib_msg_list_t* list = nullptr;
    EXPECT_EQ(kmlib_dfwsm_get_async_cb(on, first_part, &list, nullptr, nullptr, nullptr), 0);
    for (uint32_t index = 0; list != nullptr && index < list->count; ++index) {
      static_cast<std::vector<uint32_t>*>(seen)->push_back(static_cast<kmlib_native_hdr*>(list->msgs[index])->rtsh_seq);
    }
    kmlib_msg_list_free(on, list);
  };
  ASSERT_EQ(kmlib_dfwstatsm_async_register(listener, &numbers, gather), 0);
  // The event processing keeps the collector's part, and hands the asynchronous answer behind it to the handler.
  inject(listener, arrange(listener, Owner::kCollector));
  for (const uint8_t more : {1, 0}) inject(listener, counter_part(more).put<uint32_t>(12, 1000));
  drain(listener);
  EXPECT_THAT(numbers, ElementsAre(1000, 1000));
  EXPECT_EQ(claim(listener, Owner::kCollector, Kind::kHearing), "collector 2");
  EXPECT_EQ(kernel.queued(listener->fd), 0U);
}

// Without a counter get that does not wait, a collection is numbered as the handle's count, and goes on only from the
// parts kept under that number: what a collection under an earlier count kept is not its answer's.
TEST_F(WhoseBeside, ACollectionGoesOnOnlyFromThePartsKeptUnderItsNumber) {
  kmlib_cookie* on = open_handle();
  inject(on, counter_part(1).put<uint32_t>(12, on->seq));
  EXPECT_EQ(collected(on), -KMLIB_EAGAIN);
  EXPECT_EQ(device_get(on, 77), 77);
  inject(on, counter_part(0).put<uint32_t>(12, on->seq));
  EXPECT_EQ(collected(on), 1);
  EXPECT_EQ(kernel.queued(on->fd), 0U);
  EXPECT_THAT(take_reports(), IsEmpty());
}

// What more comes of an answer collected later, behind its last part, is dropped with its report once the collection
// has handed the answer over: it is nobody's then.
TEST_F(WhoseBeside, TheEndOfACollectionDropsWhatMoreCameOfItWithItsReport) {
  kmlib_cookie* on = open_handle();
  arrange(on, Owner::kCollector);
  for (const uint8_t more : {1, 0, 0}) inject(on, part(on, more));
  // A library get keeps all three for the collection.
  EXPECT_EQ(device_get(on, 77), 77);
  take_reports();
  EXPECT_EQ(collected(on), 2);
  EXPECT_THAT(take_reports(), ElementsAre("ERROR dropped a message of type 22, 60 bytes, that no request awaits\n"));
  EXPECT_EQ(kernel.queued(on->fd), 0U);
}

// A second counter get that does not wait ends the collection of the first: the first one's parts, queued before it,
// are dropped with their report, and its own collection gets its own answer alone, on a plain handle and on one that
// hears. On a plain handle used by statistics, where both go out numbered 0, the second is not written while the
// first one's parts may be queued unread.
TEST_F(WhoseBeside, ASecondCounterGetThatDoesNotWaitCollectsOnlyItsOwnAnswer) {
  const auto no_wait_get = [](kmlib_cookie* on) {
    kmlib_msg_list_t* none = nullptr;
    return kmlib_dfwsm_get_by_filter_index_counter_name(on, 7, "octets", 0, 0, &none, 1, 0, nullptr);
  };
  for (const int kind : {0, 1, 2}) {
    SCOPED_TRACE(kind == 0 ? "plain" : kind == 1 ? "hearing" : "plain, used by statistics");
    kmlib_cookie* on = open(kind == 1 ? Kind::kHearing : Kind::kPlain);
    if (kind == 2) kmlib_set_used_by_stats(on, 1);
    kernel.script({});
    ASSERT_EQ(no_wait_get(on), 0);
    const uint32_t first = on->later_seq;
    for (const uint8_t more : {1, 0}) inject(on, part(on, more));
    take_reports();
    kernel.script({});
    if (kind == 2) {
      fail_reads(on, 4, false);
      EXPECT_EQ(no_wait_get(on), KMLIB_ENOBUFS);
      EXPECT_THAT(take_reports(), Contains("ERROR could not take off the parts of the answer to request 0: (55) "
                                           "No buffer space available\n"));
      kernel.watch({});
    }
    ASSERT_EQ(no_wait_get(on), 0);
    // The get that was not written ended the first one's collection, whose parts are then nobody's.
    const Reports dropped = kind == 2
                                ? Reports(2, "ERROR dropped a message of type 22, 60 bytes, that no request awaits\n")
                                : Reports{"ERROR dropped 2 parts of an answer of type 22 to request " +
                                          std::to_string(first) + ": the rest of it was never collected\n"};
    EXPECT_EQ(take_reports(), dropped);
    inject(on, part(on, 0));
    EXPECT_EQ(collected(on), 1);
    if (kind == 1) drain(on);
    EXPECT_THAT(notifications, IsEmpty());
    EXPECT_THAT(take_reports(), IsEmpty());
    EXPECT_EQ(kernel.queued(on->fd), 0U);
  }
}

}  // namespace
}  // namespace test

namespace test {
namespace {

/// What a sweep that could not read may have left queued, and the request that comes next.
class HeldBack : public Whose {
 public:
  /// The request that comes next, and what it gave: the device's index or minus the error for a get, the counter get's
  /// error for one that does not wait, each entry's outcome for a batch.
  enum class Next { kGet, kCounterGetThatDoesNotWait, kBatchOwedNoReply };

  std::string request(kmlib_cookie* on, Next next) {
    switch (next) {
      case Next::kGet: return std::to_string(device_get(on, 6));
      case Next::kCounterGetThatDoesNotWait: {
        kmlib_msg_list_t* none = nullptr;
        return std::to_string(
            -kmlib_dfwsm_get_by_filter_index_counter_name(on, 3, "bytes", 0, 0, &none, 1, 0, nullptr));
      }
      case Next::kBatchOwedNoReply: {
        // Two changes, which the kernel does not answer, and whose entries want no reply.
        Batch batch(on, 2);
        for (size_t entry = 0; entry < 2; ++entry) batch.expect_no_reply(entry);
        EXPECT_EQ(batch.write(), 0);
        return batch.outcome();
      }
    }
    return "";
  }

  /// The late answer, after 64 requests written after its own: the sweep before the next one still matches it, and
  /// drops it with its report. A request held back is not written, and does not count.
  void expect_late_answer_matched(kmlib_cookie* on, int written) {
    for (; written < 64; ++written) EXPECT_EQ(device_get(on, 77), 77);
    take_reports();
    inject(on, statistics(5, late_));
    EXPECT_EQ(device_get(on, 77), 77);
    EXPECT_THAT(take_reports(), ElementsAre(late_dropped()));
  }
};

// Once the reads before a request have gone on failing, a request whose answer a reader takes is held back, with the
// report of what could not be taken off, only where that could stand in the place of its answer: not where all that
// may be queued is the parts of an answer collected later, which are told by their number. A counter get that does
// not wait is held back only while another one's answer is collected, as its parts may carry the same number; a batch
// owed no reply always goes out. After the reads succeed again, each message goes to its owner, a late answer is
// matched until the 65th request written after its own, and the next get gets its own answer.
TEST_F(HeldBack, ARequestIsHeldBackOnlyWhereWhatCouldNotBeReadCouldStandInItsAnswersPlace) {
  struct Row {
    const char* what;
    Kind kind;
    Owner owner;
    bool refused_write;  ///< the daemon's write refused, after the owner's setup
    /// What the report of a request held back says could not be taken off, after "ERROR could not ".
    std::function<std::string(HeldBack&, kmlib_cookie*)> unread;
    /// What the owner gets of its message once the reads succeed again (see claim()); null for the late answer.
    const char* claimed;
  };
  const auto collection = [](HeldBack&, kmlib_cookie* on) {
    return "take off the parts of the answer to request " + std::to_string(on->later_seq);
  };
  const auto heard = [](HeldBack&, kmlib_cookie*) {
    return std::string("take off what the handle heard before the request");
  };
  const std::vector<Row> rows = {
      {"a part of the answer collected later", Kind::kPlain, Owner::kCollector, false, collection, "collector 2"},
      // A refused write ends what may come of the daemon's answer: nothing comes of it.
      {"a part of the answer collected later, after a refused write of the daemon's", Kind::kPlain, Owner::kCollector,
       true, collection, "collector 2"},
      // The daemon's frame carries 0 where a native request has its number.
      {"the rest of the daemon's answer, after its first read", Kind::kPlain, Owner::kDaemonsRest, false,
       [](HeldBack&, kmlib_cookie*) { return std::string("take off the rest of the answer to request 0"); },
       "daemon 3"},
      {"what came while the handle heard", Kind::kPlain, Owner::kUnread, false, heard, "get 76, reported"},
      {"a notification", Kind::kHearing, Owner::kUnread, false, heard, "handler 5"},
      // The sweep of a plain handle looks for a late answer only before the 65th request after its own.
      {"a late answer, on a handle that hears", Kind::kHearing, Owner::kLate, false,
       [](HeldBack& test, kmlib_cookie*) {
         return "look for the answer of type " + std::to_string(KMLIB_TYPE_RTSTATS) + " to request " +
                std::to_string(test.late_) + ", which came late";
       },
       nullptr},
      {"a reply owed to nobody", Kind::kPlain, Owner::kNobody, false,
       [](HeldBack&, kmlib_cookie*) { return std::string("take off what 1 requests left"); }, "reported"},
  };
  const std::pair<Next, const char*> nexts[] = {{Next::kGet, "a get"},
                                                {Next::kCounterGetThatDoesNotWait, "a counter get that does not wait"},
                                                {Next::kBatchOwedNoReply, "a batch owed no reply"}};
  for (const Row& row : rows) {
    for (const auto& [next, next_what] : nexts) {
      SCOPED_TRACE(std::string(next_what) + " after a sweep that could not read " + row.what);
      const bool collected_later = row.owner == Owner::kCollector;
      const bool held = next == Next::kGet                         ? !collected_later
                        : next == Next::kCounterGetThatDoesNotWait ? collected_later
                                                                   : false;
      const std::string written = next == Next::kGet ? "6" : next == Next::kCounterGetThatDoesNotWait ? "0" : "- -";
      kmlib_cookie* on = open(row.kind);
      const Bytes first = arrange(on, row.owner);
      if (row.refused_write) {
        kernel.refuse(KMLIB_EEXIST);
        const ifdev_msg five = device(5);
        EXPECT_EQ(kmlib_msg_write_idl(on, &five, nullptr), KMLIB_EEXIST);
      }
      // The late answer has not come yet: it is matched later, or forgotten.
      if (!first.empty() && row.owner != Owner::kLate) inject(on, first);
      if (row.owner != Owner::kUnread) fail_reads(on, 4, false);
      const std::string unread = row.unread(*this, on);
      kernel.take_requests();
      take_reports();

      EXPECT_EQ(request(on, next), held ? (next == Next::kBatchOwedNoReply ? "w55 -" : "-55") : written);
      EXPECT_EQ(kernel.take_requests().empty(), held);
      Reports could_not;
      std::ranges::copy_if(take_reports(), std::back_inserter(could_not),
                           [](const std::string& report) { return report.starts_with("ERROR could not "); });
      EXPECT_EQ(could_not,
                held ? Reports{"ERROR could not " + unread + ": (55) No buffer space available\n"} : Reports{});

      kernel.watch({});
      if (row.claimed == nullptr) {
        expect_late_answer_matched(on, held ? 0 : 1);
      } else if (collected_later && held) {
        // The get that was not written ended the earlier one's collection, whose part is nobody's then.
        EXPECT_EQ(device_get(on, 77), 77);
        EXPECT_THAT(take_reports(), Contains("ERROR dropped a message of type 22, 60 bytes, that no request awaits\n"));
      } else {
        EXPECT_EQ(device_get(on, 77), 77);
        EXPECT_EQ(claim(on, row.owner, row.kind), row.claimed);
      }
      expect_nothing_left(on, row.kind);
    }
  }
}

}  // namespace
}  // namespace test
