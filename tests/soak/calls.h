// The calls of the soak: one row for each shape of call of each family, each knowing what it must give when nothing
// goes wrong.
#pragma once

#include <functional>

#include "soak/random.h"
#include "soak/rig.h"

namespace test::soak {

/// What a call does, as far as the faults need to know. A fault applies to a call that has one of its traits.
enum Trait : unsigned {
  kWrites = 1 << 0,         ///< sends requests
  kAnswered = 1 << 1,       ///< reads the kernel's answers to them
  kNativeAnswer = 1 << 2,   ///< answers that are native, and so carry a sequence number
  kParts = 1 << 3,          ///< answers in several parts
  kWalks = 1 << 4,          ///< asks for the next object until it has one of its kind
  kCollects = 1 << 5,       ///< collects the parts of an answer on a handle that hears notifications
  kDelivers = 1 << 6,       ///< its answer reaches a handler through the event processing, which gets another go
  kVariable = 1 << 7,       ///< reads a kernel variable
  kOpens = 1 << 8,          ///< opens a handle of its own
  kWakes = 1 << 9,          ///< runs the listener's event processing
  kKeepsHandle = 1 << 10,   ///< on a handle that the library keeps for itself, whose socket the soak cannot reach
  kHears = 1 << 11,         ///< on a handle that hears notifications, which may come before, between and after answers
  kFramedAnswer = 1 << 12,  ///< reads framed answers, and can say what it gives when one is damaged
  kFloods = 1 << 13,        ///< fills the room that its handle has for notifications, to the byte
  kBatch = 1 << 14,         ///< sends its requests in bulk batches, whose replies come in a row
  /// makes a get that meets the parts of an answer collected later, and keeps them for the collection
  kKeepsParts = 1 << 15,
  kWaits = 1 << 16,  ///< waits a while for the statistics that it asks for, and gives up if they do not come
  /// reads the replies of bulk entries, which the kernel may pack into one read: a reply behind another there may be
  /// the next entry's
  kBulkReplies = 1 << 17,
  /// arranges what comes on its handle itself, between its calls: it makes the handle hear notifications for a while or
  /// stop, queues late answers and notifications of its own, or reads as the daemon does. A fault that puts messages
  /// among its answers, or listen bits on its handle, whose effects depend on the kind of handle, leaves it alone.
  kArranges = 1 << 18,
  /// makes an allocation fail itself, in the middle of an exchange: a fault that fails one leaves it alone
  kFailsAllocations = 1 << 19,
};

/// What came in the place of one of the answers of a call, which it cannot be.
struct Damage {
  enum class Kind : uint8_t {
    kFrame,       ///< a frame of another object type, `type`
    kNative,      ///< a native message
    kGarbled,     ///< the answer's frame with its magic word garbled, which makes it no frame
    kRenumbered,  ///< a part numbered for another request
    kLate,        ///< nothing: the answer came only after the wait for it had given up
  };
  Kind kind;
  size_t request;        ///< which request's answer, counted from 0
  uint8_t type = 0;      ///< the object type of a frame
  bool replaced = true;  ///< whether the answer is gone, or still comes behind what stands in its place
  /// For an answer in parts: the object type and number of the request whose answer it damages, and how many of its
  /// parts come behind it, which are dropped with the answer.
  uint8_t answer = 0;
  uint32_t number = 0;
  size_t behind = 0;
};

/// What a call gives, and what the library reports on the way, in order.
struct Outcome {
  std::string given;
  std::vector<std::string> reported = {};
};

/// One call, ready to be made.
struct Planned {
  std::function<std::string()> run;        ///< makes the call, frees what it got, and describes it
  std::string expected;                    ///< the description when nothing goes wrong
  std::vector<Signature> told = {};        ///< what the kernel then tells the listener
  std::vector<std::string> reported = {};  ///< what the library reports when nothing goes wrong
  /// What else it reports when nothing goes wrong that depends on what the call met as it ran, such as the numbers that
  /// its requests went out with: asked once the call has run.
  std::function<std::vector<std::string>()> reported_as_run = {};
  /// For a call with kFramedAnswer, or with kBatch or kParts: its outcome when what `damage` says comes in the place of
  /// an answer, or of a later reply or part. A plain handle owes nothing that came before its request: there it is that
  /// answer, damaged. One that hears notifications keeps a frame or a native message.
  std::function<Outcome(const Damage& damage)> damaged = {};
  /// Whether the call reads a single answer, which passes over what cannot be it: what stands before an answer that
  /// still comes behind it then changes nothing that the call gives.
  bool single = false;
  /// For a call with kKeepsParts: what else it may give when an allocation fails while its get keeps the parts of the
  /// answer: the get may fail for want of memory, and the answer is collected whole or not at all.
  std::vector<std::string> short_of_memory = {};
  /// Whether it leaves answers that nobody is owed, which it drops itself when it ends early, and else the next
  /// request, each with a report at the error level: the replies to bulk entries that expect none, behind the last
  /// entry that expects one; or a late answer that it queues itself, which the request that was to meet it leaves to
  /// the next when it fails.
  bool leaves_answers = false;
};

struct CallRow {
  const char* what;
  Role role;
  unsigned traits;
  unsigned weight;  ///< how often it is chosen, against the others
  std::function<Planned(Rig& rig, Random& random)> plan;
};

const std::vector<CallRow>& call_table();

/// The rows of several tables, one after the other.
template <class Row>
std::vector<Row> concatenated(std::initializer_list<std::vector<Row>> tables) {
  std::vector<Row> rows;
  for (const std::vector<Row>& table : tables) rows.insert(rows.end(), table.begin(), table.end());
  return rows;
}

}  // namespace test::soak
