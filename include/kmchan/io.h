/// @file
/// Sending and receiving single messages.
///
/// Two kinds of message share the socket. A *frame* starts with IDL_TLV_MAGIC or IDL_IDR_MAGIC and holds an encoded
/// body record; decoded, it is released with kmlib_msg_idl_release(). Anything else is a *native* message: the memory
/// image of a struct that starts with `kmlib_native_hdr`, freed with kmlib_msg_free().
///
/// The socket never blocks. *The error of a read*, which the reads below return when they fail, and so do the calls of
/// every family when the read of their reply fails, is one of these:
/// - KMLIB_EAGAIN (35) if nothing is queued. A read first looks at how long the next message that the kernel sent is,
///   unless the handle has a receive buffer of the socket's size (in bulk mode, or once a handle that hears
///   notifications has handed some out; one that kmlib_set_buffers() made smaller than a message that the socket may
///   still hold looks first until nothing is queued), and a failed look is KMLIB_EAGAIN too, whatever its cause, with
///   no report.
/// - The error number of the read system call, if that fails otherwise: the call after the look, or the one call into
///   the receive buffer. It is a fatal report, such as "read failed: (55) No buffer space available", after which the
///   default reporter, kmlib_lib_error(), ends the process; under another reporter the call returns the number. On a
///   handle that hears notifications such a read takes nothing off the queue, where a notification may wait ahead of
///   the answer: the call reads again at once, up to three times more (a call that waits, on each of its rounds), and
///   judges what it then finds; if the reads go on failing it gives the error of the last, and what is queued stays for
///   the next read, the event processing's included.
/// - KMLIB_EIO, after a fatal report, for a message that is shorter than a header or than it claims to be, or longer
///   than the KMLIB_MSG_SIZE bytes of a standard read.
/// - KMLIB_ENOMEM if there is no memory for the message; KMLIB_SEQ_MISMATCH, below; and for a read that decodes a
///   frame, the errors of kmlib_msg_idl_decode() or kmlib_msg_idl_decode_pa().
///
/// A system call that a signal interrupts is made again, and is no failure.
///
/// *What a read takes.* One reader takes every message off a handle's socket: for the calls of every family, for the
/// reads below and for the event processing. It takes what the kernel sent in one piece whole, however many messages
/// that holds, and splits it into its messages, each judged and checked as if it had come alone. What a call does not
/// take of it stays with the handle for its next read, as the socket would have held it; on a handle that hears
/// notifications it is kept before the next request goes out. The calls of the families read the answer to the request
/// that they have just sent. A native answer is the message numbered as that request, and of the answer's object type
/// where the call's header says that it checks one. A framed answer is a frame of the object type that answers the
/// request: the request's own, but for a route match, which a route answers. Frames carry no number. What comes before
/// the answer:
/// - On a handle without an asynchronous record, a native message numbered before the request answers an earlier one,
///   and the read passes over it after the sequence check has reported it. Before a framed answer it passes over every
///   native message so, but for one numbered as the framed request itself, which stands in the answer's place and gives
///   KMLIB_EOPNOTSUPP; and a message that is no frame and that the read refuses. A frame of another object type than
///   the answer's, and any frame where a native answer or the part of one is awaited, answers an earlier request: the
///   read passes over it after the report "passed over a frame of type %u, which answers an earlier request", and goes
///   on to its answer, in a bulk batch too. A frame is judged by its 12-byte header, however short it is. Only a frame
///   of the answer's own type cannot be told from the answer. Whatever else comes is the call's answer, and the call's
///   own checks judge it: a native get gives KMLIB_SEQ_MISMATCH for a message numbered after its request.
/// - The kernel answers requests in order, so that behind the first of several answers in a row, a bulk batch's first
///   reply or an answer's first part, nothing older can come. There, on a handle without an asynchronous record, what
///   stands in the place of the next answer and is not it, a frame of another type or a native message, is that
///   answer, damaged: it fails a batch's entry as a reply that does not decode would (KMLIB_EINVAL for a frame,
///   KMLIB_EOPNOTSUPP for what is no frame) and drops the replies behind it, and it fails an answer in parts
///   (KMLIB_EINVAL, or KMLIB_SEQ_MISMATCH for a part of another number) and drops the rest of that answer.
/// - On a handle with an asynchronous record, which hears notifications, whatever comes before the answer and is not it
///   is a notification, a frame of another type among them. The reader keeps it (see <kmchan/async.h>) and goes on to
///   the answer; if none comes, the call gives KMLIB_EAGAIN. What is kept does not make the socket readable: a daemon
///   whose own loop waits for the socket calls kmlib_async_event_process() after its calls on such a handle. The check
///   of a native answer there sets the count to the number after the answer's, unless notifications kept on the way
///   have taken it further already: it never goes back. Requests
///   and notifications share the handle's count there: a request takes the number after the one that the next
///   notification is expected to carry, so that the second of two notifications queued before an answer carries the
///   request's number, and the sequence check of the next notification after a request reports a gap. The wire cannot
///   tell a notification from the answer where both are frames of the answer's type, nor, for the native gets that
///   check no type, such a notification: a daemon makes those gets on a handle of its own.
/// - A call that drops the rest of an answer after a failure drops that answer's messages alone; on a handle without an
///   asynchronous record, another message ends the drop and stays queued for whoever is to read it.
/// - A call that waits for its answer, such as the statistics gets, waits past all this for as long as it may.
/// No read passes over, keeps or drops more than 65,535 messages: a kernel that answers every read with an answer to an
/// earlier request cannot keep a call.
///
/// The daemon's own reads below hand over what they read, as they come. On a handle that hears notifications they read
/// what the reader keeps before the socket, in the order it came, so that a daemon sees every message in that order;
/// such a message has had its sequence check already. kmlib_peek_pkt_len(), which takes a descriptor, sees only the
/// socket.
///
/// Wherever a call takes `uint32_t** mask`, that may be null. It receives the record's `struct X_mask`, which lives as
/// long as the record, but only if the frame was in the tagged encoding: otherwise it is left alone, except by the
/// calls whose header says that they set it to null.
#pragma once

#include <kmchan/handle.h>
#include <kmchan/idl/header.h>

KMLIB_BEGIN_DECLS

/// The header of a native message: the fields of `rts_hdr` without its option list.
struct kmlib_native_hdr {
  uint32_t rtsh_marker;  ///< 0
  uint8_t rtsh_version;
  uint8_t rtsh_type;
  uint8_t rtsh_op;
  uint8_t rtsh_flags;
  uint32_t rtsh_msglen;  ///< of the whole message
  uint32_t rtsh_seq;
  uint32_t rtsh_id;
  uint16_t rtsh_fixed_len;  ///< where the variable parts begin
  uint8_t rtsh_param;
  uint8_t rtsh_tag;  ///< 0, unless the struct of the message says otherwise
};
KMLIB_ASSERT_SIZE(kmlib_native_hdr, 24);

/// Starts each option of the lists that the add and change calls take. Both fields are in host order.
struct kmlib_option_head {
  uint16_t code;    ///< RMI_*
  uint16_t length;  ///< of this head and the value
};

/// What a read returns for a native message with another sequence number than the expected one.
#define KMLIB_SEQ_MISMATCH (-2)

/// The most options that rtsm_info_user_add() puts into a header.
#define KMLIB_MAX_OPTIONS 128

/// The most memory that a decoded record may take; a frame that needs more is KMLIB_ENOMEM.
#define KMLIB_MAX_DECODED_SIZE (64u << 20)

/// The length of the frame that kmlib_msg_idl_encode() made last, on any handle and in any thread. The library stores
/// it with a relaxed atomic store, so that encodes in different threads do not race on it. Where another thread may
/// encode, read it with an atomic load too (`__atomic_load_n(&kmlib_msglen, __ATOMIC_RELAXED)`, or `std::atomic_ref`):
/// that gives the whole length of a frame that some thread made, the caller's own only if no other thread has encoded
/// since, and it orders no other memory.
KMLIB_API extern uint32_t kmlib_msglen;

/// Writes `length` bytes as one message. Returns the kernel's error, or KMLIB_EIO if it took only a part.
KMLIB_API int kmlib_write(struct kmlib_cookie* handle, const void* buffer, uint32_t length);

/// Writes a body record as a frame: tagged if `mask` is given, else in the fixed layout. Fails as
/// kmlib_msg_idl_encode() and kmlib_write() do: KMLIB_ENOMEM for a null handle.
KMLIB_API int kmlib_msg_write_idl(struct kmlib_cookie* handle, const void* message, const uint32_t* mask);

/// Reads one message into `buffer`, which holds KMLIB_MSG_SIZE bytes; a longer one is KMLIB_EIO. `length` may be null.
/// With KMLIB_SEQ_MISMATCH the message is delivered all the same. What starts with a frame is handed over as far as
/// the kernel sent it in one piece, which may hold several frames; bytes behind a native message that make no whole
/// message are dropped after the warning "msg read too long got (%d), expected %d".
KMLIB_API int kmlib_msg_read(struct kmlib_cookie* handle, void* buffer, uint32_t* length);

/// Reads one message of any size, frame or native. With 0 or KMLIB_SEQ_MISMATCH the caller owns `*message`; otherwise
/// it is null, and
/// `*length`, if given, 0.
KMLIB_API int kmlib_long_msg_read(struct kmlib_cookie* handle, void** message, uint32_t* length);

/// Read one message as the long read above does, then decode as kmlib_msg_idl_decode() or kmlib_msg_idl_decode_pa();
/// the standard ones refuse a message longer than KMLIB_MSG_SIZE. On a handle without an asynchronous record, a
/// message that the read could not take, for want of memory or because the system call failed, is dropped, so that it
/// is not taken for the reply to the next request; a failed look is KMLIB_EAGAIN, and drops what it could not look at
/// in the same way, if anything is queued (the plain reads above leave it queued). On a handle that hears
/// notifications nothing is dropped that was not read and judged (see the error of a read, above). A null handle is
/// KMLIB_ENOMEM for the standard reads, which take their buffer through it, and KMLIB_EINVAL for the long ones.
KMLIB_API int kmlib_msg_read_idl(struct kmlib_cookie* handle, void** record, uint32_t** mask);
KMLIB_API int kmlib_long_msg_read_idl(struct kmlib_cookie* handle, void** record, uint32_t** mask);
KMLIB_API int kmlib_msg_read_idl_pa(struct kmlib_cookie* handle, void** record, uint32_t** mask, void* arena,
                                    uint32_t arena_size);
KMLIB_API int kmlib_long_msg_read_idl_pa(struct kmlib_cookie* handle, void** record, uint32_t** mask, void* arena,
                                         uint32_t arena_size);

/// The length that the next queued message claims, or -1 with `errno` KMLIB_EAGAIN if no whole header is queued.
KMLIB_API int kmlib_peek_pkt_len(int fd);

/// Returns 0 or KMLIB_SEQ_MISMATCH; frames always pass, and so does every message without a handle, which expects no
/// number. On an asynchronous handle the next expected number becomes the one after the message's. A null message is
/// KMLIB_EINVAL.
KMLIB_API int kmlib_check_read_seq(struct kmlib_cookie* handle, const void* message);

/// Encodes a body record into a new frame, which the caller frees with kmlib_msg_free(). Returns KMLIB_ENOMEM (also for
/// a null handle, through which the frame is allocated), or KMLIB_EINVAL for a record that cannot be encoded
/// (IDL_TOO_LONG); `*frame` is then null. The block may be longer than the frame, and only its first `*frame_len` bytes
/// are written.
KMLIB_API int kmlib_msg_idl_encode(struct kmlib_cookie* handle, const void* message, const uint32_t* mask, void** frame,
                                   uint32_t* frame_len);

/// Encodes in the fixed layout into the `*length` bytes at `buffer`, and sets `*length` to what the frame needs.
/// Returns KMLIB_ENOMEM if that is more, and the bytes at `buffer` may then hold a part of the frame. A null argument,
/// or a `*length` of 0, is KMLIB_EINVAL after the report "Invalid parameters". A `*length` of 0 stays 0: it does not
/// ask for the size needed, as any `*length` of 1 or more that is too small does.
KMLIB_API int kmlib_msg_idl_encode_pa(struct kmlib_cookie* handle, const void* message, void* buffer, uint32_t* length);

/// Decodes a frame into one new block that starts with the body record. Returns KMLIB_EOPNOTSUPP for a native message,
/// KMLIB_ENOMEM (also for a null handle, through which the block is allocated), or KMLIB_EINVAL for a frame that is
/// malformed, has no body, or whose header names the object type of another body. `*record` and `*mask` are written
/// only on success. The block may be longer than what the record uses, and the rest of it is not written.
KMLIB_API int kmlib_msg_idl_decode(struct kmlib_cookie* handle, const void* frame, uint32_t length, void** record,
                                   uint32_t** mask);

/// The same into the caller's memory, aligned as malloc() aligns; KMLIB_ENOMEM if that is too small.
KMLIB_API int kmlib_msg_idl_decode_pa(struct kmlib_cookie* handle, const void* frame, uint32_t length, void** record,
                                      uint32_t** mask, void* arena, uint32_t arena_size);

/// Frees a decoded record with all that it points to. `mask` is ignored: it is part of the same block.
KMLIB_API void kmlib_msg_idl_release(struct kmlib_cookie* handle, void* record, uint32_t* mask);

/// Store a frame's first word, or its whole length, and return `out`; null if `length` bytes are too few to tell.
KMLIB_API uint32_t* kmlib_idl_peek_magic(uint32_t* out, const void* buffer, uint32_t length);
KMLIB_API uint32_t* kmlib_idl_peek_length(uint32_t* out, const void* buffer, uint32_t length);

/// Appends `option` to the header's list. The first call takes the list's KMLIB_MAX_OPTIONS pointers from the memory at
/// `*cursor`, aligning and advancing it. Returns KMLIB_ENOMEM if the list is full, or is needed and `*cursor` is null.
KMLIB_API int rtsm_info_user_add(struct rts_hdr* header, struct rts_msg_info* option, void** cursor);

KMLIB_END_DECLS
