// The calls that the channel itself makes hard: answers in parts, bulk batches, the library's own lookups, and the
// listener's event processing.
#include <kmchan/bulk.h>
#include <kmchan/cos.h>
#include <kmchan/firewall_stats.h>
#include <kmchan/ifl_lookup.h>
#include <kmchan/route_stats.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "soak/call_rows.h"
#include "soak/kernel_side.h"
#include "support/kernel_test.h"

namespace test::soak {
namespace {

constexpr unsigned kNativeParts = kRequestReply | kNativeAnswer | kParts;

/// Cookies: the kernel passes them through, and its answers depend on them.
constexpr uint32_t kCookies = 1000;

constexpr uint32_t kMostDevicesInABatch = 4;

/// How many requests a plain handle makes between a counter get that does not wait and the collection of its answer.
constexpr uint32_t kMostRequestsBeforeCollecting = 3;

/// -1 and `errno`, or the index.
std::string lookup_result(int index) {
  return index == -1 ? "-1 errno " + std::to_string(errno) : "index " + std::to_string(index);
}

}  // namespace

// Answers in parts.

std::string expected_counters(uint32_t filter) {
  std::string text = "0 " + std::to_string(counter_parts(filter)) + " parts:";
  for (uint32_t part = 0; part < counter_parts(filter); ++part) text += " [" + counter_data(filter, part) + "]";
  return text;
}

namespace {

/// What a get of an answer in parts gives when what `damage` says comes in the place of a part: behind the first
/// nothing older can come, and it fails the answer, whose rest is dropped, with a report of how many parts that was.
Outcome damaged_answer_in_parts(const Damage& damage) {
  const bool renumbered = damage.kind == Damage::Kind::kRenumbered;
  const int error = renumbered ? KMLIB_SEQ_MISMATCH : KMLIB_EINVAL;
  Outcome outcome{result(error)};
  outcome.reported.push_back(renumbered ? "FATAL ERROR request/reply seq mismatch: (" + std::to_string(damage.number) +
                                              " != " + std::to_string(damage.number - 1) + ")\n"
                                        : stood_in_place(damage.type));
  if (damage.behind != 0) {
    outcome.reported.push_back("ERROR dropped " + std::to_string(damage.behind) + " parts of an answer of type " +
                               result(damage.answer) + " to request " + std::to_string(damage.number) +
                               ", which failed: (" + result(error) + ") " + kmhost_strerror(error) + "\n");
  }
  return outcome;
}

}  // namespace

std::string describe_log(int error, const kmlib_msg_list_t* list) {
  std::string text = result(error);
  if (list == nullptr) return text;
  text += " " + result(list->count) + " parts:";
  for (int32_t index = 0; index < list->count; ++index) {
    const auto* part = static_cast<const uint8_t*>(kmlib_msg_list_get_by_index(list, index));
    uint32_t number = UINT32_MAX;
    if (reinterpret_cast<const kmlib_native_hdr*>(part)->rtsh_msglen >= sizeof(kmlib_dfwlog_msg) + sizeof number) {
      std::memcpy(&number, part + sizeof(kmlib_dfwlog_msg), sizeof number);
    }
    text += " " + std::to_string(number);
  }
  return text;
}

std::string expected_log(uint8_t sel) {
  std::string text = "0 " + std::to_string(log_parts(sel)) + " parts:";
  for (uint32_t part = 0; part < log_parts(sel); ++part) text += " " + std::to_string(part);
  return text;
}

std::string get_class_of_service(kmlib_cookie* on) {
  kmlib_cos_info_msg* info = nullptr;
  std::string text = result(kmlib_cim_get(on, KMLIB_OP_GET, &info));
  if (info != nullptr && info->hdr.rtsh_msglen >= sizeof *info) {
    text += " " + std::to_string(info->num_fcs) + " forwarding classes";
  }
  kmlib_msg_free(on, info);
  return text;
}

std::string request_of_kind(Rig& rig, kmlib_cookie* on, uint32_t request) {
  switch (request % kRequestKinds) {
    case kFramedGet: {
      ifdev_msg* device = nullptr;
      const int error = kmlib_ifdm_get_by_index(on, kControlDevice, KMLIB_OP_GET, &device, nullptr);
      const std::string text = describe_device(error, device);
      kmlib_msg_idl_release(on, device, nullptr);
      return text;
    }
    case kNativeGet: {
      void* statistics = nullptr;
      const int error = kmlib_ifdsm_get_by_index(on, kControlDevice, 0, KMLIB_OP_GET, &statistics);
      const std::string text = describe_statistics(error, statistics);
      kmlib_msg_free(on, statistics);
      return text;
    }
    case kStatisticsNow: {
      const std::array<uint8_t, 4> destination{kFirstOctet, 0, 0, 0};
      const timeval at_once{};
      kmlib_rtstats counters{};
      // The request takes the handle's next number.
      const uint32_t number = on->seq + 1;
      const int error =
          kmlib_rtstats_get(on, 0, 0, 0, request, kCoveringLength, destination.data(), &counters, &at_once);
      if (error == KMLIB_EAGAIN) rig.statistics_given_up.emplace(on->fd, number);
      std::string text = result(error);
      if (error == 0) text += counters.words[0] == route_counters(request).words[0] ? " counters" : " other counters";
      return text;
    }
    default: return get_class_of_service(on);
  }
}

std::string answer_of_kind(uint32_t request) {
  switch (request % kRequestKinds) {
    case kFramedGet: return "0 device " + std::to_string(kControlDevice) + " " + kControlName;
    case kNativeGet: return "0 statistics of device " + std::to_string(kControlDevice) + " " + kControlName;
    case kStatisticsNow: return "0 counters";
    default: return "0 " + std::to_string(kForwardingClasses) + " forwarding classes";
  }
}

namespace {

/// A collection that gives no list gives no user data either.
std::string describe_collected(int error, const kmlib_msg_list_t* list, uint64_t user_data) {
  return describe_counters(error, list) + (error == 0 ? " user data " + std::to_string(user_data) : "");
}

}  // namespace

int counter_get_without_wait(kmlib_cookie* on, uint32_t filter, uint8_t sel, uint32_t& seq) {
  kmlib_msg_list_t* none = nullptr;
  seq = UINT32_MAX;
  return kmlib_dfwsm_get_by_filter_index_counter_name(on, filter, "octets", sel, KMLIB_DFW_COUNTER_BY_NAME, &none, 1, 0,
                                                      &seq);
}

std::string collect_later(Rig& rig, kmlib_cookie* on, uint32_t filter) {
  kmlib_msg_list_t* list = nullptr;
  uint64_t user_data = UINT64_MAX;
  const int error = kmlib_get_dfwsm_list(on, &list, &user_data);
  if (error == KMLIB_EAGAIN) rig.collected_in_part = counter_parts(filter);
  std::string text = describe_collected(error, list, user_data);
  kmlib_msg_list_free(on, list);
  return text;
}

std::vector<CallRow> part_rows() {
  return {
      {"get the counters of a filter", Role::kPlain, kNativeParts, 2,
       [](Rig& rig, Random& random) {
         const uint32_t filter = random.between(1, kFilters);
         const auto sel = static_cast<uint8_t>(random.below(kSelectors));
         kmlib_cookie* on = rig.handle(Role::kPlain);
         return Planned{.run =
                            [=] {
                              kmlib_msg_list_t* list = nullptr;
                              const int error = kmlib_dfwsm_get_by_index(on, filter, sel, KMLIB_OP_GET, 0,
                                                                         KMLIB_DFW_COUNTER_ALL, 0, &list);
                              const std::string text = describe_counters(error, list);
                              kmlib_msg_list_free(on, list);
                              return text;
                            },
                        .expected = expected_counters(filter),
                        .damaged = damaged_answer_in_parts};
       }},
      {"get the log of the filters", Role::kPlain, kNativeParts, 2,
       [](Rig& rig, Random& random) {
         const auto sel = static_cast<uint8_t>(random.below(kSelectors));
         const std::string expected = expected_log(sel);
         kmlib_cookie* on = rig.handle(Role::kPlain);
         return Planned{.run =
                            [=] {
                              kmlib_msg_list_t* list = nullptr;
                              const int error = kmlib_dfwlm_get_all(on, sel, &list);
                              const std::string text = describe_log(error, list);
                              kmlib_msg_list_free(on, list);
                              return text;
                            },
                        .expected = expected,
                        .damaged = damaged_answer_in_parts};
       }},
      // A get that does not wait, numbered 0 on a handle of statistics, and the answer collected after it. A
      // collection that runs dry before the last part keeps what it found, which the next request drops.
      {"collect the counters of a filter later", Role::kStats, kNativeParts | kCollects | kHears, 2,
       [](Rig& rig, Random& random) {
         const uint32_t filter = random.between(1, kFilters);
         const auto sel = static_cast<uint8_t>(random.below(kSelectors));
         kmlib_cookie* on = rig.handle(Role::kStats);
         Rig* in = &rig;
         return Planned{[=] {
                          uint32_t seq = 0;
                          const int sent = counter_get_without_wait(on, filter, sel, seq);
                          kmlib_msg_list_t* list = nullptr;
                          uint64_t user_data = UINT64_MAX;
                          const int error = kmlib_get_dfwsm_list(on, &list, &user_data);
                          if (error == KMLIB_EAGAIN) in->collected_in_part = counter_parts(filter);
                          const std::string text = result(sent) + " seq " + std::to_string(seq) + "; " +
                                                   describe_counters(error, list) + " user data " +
                                                   std::to_string(user_data);
                          kmlib_msg_list_free(on, list);
                          return text;
                        },
                        "0 seq 0; " + expected_counters(filter) + " user data 0"};
       }},
      // The same with a get between, which meets the parts and keeps them for the collection: they are no
      // notifications, and the collection finds them all. Short of memory for one of them, the collection fails; short
      // of memory for its own answer, the get fails. Its answer is native, which no framed notification can pass for.
      {"collect the counters of a filter later, behind another get", Role::kStats,
       kNativeParts | kCollects | kHears | kKeepsParts, 1,
       [](Rig& rig, Random& random) {
         const uint32_t filter = random.between(1, kFilters);
         const auto sel = static_cast<uint8_t>(random.below(kSelectors));
         kmlib_cookie* on = rig.handle(Role::kStats);
         Rig* in = &rig;
         const std::string sent = "0 seq 0; ";
         const std::string device = result(0) + " " + std::to_string(kForwardingClasses) + " forwarding classes; ";
         const std::string collected = expected_counters(filter) + " user data 0";
         const std::string failed_get = result(KMLIB_ENOMEM) + "; ";
         const std::string failed_collection = result(KMLIB_ENOMEM);
         return Planned{.run =
                            [=] {
                              uint32_t seq = 0;
                              const int error = counter_get_without_wait(on, filter, sel, seq);
                              std::string text = result(error) + " seq " + std::to_string(seq) + "; ";
                              text += get_class_of_service(on) + "; ";
                              return text + collect_later(*in, on, filter);
                            },
                        .expected = sent + device + collected,
                        .short_of_memory = {sent + failed_get + collected, sent + device + failed_collection,
                                            sent + failed_get + failed_collection}};
       }},
      // The same on a plain handle, with other requests between the get and the collection. The handle is owed the
      // answer: those requests take their own answers, the parts are kept for the collection, and it gets them all.
      {"collect the counters of a filter later on a plain handle, behind other requests", Role::kPlain,
       kRequestReply | kNativeAnswer, 2,
       [](Rig& rig, Random& random) {
         const uint32_t filter = random.between(1, kFilters);
         const auto sel = static_cast<uint8_t>(random.below(kSelectors));
         const uint32_t first_kind = random.below(kRequestKinds);
         const uint32_t others = random.between(1, kMostRequestsBeforeCollecting);
         std::string expected = "0 numbered; ";
         for (uint32_t other = 0; other < others; ++other) expected += answer_of_kind(first_kind + other) + "; ";
         kmlib_cookie* on = rig.handle(Role::kPlain);
         Rig* in = &rig;
         return Planned{[=] {
                          uint32_t seq = 0;
                          const int sent = counter_get_without_wait(on, filter, sel, seq);
                          std::string text =
                              result(sent) + (seq == on->seq ? " numbered" : " seq " + std::to_string(seq)) + "; ";
                          for (uint32_t other = 0; other < others; ++other)
                            text += request_of_kind(*in, on, first_kind + other) + "; ";
                          return text + collect_later(*in, on, filter);
                        },
                        expected + expected_counters(filter) + " user data 0"};
       }},
      // The handler of counter answers gets the first part from the event processing, and reads the rest itself. The
      // handle is woken while anything is queued, as a notification may have come before the answer.
      {"collect the counters of a filter in a handler", Role::kStats, kNativeParts | kCollects | kDelivers | kHears, 2,
       [](Rig& rig, Random& random) {
         const uint32_t filter = random.between(1, kFilters);
         const auto sel = static_cast<uint8_t>(random.below(kSelectors));
         const uint32_t cookie = random.below(kCookies);
         kmlib_cookie* on = rig.handle(Role::kStats);
         Rig* in = &rig;
         return Planned{[=] {
                          kmlib_msg_list_t* none = nullptr;
                          const int sent = kmlib_dfwsm_get_by_index_async(on, filter, sel, KMLIB_OP_GET, 0,
                                                                          KMLIB_DFW_COUNTER_ALL, 0, &none, cookie);
                          in->counter_answers.clear();
                          const int woken = wake_until_drained(*in, on);
                          std::string text = result(sent) + "; woke " + result(woken) + ";";
                          for (const std::string& answer : in->counter_answers) text += " " + answer;
                          return text;
                        },
                        "0; woke 0; " + expected_counters(filter) + " cookie " + std::to_string(cookie)};
       }},
  };
}

// Bulk batches.

namespace {

constexpr const char* kBulkReadStage = "kmlib_read_and_decode_bulk_iov";

/// Whether the word of an entry is that of a reply: the index of the device in it.
bool is_reply(const std::string& word) { return !word.empty() && std::isdigit(static_cast<unsigned char>(word[0])); }

std::string batch_outcome(const std::vector<std::string>& words) {
  std::string text = "0:";
  for (const std::string& word : words) text += " " + word;
  return text;
}

/// The outcome of a batch whose words would be `words`, when what `damage` says comes in the place of the reply of
/// one entry. It cannot be that reply. Behind the batch's first reply nothing older can come: on a plain handle it
/// fails its entry as a reply that does not decode would, and the replies behind it are dropped; so does what is no
/// frame on any handle. Before it, a plain handle passes over a frame of another type after its report; one that hears
/// notifications keeps that and a native message wherever they come. Either takes the next reply for that entry's, as
/// nothing tells the two apart; the entry that waits last finds no reply, and the read of it fails.
Outcome damaged_batch(const kmlib_cookie* on, bool hearing, std::vector<std::string> words, const Damage& damage) {
  const size_t damaged = damage.request;
  const bool garbled = damage.kind == Damage::Kind::kGarbled;
  // A plain handle owes nothing that came before the batch: what stands in a reply's place is that reply, damaged.
  if (garbled || !hearing) {
    const int error = damage.kind == Damage::Kind::kFrame ? KMLIB_EINVAL : KMLIB_EOPNOTSUPP;
    words[damaged] = "r" + result(error);
    for (size_t entry = damaged + 1; entry < words.size(); ++entry) {
      if (is_reply(words[entry])) words[entry] = "-";
    }
    return {batch_outcome(words),
            {"FATAL ERROR " + std::string(kBulkReadStage) + ": IDL decoding error(" + result(error) + ") for msg " +
             std::to_string(damaged) + "\n"}};
  }
  size_t waiting = damaged;
  for (size_t entry = damaged + 1; entry < words.size(); ++entry) {
    if (!is_reply(words[entry])) continue;
    words[waiting] = words[entry];
    waiting = entry;
  }
  words[waiting] = "r" + result(KMLIB_EAGAIN);
  char failed_read[256];
  std::snprintf(failed_read, sizeof failed_read, "ERROR %s: read() errno %d, fd %d, rbuf_data %p, rbuf_sz %u\n",
                kBulkReadStage, KMLIB_EAGAIN, on->fd, static_cast<void*>(on->rbuf_data), on->rbuf_sz);
  Outcome outcome{batch_outcome(words)};
  outcome.reported.push_back(failed_read);
  outcome.reported.push_back("ERROR " + std::string(kBulkReadStage) + ": read error, return failure on msg " +
                             std::to_string(waiting) + "\n");
  return outcome;
}

}  // namespace

std::string get_devices_in_a_batch(kmlib_cookie* on, const std::vector<uint16_t>& indexes,
                                   const std::vector<bool>& expecting) {
  std::vector<ifdev_msg> requests;
  for (const uint16_t index : indexes) {
    auto& request = requests.emplace_back(
        record_with<ifdev_msg>({.version = static_cast<char>(kmlib_msg_versions[1 + KMLIB_TYPE_IFDEV]),
                                .type = KMLIB_TYPE_IFDEV,
                                .op = KMLIB_OP_GET}));
    request.ifdm_index = index;
  }
  std::vector<kmlib_iov> entries(requests.size());
  for (size_t at = 0; at < entries.size(); ++at) {
    entries[at] = {&requests[at], expecting[at] ? &entries[at].reply : nullptr};
  }
  std::string text = result(kmlib_msg_writev_idl(on, entries.size(), entries.data(), nullptr)) + ":";
  for (kmlib_iov& entry : entries) {
    const bool replied = entry.reply != nullptr && entry.reply != &entry.reply;
    std::string word = replied ? std::to_string(static_cast<ifdev_msg*>(entry.reply)->ifdm_index) : "";
    if (entry.write_err != 0) word += "w" + std::to_string(entry.write_err);
    if (entry.read_err != 0) word += "r" + std::to_string(entry.read_err);
    text += " " + (word.empty() ? "-" : word);
    if (replied) kmlib_msg_idl_release(on, entry.reply, nullptr);
  }
  return text;
}

std::vector<CallRow> bulk_rows() {
  // The kernel refuses the write at the first device that it does not hold: the entries before it have their replies,
  // and those after it were never sent. An entry that expects no reply, its `reply` null, gets none, though the kernel
  // answers it: its reply is dropped in its place, and a batch of such entries alone reads nothing.
  const auto get_devices = [](Role role, bool some_expect_none) {
    return [role, some_expect_none](Rig& rig, Random& random) {
      std::vector<uint16_t> indexes(random.between(1, kMostDevicesInABatch));
      for (uint16_t& index : indexes) index = device_to_read(random);
      std::vector<bool> expecting(indexes.size(), true);
      if (some_expect_none) {
        for (size_t at = 0; at < expecting.size(); ++at) expecting[at] = random.one_in(2);
      }
      std::vector<std::string> words;
      bool refused = false;
      bool unread = false;  // whether a reply comes behind the last that the batch reads
      for (size_t at = 0; at < indexes.size(); ++at) {
        const bool there = has_device(rig.world, indexes[at]);
        const bool replied = !refused && there;
        words.push_back(refused         ? "-"
                        : !there        ? "w" + result(KMLIB_ENOENT)
                        : expecting[at] ? std::to_string(indexes[at])
                                        : "-");
        if (replied) unread = !expecting[at];
        refused = refused || !there;
      }
      kmlib_cookie* on = rig.handle(role);
      return Planned{.run = [=] { return get_devices_in_a_batch(on, indexes, expecting); },
                     .expected = batch_outcome(words),
                     .damaged = [=](const Damage& damage) { return damaged_batch(on, hears(role), words, damage); },
                     .leaves_answers = unread};
    };
  };
  return {
      {"get devices in a bulk batch", Role::kBulk, kRequestReply | kFramedAnswer | kBatch | kBulkReplies, 2,
       get_devices(Role::kBulk, false)},
      {"get devices in a bulk batch on the statistics handle", Role::kStats,
       kRequestReply | kFramedAnswer | kBatch | kBulkReplies | kHears, 1, get_devices(Role::kStats, false)},
      // Whether the batch reads at all, and where a reply stands in the place of another, depend on the entries that
      // expect none: the faults of what comes among the replies, which say what the call meets, leave these alone.
      // The handle is owed the replies all the same, by the operation of each entry: one that hears notifications
      // hands none of them to its handlers.
      {"get devices in a bulk batch, some expecting no reply", Role::kBulk, kWrites | kBulkReplies, 2,
       get_devices(Role::kBulk, true)},
      {"get devices in a bulk batch on the statistics handle, some expecting no reply", Role::kStats,
       kWrites | kBulkReplies, 1, get_devices(Role::kStats, true)},
  };
}

namespace {

// The lookups, on the handles that the library opens for itself.

std::string unit_name(uint32_t unit) { return std::string(kControlName) + "." + std::to_string(unit); }

}  // namespace

std::vector<CallRow> lookup_rows() {
  constexpr unsigned kLookup = kRequestReply | kOpens;
  // One unit past the last is not there.
  const auto some_unit = [](Random& random) { return random.below(kControlUnits + 1); };
  return {
      {"look up the index of a name", Role::kLookup, kLookup, 1,
       [=](Rig&, Random& random) {
         const uint32_t unit = some_unit(random);
         return Planned{[=] { return lookup_result(ifl_getindexbyifname(unit_name(unit).c_str())); },
                        unit < kControlUnits ? lookup_result(static_cast<int>(kFirstUnitIndex + unit))
                                             : "-1 errno " + result(KMLIB_ENOENT)};
       }},
      {"look up the name of an index", Role::kLookup, kLookup, 1,
       [=](Rig&, Random& random) {
         const uint32_t unit = some_unit(random);
         return Planned{[=] {
                          char name[KMLIB_IFL_NAME_SIZE] = "";
                          const int error = ifl_getnamebyifindex(kFirstUnitIndex + unit, name, sizeof name);
                          return error == 0 ? std::string("0 ") + name : "-1 errno " + result(errno);
                        },
                        unit < kControlUnits ? "0 " + unit_name(unit) : "-1 errno " + result(KMLIB_ENOENT)};
       }},
      // The standard calls share a handle, and fail with KMLIB_ENXIO whatever the cause.
      {"look up the index of a device with the standard call", Role::kLookup, kLookup | kKeepsHandle, 1,
       [](Rig&, Random& random) {
         const bool there = !random.one_in(4);
         return Planned{[=] {
                          const unsigned index = if_nametoindex(there ? kControlName : "nosuch");
                          return index != 0 ? lookup_result(static_cast<int>(index)) : "0 errno " + result(errno);
                        },
                        there ? lookup_result(static_cast<int>(kFirstUnitIndex)) : "0 errno " + result(KMLIB_ENXIO)};
       }},
      {"look up the name of an index with the standard call", Role::kLookup, kLookup | kKeepsHandle, 1,
       [=](Rig&, Random& random) {
         const uint32_t unit = some_unit(random);
         return Planned{[=] {
                          char name[KMLIB_IFL_NAME_SIZE] = "";
                          const char* found = if_indextoname(kFirstUnitIndex + unit, name);
                          return found != nullptr ? std::string("0 ") + found : "null errno " + result(errno);
                        },
                        unit < kControlUnits ? "0 " + unit_name(unit) : "null errno " + result(KMLIB_ENXIO)};
       }},
  };
}

// The listener.

std::vector<CallRow> listener_rows() {
  return {
      // A change that the listener hears, made first; the call is the wake-up that hands its notification over.
      {"wake the listener up", Role::kListener, kWakes, 3,
       [](Rig& rig, Random& random) {
         const uint32_t flag = 1U << random.below(kFlagBits);
         const int changed = kmlib_ifdm_change_flags(rig.handle(Role::kPlain), kControlDevice, flag, 0);
         kmlib_cookie* on = rig.handle(Role::kListener);
         return Planned{
             [=] { return "changed " + result(changed) + "; woke " + result(kmlib_async_event_process(on)); },
             "changed 0; woke 0"};
       }},
  };
}

// The handle that hears notifications, asking.

namespace {

/// The requests that the statistics handle makes while notifications pile up on it, each after some have come.
constexpr uint32_t kPiledRequests = 4;
/// Together the notifications before them bring this many quarters of the handle's room for them, so that some do not
/// fit; more come after the last, which the wake-up reads from the socket.
constexpr size_t kPiledQuarters = 5;
constexpr size_t kQuarters = 4;
constexpr uint32_t kMostAfterThePile = 3;
/// Most of them are counter answers, some longer than a standard message, which the receive buffer holds all the same;
/// one in this many is a route's change.
constexpr uint32_t kRoutesInAPile = 4;
constexpr size_t kSmallestPiledAnswer = 1024;
constexpr size_t kLargestPiledAnswer = 3 * KMLIB_MSG_SIZE;
/// A kept notification may take a small record of the reader's besides its bytes, and two slots of the buckets that
/// find it.
constexpr size_t kKeptRecordBytes = 64 + 2 * sizeof(void*);

}  // namespace

std::vector<CallRow> hearing_rows() {
  return {
      {"get the class of service on the statistics handle", Role::kStats, kRequestReply | kNativeAnswer | kHears, 1,
       [](Rig& rig, Random&) {
         kmlib_cookie* on = rig.handle(Role::kStats);
         return Planned{[=] { return get_class_of_service(on); }, answer_of_kind(kStandardGet)};
       }},
      // A handle that hears notifications, and is not woken while it makes requests, keeps what comes before their
      // answers in the order it came, as many bytes of it as its receive buffer holds: one that does not fit is
      // dropped with a report, and a later one that fits is kept. Its wake-up hands out what it kept before it reads.
      {"make requests while notifications pile up", Role::kStats, kRequestReply | kNativeAnswer | kDelivers | kFloods,
       1,
       [](Rig& rig, Random& random) {
         kmlib_cookie* on = rig.handle(Role::kStats);
         const size_t room = on->rbuf_sz;
         std::vector<std::vector<Message>> piles(kPiledRequests + 1);
         std::vector<std::string> reported;
         std::vector<Signature> heard;
         std::vector<std::string> answers;
         size_t kept = 0;
         size_t kept_count = 0;
         // A kept frame keeps its decoded record too, so that it is decoded once: the memory that record takes.
         size_t records = 0;
         const auto record_bytes = [&](const Message& frame) {
           const size_t before = rig.heap.live_bytes();
           void* record = nullptr;
           if (kmlib_msg_idl_decode(on, frame.bytes().data(), static_cast<uint32_t>(frame.bytes().size()), &record,
                                    nullptr) != 0) {
             return size_t{0};
           }
           const size_t taken = rig.heap.live_bytes() - before;
           kmlib_msg_idl_release(on, record, nullptr);
           return taken;
         };
         uint32_t number = 0;
         const auto next = [&] {
           ++number;
           return random.one_in(kRoutesInAPile)
                      ? route_notification(static_cast<uint8_t>(number))
                      : counter_answer(number, random.between(kSmallestPiledAnswer, kLargestPiledAnswer));
         };
         const auto heard_as = [&](const Message& notification) {
           if (notification.is_frame()) {
             heard.push_back(*signature_of(&notification.as<rts_hdr>()));
           } else {
             answers.push_back(collected_counter_answer(number));
           }
         };
         for (size_t request = 0; request < kPiledRequests; ++request) {
           for (size_t bytes = 0; bytes < room * kPiledQuarters / kQuarters / kPiledRequests;) {
             const Message& notification = piles[request].emplace_back(next());
             const size_t size = notification.bytes().size();
             bytes += size;
             if (kept + size <= room) {
               kept += size;
               ++kept_count;
               if (notification.is_frame()) records += record_bytes(notification);
               heard_as(notification);
               continue;
             }
             const unsigned type = notification.is_frame() ? KMLIB_TYPE_ROUTE : KMLIB_TYPE_DFWSTATS;
             reported.push_back("ERROR dropped async message of type " + std::to_string(type) +
                                ": no room to keep its " + std::to_string(size) + " bytes\n");
           }
         }
         for (uint32_t after = random.between(1, kMostAfterThePile); after > 0; --after) {
           heard_as(piles.back().emplace_back(next()));
         }
         std::string expected;
         for (uint32_t request = 0; request < kPiledRequests; ++request) expected += answer_of_kind(request) + "; ";
         expected += "kept within the receive buffer; woke 0; heard " + to_string(heard) + "; " + joined(answers);
         Rig* in = &rig;
         return Planned{.run =
                            [=] {
                              const size_t before = in->heap.live_bytes();
                              std::string text;
                              for (uint32_t request = 0; request < kPiledRequests; ++request) {
                                for (const Message& notification : piles[request])
                                  in->kernel.inject(on->fd, notification);
                                text += request_of_kind(*in, on, request) + "; ";
                              }
                              for (const Message& notification : piles.back()) in->kernel.inject(on->fd, notification);
                              const size_t held = in->heap.live_bytes() - std::min(before, in->heap.live_bytes());
                              text += held <= room + records + kKeptRecordBytes * (kept_count + 1)
                                          ? "kept within the receive buffer"
                                          : "kept " + std::to_string(held) + " bytes";
                              in->stats_heard.clear();
                              in->counter_answers.clear();
                              text += "; woke " + result(wake_until_drained(*in, on));
                              text += "; heard " + to_string(std::exchange(in->stats_heard, {}));
                              return text + "; " + joined(std::exchange(in->counter_answers, {}));
                            },
                        .expected = expected,
                        .reported = reported};
       }},
  };
}

}  // namespace test::soak
