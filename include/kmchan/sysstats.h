/// @file
/// System statistics and interface accounting.
///
/// All calls return 0 or an error number: KMLIB_EINVAL for a null handle, KMLIB_ENOMEM, or the error of the write or
/// the read (see <kmchan/io.h>).
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/async.h>
#include <kmchan/idl/sysstats.h>

KMLIB_BEGIN_DECLS

/// Gets the interface accounting. The caller releases `*reply` with kmlib_msg_idl_release(); after a failure other than
/// a bad argument it is null. Any `op` is sent, and a reply is read whatever it is: after one that the kernel does not
/// answer, the read gives KMLIB_EAGAIN.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_ifl_get_accounting(struct kmlib_cookie* handle, uint8_t op, struct sysstats_msg** reply,
                                       uint32_t** mask);

/// Asks for system statistics; it sends any `op`, and reads nothing. They arrive on this handle as notifications, for
/// the handler of kmlib_sysstatsm_async_register(): ask on an asynchronous handle that has one. On a plain handle the
/// answer to a get is owed to nobody, and the next request drops it with the report "dropped a message of type %u, %u
/// bytes, that no request awaits", unless the daemon reads it first with kmlib_long_msg_read_idl(); a handle that hears
/// without a record passes it over. Before it looks at the handle, it returns KMLIB_EOPNOTSUPP if the kernel variable
/// "net.sysstats_enable" is 0, and KMLIB_EINVAL if that cannot be read.
KMLIB_API int kmlib_get_systemstats(struct kmlib_cookie* handle, uint8_t selector, uint8_t op, uint64_t value);

/// Registers for statistics (`sysstats_msg`, KMLIB_TYPE_SYSSTATS). It sets a listen bit, that of interface accounting,
/// only if `flags` has KMLIB_SYSSTATS_IFL_ACCOUNTING.
KMLIB_API int kmlib_sysstatsm_async_register(struct kmlib_cookie* handle, uint32_t flags, void* arg,
                                             kmlib_async_handler handler);

KMLIB_END_DECLS
