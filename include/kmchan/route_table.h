/// @file
/// Route tables: adding, updating and reading them, and their notifications.
///
/// All calls return 0 or an error number: KMLIB_EINVAL for a null handle, KMLIB_ENOMEM, or the error of the write or
/// the read (see <kmchan/io.h>). Names may be null, and are cut to 127 characters (128 bytes with the NUL) without an
/// error: names that differ only beyond them reach the kernel as one.
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/async.h>
#include <kmchan/idl/route_table.h>

KMLIB_BEGIN_DECLS

/// The table id of a request that finds its table by name.
#define KMLIB_RTB_ID_BY_NAME 0xffff

/// Adds a table to a logical router. Without a name it is the default table: "default", with KMLIB_RTB_FLAG_DEFAULT.
/// `flags` are those of the header: with KMLIB_HDR_FLAG_REQ_ACK among them the kernel answers the add, which reads
/// nothing, and its answer goes as that of kmlib_rtbm_update() below.
KMLIB_API int kmlib_rtbm_add_lr(struct kmlib_cookie* handle, const char* name, uint16_t tid, uint8_t af,
                                const char* lrname, uint8_t lrid, uint8_t flags, uint32_t prflags);

/// The same for logical router 0, which is named "null"; the second with `prflags` 1.
KMLIB_API int kmlib_rtbm_add_prflag(struct kmlib_cookie* handle, const char* name, uint16_t tid, uint8_t af,
                                    uint8_t flags, uint32_t prflags);
KMLIB_API int kmlib_rtbm_add(struct kmlib_cookie* handle, const char* name, uint16_t tid, uint8_t af, uint8_t flags);

/// Sends these fields with any `op`, and reads no reply. The kernel sends its answer to a get all the same: on a plain
/// handle the next request drops it with the report "dropped a message of type %u, %u bytes, that no request awaits",
/// unless the daemon reads it first with kmlib_long_msg_read_idl() and releases it; on a handle that hears, it reaches
/// the handlers as a notification (see <kmchan/io.h>).
KMLIB_API int kmlib_rtbm_update(struct kmlib_cookie* handle, uint16_t tid, uint8_t af, uint32_t value11,
                                const char* name, uint32_t value20, uint16_t value21, uint8_t op);

/// Sends them as KMLIB_OP_ADD, with an option that gives the table's services channel.
KMLIB_API int kmlib_rtbm_update_svcs_chan(struct kmlib_cookie* handle, uint16_t tid, uint8_t af, uint32_t value11,
                                          const char* name, uint32_t value20, uint16_t value21, uint16_t chan,
                                          uint32_t prflags);

/// Get one table. `reply` is required, and a reply is read whatever `op` is: an `op` other than a get is carried out
/// by the kernel, and the read then gives KMLIB_EAGAIN if no answer is queued. The caller releases `*reply` with
/// kmlib_msg_idl_release(); after a failure of the write or the read it is null. After a reply, `*mask`, if given, is
/// its mask, and null for a reply in the fixed layout, which has none; a failure leaves it alone.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_rtbm_get_by_index(struct kmlib_cookie* handle, uint8_t af, uint16_t tid, uint8_t op,
                                      struct rtb_msg** reply, uint32_t** mask);
KMLIB_API int kmlib_rtbm_get_by_name(struct kmlib_cookie* handle, uint8_t af, const char* name, struct rtb_msg** reply,
                                     uint32_t** mask);

/// Registers for route tables (`rtb_msg`, KMLIB_TYPE_RTTABLE).
KMLIB_API int kmlib_rtbm_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

KMLIB_END_DECLS
