/// @file
/// The counters and the log of the kernel's packet filters.
///
/// An answer comes in parts, which the gets gather into a list. The caller frees `*list` with kmlib_msg_list_free();
/// after a failure it is null, but a null handle is refused before anything is written, and `*list` keeps its value.
///
/// Unless a call says otherwise it returns 0 or an error number: KMLIB_EINVAL for a null handle or list pointer, for a
/// part of another object type than the answer's, wherever it comes, the first part too, and for a part of another
/// version than the first part's, which is taken at any version (0 or 7 as well); KMLIB_EIO for a part that is shorter
/// than its fields say; KMLIB_ENOMEM; or
/// the error of the write or a read (see <kmchan/io.h>). (Two calls that take a handle only for memory say below what
/// they give without one.)
///
/// After a failure the rest of the answer is read and dropped, so that the next request on the handle gets its own:
/// once a part that says that more follow has come, or a message has come in a part's place, parts are dropped up to
/// one that says that it is the last, for as long as each comes within 20 ms of the one before, and no more than 65,535
/// messages. A message that is neither a part nor, on a handle that hears notifications, a notification ends the drop
/// and stays queued; after a get that waits, the next request takes it off (see <kmchan/io.h>). Where the reads go on
/// failing, what they could not read of the answer is dropped wherever it is met, up to its last part, and so is what a
/// drop leaves of it; the report "dropped %u parts of an answer of type %u to request %u, which failed: (%d) %s" says
/// how many parts were dropped behind the message that failed the answer (see <kmchan/io.h>). Nothing queued before
/// the first part is only "not yet": KMLIB_EAGAIN, and nothing is dropped. An answer that kmlib_get_dfwsm_list()
/// collects after a get that did not wait is not dropped where its parts run out before the last: see that call.
///
/// The parts carry the number of the request that they answer, an answer to a get that did not wait the number that the
/// get went out with (0 on a handle that is used by statistics). On a handle that hears notifications a notification
/// may come between them. It fails nothing: the reader keeps it for kmlib_async_event_process() (see <kmchan/async.h>).
/// The calls that collect an answer that began before them, kmlib_get_dfwsm_list() and kmlib_dfwsm_get_async_cb(), read
/// the parts that the handle keeps before the socket, so that an answer split between the two is collected whole. As
/// they wrote nothing themselves, what they meet that is another's stays its owner's: an answer to the daemon's own
/// write, all of it where the kernel answers in several messages, is kept for its reads (see <kmchan/io.h>), and a late
/// answer, an answer that an earlier exchange left and a frame that nobody awaits (unless it is the daemon's, as there)
/// are dropped with their report; they go on to their parts.
///
/// `sel`, `arg1`, `arg2` and `time_sel` are passed to the kernel as they are. Names are cut to 128 characters (129
/// bytes with the NUL) without an error: names that differ only beyond them reach the kernel as one.
///
/// The gets send any `op`. Those that wait read an answer for every `op`, except that the log calls read none for
/// KMLIB_OP_CLEAR; after an `op` that the kernel does not answer, that read gives KMLIB_EAGAIN. The gets that do not
/// wait only send.
///
/// A get that waits, whose parts stop before the one that says that it is the last, waits 20 ms for the next, as the
/// drop above does, and then gives KMLIB_EAGAIN with `*list` null: the parts that it took are dropped, and the answer
/// can no longer be had. A part of it that comes later is owed to nobody, and the next request takes it off with a
/// report.
///
/// On a handle that hears notifications, one queued before the request is kept. A native notification that comes after
/// the request and carries its number, as the second of two that the kernel sends while it answers does (see
/// <kmchan/io.h>), is taken for a part only if it is of the answer's object type; one of another type is kept for the
/// event processing.
#pragma once

#include <kmchan/async.h>
#include <kmchan/msg_list.h>

KMLIB_BEGIN_DECLS

/// A counter request or a part of its answer: KMLIB_TYPE_DFWSTATS. A request's names follow, each filled up to a word;
/// a part's data start at `rtsh_fixed_len`.
struct kmlib_dfwstats_msg {
  struct kmlib_native_hdr hdr;  ///< `rtsh_param` is the counter type, `rtsh_tag` the caller's `sel`
  uint32_t filter_index;        ///< 0 for none
  uint8_t more;                 ///< KMLIB_DFW_MORE if another part follows
  uint8_t reserved0;
  uint16_t data_len;  ///< of a request's counter name with its NUL, or of a part's data
  uint32_t arg1;
  uint32_t arg2;
  uint16_t name2_len;  ///< of the second name with its NUL
  uint16_t async;      ///< 1 if the answer will be collected later
  uint16_t flags;
  uint16_t reserved1;
  /// The cookie of an asynchronous get, which the kernel returns. It travels in host order, as the whole struct does:
  /// the cookie is its low word, at +52 on the big-endian router and at +48 on a little-endian host.
  uint64_t user_data;
};
KMLIB_ASSERT_OFFSET(kmlib_dfwstats_msg, data_len, 30);
KMLIB_ASSERT_OFFSET(kmlib_dfwstats_msg, user_data, 48);
KMLIB_ASSERT_SIZE(kmlib_dfwstats_msg, 56);

/// A log request or a part of its answer: KMLIB_TYPE_FIREWALL_LOG.
struct kmlib_dfwlog_msg {
  struct kmlib_native_hdr hdr;  ///< `rtsh_tag` is the caller's `sel`
  uint8_t time_sel;
  uint8_t reserved0[3];
  uint32_t time[2];
  uint32_t if_index;
  uint32_t filter_index;
  uint8_t reserved1[3];
  uint8_t more;  ///< KMLIB_DFW_MORE if another part follows
  uint32_t reserved2;
};
KMLIB_ASSERT_OFFSET(kmlib_dfwlog_msg, time, 28);
KMLIB_ASSERT_OFFSET(kmlib_dfwlog_msg, more, 47);
KMLIB_ASSERT_SIZE(kmlib_dfwlog_msg, 52);

#define KMLIB_DFW_MORE 1

/// The counter types that mean something to the library: those whose name needs no filter, and all of a filter's.
#define KMLIB_DFW_COUNTER_BY_NAME 4
#define KMLIB_DFW_COUNTER_ALL 5

/// The bit of `flags` that `set_flag` asks for.
#define KMLIB_DFWSTATS_FLAG 0x1

/// Clear counters: all, those of a filter, those of a type, or with all keys. `counter_name` may be null, and is sent
/// only with a filter index or with KMLIB_DFW_COUNTER_BY_NAME.
KMLIB_API int kmlib_dfwsm_clear_all(struct kmlib_cookie* handle, uint8_t sel);
KMLIB_API int kmlib_dfwsm_clear_by_index(struct kmlib_cookie* handle, uint8_t sel, uint32_t filter_index,
                                         const char* counter_name);
KMLIB_API int kmlib_dfwsm_clear_by_counter_type(struct kmlib_cookie* handle, uint8_t sel, const char* counter_name,
                                                uint8_t ctr_type);
KMLIB_API int kmlib_dfwsm_clear_common(struct kmlib_cookie* handle, uint8_t sel, uint32_t filter_index,
                                       const char* counter_name, uint8_t ctr_type);

/// Get the counters of a filter, and those of its prefix-specific action `psa_name`, which may be null.
KMLIB_API int kmlib_dfwsm_get_by_index(struct kmlib_cookie* handle, uint32_t filter_index, uint8_t sel, uint8_t op,
                                       uint32_t arg1, uint8_t ctr_type, uint8_t set_flag, kmlib_msg_list_t** list);
KMLIB_API int kmlib_dfwsm_get_psa_by_index(struct kmlib_cookie* handle, uint32_t filter_index, uint8_t sel, uint8_t op,
                                           const char* psa_name, uint32_t arg1, uint32_t arg2, uint8_t ctr_type,
                                           kmlib_msg_list_t** list);

/// Gets one counter; `counter_name` is required. With `no_wait` it only sends the request, numbered 0 on a handle that
/// is used by statistics, and sets `*list` to null: kmlib_get_dfwsm_list() collects the answer. Its parts are kept for
/// that call on any handle, wherever they come and however many other requests come between, and no other call takes
/// them for its answer: not the daemon's own reads of <kmchan/io.h>, nor kmlib_async_event_process(), nor
/// kmlib_destroy_async_context(), which leaves them for the collection. On an asynchronous handle used by statistics,
/// though, whose answers for the handler of kmlib_dfwstatsm_async_register() are numbered 0 too, nothing can tell them
/// from those: the event processing hands them out with the notifications, in the order they came, to that handler, or
/// without one drops them with the report "received async message with no handler: 22", so collect before it there.
/// The daemon's reads never take them, and once the record is destroyed no handler can, and they are the collection's.
/// On any other handle its parts are kept for the collection whatever their number: while one numbered 0 is pending
/// (on a plain handle used by statistics, every one; on a handle not used by statistics, one that went out after
/// 0xFFFFFFFF), a part numbered 0 of an asynchronous get's answer (below) is taken for it as well, since the wire
/// cannot tell the two apart.
/// Another get that does not wait drops the parts kept of this one, those that came before it included, and so does
/// the end of its collection drop what more came of it: see kmlib_get_dfwsm_list(). Where the reads before that other
/// get fail, it is not written while those parts may be queued unread, and fails with the read's error (see
/// <kmchan/io.h>). `seq`, which may be null, receives the request's number.
KMLIB_API int kmlib_dfwsm_get_by_filter_index_counter_name(struct kmlib_cookie* handle, uint32_t filter_index,
                                                           const char* counter_name, uint8_t sel, uint8_t ctr_type,
                                                           kmlib_msg_list_t** list, uint8_t no_wait, uint8_t set_flag,
                                                           uint32_t* seq);

/// The same with all keys; both names may be null.
KMLIB_API int kmlib_dfwsm_get_common(struct kmlib_cookie* handle, uint32_t filter_index, uint8_t sel, uint8_t op,
                                     const char* name2, const char* counter_name, uint32_t arg1, uint32_t arg2,
                                     uint8_t ctr_type, kmlib_msg_list_t** list, uint8_t no_wait, uint8_t set_flag,
                                     uint32_t* seq);

/// Reads the answer to a get that did not wait. `user_data`, which may be null, receives that of the last part read.
/// Until the first part has come it gives KMLIB_EAGAIN. Another call that meets the answer's parts keeps them for this
/// one, on any handle: they are no notifications, and have no sequence check. If one of them could not be kept for want
/// of memory, this call gives KMLIB_ENOMEM and drops the rest of the answer, which could not be handed over whole. If
/// the parts run out before the last has come, it keeps those that came, with the answer's number, and gives
/// KMLIB_EAGAIN: the next call goes on from them and hands over the answer whole, however many other requests come
/// between. A look or a read that fails takes nothing, and is made again up to three times more; if the reads go on
/// failing, the call gives the error of the last and keeps what it found in the same way, for the next call. On an
/// asynchronous handle used by statistics, though, whose handler cannot tell the parts left queued from an answer of
/// its own, the answer has failed then: the call gives the error, and drops the rest of it wherever it comes (see
/// <kmchan/io.h>). The next
/// get that does not wait, or closing the handle, drops them after the report "dropped %u parts of an answer of type %u
/// to request %u: the rest of it was never collected", and the answer can no longer be collected.
KMLIB_API int kmlib_get_dfwsm_list(struct kmlib_cookie* handle, kmlib_msg_list_t** list, uint64_t* user_data);

/// The asynchronous gets send a request numbered 0 and set `*list` to null. The answer, with `cookie`, comes to this
/// handle, for the handler of kmlib_dfwstatsm_async_register(): send them on an asynchronous handle that has one. While
/// a get that did not wait and went out numbered 0 is pending, on any handle but an asynchronous one used by
/// statistics, the parts of their answers are kept for its collection, as nothing tells them apart (see
/// kmlib_dfwsm_get_by_filter_index_counter_name()). On a plain handle the answer to a get is owed to nobody, and the
/// next request drops its parts with the report "dropped a message of type 22, %u bytes, that no request awaits",
/// unless the daemon reads them first; a handle that hears without a record passes them over. Only the second requires
/// `counter_name`.
KMLIB_API int kmlib_dfwsm_get_by_index_async(struct kmlib_cookie* handle, uint32_t filter_index, uint8_t sel,
                                             uint8_t op, uint32_t arg1, uint8_t ctr_type, uint8_t set_flag,
                                             kmlib_msg_list_t** list, uint32_t cookie);
KMLIB_API int kmlib_dfwsm_get_by_filter_index_counter_name_async(struct kmlib_cookie* handle, uint32_t filter_index,
                                                                 const char* counter_name, uint8_t sel,
                                                                 uint8_t ctr_type, kmlib_msg_list_t** list,
                                                                 uint8_t set_flag, uint32_t cookie);
KMLIB_API int kmlib_dfwsm_get_async_common(struct kmlib_cookie* handle, uint32_t filter_index, uint8_t sel, uint8_t op,
                                           const char* name2, const char* counter_name, uint32_t arg1, uint32_t arg2,
                                           uint8_t ctr_type, kmlib_msg_list_t** list, uint8_t set_flag,
                                           uint32_t cookie);

/// Registers for the answers to counter gets (KMLIB_TYPE_DFWSTATS).
KMLIB_API int kmlib_dfwstatsm_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

/// For that handler: takes over the message that it got, whatever the result, and reads the parts that follow it. A
/// read that fails is reported as fatal. `seq`, `flags` and `cookie` may be null, and receive the first part's.
/// Without a handle, through which the list is taken, the call reports the list that it cannot have, as a warning to
/// the default reporter, frees the message and returns KMLIB_ENOMEM.
KMLIB_API int kmlib_dfwsm_get_async_cb(struct kmlib_cookie* handle, void* first_part, kmlib_msg_list_t** list,
                                       uint32_t* seq, uint16_t* flags, uint32_t* cookie);

/// The length of all counter data in a list; 0 for a null list or one of other messages.
KMLIB_API uint32_t kmlib_dfwsm_list_to_counter_len(struct kmlib_cookie* handle, const kmlib_msg_list_t* list);

/// Copies those data, back to back, into a buffer that the caller frees with kmlib_msg_free(). If there are none, and
/// after a failure, `*buffer` is null and `*length` 0. `length` may be null. The buffer is taken through the handle:
/// without one the call returns 0 for a list without data, and KMLIB_ENOMEM for any other.
KMLIB_API int kmlib_dfwsm_list_get_counters(struct kmlib_cookie* handle, const kmlib_msg_list_t* list, void** buffer,
                                            uint32_t* length);

/// Clears the log.
KMLIB_API int kmlib_dfwlm_clear_all(struct kmlib_cookie* handle, uint8_t sel);

/// Get the log: whole, or by interface, filter or time. `time` is required and points to 8 bytes.
KMLIB_API int kmlib_dfwlm_get_all(struct kmlib_cookie* handle, uint8_t sel, kmlib_msg_list_t** list);
KMLIB_API int kmlib_dfwlm_get_by_if_index(struct kmlib_cookie* handle, uint8_t sel, uint8_t op, uint32_t if_index,
                                          kmlib_msg_list_t** list);
KMLIB_API int kmlib_dfwlm_get_by_filter_index(struct kmlib_cookie* handle, uint8_t sel, uint8_t op,
                                              uint32_t filter_index, kmlib_msg_list_t** list);
KMLIB_API int kmlib_dfwlm_get_by_time(struct kmlib_cookie* handle, uint8_t sel, uint8_t op, uint8_t time_sel,
                                      const void* time, kmlib_msg_list_t** list);

/// The same with all keys; those that are not meant are 0 or null. KMLIB_OP_CLEAR has no answer: `list` may then be
/// null, and `*list` becomes null.
KMLIB_API int kmlib_dfwlm_request(struct kmlib_cookie* handle, uint8_t sel, uint8_t op, uint8_t time_sel,
                                  const void* time, uint32_t filter_index, uint32_t if_index, kmlib_msg_list_t** list);

KMLIB_END_DECLS
