// The kernel's side of the soak: the answers that the stand-in has no service for, and the hooks through which a fault
// changes an answer or fails a system call.
#pragma once

#include <kmchan/route_stats.h>

#include <functional>
#include <memory>

#include "soak/calls.h"

namespace test::soak {

/// The parts of the kernel's answer to a counter get of filter `filter`, and the data that each holds.
uint32_t counter_parts(uint32_t filter);
std::string counter_data(uint32_t filter, uint32_t part);

/// The parts of its answer to a log get with selector `sel`. Each carries its number in the word after its fields.
uint32_t log_parts(uint8_t sel);

/// The counters of the route whose request carries `field36`.
kmlib_rtstats route_counters(uint32_t field36);

/// The answer to a request for the statistics of a route: the request itself, marked valid, with the counters behind.
kmstandin::Message route_statistics_of(const kmstandin::Message& request);

/// The fixed part of a native message of `type` that answers a get, zero but for its header.
template <class T>
T native_answer(uint8_t type) {
  T fixed{};
  fixed.hdr.rtsh_version = static_cast<uint8_t>(kmlib_msg_versions[1 + type]);
  fixed.hdr.rtsh_type = type;
  fixed.hdr.rtsh_op = KMLIB_OP_GET;
  fixed.hdr.rtsh_fixed_len = sizeof fixed;
  return fixed;
}

/// A device that the kernel takes requests about and never answers: no get of it, framed or native, has an answer.
constexpr uint16_t kUnansweredDevice = 99;

/// Devices whose get the kernel answers with more than one device, in turn from kFirstOfSeveral: kAnsweredTwice with
/// two and kAnsweredThrice with three, as it answers a request of the daemon's own that asks for several. None of them
/// is a device that the library's gets ask for.
constexpr uint16_t kAnsweredTwice = 96;
constexpr uint16_t kAnsweredThrice = 97;
constexpr uint16_t kFirstOfSeveral = 101;

/// A device whose framed get the kernel answers with a native message of the device type, numbered as the request.
constexpr uint16_t kAnsweredNatively = 98;

/// A filter whose counters the kernel answers in one part whose data runs past its end, which a get refuses.
constexpr uint32_t kRefusedFilter = 99;

/// The value of a route statistics request's field 36 whose answer the kernel holds back: it comes, if at all, when
/// the soak queues it itself with late_route_statistics(), after the wait for it has given up.
constexpr uint32_t kHeldBackStatistics = 0xffff;

/// A reply to a request for the statistics of a route that was numbered `number`.
kmstandin::Message late_route_statistics(uint32_t number);

/// A native notification of `type` that is `length` bytes long.
kmstandin::Message native_notification(uint8_t type, uint32_t length, uint32_t seq);

/// The bytes of `messages` back to back, as one read takes them.
kmstandin::Message packed(const std::vector<kmstandin::Message>& messages);

/// Takes all that socket `fd` holds off it, each read as it was queued: to queue it again later, or in another order,
/// as the kernel may have sent it.
std::vector<kmstandin::Message> take_queued(Rig& rig, int fd);

/// The first word of a frame, as it lies in memory: the frame of the fixed layout; where its length word lies, and how
/// long its header is.
constexpr uint8_t kFixedMagic[] = {0x22, 0x50, 0, 0};
constexpr size_t kFrameLengthOffset = 4;
constexpr size_t kFrameHeaderSize = 12;

/// A message of `size` bytes that starts as `message` does, with its length fixed up. Zeros fill a longer one.
kmstandin::Message resized(const kmstandin::Message& message, size_t size);

/// A type whose frame has no body, so that its frame is only a header. Its messages are native, and the decoder has no
/// record for a frame of it.
constexpr uint8_t kBareType = 79;

/// A frame of `type` with `body` bytes of zeros behind its 12-byte header.
kmstandin::Message bare_frame(uint8_t type, size_t body = 0);

bool is_peek(const kmstandin::SystemCall& call);
bool is_read(const kmstandin::SystemCall& call);
bool is_write(const kmstandin::SystemCall& call);

/// Fails the reads of socket `fd` with KMLIB_ENOBUFS, which takes nothing off its queue, as a routing socket's reads
/// fail after an overflow, as long as `left` counts any.
std::function<int(const kmstandin::SystemCall&)> failing_reads(int fd, std::shared_ptr<uint32_t> left);

/// What the library reports of each such read.
std::string failed_read_report();

/// How many forwarding classes the kernel's class of service has.
constexpr uint32_t kForwardingClasses = 8;

/// What a fault did to an answer. A fault whose call must still give what it gives without it says here what the
/// library reports of it and what the handlers of the statistics handle hear, both in the order in which they come.
struct Effects {
  bool changed = false;
  bool untellable = false;  ///< it added a reply that the wire cannot tell from the next request's answer
  bool stale = false;       ///< it added a native reply, which the next request reads past after reporting it
  std::vector<std::string> reported;
  std::vector<Signature> heard;
  /// What it put in the place of an answer: the call then gives what Planned::damaged() says.
  std::optional<Damage> damaged;
  /// What a sequence callback is told, in the form of Rig::sequence_errors.
  std::vector<std::string> sequence_errors;
  /// What `heard` says reaches the handlers of the statistics handle by the end of the step, each once and in order,
  /// whatever the call gave. They may hear besides a framed answer that the call gave up on, which may be a
  /// notification as far as the handle can tell.
  bool heard_whatever_the_outcome = false;
};

// Notifications that the soak sends the statistics handle itself. Its handlers of devices and routes note what they
// hear; it has none for next hops; its handler of counter answers collects them.

kmstandin::Message device_notification(uint16_t index = kControlDevice);
kmstandin::Message route_notification(uint8_t third);
kmstandin::Message next_hop_notification(uint32_t index);
/// An answer to a counter get of the handle, which it collects later: numbered 0, in one part of `size` bytes, with its
/// cookie and the data "answer" and `number`.
kmstandin::Message counter_answer(uint32_t number, size_t size);
std::string collected_counter_answer(uint32_t number);

/// The report of a notification of object type `type` that no handler takes.
std::string no_handler_for(unsigned type);

/// The report of an answer of object type `type` to request `number` that came after the wait for it had given up,
/// which is dropped.
std::string late_answer_dropped(unsigned type, uint32_t number);

/// Notes what the statistics handle makes of a framed notification at its wake-up: a handler hears it, or it is
/// reported.
void heard_on_statistics_handle(const kmstandin::Message& notification, Effects& effects);

/// Changes the answer to a request. `fd` is the socket that wrote it, on which it may queue replies itself.
using AnswerChange =
    std::function<void(kmstandin::Answer& answer, const kmstandin::Message& request, int fd, Effects& effects)>;

/// Picks the system calls of a fault.
using CallFilter = std::function<bool(const kmstandin::SystemCall& call)>;

/// The fault of one step, as the kernel's side carries it out.
struct StepFault {
  AnswerChange answer;
  std::optional<int> refusal;  ///< the kernel refuses the request with this error, or with 0 takes it and does nothing
  size_t request = 0;          ///< which request of the call the two above are about, counted from 0
  bool every_request = false;  ///< or all of them
  std::function<int(const kmstandin::SystemCall& call)> system_call;  ///< returns an error to fail the call with
  /// The write that the kernel takes only a part of. It carries out none of the requests in it.
  CallFilter short_write;
  std::optional<size_t> allocation;  ///< how many allocations pass before one fails
  /// For a fault that holds messages back until the socket is next used: queues what it still holds once the call has
  /// ended, as the kernel would have queued it.
  std::function<void()> ended;
  bool fired = false;  ///< for a fault that the arranging itself has carried out
};

class KernelSide {
 public:
  /// Adds the services that the stand-in lacks and wraps the others, so that every answer can be changed and every
  /// notification seen. `runaway` is told when a step makes more calls than any call of the library needs.
  KernelSide(Rig& rig, std::function<void()> runaway);

  /// Sets the fault for the call that follows. A step without one arms an empty fault.
  void arm(StepFault fault);

  /// Ends it, and says what it did.
  Effects disarm();

 private:
  kmstandin::Service wrapped(kmstandin::Service service);
  int watch(const kmstandin::SystemCall& call);

  Rig& rig_;
  std::function<void()> runaway_;
  std::optional<StepFault> fault_;
  Effects effects_;
  size_t requests_ = 0;
  size_t calls_ = 0;
  int writing_fd_ = -1;
  bool cut_short_ = false;  ///< the write under way is one that the kernel takes only a part of
};

}  // namespace test::soak
