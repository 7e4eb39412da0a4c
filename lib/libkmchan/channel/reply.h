// The two exchanges with the kernel, and the owner of their replies.
#pragma once

#include "channel/framing.h"
#include "channel/memory.h"
#include "channel/reader.h"

namespace kmchan {

/// For a framed request whose answer is of the type that answer_type() gives for its own.
constexpr uint16_t kAnswerOfRequest = kAnyType - 1;

/// The operations that the kernel answers.
constexpr bool is_get(uint8_t op) { return op == KMLIB_OP_GET || op == KMLIB_OP_GETNEXT; }
constexpr bool is_get_like(uint8_t op) { return is_get(op) || op == KMLIB_OP_ADD_GET || op == KMLIB_OP_CHG_GET; }

constexpr Read read_if(bool answered, Read read) { return answered ? read : Read::kNone; }

/// Writes a native message of the library's, of `length` bytes, and enters in the handle's account the answer that it
/// is owed: if the caller `reads` one, or if the kernel answers it and the handle does not hear (on a handle that
/// hears, the answer to a request that the caller does not read is the handlers'). The answer is a native message
/// numbered as the request, of object type `answer` if the caller checks one; or, with `framed`, a frame of `answer`,
/// for a request that the kernel answers with a frame.
int write_native(kmlib_cookie* handle, const void* message, uint32_t length, bool reads = false,
                 uint16_t answer = kAnyType, bool framed = false);

/// Writes a native message of the library's whose answer is collected later, wherever it comes: the account enters
/// nothing for it, and the reader keeps its parts for their collector.
int write_collected_later(kmlib_cookie* handle, const void* message, uint32_t length);

/// The same for a body record, written as a frame in the fixed layout, or tagged with a mask; its answer is a frame of
/// `answer`, by default the type that answers the request's. With `answered_if_refused`, a request that the kernel
/// refuses with KMLIB_ENOENT is still answered, and its answer stays owed.
int write_framed(kmlib_cookie* handle, const void* record, const uint32_t* mask = nullptr, bool reads = false,
                 uint16_t answer = kAnswerOfRequest, bool answered_if_refused = false);

/// Writes a body record in the fixed layout and reads the decoded reply, a frame of `answer` (by default the type that
/// answers the request's). `*reply` and `*mask` are written only when a reply has been decoded.
int exchange_framed(kmlib_cookie* handle, const void* request, Read read, void** reply, uint32_t** mask,
                    uint16_t answer = kAnswerOfRequest);

/// The same for a caller's typed out-pointer, which is set to null on failure.
template <class T>
int exchange(kmlib_cookie* handle, const void* request, Read read, T** reply, uint32_t** mask,
             uint16_t answer = kAnswerOfRequest) {
  void* record = nullptr;
  const int error = exchange_framed(handle, request, read, &record, mask, answer);
  if (reply != nullptr && (error != 0 || read != Read::kNone)) *reply = static_cast<T*>(record);
  return error;
}

/// Writes a native message of the length that its header gives, and reads the reply: the native message numbered as
/// the request, of object type `answer` if the caller checks one. For Read::kStandard, `reply` holds a standard buffer
/// already: once the request is out, its reply must be read, or the next request would get it. After a failure, a
/// sequence mismatch included, `reply` is empty. A frame is passed on as it came: see native_view().
int exchange_native(kmlib_cookie* handle, const kmlib_native_hdr& request, Read read, Owned<void>& reply,
                    uint16_t answer = kAnyType);

/// The read alone, of what `awaited` says. For Read::kStandard it allocates `reply` if that is empty. After a failure
/// `reply` is empty, and the message is off the queue whatever went wrong (see receive()).
int read_native(kmlib_cookie* handle, const Awaited& awaited, Read read, Owned<void>& reply);

/// Drops the reply to a request that its caller gives up on, if it is queued, and what comes before it as a read of it
/// would: a notification is kept, and what no request awaits dropped after its report. It drops nothing else.
void drop_own(kmlib_cookie* handle, const Awaited& awaited, const Reading& reading = {});

/// The read of the framed answer to a request that the library has sent, decoded as kmlib_msg_read_idl() or
/// kmlib_long_msg_read_idl() would decode it, waiting as `patience` says.
int read_reply(kmlib_cookie* handle, const Awaited& answer, Read read, void** record, uint32_t** mask,
               Patience patience = Patience::none());

/// The same for kmlib_long_msg_read_idl_pa().
int read_reply_pa(kmlib_cookie* handle, const Awaited& answer, void** record, uint32_t** mask, void* arena,
                  uint32_t arena_size);

/// The bytes of a message that a read has accepted, if it is a native one of object type `type`; else empty.
inline ByteView native_view(const void* message, uint8_t type) {
  if (message == nullptr || is_frame({message, kNativeHeaderSize})) return {};
  const kmlib_native_hdr header = header_of(message);
  return header.rtsh_type == type ? ByteView(message, header.rtsh_msglen) : ByteView();
}

/// Sets a caller's out-pointer to null and returns `error`: `return fail(reply, KMLIB_ENOMEM);`
template <class T>
int fail(T** reply, int error) {
  if (reply != nullptr) *reply = nullptr;
  return error;
}

/// For the calls that leave `*reply` alone unless a reply has been read: calls `get(T**)` and returns its result.
template <class T, class Get>
int get_or_leave(T** reply, Get get) {
  T* message = nullptr;
  const int error = get(&message);
  if (message != nullptr) *reply = message;
  return error;
}

/// For the calls whose `*mask` is the mask of the reply that they read, and so null for a reply in the fixed layout,
/// which has none: a read alone leaves it as it was then. Calls `get(uint32_t** mask)`, and writes `*mask` only when
/// that has read a reply.
template <class Get>
int with_reply_mask(uint32_t** mask, Read read, Get get) {
  uint32_t* received = nullptr;
  const int error = get(mask != nullptr ? &received : nullptr);
  if (error == 0 && read != Read::kNone && mask != nullptr) *mask = received;
  return error;
}

/// For the calls whose failure clears the mask pointer as well. A read writes neither unless it succeeds.
template <class T>
void clear_reply(T** reply, uint32_t** mask) {
  if (reply != nullptr) *reply = nullptr;
  if (mask != nullptr) *mask = nullptr;
}

/// A decoded reply whose fields the library itself reads. Frames skip the sequence check, so any queued frame can
/// arrive as the answer: the record is there only if it has the expected object type.
template <class T>
class Reply {
 public:
  explicit Reply(uint8_t type) : type_(type) {}

  /// Calls `get(T**)`, such as a public get, and keeps its reply in place of the last one. Returns the call's error, or
  /// KMLIB_EINVAL for a reply of another type.
  template <class Get>
  int fetch(Get get) {
    T* record = nullptr;
    const int error = get(&record);
    record_.reset(record);
    if (error == 0 && record != nullptr && header_of(record).rtsh_type == type_) return 0;
    record_.reset();
    return error != 0 ? error : KMLIB_EINVAL;
  }

  T& operator*() const { return *record_; }
  T* operator->() const { return record_.get(); }

  /// Hands the record to the caller.
  T* release() { return record_.release(); }

 private:
  uint8_t type_;
  Owned<T> record_;
};

}  // namespace kmchan
