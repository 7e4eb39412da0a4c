// What the rows of the call table share, and the rows of each family.
#pragma once

#include "soak/calls.h"

namespace test::soak {

constexpr unsigned kRequestReply = kWrites | kAnswered;

/// The flags that changes of devices set, one of them at a time.
constexpr uint32_t kFlagBits = 3;

std::string result(int error);

/// Mostly one of the devices that the soak adds and deletes; sometimes the control device, which is always there.
uint16_t soak_device(Random& random);
uint16_t device_to_read(Random& random);
bool has_device(const World& world, uint32_t index);

/// What the kernel tells the listener of a change: `notification`, if the change is made.
std::vector<Signature> telling(bool made, const Signature& notification);

/// Whether the handle of a role hears notifications, and so keeps what comes in the place of an answer.
bool hears(Role role);

/// What a plain handle reports of a frame of object type `type` that stands in the place of the answer that it waits
/// for: the handle owes nothing that came before its request, so the frame is that answer, damaged.
std::string stood_in_place(uint8_t type);

/// What a single framed get gives when a frame of another type stands in the place of its answer, which is gone: a
/// plain handle passes over it, with the report of a message that no request awaits, and one that hears notifications
/// keeps it; either finds nothing behind it.
std::function<Outcome(const Damage& damage)> damaged_single_get();

// Shared by the rows of channel_calls.cc and kind_calls.cc.

/// Filters and counter selectors: the kernel passes them through, and its answers depend on them.
constexpr uint32_t kFilters = 9;
constexpr uint8_t kSelectors = 8;

/// What a get of the counters of `filter` gives, whole.
std::string expected_counters(uint32_t filter);

std::string get_class_of_service(kmlib_cookie* on);

/// The kinds of request that other calls make in turn: a framed get and a native one, both read at any length, a
/// statistics wait that does not wait, and a native get into a standard buffer.
enum RequestKind : uint32_t { kFramedGet, kNativeGet, kStatisticsNow, kStandardGet, kRequestKinds };

/// Makes a request of the kind `request` names, modulo kRequestKinds, and describes what it gave.
std::string request_of_kind(Rig& rig, kmlib_cookie* on, uint32_t request);
std::string answer_of_kind(uint32_t request);

/// Sends a get of the counters of `filter` that does not wait for its answer; `seq` receives the number it went with.
int counter_get_without_wait(kmlib_cookie* on, uint32_t filter, uint8_t sel, uint32_t& seq);

/// Collects the answer of that get, and notes in `rig` what a collection that runs dry keeps of it.
std::string collect_later(Rig& rig, kmlib_cookie* on, uint32_t filter);

// object_calls.cc
std::vector<CallRow> device_rows();
std::vector<CallRow> route_rows();
std::vector<CallRow> next_hop_rows();
std::vector<CallRow> blob_rows();

// channel_calls.cc
std::vector<CallRow> part_rows();
std::vector<CallRow> bulk_rows();
std::vector<CallRow> lookup_rows();
std::vector<CallRow> listener_rows();
std::vector<CallRow> hearing_rows();

// kind_calls.cc
std::vector<CallRow> kind_change_rows();
std::vector<CallRow> daemon_read_rows();
std::vector<CallRow> unanswered_rows();
std::vector<CallRow> late_bound_rows();

}  // namespace test::soak
