/// @file
/// Sending and receiving single messages.
///
/// Two kinds of message share the socket. A *frame* starts with IDL_TLV_MAGIC or IDL_IDR_MAGIC and holds an encoded
/// body record; decoded, it is released with kmlib_msg_idl_release(). Anything else is a *native* message: the memory
/// image of a struct that starts with `kmlib_native_hdr`, freed with kmlib_msg_free().
///
/// A handle *hears* notifications if the listen bits that it last gave the kernel (ROUTE_LISTEN_BITS or ROUTE_FILTERS,
/// through a registration or kmlib_setsockopt()) are not all 0, or if it has an asynchronous record (see
/// <kmchan/async.h>); any other handle is *plain*. One that hears but has no record, as after
/// kmlib_destroy_async_context(), passes each notification over wherever it meets it, with the report "passed over a
/// notification of type %u: the handle has no handlers for it".
///
/// The socket never blocks. *The error of a read*, which the reads below return when they fail, and so do the calls of
/// every family when the read of their reply fails, is one of these:
/// - KMLIB_EAGAIN (35) if nothing is queued. A read first looks at how long the next message that the kernel sent is,
///   unless the handle has a receive buffer of the socket's size (in bulk mode, or once a handle that hears
///   notifications has handed some out; one that kmlib_set_buffers() made smaller than a message that the socket may
///   still hold looks first until nothing is queued).
/// - The error number of the system call, if the look or the read fails otherwise. A read that fails is a fatal report,
///   such as "read failed: (55) No buffer space available", after which the default reporter, kmlib_lib_error(), ends
///   the process; under another reporter the call returns the number. A look that fails says nothing. The calls of the
///   families (gets, statistics waits, collections, bulk batches), and on a handle that hears notifications the reads
///   below too, take nothing off the queue with a look or a read that fails, on every kind of handle: a notification
///   may wait ahead of the answer, and an answer is handed over whole or not at all. The call reads again at once, up
///   to three times more (a call that waits, on each of its rounds, which go on once its time has run out for as long
///   as anything is queued, so that how it ends does not depend on how late in the wait the read failed), and judges
///   what it then finds. If the reads go on failing it gives the error of the last, and what is queued stays: the
///   answer that the call was owed is dropped, with its report, before the next request or by the event processing, and
///   the rest reaches its owners. On a plain handle the decoding reads below drop what they could not look at or take,
///   with the report "dropped a message of %d bytes that could not be looked at or taken", where a failed look is
///   KMLIB_EAGAIN; the plain reads leave it queued.
/// - KMLIB_EIO, after a fatal report, for a message that is shorter than its header or than it claims to be, or longer
///   than the KMLIB_MSG_SIZE bytes of a standard read. The long reads and the decoding reads below refuse a frame with
///   less than 12 bytes of body too, as shorter than a native header; kmlib_msg_read() refuses only a piece of fewer
///   than 24 bytes. A message that a read refuses takes with it only the bytes behind it that make no whole message:
///   what else the kernel packed behind it stays with the reader, for its owner. The calls of the families hand a whole
///   frame, however short, to the decoder, alone in its read or packed with others, and fare as kmlib_msg_idl_decode()
///   does with a frame of its 12-byte header alone: in the fixed layout it is KMLIB_EINVAL; in the tagged encoding, of
///   a type that has a body, it is a record of zeros with no field present, which a get takes for its answer, as it
///   takes one frame too many of the answer's type (below).
/// - KMLIB_ENOMEM if there is no memory for the message; KMLIB_SEQ_MISMATCH, below; and for a read that decodes a
///   frame, the errors of kmlib_msg_idl_decode() or kmlib_msg_idl_decode_pa().
///
/// A system call that a signal interrupts is made again, and is no failure.
///
/// *What a handle is owed.* Each handle keeps an account of the answers that it is owed, the same on every kind of
/// handle: a queue of the requests that it wrote, each with the object type and number of its answer, in order. A
/// request that the library writes is owed its answer if its call reads one, and, on a plain handle, if the kernel
/// answers it, as it answers a request by its operation (KMLIB_OP_GET, KMLIB_OP_GETNEXT, KMLIB_OP_ADD_GET,
/// KMLIB_OP_CHG_GET) or by its header flags (KMLIB_HDR_FLAG_REQ_ACK), whether or not the call reads the answer. On a
/// handle that hears, the answer to a request whose call reads none is the handlers': it reaches them as a
/// notification. What a request is owed is fixed when it is written: a handle that starts or stops hearing afterwards
/// hands no answer that it owed to a handler, and drops none that a call still awaits. The kernel answers a request
/// before its write returns, and the answer is owed until the call that wrote the request has taken it, or its read
/// has found nothing queued (KMLIB_EAGAIN), when it is not coming; the few answers that come later, or are collected
/// later, are below and in <kmchan/firewall_stats.h>.
///
/// *What a read takes.* One reader takes every message off a handle's socket: for the calls of every family, for the
/// reads below and for the event processing. It takes what the kernel sent in one piece whole, however many messages
/// that holds, and splits it into its messages, each judged and checked as if it had come alone. What a call does not
/// take of it stays with the reader, as the socket would have held it, until a read takes it or the next request takes
/// it off (below). The calls of the families read the answer to the request that they have just sent. A native answer
/// is the message numbered as that request, and of the answer's object type where the call's header says that it checks
/// one. A framed answer is a frame of the object type that answers the request: the request's own, but for a route
/// match, which a route answers. The record in a frame has its header's number field, but no read checks a frame's
/// number: a frame is judged by its 12-byte header, however short it is.
///
/// *Nothing is left for the next request.* Before each request that is written on the handle, the reader takes off what
/// is owed to nobody: what it holds of a read (behind an answer's last part or a batch's last reply), and, if the
/// latest exchange did not take all that it was owed, if the handle hears, if it owes a look since it stopped hearing,
/// or if more of the answer to the daemon's own write may still be coming (below), what the socket has queued. A late
/// answer (below) is dropped after its report, and a part of a counter answer that is collected later is kept for its
/// collector (see <kmchan/firewall_stats.h>). An answer to the daemon's own write (kmlib_write(),
/// kmlib_msg_write_idl()) is kept for the daemon's reads below, but on an asynchronous handle (below). On a plain one,
/// anything else is dropped with the report "dropped a message of type %u, %u bytes, that no request awaits", at the
/// error level. On a handle that hears, an answer that the latest exchange was owed and did not take is dropped with
/// that report, and the rest is kept as notifications, or passed over on a handle without a record. What was owed and
/// has not come by then is forgotten. A bulk batch does the same at its end if it failed, or if one of its reads held
/// more than one message. A handle that stops hearing, as its listen bits are cleared or its asynchronous record
/// destroyed, takes off before its next request what the socket holds, which came while it heard. So on a plain handle
/// the answer to a request whose call reads none (an add that asks for the object, say) is the daemon's to read with
/// kmlib_long_msg_read_idl() before the next request, which otherwise drops it.
///
/// If the reads of the socket go on failing there (four in a row), nothing of what could not be read is forgotten:
/// what is owed stays owed, the look that a handle owes since it stopped hearing stays owed, and a late answer is not
/// forgotten by that request. A request whose answer a reader takes (its call reads one, or it is owed an answer as
/// above, the daemon's own writes included) is then not written while anything that could stand in the place of its
/// answer may be queued unread: on a handle that hears, one that owes a look, one that owes a late answer or an answer,
/// or one that may have more of the daemon's answer to come; and so is a counter get that does not wait while another
/// one's answer is collected (see <kmchan/firewall_stats.h>). It fails with the error of the last read, after a report
/// at the error level that says what could not be taken off: "could not take off what %u requests left: (%d) %s",
/// "could not take off the rest of the answer to request %u: (%d) %s", "could not take off the parts of the answer to
/// request %u: (%d) %s", "could not look for the answer of type %u to request %u, which came late: (%d) %s" or "could
/// not take off what the handle heard before the request: (%d) %s". A bulk batch gives that error as its first
/// entry's `write_err`. Any other request (on a handle that hears, one whose answer reaches the handlers; an add or a
/// delete that the kernel does not answer) goes out. Either way the next request's sweep looks for what could not be
/// read, whatever else the handle owes by then.
///
/// The kernel may answer the daemon's own write in several messages, two frames to a kmlib_msg_write_idl() request or
/// two native parts numbered as a kmlib_write() request. They are all the daemon's: more of the answer may still be
/// coming from the write until a read of the socket, after its first message was met, finds nothing queued (a read
/// that fails does not end it), or until the sweep before the next request has taken off all that came before it.
/// Until then a native message numbered as the request, and of its object type where the request names one, is the
/// daemon's, and on a handle without an asynchronous record so is whatever is owed to nobody, but what came while the
/// handle heard, before it stopped: every reader keeps them for the daemon's reads. So it is for a write on a handle
/// that is not asynchronous; on an asynchronous one the answer reaches the handlers (below), and the rest of it too. On
/// a handle that has started hearing since the write, a second frame of the answer's type cannot be told from a
/// notification, and is taken for one.
///
/// *What stands in the answer's place.* What came before a request answers none of it:
/// - A plain handle owes nothing that came before its request, and no framed notification comes there. A call that
///   awaits one answer passes over what cannot be it: a frame of another object type than its framed answer's, or any
///   frame where it awaits a native answer, is dropped with the report "dropped a message of type %u, %u bytes, that no
///   request awaits", at the error level, and the read goes on to the answer behind it; if none comes, the call gives
///   KMLIB_EAGAIN. A frame of the answer's own type that does not decode is no good answer either: the call passes over
///   it with that report and takes the answer behind it, or, if none stands behind it, fails as its decode did, so that
///   no later get is one answer behind. A call whose native request the kernel answers with a frame awaits that frame.
///   Where the answers
///   come in order (below) such a frame cannot be passed over: any frame where the part of a native answer is awaited
///   is that part, damaged, and the call gives KMLIB_EINVAL after the report "a frame of type %u stood in the place of
///   an answer"; in a bulk batch a frame of another type in a reply's place, its first reply's too, is that reply,
///   damaged, and its entry fails after the fatal report "IDL decoding error(22) for msg N", so that no entry takes
///   another's reply. Only a frame of the answer's own type cannot be told from the answer: one too many, such as
///   an answer that the kernel sent twice in two pieces, is taken for the next answer of its type, and each get of that
///   type after it then takes the answer of the one before, until a call leaves an answer untaken. A native message
///   numbered before the request answers no request that the handle still owes: the read drops it with the report
///   "dropped a message of type %u, %u bytes, that no request awaits", at the error level, and goes on. Before a framed
///   answer it drops every native message so, whatever its number, in a bulk batch too, but for one numbered as the
///   framed request itself, which stands in the answer's place and gives KMLIB_EOPNOTSUPP; and it passes over a
///   message that is no frame and that the read refuses. A native get gives KMLIB_SEQ_MISMATCH for a message numbered
///   after its request, after the sequence check has reported it, at the fatal level unless kmlib_seq_error_register()
///   has a callback for it; its answer, if the kernel sent one, is then owed to nobody.
/// - The kernel answers requests in order, so that behind the first of several answers in a row, a bulk batch's first
///   reply or an answer's first part, nothing older can come. There, on a plain handle, what stands in the place of the
///   next answer and is not it, a frame of another type or a native message, is that answer, damaged: it fails a
///   batch's entry as a reply that does not decode would (KMLIB_EINVAL for a frame, KMLIB_EOPNOTSUPP for what is no
///   frame), and the replies behind it are owed to nobody; and it fails an answer in parts (KMLIB_EINVAL, or
///   KMLIB_SEQ_MISMATCH for a part of another number), whose call drops the rest of that answer.
/// - On a handle that hears notifications, whatever comes before the answer and is not it is a notification, a frame of
///   another type among them. The reader keeps it (see <kmchan/async.h>), or passes it over on a handle without a
///   record, and goes on to the answer; if none comes, the call gives KMLIB_EAGAIN. What the socket holds when a
///   request is written came before it, and is kept before the write, with a look at the socket before each request: a
///   notification queued before a request is never taken for its answer. Only one that comes after that look, as one
///   that the kernel sends while it answers does, can be: a frame of the answer's object type, or, for a native get
///   that checks no type, a native notification that carries the request's number, since the wire cannot tell either
///   from the answer. That call alone is then wrong: its answer reaches the handlers as a notification. The
///   class-of-service gets and kmlib_ifsm_get() check their own type there, as their answers are of their request's
///   type: a native message of another type is a notification, whatever its number, and the get reads on; on a plain
///   handle they check no type. What a daemon does about it is in docs/guide.md ("A handle that asks, and one that
///   hears"). What is kept does not make the socket readable: a daemon whose own loop waits for the socket calls
///   kmlib_async_event_process() after its calls on such a handle. The check of a native answer there sets the count to
///   the number after the answer's, unless notifications kept on the way have taken it further already: it never goes
///   back. Requests and notifications share the handle's count there: a request takes the number after the one that the
///   next notification is expected to carry, so that where no other request was made since the last native
///   notification, the second of two that the kernel sends after a request carries that request's number, and the
///   sequence check of the next notification after a request reports a gap. A daemon makes the native gets that check
///   no type, such as the L2TP get, on a handle of its own.
/// - A call that drops the rest of an answer after a failure drops that answer's messages alone; on a plain handle
///   another message ends the drop and stays queued, to be taken off before the next request.
/// - A call that waits for its answer, such as the statistics gets, waits past what it passes over or keeps, for as
///   long as it may.
/// No read passes over, keeps or drops more than 65,535 messages: a kernel that answers every read with an answer to an
/// earlier request cannot keep a call.
///
/// *Late answers.* A wait of kmlib_rtstats_get() that runs out, with KMLIB_EAGAIN, leaves its answer owed as a late
/// one. A late answer is matched by its object type and number wherever the library meets it, in the place of another
/// answer, before a request, in the event processing or in a daemon's own read, and dropped there after the report
/// "dropped the answer of type %u to request %u, which came after its call gave up", at the error level: it is never
/// taken for another answer, nor met as a sequence mismatch. It is forgotten, after the report "forgot the answer of
/// type %u to request %u, which has not come", when the handle writes the 65th request after its own, once what came
/// before that request has been matched, or when a 17th late answer is owed, the oldest first; one that comes after
/// that is met as any other message is.
///
/// *Answers in parts.* The counter and log gets of <kmchan/firewall_stats.h> are answered in parts, of which each says
/// whether more follow. An answer reaches its caller whole or not at all. Where a call gives up such an answer before
/// its last part (a part or a message in its place that fails it, no memory to keep a part, reads that go on
/// failing), the answer has failed: the call drops what follows of it, and what the call could not read is dropped
/// wherever it is met, by the next request, the event processing, a collection or a batch, up to the part that says
/// that it is the last, on every kind of handle; the daemon's reads take it as they take an answer that the latest
/// exchange was owed. None of it reaches a handler, nor has a sequence check. Once its last part is dropped, or once
/// the sweep before a request has taken off all that came before it, the report "dropped %u parts of an answer of type
/// %u to request %u, which failed: (%d) %s" says how many parts were dropped behind the message that failed the
/// answer, which has its own report, and why it failed; nothing is reported where none were. So it is too for an answer
/// in parts to an asynchronous get that a reader or the event processing cannot keep or hand out for want of memory:
/// the part is dropped with the report "dropped async message of type %u: no memory to keep it", and neither the parts
/// of its answer kept before it for the handlers, which the report counts too, nor the rest reach a handler. A handle
/// drops the rest of eight failed answers at once; a ninth forgets the oldest, after its report.
///
/// The daemon's own reads below hand over the messages that are theirs, in the order they came (never a part of a
/// counter answer kept for its collector, below, nor a late answer), and take first what the reader keeps, in the order
/// it came: the notifications of a handle that hears, and the answers to the daemon's own writes that a reader of the
/// library's met first, so that a daemon sees every message in that order. An answer to a daemon's write on a handle
/// that is not asynchronous when it is written is the daemon's wherever it comes: a get, a collection, a batch or the
/// event processing that meets it keeps it for these reads, whatever the handle hears by then. On an asynchronous
/// handle it reaches the handlers as a notification, unless one of these reads takes it first. A kept notification has
/// had its sequence check already. An answer that the library's latest exchange is owed is the daemon's if one of these
/// reads takes it first. A part of a counter answer collected later is never the daemon's: these reads pass over it,
/// and it stays for its collector; a standard read that starts with a frame, which otherwise hands over the whole read,
/// hands over the frame alone when such a part or a late answer is packed behind it.
/// kmlib_peek_pkt_len(), which takes a descriptor, sees only the socket.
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
/// the kernel sent it in one piece, which may hold several frames, unless a part of a counter answer collected later or
/// a late answer lies among them: then the first frame alone, however short, and the rest stays for its owners. Such a
/// piece of fewer than 24 bytes is KMLIB_EIO, after the fatal report "msg read too small for header: %d". Bytes behind
/// a native message that make no whole message are dropped after the warning "msg read too long got (%d), expected %d".
KMLIB_API int kmlib_msg_read(struct kmlib_cookie* handle, void* buffer, uint32_t* length);

/// Reads one message of any size, frame or native. With 0 or KMLIB_SEQ_MISMATCH the caller owns `*message`; otherwise
/// it is null, and
/// `*length`, if given, 0.
KMLIB_API int kmlib_long_msg_read(struct kmlib_cookie* handle, void** message, uint32_t* length);

/// Read one message as the long read above does, then decode as kmlib_msg_idl_decode() or kmlib_msg_idl_decode_pa();
/// the standard ones refuse a message longer than KMLIB_MSG_SIZE. On a plain handle, a message that the read could not
/// take, for want of memory or because the system call failed, is dropped, so that it is not taken for the reply to the
/// next request; a failed look is KMLIB_EAGAIN, and drops what it could not look at in the same way, if anything is
/// queued, with the report "dropped a message of %d bytes that could not be looked at or taken" (the plain reads above
/// leave it queued). On a handle that hears notifications nothing is dropped that was not read and judged (see the
/// error of a read, above). Like the plain reads, they take whatever comes first, such as the answer to a call that
/// reads none, if they come to it before the next request takes it off. A null handle is KMLIB_ENOMEM for the standard
/// reads, which take their buffer through it, and KMLIB_EINVAL for the long ones.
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
/// malformed, is of a type that has no body record, or whose header names the object type of another body. A frame of
/// its 12-byte header alone, of a type that has a body, is cut short in the fixed layout, which leaves out no field:
/// KMLIB_EINVAL. In the tagged encoding, where a field that does not come is absent and zero, it decodes to a record
/// of zeros with no field present, but for the frame's length in its header. `*record` and `*mask` are written
/// only on success. The block is sized to the record: about its frame and a quarter more, or, for a type whose record
/// on the handle last took more than that, about what that one took; a record that does not fit is decoded again into
/// a block of what it takes, and so is one that uses less than half of a block sized by the last of its type. So no
/// record's block is more than twice what it gets on a new handle, whatever came before it, but where there is no
/// memory for the block that fits it: that record then keeps the block that it was decoded in, and the next of its
/// type is sized afresh. Nothing of the block past
/// the record is the caller's to write, and a small record never takes the 16,384 bytes of a message buffer. The
/// reports say what the decode did. A record that does not fit its first block is measured in arenas of 16,384 bytes
/// (or its frame and 1,024 more), which grow by 1,024 bytes sixteen times and then double; each that is too small
/// reports "Insufficient buffer. Growing the buffer and retrying" at the debug level, after "IDL TLV Decode Error
/// -2(Allocation Failure)" at the error level for a tagged frame. A record whose first block holds it reports nothing,
/// even one of more than 16,384 bytes: the second such record of a type on a handle, or one whose frame is long
/// enough, as a tagged frame may be, the first time too.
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
