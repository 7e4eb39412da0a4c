/// @file
/// Notifications. Make a handle asynchronous, register a handler for each object type of interest with its family's
/// `kmlib_*_async_register` call, and run the event loop.
///
/// An asynchronous handle may make requests too. What the socket holds when it writes one is kept before the write, and
/// what comes in the place of an answer and is not it is a notification, which the reader of the socket keeps too (see
/// <kmchan/io.h> for how it tells the two apart). What is kept keeps the order in which it came, and reaches its
/// handler only from kmlib_async_event_process(), before anything that the call reads: no get, counter, log or bulk
/// call runs a handler. Its sequence check, with the callback of kmlib_seq_error_register(), runs where it is read,
/// inside whatever call read it; decompression of a blob and the tracking of unnumbered addresses run when it reaches
/// its handler. A handler that closes the handle, or ends its notifications, stops the delivery between two kept
/// messages, and what is left is freed.
///
/// What is kept is held as the bytes that came, within the handle's receive-buffer size (the socket's, until the first
/// call of kmlib_async_event_process() has made that buffer; kmlib_set_buffers() changes both): the socket could have
/// held no more for them. One that does not fit is dropped, with the report "dropped async message of type %u: no
/// room to keep its %u bytes", and so is one that there is no memory for ("... no memory to keep it"), before its
/// sequence check, as a full socket would drop it, so that the check of the next numbered message shows the gap. A part
/// of an answer to a counter get that did not wait is kept the same way, but has no sequence check, since it carries
/// its request's number and is no notification, and is collected from there by kmlib_get_dfwsm_list() or the type's
/// handler; without a handler it gets the report "received async message with no handler: 22". One that cannot be
/// kept fails the collection (see kmlib_get_dfwsm_list()).
///
/// A lost notification shows at the sequence check of the next native one, which reports the gap to the callback of
/// kmlib_seq_error_register(), or else as "async message seq mismatch: (EXPECTED != RECEIVED)". Only a native
/// notification can show a loss: no read checks a frame's number, though each frame counts, so a lost frame too shows
/// only at the next native notification, and a handle that hears only frames never learns of it. Requests take their
/// numbers from the same count, and an answer moves it past the answer's own number, never back: on a handle that also
/// makes requests, each one since the last native notification raises the number expected, so that the next native
/// notification comes numbered below it (RECEIVED less than EXPECTED) where none was lost. A loss shows only as
/// RECEIVED above EXPECTED, and only where more were lost than requests were made: one loss and one request hide each
/// other, and three framed gets after three lost notifications hide them. docs/guide.md ("What a loss looks like") says
/// how a daemon listens for losses, and what it does after one.
///
/// Kept messages do not make the socket readable. A daemon whose own loop waits for the socket, and which makes
/// requests on a handle that hears notifications, calls kmlib_async_event_process() after them. Under
/// kmlib_async_event_loop() the event library waits: the library delivers what its own calls keep before each wake-up
/// returns, but what a call made outside a wake-up (from a timer, say) keeps waits for the next, unless the daemon
/// calls kmlib_async_event_process() after that call.
///
/// Every registration call returns KMLIB_EINVAL for a null handle or handler, a handle that is not asynchronous, an
/// object type that has a handler already, or a first registration under KMLIB_ASYNC_ALT_SELECT on a handle whose
/// `alt_select` is null; and -1 if the socket cannot be selected, the kernel refuses, or memory is short. Those that
/// depend on the platform (kmlib_ifdsm_async_kernel_register(), kmlib_iflsm_async_kernel_register()) return
/// KMLIB_EOPNOTSUPP where its kernel sends no such notifications. The subtype registration returns 0 without change for
/// an object type that has a handler already, and KMLIB_ENOMEM if its table cannot be had.
///
/// The event loop runs until nothing is selected any more. It ends after the round in which a handler calls
/// kmlib_destroy_async_context() or kmlib_close() on its handle (a handler may do either with its own handle), or,
/// under kmlib_async_event_loop_sighdl(), after a signal handler does, since that loop runs signal handlers only
/// between its rounds. Nothing of the library may be called from a signal handler that can interrupt it anywhere else,
/// such as under kmlib_async_event_loop() or outside a loop: there a handler should only set a flag.
///
/// kmlib_async_event_loop() reads no flag, so a signal whose handler sets one does not end it. A daemon that is to end
/// on a signal runs one of two loops. kmlib_async_event_loop_sighdl(), whose signal handler ends it as above, suits a
/// signal that can come only while the loop runs. Otherwise the daemon runs a loop of its own: it takes the socket from
/// kmlib_set_async_info_nocontext(), keeps the signal blocked but while it waits for the socket (as pselect() does),
/// and calls kmlib_async_event_process() whenever the socket is readable, until its signal handler has set the flag.
#pragma once

#include <kmchan/io.h>
#include <kmchan/options.h>

KMLIB_BEGIN_DECLS

/// Receives a notification and owns it from then on. `native_type` is 0 for a decoded record, to be released with
/// kmlib_msg_idl_release(), and the object type for a native message, to be freed with kmlib_msg_free(). A handler may
/// make any call on its handle, kmlib_close() included.
typedef void (*kmlib_async_handler)(struct kmlib_cookie* handle, void* arg, void* message, uint32_t native_type);

struct kmlib_async_reg {
  void* arg;
  kmlib_async_handler handler;
};

/// The handlers of one object type whose messages carry a subtype byte.
struct kmlib_async_subtype_reg {
  uint8_t count;
  uint32_t offset;  ///< of the subtype byte in a message
  struct kmlib_async_reg* entries;
};

/// The bits of `kmlib_async_info::state`.
#define KMLIB_ASYNC_OWNS_CONTEXT 1
#define KMLIB_ASYNC_SELECTED 2
#define KMLIB_ASYNC_NO_CONTEXT 4

/// What an asynchronous handle has besides.
struct kmlib_async_info {
  evContext ctx;
  struct kmlib_async_reg* reg[KMLIB_TYPE_COUNT];
  uint32_t listen_bits[2];  ///< as set in the kernel
  evFileID file_id;
  uint8_t state;
  uint32_t mode;                                     ///< see kmlib_set_async_mode()
  int (*destroy_hook)(struct kmlib_cookie* handle);  ///< a result other than 0 stops the teardown
};

/// The bit of listen word 0 that kmlib_input_async_register() sets.
#define RTSO_INPUT 0x200000

/// A payload that one daemon passes to others through the kernel: KMLIB_TYPE_ASYNC_OPAQUE. The data follow.
struct kmlib_opaque_msg {
  struct kmlib_native_hdr hdr;  ///< `rtsh_tag` is the sender's
  uint16_t flags;
  uint16_t reserved;
  uint32_t data_len;
};
KMLIB_ASSERT_SIZE(kmlib_opaque_msg, 32);

#define KMLIB_OPAQUE_WANTS_REPLY 0x1

/// Non-zero makes the event processing of all handles trace its reads to the system log.
KMLIB_API extern int kmlib_async_io_debug;
KMLIB_API void kmlib_async_set_io_debug(int on);

/// Make the handle asynchronous: with an event context of its own, with the daemon's, or with none, in which case the
/// daemon watches `*fd` (which may be null) and calls kmlib_async_event_process(). They return KMLIB_EINVAL if it is
/// asynchronous already, and -1 for other failures. Only the first takes over the kernel's sequence number.
KMLIB_API int kmlib_create_async_context(struct kmlib_cookie* handle);
KMLIB_API int kmlib_set_async_context(struct kmlib_cookie* handle, evContext context);
KMLIB_API int kmlib_set_async_info_nocontext(struct kmlib_cookie* handle, int* fd);

/// Only allocates the empty `async_info`, with the same results.
KMLIB_API int kmlib_alloc_async_info(struct kmlib_cookie* handle);

/// Returns KMLIB_EINVAL if the handle has no event context.
KMLIB_API int kmlib_get_async_context(struct kmlib_cookie* handle, evContext* context);

/// Drops all registrations, deselects the socket, and destroys the event context if the library created it. Returns 0
/// also for a handle that is not asynchronous, and the destroy hook's result if that refuses. The handle is then not
/// asynchronous, and the next call of kmlib_async_event_process() on it is a fatal report: a daemon's own loop stops
/// calling it for the handle first.
///
/// The kernel is not told: the listen bits stay set, and it goes on sending the handle the notifications that they
/// select. The handle still hears them, without a record: wherever a call of the library meets one, before a request or
/// in the place of an answer, it passes it over with the report "passed over a notification of type %u: the handle has
/// no handlers for it", and the calls get their own answers, but for a notification that the kernel sends while it
/// answers (see <kmchan/io.h>); a socket that fills up drops the replies too, so that a get gives KMLIB_EAGAIN (35). To
/// stop them, clear the listen bits with kmlib_setsockopt(handle, ROUTE_LISTEN_BITS, words, 8) and two zero words,
/// before or after this call; hand out what is queued by then with kmlib_async_event_process() before this call if its
/// handlers are to have it. What is still queued once the handle hears no more, with neither listen bits nor a record,
/// came while it heard: the next request takes it off first, and drops it with the report "dropped a message of type
/// %u, %u bytes, that no request awaits" (see <kmchan/io.h>). Closing the handle stops them too. The notifications that
/// the handle kept for its handlers go with the record; the parts of a counter answer kept for kmlib_get_dfwsm_list()
/// stay for it (see <kmchan/firewall_stats.h>), and so does what the handle owes: an answer that it owed before is
/// never taken for a notification, nor is one that it owes dropped for having stopped hearing.
KMLIB_API int kmlib_destroy_async_context(struct kmlib_cookie* handle);

/// Sets the most reads for each wake-up: 10 with an event context, and always at least one. A handle that has had no
/// event context (kmlib_set_async_info_nocontext(), kmlib_alloc_async_info()) starts at 0, so that each call of
/// kmlib_async_event_process() makes one read, whatever is queued behind it, until this sets more.
KMLIB_API void kmlib_async_set_num_read_msg(struct kmlib_cookie* handle, int32_t reads);

/// The number that the kernel's next notification will carry. Returns -1 if the kernel does not answer.
KMLIB_API int kmlib_get_async_seq_num(struct kmlib_cookie* handle, uint32_t* seq);

/// Run __evMainLoop() or __evMainLoopSyncSighdl() on the handle's context; KMLIB_EINVAL if it has none.
KMLIB_API int kmlib_async_event_loop(struct kmlib_cookie* handle);
KMLIB_API int kmlib_async_event_loop_sighdl(struct kmlib_cookie* handle);

/// Reads what is queued and hands each message to its handler. A message that is malformed or has no handler is
/// reported and dropped. First, and after each read, it hands out what the handle keeps (see above), which came before
/// anything still queued; that counts as no read, for the number of reads and for KMLIB_ASYNC_ONE_PER_READ. A handler
/// that reads the socket, or calls this again, keeps the rest of the read that the outer call is walking first, so that
/// every message reaches its handler in the order it came. A handler that closes the handle ends the call with 0.
/// Returns 0, or -1 with `errno` set: KMLIB_EAGAIN (35) if its first read found nothing queued, even after it has
/// handed out kept messages, which is no failure, or why reading failed: the error of a read (see <kmchan/io.h>), or
/// one of the two failures of the receive buffer that the call reads into. While the handle has none (on its first
/// call, unless bulk mode has made one), the call reads the socket's receive-buffer size: if that fails, it gives
/// KMLIB_EINVAL after the report "kmlib_async_event_process: Failed to get SO_RCVBUF" and the reason; if there is no
/// memory for the buffer, KMLIB_ENOMEM after "kmlib_size_alloc failed!". Either comes after the kept messages were
/// handed out, and the next call tries again. A null handle, or one that is not asynchronous, is the fatal report
/// "async event callback with invalid cookie!" (which ends the process under the default reporter), and then -1 with
/// `errno` KMLIB_EINVAL.
KMLIB_API int kmlib_async_event_process(struct kmlib_cookie* handle);

/// The same as an evFileFunc, whose argument is the handle.
KMLIB_API int kmlib_async_event_callback(evContext context, void* handle, int fd, int events);

/// Register a handler for one object type, and add the two listen words to those set in the kernel. The two are alike.
KMLIB_API int kmlib_setup_async_registration(struct kmlib_cookie* handle, uint8_t type, uint32_t listen_word0,
                                             uint32_t listen_word1, void* arg, kmlib_async_handler handler);
KMLIB_API int kmlib_setup_async_registration_idl(struct kmlib_cookie* handle, uint8_t type, uint32_t listen_word0,
                                                 uint32_t listen_word1, void* arg, kmlib_async_handler handler);

/// Registers for one of `count` subtypes, or with `all` for each, of messages that have their subtype byte at `offset`.
/// If the type has a handler already, does nothing and returns 0. Returns KMLIB_ENOMEM if the table cannot be had.
KMLIB_API int kmlib_async_subtype_handler_register(struct kmlib_cookie* handle, uint8_t type, uint8_t subtype,
                                                   uint8_t count, uint8_t offset, uint8_t all, uint32_t listen_word0,
                                                   uint32_t listen_word1, void* arg, kmlib_async_handler handler);

/// The handler behind such a registration; `registration` is its `struct kmlib_async_subtype_reg`.
KMLIB_API void kmlib_async_subtype_handler(struct kmlib_cookie* handle, void* registration, void* message,
                                           uint32_t native_type);

/// Selects the socket and sets RTSO_INPUT, without a handler.
KMLIB_API int kmlib_input_async_register(struct kmlib_cookie* handle);

/// Pass KMLIB_SUBTYPE_BLOCK_SIZE bytes to or from the kernel; to get a block, put its selector into byte 0. They return
/// KMLIB_EINVAL for a null block or a handle that is not asynchronous, and -1 if the kernel refuses.
KMLIB_API int kmlib_set_async_msg_subtype(struct kmlib_cookie* handle, const void* block);
KMLIB_API int kmlib_get_async_msg_subtype(struct kmlib_cookie* handle, void* block);

/// Passes the handle's listen words and KMLIB_FILTER_BLOCK_SIZE bytes to the kernel. Returns -1 if it refuses.
KMLIB_API int kmlib_async_register_filters(struct kmlib_cookie* handle, const void* filters);

/// Registers for opaque messages. A `subtype_block` that is not null gets their selector in byte 0 and is then set.
KMLIB_API int kmlib_async_opaque_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler,
                                          void* subtype_block);

/// Sends an opaque message; more than 16,352 bytes of data are KMLIB_EINVAL, and so is a null `reply`, which is
/// required whether or not a reply is asked for. With KMLIB_OPAQUE_WANTS_REPLY the caller
/// owns the native `*reply`; without it, and after a failure other than a null handle, `*reply` is null. `op` travels
/// as it is given: whether a reply is read depends on that flag alone.
/// On a handle that hears notifications, a native notification of any type that comes after the request and carries its
/// number, as the second of two that the kernel sends while it answers does (see <kmchan/io.h>), is taken for the
/// reply; one queued before the request is kept (see docs/guide.md, "A handle that asks, and one that hears").
KMLIB_API int kmlib_async_opaque_handle(struct kmlib_cookie* handle, uint8_t op, const void* data, uint32_t length,
                                        void** reply, uint8_t tag, uint16_t flags);

KMLIB_END_DECLS
