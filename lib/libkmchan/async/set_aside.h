// Notifications that a reader of an answer finds where it expects a part.
#pragma once

#include <kmchan/handle.h>

#include "channel/memory.h"

namespace kmchan {

/// The notifications that arrive between the parts of an answer on a handle that hears them. A reader keeps them until
/// it is done with the answer, and then hands them out as kmlib_async_event_process() would have: a message that is not
/// a part of the answer must not fail it, nor be lost.
class SetAside {
 public:
  explicit SetAside(kmlib_cookie* handle) : handle_(handle) {}
  SetAside(const SetAside&) = delete;
  SetAside& operator=(const SetAside&) = delete;
  ~SetAside();

  /// Keeps a whole message, read and checked for its sequence number. One that the event loop would not hand out (a
  /// frame that does not decode) is dropped after its report, and so is one without memory to keep it, as the event
  /// loop drops a message that it has no memory for.
  void keep(Owned<void> message, uint32_t length);

  /// Hands each kept message, in the order they came, to the handler of its object type, or reports that it has none.
  /// A handler may close the handle: nothing may use it afterwards.
  void deliver();

 private:
  struct Kept {
    Kept* next;
    void* message;
    uint32_t length;
    bool decoded;  ///< a record decoded from a frame, rather than a native message
  };

  kmlib_cookie* handle_;
  Kept* first_ = nullptr;
  Kept** end_ = &first_;
};

}  // namespace kmchan
