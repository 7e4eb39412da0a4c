/// @file
/// Generic configuration: blobs that a daemon publishes through the kernel under a major type, a minor type and a key,
/// and that others fetch or are notified of. <kmchan/gencfg_lists.h> fills a request's peers and dependencies.
///
/// The operations return 0 or an error number. In the order in which they are checked, and with nothing sent:
/// - KMLIB_EINVAL for a null handle or request, or a null `reply` where one is read; for `flags` of 0 except in a
///   get or get-next; for KMLIB_GENCFG_FLAG_DEPINFO without dependencies, or with one whose `data_len` has no `data`;
///   for a peer count without peers; for a key longer than KMLIB_GENCFG_MAX_KEY_LEN.
/// - If the blob is to be compressed: KMLIB_EOPNOTSUPP if the handle has no hooks; KMLIB_EINVAL for a `blob_len`
///   without a blob; KMLIB_ENOMEM; the hook's own error, or KMLIB_EINVAL if it claims more bytes than its room.
/// - KMLIB_ENOSPC for a `blob_len` above KMLIB_GENCFG_MAX_BLOB_LEN: the caller's, or after compression the compressed
///   one. It counts even without a blob pointer, although such a request then carries an empty blob.
/// - Under KMLIB_GENCFG_FLAG_KEY, without which no key is sent and none is checked: KMLIB_EINVAL unless the key and its
///   length are both there, or in a get-next both not, which asks for the first object. A bulk request may have any
///   key; a length without one sends an empty key.
///
/// After those come KMLIB_ENOMEM, the errors of the write and the read (see <kmchan/io.h>), and KMLIB_EINVAL for a
/// reply of another type.
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/async.h>
#include <kmchan/idl/gencfg.h>

KMLIB_BEGIN_DECLS

#define KMLIB_GENCFG_MAX_KEY_LEN 250
#define KMLIB_GENCFG_MAX_BLOB_LEN 511999

/// The room that the decompression hook is given.
#define KMLIB_GENCFG_MAX_PLAIN_LEN 0x300000

/// The caller's description of one object. Start from a zeroed one.
struct kmlib_gencfg_req {
  uint16_t major_type;  ///< KMLIB_GENCFG_MAJOR_*
  uint16_t minor_type;
  uint32_t blob_len;
  uint16_t depinfo_count;
  uint16_t key_len;
  uint8_t lrid;  ///< logical router
  uint16_t seq_num;
  uint8_t peer_count;
  uint8_t peer_capacity;
  const void* blob;
  const void* key;                 ///< sent under KMLIB_GENCFG_FLAG_KEY
  uint32_t kid;                    ///< the kernel's id of the object; sent under KMLIB_GENCFG_FLAG_KID
  uint32_t flags;                  ///< KMLIB_GENCFG_FLAG_*
  struct gencfg_depinfo* depinfo;  ///< sent under KMLIB_GENCFG_FLAG_DEPINFO
  struct gencfg_peerinfo* peers;
  uint16_t field16;  ///< passed on as the message's member of that name
};

/// Publish, change or delete an object. Only an add and a change compress the blob under KMLIB_GENCFG_FLAG_COMPRESSED;
/// every other operation sends blob and flag as they are. The request is left as it was.
KMLIB_API int kmlib_gencfg_add(struct kmlib_cookie* handle, struct kmlib_gencfg_req* req);
KMLIB_API int kmlib_gencfg_change(struct kmlib_cookie* handle, struct kmlib_gencfg_req* req);
KMLIB_API int kmlib_gencfg_delete(struct kmlib_cookie* handle, struct kmlib_gencfg_req* req);

/// Gets an object, with `op` KMLIB_OP_GET or KMLIB_OP_GETNEXT, and decompresses its blob. Any other `op` is sent and
/// read as kmlib_gencfg_op() says.
///
/// `*reply` is written once the request has been sent, null if the read fails. The caller releases any other value with
/// kmlib_msg_idl_release(), also after an error: a blob that cannot be decompressed leaves a reply with an empty blob.
/// A get-next does not take that for an error, so that a walk can go on.
///
/// On success the reply is *copied back*: all of `*req` but `peer_capacity` and `field16` then describes the reply, and
/// points into it. Keep your own pointers to storage that you have to free, and add no peers or dependencies to it.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_gencfg_get(struct kmlib_cookie* handle, struct kmlib_gencfg_req* req, uint8_t op,
                               struct gencfg_msg** reply, uint32_t** mask);

/// Add or change, and read a reply as a get does. It is copied back only under KMLIB_GENCFG_FLAG_BULK, which for any
/// operation copies back whatever reply there is, even after an error.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_gencfg_add_and_get(struct kmlib_cookie* handle, struct kmlib_gencfg_req* req,
                                       struct gencfg_msg** reply, uint32_t** mask);
KMLIB_API int kmlib_gencfg_change_and_get(struct kmlib_cookie* handle, struct kmlib_gencfg_req* req,
                                          struct gencfg_msg** reply, uint32_t** mask);

/// Set KMLIB_GENCFG_FLAG_BULK or KMLIB_GENCFG_FLAG_PREFIX_KEY in `*req`, where it stays, and send a change-and-get. The
/// second returns KMLIB_EOPNOTSUPP under KMLIB_GENCFG_FLAG_KID.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_gencfg_bulk_delete(struct kmlib_cookie* handle, struct kmlib_gencfg_req* req,
                                       struct gencfg_msg** reply, uint32_t** mask);
KMLIB_API int kmlib_gencfg_delete_prefix_key(struct kmlib_cookie* handle, struct kmlib_gencfg_req* req,
                                             struct gencfg_msg** reply, uint32_t** mask);

/// Any of the above by its operation code, or any other code. A reply is read only for KMLIB_OP_GET, _GETNEXT, _ADD_GET
/// and _CHG_GET; with any other `op` the call returns the write's result, `reply` may be null, and `*reply` is left
/// alone.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_gencfg_op(struct kmlib_cookie* handle, struct kmlib_gencfg_req* req, uint8_t op,
                              struct gencfg_msg** reply, uint32_t** mask);

/// A channel of the daemon's own. The first two provide the request's memory. The reply must be a record as
/// kmlib_msg_idl_decode() returns them, because the library may release or replace it.
typedef void* (*kmlib_gencfg_alloc_fn)(uint32_t size);
typedef void (*kmlib_gencfg_free_fn)(void* request);
typedef int (*kmlib_gencfg_write_fn)(void* context, struct gencfg_msg* request);
typedef int (*kmlib_gencfg_read_fn)(void* context, struct gencfg_msg** reply, uint32_t** mask);

/// The same over such a channel, numbered by incrementing `*seq`. The handle stands in for each callback and for a
/// counter that is null. A null handle stands in as the channel's calls take one, after the checks above: it has no
/// memory for the request (KMLIB_ENOMEM), no number (KMLIB_EINVAL), none for a frame to write (KMLIB_ENOMEM) and
/// nothing to read (KMLIB_EINVAL). Unlike this call, kmlib_gencfg_op() and those above it refuse a null handle first.
/// With the handle's own write and a `read_fn`, the answer is that function's to read: on a handle that hears
/// notifications, what it leaves reaches the handlers. Otherwise, on such a handle, see the warning at the top of this
/// file.
KMLIB_API int kmlib_gencfg_op_export(struct kmlib_cookie* handle, struct kmlib_gencfg_req* req, uint8_t op,
                                     struct gencfg_msg** reply, uint32_t** mask, uint32_t* seq, void* context,
                                     kmlib_gencfg_alloc_fn alloc_fn, kmlib_gencfg_free_fn free_fn,
                                     kmlib_gencfg_write_fn write_fn, kmlib_gencfg_read_fn read_fn);

/// Registers for objects (`gencfg_msg`, KMLIB_TYPE_GENCFG). The handler gets blobs decompressed; one that cannot be is
/// dropped.
KMLIB_API int kmlib_gencfg_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

/// Gives the handle its compression hooks, which return 0 or an error number. Does nothing if any argument is null.
/// Each is given its room in `*out_len` and leaves there the bytes it wrote: `compress` has as much room as the plain
/// blob takes, and `decompress` KMLIB_GENCFG_MAX_PLAIN_LEN. A hook that claims more than its room has failed with
/// KMLIB_EINVAL.
KMLIB_API void kmlib_init_blob_compression(struct kmlib_cookie* handle, kmlib_blob_fn compress,
                                           kmlib_blob_fn decompress);

/// Releases `*message` and puts in its place a copy with the plain blob, which is released like any reply. The copy
/// keeps the header's version, type, operation, length, number and sender, and the message's types, flags, kid,
/// `seq_num`, `field16`, key, peers and dependencies; the rest of the header, its options, `lrid` and the other members
/// are 0, so that a get of a compressed object copies back an `lrid` of 0. `mask` may be null; if it points to the
/// message's mask, that is replaced as well, by a copy of it. A message with an empty blob stays as it is.
///
/// Returns KMLIB_EINVAL without a message. After KMLIB_EOPNOTSUPP (no handle or no hooks), KMLIB_ENOMEM, the hook's
/// error, or KMLIB_EINVAL for a hook that claims more than its room, the message stays, with a blob length of 0:
/// compressed bytes never pass for plain ones.
KMLIB_API int kmlib_gencfg_blob_decompress(struct kmlib_cookie* handle, struct gencfg_msg** message, uint32_t** mask);

/// The same without a mask, for a message that has KMLIB_GENCFG_FLAG_COMPRESSED; others are left alone.
KMLIB_API int kmlib_gencfg_async(struct kmlib_cookie* handle, struct gencfg_msg** message);

KMLIB_END_DECLS
