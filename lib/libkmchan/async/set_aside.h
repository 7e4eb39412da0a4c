// Notifications that a reader of an answer finds where it expects a part of it.
#pragma once

#include <kmchan/handle.h>

#include "channel/memory.h"

/// A notification that a reader took off the queue in the place of its answer, waiting for its handler.
struct kmlib_set_aside {
  kmlib_set_aside* next;
  void* message;
  uint32_t length;
  bool decoded;  ///< a record decoded from a frame, rather than a native message
};

namespace kmchan {

/// On a handle that hears notifications, one may come in the place of an answer or between its parts. It is no part of
/// the answer and no reason to fail it, nor may it be lost: the reader keeps it on the handle, and it is handed to its
/// handler, as kmlib_async_event_process() would have, at the first point where a handler may do what it likes with
/// the handle: when a call that reads an answer in parts or a bulk batch is about to return, and at the start of the
/// next event processing.
///
/// Keeps a whole message, read and checked for its sequence number. A frame is decoded at once, as the event loop
/// does, so that the sequence check follows the kernel's count; one that does not decode is dropped after its report,
/// and so is one without memory to keep it, as the event loop drops a message that it has no memory for.
void set_aside(kmlib_cookie* handle, Owned<void> message, uint32_t length);

/// Takes the next queued message off the queue, read and checked as a long read does, and keeps it if it is whole.
void set_aside_next(kmlib_cookie* handle);

/// Hands each kept message, in the order they came, to the handler of its object type, or reports that it has none.
/// Returns false if a handler has closed the handle or ended its notifications: nothing may use it then.
bool deliver_set_aside(kmlib_cookie* handle);

/// Frees what is kept, for a handle that hears no more notifications.
void drop_set_aside(kmlib_cookie* handle);

}  // namespace kmchan
