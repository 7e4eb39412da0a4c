/// @file
/// Bulk mode: many frames in one write, and their replies read back in order.
#pragma once

#include <kmchan/handle.h>

KMLIB_BEGIN_DECLS

#define RTS_SYNC_BULK_ENABLE 1

/// One request of a bulk write. The caller clears both errors beforehand.
struct kmlib_iov {
  void* msg;    ///< a body record
  void* reply;  ///< in: its own address if a reply is expected; out: the decoded reply, which the caller releases
  uint32_t write_err;
  uint32_t read_err;
};

/// Why and where the kernel stopped in the last write.
struct kmlib_bulkw_info {
  uint32_t error;
  uint32_t index;  ///< of the frame within that write
};

/// Sets the mode to 0 or RTS_SYNC_BULK_ENABLE, which also allocates buffers of the socket's sizes. Returns 0, or -1
/// for any failure; among them, a handle that has one of those buffers already.
///
/// The kernel is told first, and the handle's `sync_flags` set. So a -1 after that leaves both switched: when the
/// socket's sizes cannot be read, when memory is short, and when the handle has a buffer already. That is so on a
/// second call, on a call after bulk mode was turned off, since turning it off keeps both buffers until the handle is
/// closed (they then serve the batches as before), and on a handle that hears notifications once
/// kmlib_async_event_process() has made its receive buffer: with no write buffer, its batches are refused as below
/// until kmlib_set_bulk_buffer() makes one. A mode above RTS_SYNC_BULK_ENABLE, or a kernel that refuses, leaves
/// everything as it was.
KMLIB_API int kmlib_set_sync_mode(struct kmlib_cookie* handle, uint32_t mode);

/// Resizes the write buffer. Returns KMLIB_EINVAL outside bulk mode, and KMLIB_ENOMEM with the old buffer kept. A
/// callback inside kmlib_msg_writev_idl() may call it (a reporter, a sequence callback, a compression hook): the batch
/// that is being packed then ends with what the old buffer holds, and is written from it, and the call packs its next
/// batch in the new buffer. The old one is freed once no read is in progress.
KMLIB_API int kmlib_set_bulk_buffer(struct kmlib_cookie* handle, uint32_t size);

/// Returns -1 if the kernel does not answer.
KMLIB_API int kmlib_get_bulkw_info(struct kmlib_cookie* handle, struct kmlib_bulkw_info* info);

/// Writes the entries in as few batches as the write buffer allows, and reads each batch's replies. `masks` is null or
/// has a slot for each entry: a mask there selects the tagged encoding, and a tagged reply's mask is stored there; for
/// a reply in the fixed layout, which has none, the slot is set to null.
///
/// Returns KMLIB_EINVAL without a handle, entries or bulk buffers, and otherwise 0: failures are in the entries, and
/// the first one ends the call. An entry with an error has no reply. An entry larger than the whole write buffer fails
/// with KMLIB_EMSGSIZE. So does the first entry of a batch longer than the socket's send buffer, which a write buffer
/// larger than it packs (as kmlib_set_bulk_buffer() or a later kmlib_set_buffers() can leave it): the kernel refuses
/// that write whole, and nothing of the batch is done.
///
/// Only a null handle gives KMLIB_EINVAL with no report. A `count` of 0 or null `entries` ("Invalid input from caller:
/// %d entries, iov=%p"), and a handle without the bulk buffers ("iobuf not initialized for bulk write!"), as before
/// kmlib_set_sync_mode(), are fatal reports, after which the default reporter ends the process; under another reporter
/// the call returns KMLIB_EINVAL, and nothing is sent. An entry whose `msg` is null is the fatal report "Invalid input
/// from caller" of kmlib_bulkmsg_idl_encode() while its batch is packed: under the default reporter the process ends
/// before that batch is written; under another, the entry fails with KMLIB_EINVAL as its write error, the entries
/// before it in its batch are sent and their replies read, and the call returns 0.
///
/// Make batches on a handle that hears none of their types (see docs/guide.md, "Bulk mode", which fills a route's
/// record). Each entry's `msg` is a record whose header has the object type (`rtsh_type`) and the operation (`rtsh_op`)
/// filled, as the family calls fill them; the library fills neither, and the rest of the header may be zero. The type
/// chooses the record that is encoded: with type 0 the frame carries the header alone, and an entry that expects a
/// reply waits for a frame of type 0: the stand-in kernel sends none, so that the entry's read fails, and the entries
/// after it in its batch may get no reply. The operation goes out as it is: op 0 asks for nothing that the kernel
/// carries out, and the stand-in refuses it for a device (KMLIB_EOPNOTSUPP, the entry's write error).
///
/// The kernel answers a get, an add or a change that asks for the object (KMLIB_OP_ADD_GET, KMLIB_OP_CHG_GET), and any
/// request whose flags ask for an acknowledgement, whether or not its entry expects the reply. A reply that its entry
/// does not expect is read and dropped in its place, as far as the batch's last entry that expects one, on a handle
/// that hears notifications too; those behind it are dropped, with their reports, before the handle's next request
/// (see <kmchan/io.h>), and a batch in which no entry expects a reply reads nothing. An entry that expects a reply to
/// an operation that the kernel does not answer, such as KMLIB_OP_ADD, is owed none: when the batch comes to it, after
/// the replies of the entries before it, its read fails with KMLIB_EAGAIN (35) after the report "msg %d expects a reply
/// to an operation that has none" and ends the call, and it takes no other entry's reply.
///
/// An entry behind the failed one that has both errors 0 and `reply` still at its own address got no reply. It was not
/// sent, unless it went in the same write as an entry whose read failed: then the kernel has carried it out, and its
/// reply was dropped. A reply that the call decoded for an entry that it then failed is released, and `reply` and the
/// entry's mask slot are set back; every other reply, with its mask, is the caller's, and so are the `msg` records.
KMLIB_API int kmlib_msg_writev_idl(struct kmlib_cookie* handle, uint32_t count, struct kmlib_iov* entries,
                                   uint32_t** masks);

/// Encodes a frame at `wbuf_pos` without moving it. Returns KMLIB_ENOMEM if the frame does not fit, and KMLIB_EINVAL
/// after a fatal report for a null argument or an unusable buffer.
KMLIB_API int kmlib_bulkmsg_idl_encode(struct kmlib_cookie* handle, uint32_t* encoded_len, const void* message,
                                       const uint32_t* mask);

/// Decodes the frame at `rbuf_pos` without moving it. Fails as kmlib_msg_idl_decode() does, and after a fatal report
/// with KMLIB_EINVAL for a null argument or an unusable buffer and KMLIB_EIO if less than a header is left.
KMLIB_API int kmlib_bulkmsg_idl_decode(struct kmlib_cookie* handle, uint32_t* decoded_len, void** record,
                                       uint32_t** mask);

KMLIB_END_DECLS
