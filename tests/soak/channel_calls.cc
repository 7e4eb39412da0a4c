// The calls that the channel itself makes hard: answers in parts, bulk batches, the library's own lookups, and the
// listener's event processing.
#include <kmchan/bulk.h>
#include <kmchan/firewall_stats.h>
#include <kmchan/ifl_lookup.h>

#include "soak/call_rows.h"
#include "soak/kernel_side.h"
#include "support/kernel_test.h"

namespace test::soak {
namespace {

constexpr unsigned kNativeParts = kRequestReply | kNativeAnswer | kParts;

/// Filters, counter selectors and cookies: the kernel passes them through, and its answers depend on them.
constexpr uint32_t kFilters = 9;
constexpr uint8_t kSelectors = 8;
constexpr uint32_t kCookies = 1000;

constexpr uint32_t kMostDevicesInABatch = 4;

/// -1 and `errno`, or the index.
std::string lookup_result(int index) {
  return index == -1 ? "-1 errno " + std::to_string(errno) : "index " + std::to_string(index);
}

// Answers in parts.

std::string expected_counters(uint32_t filter) {
  std::string text = "0 " + std::to_string(counter_parts(filter)) + " parts:";
  for (uint32_t part = 0; part < counter_parts(filter); ++part) text += " [" + counter_data(filter, part) + "]";
  return text;
}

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

}  // namespace

std::vector<CallRow> part_rows() {
  return {
      {"get the counters of a filter", Role::kPlain, kNativeParts, 2,
       [](Rig& rig, Random& random) {
         const uint32_t filter = random.between(1, kFilters);
         const auto sel = static_cast<uint8_t>(random.below(kSelectors));
         kmlib_cookie* on = rig.handle(Role::kPlain);
         return Planned{[=] {
                          kmlib_msg_list_t* list = nullptr;
                          const int error = kmlib_dfwsm_get_by_index(on, filter, sel, KMLIB_OP_GET, 0,
                                                                     KMLIB_DFW_COUNTER_ALL, 0, &list);
                          const std::string text = describe_counters(error, list);
                          kmlib_msg_list_free(on, list);
                          return text;
                        },
                        expected_counters(filter)};
       }},
      {"get the log of the filters", Role::kPlain, kNativeParts, 2,
       [](Rig& rig, Random& random) {
         const auto sel = static_cast<uint8_t>(random.below(kSelectors));
         std::string expected = "0 " + std::to_string(log_parts(sel)) + " parts:";
         for (uint32_t part = 0; part < log_parts(sel); ++part) expected += " " + std::to_string(part);
         kmlib_cookie* on = rig.handle(Role::kPlain);
         return Planned{[=] {
                          kmlib_msg_list_t* list = nullptr;
                          const int error = kmlib_dfwlm_get_all(on, sel, &list);
                          const std::string text = describe_log(error, list);
                          kmlib_msg_list_free(on, list);
                          return text;
                        },
                        expected};
       }},
      // A get that does not wait, numbered 0 on a handle of statistics, and the answer collected after it.
      {"collect the counters of a filter later", Role::kStats, kNativeParts | kCollects, 2,
       [](Rig& rig, Random& random) {
         const uint32_t filter = random.between(1, kFilters);
         const auto sel = static_cast<uint8_t>(random.below(kSelectors));
         kmlib_cookie* on = rig.handle(Role::kStats);
         return Planned{[=] {
                          kmlib_msg_list_t* none = nullptr;
                          uint32_t seq = UINT32_MAX;
                          const int sent = kmlib_dfwsm_get_by_filter_index_counter_name(
                              on, filter, "octets", sel, KMLIB_DFW_COUNTER_BY_NAME, &none, 1, 0, &seq);
                          kmlib_msg_list_t* list = nullptr;
                          uint64_t user_data = UINT64_MAX;
                          const int error = kmlib_get_dfwsm_list(on, &list, &user_data);
                          const std::string text = result(sent) + " seq " + std::to_string(seq) + "; " +
                                                   describe_counters(error, list) + " user data " +
                                                   std::to_string(user_data);
                          kmlib_msg_list_free(on, list);
                          return text;
                        },
                        "0 seq 0; " + expected_counters(filter) + " user data 0"};
       }},
      // The handler of counter answers gets the first part from the event processing, and reads the rest itself.
      {"collect the counters of a filter in a handler", Role::kStats, kNativeParts | kCollects | kDelivers, 2,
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
                          const int woken = kmlib_async_event_process(on);
                          std::string text = result(sent) + "; woke " + result(woken) + ";";
                          for (const std::string& answer : in->counter_answers) text += " " + answer;
                          return text;
                        },
                        "0; woke 0; " + expected_counters(filter) + " cookie " + std::to_string(cookie)};
       }},
  };
}

// Bulk batches.

std::vector<CallRow> bulk_rows() {
  return {
      // The kernel refuses the write at the first device that it does not hold: the entries before it have their
      // replies, and those after it were never sent.
      {"get devices in a bulk batch", Role::kBulk, kRequestReply, 2,
       [](Rig& rig, Random& random) {
         std::vector<uint16_t> indexes(random.between(1, kMostDevicesInABatch));
         for (uint16_t& index : indexes) index = device_to_read(random);
         std::string expected = "0:";
         bool refused = false;
         for (const uint16_t index : indexes) {
           expected += refused ? " -" : has_device(rig.world, index) ? " " + std::to_string(index) : " w2";
           refused = refused || !has_device(rig.world, index);
         }
         kmlib_cookie* on = rig.handle(Role::kBulk);
         return Planned{
             [=] {
               std::vector<ifdev_msg> requests;
               for (const uint16_t index : indexes) {
                 auto& request = requests.emplace_back(
                     record_with<ifdev_msg>({.version = static_cast<char>(kmlib_msg_versions[1 + KMLIB_TYPE_IFDEV]),
                                             .type = KMLIB_TYPE_IFDEV,
                                             .op = KMLIB_OP_GET}));
                 request.ifdm_index = index;
               }
               std::vector<kmlib_iov> entries(requests.size());
               for (size_t at = 0; at < entries.size(); ++at) entries[at] = {&requests[at], &entries[at].reply};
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
             },
             expected};
       }},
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

}  // namespace test::soak
