/// @file
/// The handle of one routing socket: opening and closing it, its reports, and the memory of its messages.
///
/// Unless a call says otherwise it returns 0 or an error number of <kmhost/errors.h>. Most calls give KMLIB_EINVAL for
/// a null handle; those that take their first memory through the handle before they look at it give KMLIB_ENOMEM, since
/// no memory comes without a handle. Each call's comment, or its header's, says which. Nothing is locked: use a handle
/// from one thread at a time.
#pragma once

#include <kmchan/idl/object_types.h>
#include <kmhost/events.h>

KMLIB_BEGIN_DECLS

struct kmlib_cookie;

/// The levels of a report.
#define KMLIB_LEVEL_DEBUG 0
#define KMLIB_LEVEL_INFO 1
#define KMLIB_LEVEL_WARNING 2
#define KMLIB_LEVEL_ERROR 3
#define KMLIB_LEVEL_FATAL 4  ///< ends the process under the default reporter; the library itself goes on

/// The size of a standard message buffer, and the longest message that kmlib_msg_read() accepts.
#define KMLIB_MSG_SIZE 16384

/// The socket buffers that a new handle gets.
#define KMLIB_SOCKET_BUFFER_SIZE 524288

/// The sender identity of the handles that the library opens for its own lookups. No caller can reach those to give
/// them a reporter: theirs writes what the default one writes, where it writes it, but no report of theirs ends the
/// process, and the lookup fails as its header says.
#define KMLIB_SENDER_LIBRARY 3

/// Receives a handle's reports, each a line of at most 255 characters, which may end in a newline (most do).
///
/// This and the sequence callback below are called from inside the call that reports, a read among them. Either may end
/// the handle's notifications with kmlib_destroy_async_context(), from any call: the call then goes on as on a handle
/// without an asynchronous record, which hears while its listen bits are set (see that call). Either may give the
/// handle new buffers with kmlib_set_buffers() and kmlib_set_bulk_buffer(), as a handler and a compression hook may:
/// the read in progress goes on with the buffers that it holds, which are freed once no read is in progress, and the
/// new ones serve from the next read of the socket, or for a bulk batch from its next batch (see those calls); nothing
/// that was read is lost or handed out twice. Neither may close the handle, nor make a request or a read on it, since
/// the call that reports is in the middle of one.
typedef void (*kmlib_error_fn)(struct kmlib_cookie* handle, void* context, uint32_t level, const char* text);

/// Told of a wrong sequence number, in place of the report.
typedef void (*kmlib_seq_error_fn)(struct kmlib_cookie* handle, void* context, uint32_t expected, uint32_t received);

/// Compresses or decompresses a configuration blob. `*out_len` is the room on entry, the bytes written on return.
typedef int (*kmlib_blob_fn)(void* out, uint32_t* out_len, const void* in, uint32_t in_len);

/// What the event context watches in place of the routing socket under KMLIB_ASYNC_ALT_SELECT.
struct kmlib_alt_select {
  void* daemon_words[2];  ///< not touched by the library
  evFileFunc callback;    ///< gets the handle as its argument
  int fd;
};

/// The handle. A daemon sets `alt_select` and may read the rest; only the library allocates one.
struct kmlib_cookie {
  int32_t fd;             ///< -1 until connected
  uint32_t seq;           ///< the last request's number; on an asynchronous handle, the next notification's
  uint8_t* version_info;  ///< the kernel's version block
  uint8_t* read_buffer;
  struct kmlib_async_info* async_info;
  uint32_t sync_flags;  ///< 0 or RTS_SYNC_BULK_ENABLE
  kmlib_error_fn error_fn;
  void* error_ctx;
  kmlib_seq_error_fn seq_error_fn;
  void* seq_error_ctx;
  uint8_t comp_nh_retrieval;
  struct kmlib_unnum_info* unnum_info;
  kmlib_blob_fn blob_compress_fn;
  kmlib_blob_fn blob_decompress_fn;
  int32_t num_read_msg;  ///< reads for each wake-up
  uint8_t used_by_stats;
  uint8_t* wbuf_data;  ///< the buffer of bulk writes
  uint8_t* wbuf_pos;
  uint32_t wbuf_sz;
  uint8_t* rbuf_data;  ///< the buffer of bulk reads and notifications
  uint8_t* rbuf_pos;
  uint8_t* rbuf_end;  ///< the last byte read, not the one after it
  uint32_t rbuf_sz;
  const struct kmlib_alt_select* alt_select;
  struct kmlib_dispatch* dispatch;  ///< set while notifications are being handed out
  struct kmlib_reader* reader;      ///< what the reader of the socket keeps: notifications, for their handlers
  const uint8_t* held;              ///< what the reader has not handed out yet of the last read it took
  uint32_t held_len;
  void* held_block;        ///< the block that holds it, unless it is one of the handle's buffers
  uint32_t held_reads;     ///< how many reads the reader has taken, so that a walk knows its own
  uint32_t later_seq;      ///< the number of the latest counter get whose answer is collected later
  uint8_t collects_later;  ///< whether such a get has been sent and not yet collected
  uint8_t later_lost;      ///< whether a part of that answer was dropped, so that it can no longer be collected whole
  uint32_t rbuf_socket;    ///< the receive size last set on the socket, which the receive buffer may not have
  uint32_t rbuf_bound;     ///< how long a datagram queued before that may be, until the queue is found empty
  struct kmlib_account* account;  ///< what the handle is owed: the answers still to come to the requests it wrote
  uint32_t owed;                  ///< how many answers the account holds that no read has taken
  uint32_t owed_daemon;           ///< how many of those are owed to the daemon's own writes
  uint8_t listens;                ///< whether the listen bits last given to the kernel are set
  uint32_t reads_running;         ///< how many reads of the handle are in progress, below a callback
  void* retired;                  ///< receive buffers replaced during a read, freed once no read is in progress
  void* request_block;  ///< where the library builds its requests, of KMLIB_MSG_SIZE; null while a request uses it
  struct kmlib_decoding* decoding;  ///< how large the records of each object type decode, to size their blocks
};

/// The library's version block: the number of object types, the interface version, then the version letter of each
/// object type from 1 on (0: not supported).
KMLIB_API extern const uint8_t kmlib_msg_versions[KMLIB_TYPE_COUNT + 1];

/// Open a routing socket and compare versions with the kernel. `sender_id` names the daemon to the kernel, which puts
/// it in the `rtsh_id` of the notifications that the handle's requests cause: any number but KMLIB_SENDER_LIBRARY, and
/// the same for all of a daemon's handles, which may share it (see docs/guide.md). Return null
/// with `errno` set on failure: KMLIB_ECONNREFUSED, after a fatal report, if the interface versions differ. Other
/// differences are only reported. Only kmlib_open_set_liberr() lets the caller's reporter see those reports.
KMLIB_API struct kmlib_cookie* kmlib_open(uint8_t sender_id);
KMLIB_API struct kmlib_cookie* kmlib_open_set_liberr(uint8_t sender_id, void* context, kmlib_error_fn reporter);

/// Return a handle without a socket, or null.
KMLIB_API struct kmlib_cookie* kmlib_open_nc(void);
KMLIB_API struct kmlib_cookie* kmlib_cookie_create(void);

/// Connects such a handle and returns it. On any failure, a second call included, it closes the handle and returns
/// null.
KMLIB_API struct kmlib_cookie* kmlib_set_defaults(struct kmlib_cookie* handle, uint8_t sender_id);

/// Close the socket and free the handle with all it owns; null is ignored. Free its messages first.
KMLIB_API void kmlib_close(struct kmlib_cookie* handle);
KMLIB_API void kmlib_cookie_destroy(struct kmlib_cookie* handle);

/// The socket's descriptor, -1 if not connected. Beware: a null handle gives KMLIB_EINVAL, which looks like one.
KMLIB_API int kmlib_getsockfd(const struct kmlib_cookie* handle);

/// The kernel's version block, which stays the handle's; null if there is none.
KMLIB_API const uint8_t* kmlib_get_rtsock_version_info(const struct kmlib_cookie* handle);

/// Advances the handle's sequence counter and stores the new value.
KMLIB_API int kmlib_seq_get_next(struct kmlib_cookie* handle, uint32_t* seq);

/// On an asynchronous handle, lets a native message numbered 0 pass the sequence check and leave the count alone, as
/// the answers to the requests for statistics that go out numbered 0 need. It also makes the requests for unit
/// statistics on an asynchronous handle, and the counter gets that do not wait, go out numbered 0. docs/guide.md
/// ("Statistics") says which calls number their requests, and why a daemon makes them on a handle of their own.
KMLIB_API void kmlib_set_used_by_stats(struct kmlib_cookie* handle, uint8_t flag);

/// Hands "kmlib: ", the level's name and the message to the handle's reporter, or without a handle to the default one.
/// Keeps `errno`.
KMLIB_API void kmlib_err(struct kmlib_cookie* handle, uint32_t level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

/// The default reporter: writes to the system log, and exits with status 1 after a fatal report.
KMLIB_API void kmlib_lib_error(struct kmlib_cookie* handle, void* context, uint32_t level, const char* text);

/// Replaces the handle's reporter; null silences the handle.
KMLIB_API int kmlib_lib_error_register(struct kmlib_cookie* handle, void* context, kmlib_error_fn reporter);

/// Has a wrong sequence number go to `callback` instead of being reported.
KMLIB_API int kmlib_seq_error_register(struct kmlib_cookie* handle, void* context, kmlib_seq_error_fn callback);

/// Return zeroed memory, KMLIB_MSG_SIZE bytes in the second case; null if there is none or the handle is null.
KMLIB_API void* kmlib_size_alloc(struct kmlib_cookie* handle, uint32_t size);
KMLIB_API void* kmlib_msg_malloc(struct kmlib_cookie* handle);

/// Frees such memory, or a native message. Does nothing if either argument is null.
KMLIB_API void kmlib_msg_free(struct kmlib_cookie* handle, void* block);

KMLIB_END_DECLS
