/// @file
/// Port-mirroring analyzers: reading them, and their notifications.
#pragma once

#include <kmchan/async.h>
#include <kmchan/idl/analyzer.h>

KMLIB_BEGIN_DECLS

/// Gets an analyzer. `name` may be empty, and is cut to 128 characters (129 bytes with its NUL) without an error:
/// names that differ only beyond them reach the kernel as one. The caller releases `*reply` with
/// kmlib_msg_idl_release(). Returns KMLIB_EINVAL for a null pointer; or, with `*reply` null, KMLIB_ENOMEM or the error
/// of the write or the read (see <kmchan/io.h>).
///
/// Any `op` is sent, and a reply is read whatever it is: an `op` other than a get is carried out by the kernel
/// (KMLIB_OP_ADD adds, KMLIB_OP_DELETE deletes), and the read then gives KMLIB_EAGAIN if no answer is queued. What the
/// get gives when another message comes in the place of its frame is said once, in <kmchan/io.h>.
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
KMLIB_API int kmlib_analyzer_get(struct kmlib_cookie* handle, uint8_t op, struct analyzer_msg** reply,
                                 const char* name);

/// Registers for `analyzer_msg` (KMLIB_TYPE_ANALYZER).
KMLIB_API int kmlib_analyzer_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

KMLIB_END_DECLS
