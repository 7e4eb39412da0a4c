// The faults of the soak: every way in which the stand-in kernel and the heap observer can make a call go wrong.
#pragma once

#include "soak/calls.h"
#include "soak/kernel_side.h"

namespace test::soak {

struct FaultRow {
  const char* what;
  unsigned needs;  ///< the traits of the calls that it applies to, any of them; 0 for every call
  /// The call must still give what it gives when nothing goes wrong, or what it says it gives with the fault, and
  /// report and hear what the fault's effects say.
  bool exact;
  std::function<StepFault(Rig& rig, Role role, Random& random)> arrange;
  /// A listener that runs out of memory for a notification drops it, and only that one.
  bool may_lose_a_notification = false;
  unsigned avoids = 0;  ///< the traits of the calls that it never applies to
  /// The call must give what it gives when nothing goes wrong, or one of the outcomes that it says it may give short of
  /// memory (Planned::short_of_memory).
  bool short_of_memory = false;
  /// Once it has taken effect, the call may leave messages that nobody is owed, on the socket or with the handle: the
  /// next request drops each of them, or passes over it, with a report at the error level, and gets its own answer.
  bool leaves_messages = false;
};

const std::vector<FaultRow>& fault_table();

}  // namespace test::soak
