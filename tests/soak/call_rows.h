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

/// A log answer, or the error of its get: each part shows the number that it carries. What a get of the log with
/// selector `sel` gives, whole.
std::string describe_log(int error, const kmlib_msg_list_t* list);
std::string expected_log(uint8_t sel);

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

/// A batch of gets of the devices `indexes` on a handle in bulk mode, each entry expecting its reply or none, as
/// `expecting` says; describes what each entry got: "0: 100 -" and so on.
std::string get_devices_in_a_batch(kmlib_cookie* on, const std::vector<uint16_t>& indexes,
                                   const std::vector<bool>& expecting);

// Shared by kind_calls.cc and limit_calls.cc.

/// How the plain handle comes to hear notifications for a while.
enum class Hearing : uint32_t {
  kListenBits,     ///< listen bits set with kmlib_setsockopt(), without a record: it passes notifications over
  kRecord,         ///< an asynchronous record, whose registrations set no listen bits
  kRecordAndBits,  ///< a record, and a registration that sets listen bits, which outlive the record
};

inline bool has_record(Hearing how) { return how != Hearing::kListenBits; }

/// Makes the plain handle hear, and returns the first error on the way.
int start_hearing(Rig& rig, Hearing how);

/// Makes it plain again: the record goes, and the listen bits, which the record leaves set, are cleared.
int stop_hearing(Rig& rig, Hearing how);

/// The number that the latest request of object type `type` went out with, of those that the kernel took since it was
/// last asked; UINT32_MAX if there is none.
uint32_t number_of_latest(Rig& rig, uint8_t type);

/// A route statistics wait that gives up at once, as the kernel holds its answer back: the answer stays owed to it, and
/// `number` receives its request's number.
std::string give_up_on_statistics(Rig& rig, kmlib_cookie* on, uint32_t& number);

/// Whether the library has reported `report`, or one that `is_it` picks, in this step; takes it out of what the soak
/// checks.
bool took_report(Rig& rig, const std::string& report);
bool took_report(Rig& rig, const std::function<bool(const std::string& report)>& is_it);

enum DaemonsWrite : uint32_t {
  kWriteRecord,  ///< a framed get of the control device, with kmlib_msg_write_idl()
  kWriteFrame,   ///< the same frame, encoded by the daemon and written with kmlib_write()
  kWriteNative,  ///< a native get of the class of service, numbered by the daemon, with kmlib_write()
};

enum DaemonsRead : uint32_t { kMsgRead, kLongMsgRead, kMsgReadIdl, kLongMsgReadIdl, kDaemonsReads };

inline bool decodes(DaemonsRead read) { return read == kMsgReadIdl || read == kLongMsgReadIdl; }

/// The daemon's framed get of device `index`, written as `write` says, kWriteRecord or kWriteFrame.
int write_device_get(kmlib_cookie* on, DaemonsWrite write, uint16_t index);

int daemons_write(kmlib_cookie* on, DaemonsWrite write);
std::string daemons_answer(DaemonsWrite write);
std::string daemons_read(kmlib_cookie* on, DaemonsRead read);

/// What the daemon's reads find once it has read its answer: nothing, when a read gives KMLIB_EAGAIN. A daemon whose
/// read failed reads again, so that no answer of its own stays behind.
std::string daemons_rest(kmlib_cookie* on);

/// A read that decodes reads the answer to a framed request; the statistics handle's count is that of its
/// notifications, and its daemon writes no native request of its own.
DaemonsWrite write_for(Random& random, DaemonsRead read, Role role);

/// Moves the count of a handle to `short_of` numbers before its wrap, so that its next requests go out numbered up to
/// 0xFFFFFFFF and then from 0, as those of a handle do that has made requests for months. A count that is near the wrap
/// already, or has just passed it, stays: the numbers that the handle used lately, which a late answer may still carry,
/// would come again at once. Returns whether it moved it.
bool to_the_wrap(kmlib_cookie* on, uint32_t short_of);

/// How many reads of the socket in a row a request's look at it may fail and read on.
constexpr uint32_t kFailedReadsReadOn = 3;
/// The longest burst of failed reads, which goes past that.
constexpr uint32_t kLongestBurst = 6;

/// Makes `call` while the next `failures` reads of the socket of `on` fail with KMLIB_ENOBUFS, as a routing socket's
/// reads do after an overflow, and makes it again if it gave that error, as a daemon does; describes both. What of the
/// burst the calls did not meet has passed once they have returned. Without failures it makes the call once.
std::string through_a_burst(Rig& rig, kmlib_cookie* on, uint32_t failures, const std::function<std::string()>& call);

/// What that describes for a call that gives `given` when nothing fails, and whether its request is one whose answer a
/// reader takes: such a request is not written while a look before it could not read what may be taken for its answer.
/// It fails with the error of the read, after a report that names that error, and the call made again gets its own.
/// Any other is written as if the reads had not failed.
std::string through_a_burst_gives(uint32_t failures, bool answered, const std::string& given);

/// The reports of the failed reads that the calls met then: the look before a request meets them all, as long as they
/// last; after the last one that it may meet, it gives up, and the request that it holds back meets the rest.
std::vector<std::string> failed_reads_met(uint32_t failures, bool answered);

// object_calls.cc

/// A get of device `index` with operation `op`, described.
std::string get_device(kmlib_cookie* on, uint16_t index, uint8_t op);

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

// limit_calls.cc
std::vector<CallRow> wrap_rows();
std::vector<CallRow> burst_rows();
std::vector<CallRow> several_answers_rows();
std::vector<CallRow> short_frame_rows();

// exchange_calls.cc
std::vector<CallRow> exchange_rows();

}  // namespace test::soak
