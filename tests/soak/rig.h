// What the soak's calls and faults work on: its handles, what the kernel holds, and what the listeners have heard.
#pragma once

#include <kmchan/ifd.h>
#include <kmchan/ifd_stats.h>
#include <kmstandin/kernel.h>

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/heap_watch.h"

namespace test::soak {

/// The handles of the soak, each set up as some daemon would set up its own.
enum class Role {
  kPlain,  ///< synchronous, as most daemons keep theirs
  kBulk,   ///< in bulk mode
  /// Asynchronous, used by statistics and in bulk mode, with handlers of devices, routes and counter answers that hear
  /// only what the soak sends them, and making requests of every kind.
  kStats,
  kLookup,    ///< none of the soak's: the handles that the library opens for its lookups
  kListener,  ///< asynchronous, and hears every change that the others make
};
constexpr size_t kRoles = 5;

/// The device that every control request reads. It is never deleted, and its units are what the lookups find.
constexpr uint16_t kControlDevice = 100;
constexpr const char* kControlName = "soakctl";
constexpr uint32_t kControlUnits = 4;
constexpr uint32_t kFirstUnitIndex = 200;

/// The devices that the soak adds and deletes have the indexes from 1 to this, and the names "soak1" and so on.
constexpr uint16_t kDevices = 6;

/// Routes go to 10.0.K.0/24 for K below this, and to 10.0.0.0/16, which covers them all.
constexpr uint8_t kRoutes = 6;
constexpr uint8_t kFirstOctet = 10;
constexpr uint16_t kRouteLength = 24;
constexpr uint16_t kCoveringLength = 16;

/// Configuration blobs have the keys from 0 to this - 1, under one major and minor type.
constexpr uint8_t kBlobs = 6;

/// The key of a native message in its signature, as the handlers note one; no object of the soak has it.
constexpr uint32_t kNativeKey = UINT32_MAX;

/// A notification, as far as the soak tells one from another: its object type, its operation and its object's key.
struct Signature {
  uint8_t type;
  uint8_t op;
  uint32_t key;

  bool operator==(const Signature&) const = default;
};

std::string to_string(const std::vector<Signature>& signatures);

/// Texts one after the other, between bars.
std::string joined(const std::vector<std::string>& texts);

/// The signature of a decoded record of the types that the listener hears; empty for any other.
std::optional<Signature> signature_of(const void* record);

/// The key of a route to 10.0.`third`.0/`length`.
constexpr uint32_t route_key(uint16_t length, uint8_t third) { return uint32_t{length} << 8 | third; }

std::string device_name(uint16_t index);

/// What the kernel holds of the objects that the soak adds and deletes, as the notifications have told it.
struct World {
  std::set<uint32_t> devices;
  std::set<uint32_t> routes;  ///< by route_key()
  std::set<uint32_t> next_hops;
  std::set<uint32_t> blobs;

  void apply(const Signature& notification);
};

struct Rig {
  kmstandin::Kernel& kernel;
  HeapWatch& heap;
  /// What the library has reported since the soak last took it. A call may look at it as it goes, and take out what it
  /// describes itself.
  std::vector<std::string>& reports;
  std::array<kmlib_cookie*, kRoles> handles{};
  World world;

  std::vector<Signature> told;               ///< what the kernel's services have told the listeners in this step
  std::vector<Signature> heard;              ///< what the listener's handlers have been given
  std::vector<Signature> stats_heard;        ///< what the handlers of devices and routes on the statistics handle
                                             ///< have been given
  std::vector<Signature> plain_heard;        ///< what the handlers of the plain handle have been given while it had a
                                             ///< record
  std::vector<std::string> counter_answers;  ///< what the handler of counter answers has collected
  /// Whether that handler ends its handle's record as it meets an answer, as a daemon may that stops hearing from
  /// inside a handler, before it collects the answer as it would have.
  bool counter_handler_ends_record = false;
  std::vector<std::string> sequence_errors;  ///< what sequence callbacks have been told, "expected != received"
  /// The parts of the answer that a later collection was after when it gave KMLIB_EAGAIN, or 0: it keeps what it found
  /// of them, fewer than these, for the next collection.
  uint32_t collected_in_part = 0;
  /// The sockets and numbers of the statistics waits that gave up: their answers are still owed to them, and a handle
  /// that meets one drops it as the late answer that it is.
  std::set<std::pair<int, uint32_t>> statistics_given_up;
  /// System calls that a call of the soak fails itself while it runs, as a burst of failed reads: returns the error to
  /// fail one with, or 0. The call clears it before it returns.
  std::function<int(const kmstandin::SystemCall& call)> failing;
  /// Answers that a call of the soak changes itself while it runs, as packing the parts of one into a single read:
  /// given each answer of the kernel's services and the request that it answers. The call clears it before it returns.
  std::function<void(kmstandin::Answer& answer, const kmstandin::Message& request)> answering;

  /// Null for the lookups.
  kmlib_cookie* handle(Role role) const { return handles[static_cast<size_t>(role)]; }
};

/// Hands each decoded record's signature to the vector of signatures that is its argument.
void hear(kmlib_cookie* handle, void* signatures, void* message, uint32_t native_type);

/// The handler of counter answers: collects the rest of the answer and notes what it got in `Rig::counter_answers`,
/// after ending the handle's record where `Rig::counter_handler_ends_record` says so.
void collect_counters(kmlib_cookie* handle, void* rig, void* first_part, uint32_t native_type);

/// The texts by which outcomes are compared.
std::string describe_device(int error, const ifdev_msg* device);
std::string describe_statistics(int error, const void* statistics);
std::string describe_counters(int error, const kmlib_msg_list_t* list);
/// A part of a counter answer, as the description of a list shows it: "[" its data "]".
std::string describe_counter_part(const void* part);

/// Notifications that the listen bits of device alarms select, which the soak never raises: a handle that sets them
/// hears notifications as far as the kernel and the handle know, and gets none but those that a fault sends it.
kmstandin::ListenWords alarm_listen_words();

/// Sets the listen bits of a handle with kmlib_setsockopt(); returns what that returns.
int set_listen_words(kmlib_cookie* handle, const kmstandin::ListenWords& words);

/// Wakes a handle that hears notifications as a daemon's loop does, again while its socket holds anything: without an
/// event context each wake-up makes one read. Returns what the last wake-up returned.
int wake_until_drained(Rig& rig, kmlib_cookie* on);

/// The control requests of a role, made on its handle, and what they must give.
std::string control(Rig& rig, Role role);
std::string control_answer(Role role);

}  // namespace test::soak
