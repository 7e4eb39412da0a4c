// The table of what a call that writes a request tells the handle's account, on a handle that hears notifications. A
// call that reads an answer is owed it while it reads, and nothing once it returns, whether the answer came or not; a
// call that reads none is owed none, and an answer that the kernel sends it all the same is the handlers'. So what
// comes after the call, numbered as its request and of its answer's type, is a notification for the handlers: never an
// answer that the account still awaits, which would be dropped.
#pragma once

#include <kmchan/msg_list.h>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "support/call_table.h"

namespace test {

/// What becomes of the answer to a call's last request.
enum class Fate {
  kRead,       ///< the call reads it
  kNone,       ///< the kernel sends none, and the call reads none
  kHandlers,   ///< the kernel sends one, which the call does not read: it is the handlers'
  kCollected,  ///< the kernel sends one, which kmlib_get_dfwsm_list() collects after the call
};

struct OwingRow {
  const char* what;
  uint8_t type;  ///< the object type of the answer, which the handle has a handler for
  bool framed;   ///< whether the answer is a frame, or a native message numbered as the request
  Fate fate;
  std::function<int(kmlib_cookie* on)> call;
  int result = 0;
  /// How many answers the call reads, each after a request of its own. If not given: one if it reads the answer to its
  /// last request, and none if not.
  std::optional<uint32_t> reads = std::nullopt;
};

class OwingTest : public OperationsTest {
 protected:
  /// Each call, on a handle of its own that has a handler for the answer's type, returns its result. While it reads an
  /// answer, that answer is owed, and nothing else; once it returns nothing is owed, and nothing is left queued but an
  /// answer that is the handlers' or is collected later, which is then collected. After the call a native notification
  /// of the answer's type numbered as its last request is queued, and for a framed answer a frame of that type numbered
  /// the same: the handler gets the answer that is the handlers', then these two, and nothing is dropped as an answer.
  void expect_owing(const std::vector<OwingRow>& rows);

  /// The out-pointer for a list that a row's call hands over, freed once the call has returned.
  kmlib_msg_list_t** list() { return &lists_.emplace_back(); }

 private:
  /// Runs the call, and returns what the handle owed at the first read after each of its writes.
  std::vector<uint32_t> run_watched(kmlib_cookie* on, const OwingRow& row);

  std::deque<kmlib_msg_list_t*> lists_;
};

}  // namespace test
