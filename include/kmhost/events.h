/// @file
/// The event library: calls a function whenever a descriptor is ready. Each call returns 0, or -1 with `errno` set.
#pragma once

#include <kmhost/errors.h>

KMLIB_BEGIN_DECLS

typedef struct {
  void* opaque;
} evContext;

typedef struct {
  void* opaque;
} evFileID;

#define EV_READ 1
#define EV_EXCEPT 4

/// `events` holds those of the selected events that occurred. The result is ignored. A callback may select, deselect,
/// and destroy the context that called it.
typedef int (*evFileFunc)(evContext context, void* arg, int fd, int events);

KMLIB_API int __evCreate(evContext* context);
KMLIB_API int __evDestroy(evContext context);

/// `id` may be null if the selection is to last as long as the context.
KMLIB_API int __evSelectFD(evContext context, int fd, int events, evFileFunc callback, void* arg, evFileID* id);
KMLIB_API int __evDeselectFD(evContext context, evFileID id);

/// Dispatches events until nothing is selected any more or the context is destroyed. Fails with KMLIB_EBADF if a
/// selected descriptor has been closed.
KMLIB_API int __evMainLoop(evContext context);

/// The same, but signal handlers run only between the rounds of callbacks, never inside one.
KMLIB_API int __evMainLoopSyncSighdl(evContext context);

KMLIB_END_DECLS
