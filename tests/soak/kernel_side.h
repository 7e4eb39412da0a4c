// The kernel's side of the soak: the answers that the stand-in has no service for, and the hooks through which a fault
// changes an answer or fails a system call.
#pragma once

#include <kmchan/route_stats.h>

#include <functional>

#include "soak/rig.h"

namespace test::soak {

/// The parts of the kernel's answer to a counter get of filter `filter`, and the data that each holds.
uint32_t counter_parts(uint32_t filter);
std::string counter_data(uint32_t filter, uint32_t part);

/// The parts of its answer to a log get with selector `sel`. Each carries its number in the word after its fields.
uint32_t log_parts(uint8_t sel);

/// The counters of the route whose request carries `field36`.
kmlib_rtstats route_counters(uint32_t field36);

/// What a fault did to an answer.
struct Effects {
  bool changed = false;
  bool untellable = false;  ///< it added a reply that the wire cannot tell from the next request's answer
  bool stale = false;       ///< it added a native reply, which the next request reads past after reporting it
};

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
  bool fired = false;                ///< for a fault that the arranging itself has carried out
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
