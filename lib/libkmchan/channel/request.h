// Building requests. A request is a record at the start of a buffer, with whatever it points to behind it.
//
// Only what a request takes is zeroed: its record, and each piece with its padding as it is handed out. The buffer
// holds the most that a request may take, and a request is never handed to a caller, so clearing the rest would cost
// more than building the request, for bytes that nobody reads and that never reach the socket.
//
// Nothing that adds to a request returns an error. What does not fit, or is missing, makes the request fail as a whole
// when it is sent, so an operation reads as its checks, its fields and one call.
#pragma once

#include <kmchan/idl/common.h>
#include <kmchan/idl/option.h>
#include <kmchan/sockaddr.h>

#include <climits>
#include <utility>

#include "channel/reply.h"
#include "codec/type_info.h"

namespace kmchan {

/// The most characters of an interface name in a framed request; a NUL follows them.
constexpr size_t kLongestInterfaceName = 59;

/// The bytes that an arm takes inside its union.
inline size_t arm_size(const codec::Arm& arm) {
  return arm.type == nullptr ? 0 : arm.by_pointer ? sizeof(void*) : arm.type->size;
}

/// Whether a union at `storage` would travel without the arm that it selects: one held by pointer, with no record
/// there. In the fixed layout that is an arm of no bytes, from which no arm can be read, so the kernel refuses the
/// request.
inline bool lacks_its_arm(const codec::Arm& arm, const void* storage) {
  if (!arm.by_pointer) return false;
  const void* pointer = nullptr;
  std::memcpy(&pointer, storage, sizeof pointer);
  return pointer == nullptr;
}

/// Fills in the version letter, the object type, the operation and the fixed length of either kind of header. Lengths
/// that travel are those of the 32-bit target, on every host.
template <class Header>
void init_header(Header& header, uint8_t type, uint8_t op, uint16_t fixed_length) {
  header.rtsh_version = kmlib_msg_versions[1 + type];
  header.rtsh_type = type;
  header.rtsh_op = op;
  header.rtsh_fixed_len = fixed_length;
}

inline uint32_t next_seq(kmlib_cookie* handle) { return ++handle->seq; }

/// As init_header(), with the next sequence number and with the fixed length for the message length.
inline void init_numbered_header(rts_hdr& header, kmlib_cookie* handle, uint8_t type, uint8_t op,
                                 uint16_t fixed_length) {
  init_header(header, type, op, fixed_length);
  header.rtsh_msglen = fixed_length;
  header.rtsh_seq = next_seq(handle);
}

/// The buffer of a request, handed out front to back.
class RequestBuffer {
 public:
  /// False if there was no memory, or no handle to take it from; nothing else may then be used.
  explicit operator bool() const { return memory_ != nullptr; }

  /// Makes the request fail with `error`, unless it is failing already.
  void refuse(int error = KMLIB_EINVAL) {
    if (error_ == 0) error_ = error;
  }
  int error() const { return error_; }

  /// `count` zeroed items; null, with the request refused, if they do not fit.
  template <class T>
  T* take(uint64_t count = 1) {
    return static_cast<T*>(take_bytes(count * sizeof(T), alignof(T)));
  }

  /// A copy of `count` items; null, with the request refused, if they do not fit or `items` is null.
  template <class T>
  T* copy(const T* items, uint64_t count = 1) {
    return static_cast<T*>(copy_bytes(items, count * sizeof(T), alignof(T)));
  }

 protected:
  /// How the buffer is zeroed: as the request takes it, or whole, for a block that is handed to a caller.
  enum class Zeroed : bool { kAsTaken, kWhole };

  /// A buffer of the standard size is the handle's own, unless a request that this one interrupts (from a callback)
  /// holds it: then it is one of its own, so that the request of the call that it interrupts stays as it was.
  RequestBuffer(kmlib_cookie* handle, size_t record_size, size_t capacity, Zeroed zeroed = Zeroed::kAsTaken);
  RequestBuffer(const RequestBuffer&) = delete;
  RequestBuffer& operator=(const RequestBuffer&) = delete;
  ~RequestBuffer() { discard(); }

  /// Every piece starts on a word and is followed by zeros up to the next.
  void* take_bytes(uint64_t size, size_t alignment);
  void* copy_bytes(const void* from, uint64_t size, size_t alignment);

  /// A copy of at most `longest` characters with a NUL, and its length with the NUL. Empty for a null text.
  std::span<char> copy_text(const char* text, size_t longest);

  kmlib_cookie* handle() const { return handle_; }
  void* start() const { return memory_; }
  size_t used() const { return used_; }
  void discard();
  /// For a buffer zeroed whole, which is not the handle's.
  void* disown() { return std::exchange(memory_, nullptr); }

 private:
  kmlib_cookie* handle_;
  uint8_t* memory_;
  bool kept_;  ///< whether the buffer is the handle's
  size_t capacity_;
  size_t used_;
  int error_ = 0;
};

/// What all framed requests have, whatever their record.
class FramedRequest : public RequestBuffer {
 public:
  rts_hdr& header() const { return *static_cast<rts_hdr*>(start()); }

  /// Gives the request the handle's next sequence number. Not every request takes one.
  void number() const { header().rtsh_seq = next_seq(handle()); }

  /// At most `longest` characters and a NUL, which the length counts. A null text leaves the field empty.
  void set_text(char*& field, uint32_t& length, const char* text, size_t longest);

  template <class T>
  void set_list(T*& field, uint32_t& length, const std::type_identity_t<T>* items, uint32_t count) {
    field = count != 0 ? copy(items, count) : nullptr;
    length = field != nullptr ? count : 0;
  }

  /// A prefix travels in whole words. With a length of 0 it is empty, and `bytes` is not read.
  void set_prefix(prefix& field, const void* bytes, uint16_t length_in_bits);

  /// A list of one address, or of none if `address` is null or its length byte is 0.
  void set_address(sockaddr_idl*& field, uint32_t& count, const kmlib_sockaddr* address);

  /// The same from a received address. One that came as raw bytes goes out as raw bytes, and one whose length byte
  /// exceeds those bytes is left out.
  void carry_address(sockaddr_idl*& field, uint32_t& count, const sockaddr_idl& received);

  /// Appends an option whose arm starts with `image` and is zero after it. Returns the option, which has room for its
  /// own arm only, or null; an option beyond KMLIB_MAX_OPTIONS refuses the request with KMLIB_ENOMEM.
  rts_msg_info* add_option(uint32_t code, ByteView image = {});

  /// Sends the request and reads nothing.
  int send() const { return error() != 0 ? error() : write_framed(handle(), start()); }

  /// Sends the request for a caller that reads its answer itself, a frame of `answer`: the answer is owed to the call,
  /// on a handle that hears too. With `answered_if_refused`, a refusal with KMLIB_ENOENT leaves it owed.
  int send_and_read_later(uint16_t answer, bool answered_if_refused = false) const {
    return error() != 0 ? error() : write_framed(handle(), start(), nullptr, true, answer, answered_if_refused);
  }

  /// Sends the request and hands the decoded reply to the caller. `*reply` is null after any failure.
  template <class Record>
  int get(Read read, Record** reply, uint32_t** mask) const {
    return error() != 0 ? fail(reply, error()) : exchange(handle(), start(), read, reply, mask);
  }

 protected:
  FramedRequest(kmlib_cookie* handle, size_t record_size) : RequestBuffer(handle, record_size, KMLIB_MSG_SIZE) {}
};

/// A request whose record is a message body. Its schema's "codecs/NAME.h" must be included.
template <class T>
class Request : public FramedRequest {
 public:
  static constexpr uint16_t kFixedLength = codec::Codec<T>::kTargetSize;

  /// The sequence number and the message length stay 0.
  Request(kmlib_cookie* handle, uint8_t type, uint8_t op) : FramedRequest(handle, sizeof(T)) {
    if (*this) init_header(header(), type, op, kFixedLength);
  }

  /// Sets the message length to the fixed length, plus `counted` bytes filled up to a word.
  void state_length(size_t counted = 0) const {
    header().rtsh_msglen = static_cast<uint32_t>(kFixedLength + round_up(counted));
  }

  T& operator*() const { return *static_cast<T*>(start()); }
  T* operator->() const { return &**this; }
};

/// A body record that is zero but for its header, for the calls that need no buffer. It takes the next sequence number,
/// and its message length is its fixed length. T starts with `hdr`.
template <class T>
T numbered_record(kmlib_cookie* handle, uint8_t type, uint8_t op) {
  T record{};
  init_numbered_header(record.hdr, handle, type, op, Request<T>::kFixedLength);
  return record;
}

/// A zeroed native message that is all fixed part, for the calls that need no buffer. T starts with `hdr`.
template <class T>
T native_message(uint8_t type, uint8_t op) {
  T message;
  std::memset(&message, 0, sizeof message);
  init_header(message.hdr, type, op, sizeof(T));
  message.hdr.rtsh_msglen = sizeof(T);
  return message;
}

/// A native request: a T that starts with `hdr`, then its variable parts. The message length follows what is appended.
template <class T>
class NativeRequest : public RequestBuffer {
 public:
  /// For Read::kStandard it takes the reply's buffer as well, and is false without either.
  NativeRequest(kmlib_cookie* handle, uint8_t type, uint8_t op, Read read, size_t capacity = KMLIB_MSG_SIZE)
      : RequestBuffer(handle, sizeof(T), capacity), read_(read) {
    if (*this && read == Read::kStandard) reply_.reset(kmlib_msg_malloc(handle));
    if (read == Read::kStandard && !reply_) discard();
    if (*this) **this = native_message<T>(type, op);
  }

  T& operator*() const { return *static_cast<T*>(start()); }
  T* operator->() const { return &**this; }

  /// Gives the request the handle's next sequence number. Not every request takes one.
  void number() const { (*this)->hdr.rtsh_seq = next_seq(handle()); }

  /// Appends bytes, filled up to a word, and stores their number in the length field if it can hold it.
  template <class Length>
  void append(Length& length, const void* bytes, uint64_t size) {
    if (size > std::numeric_limits<Length>::max()) return refuse();
    if (size != 0) copy_bytes(bytes, size, 1);
    length = static_cast<Length>(size);
    (*this)->hdr.rtsh_msglen = static_cast<uint32_t>(used());
  }

  /// The same for at most `longest` characters and a NUL. A null text appends nothing.
  template <class Length>
  void append_text(Length& length, const char* text, size_t longest = SIZE_MAX) {
    const size_t size = copy_text(text, longest).size();
    if (size > std::numeric_limits<Length>::max()) return refuse();
    length = static_cast<Length>(size);
    (*this)->hdr.rtsh_msglen = static_cast<uint32_t>(used());
  }

  /// Appends zeros, filled up to a word, for the caller to fill. Null, with the request refused, if they do not fit.
  uint8_t* append_zeros(uint64_t size) {
    uint8_t* zeros = take<uint8_t>(size);
    (*this)->hdr.rtsh_msglen = static_cast<uint32_t>(used());
    return zeros;
  }

  /// Sends the request, and reads the reply if one is expected.
  int send() {
    if (error() != 0) return error();
    if (collected_later_) return write_collected_later(handle(), &(*this)->hdr, (*this)->hdr.rtsh_msglen);
    if (reads_later_ || framed_answer_) {
      return write_native(handle(), &(*this)->hdr, (*this)->hdr.rtsh_msglen, reads_later_, answer_, framed_answer_);
    }
    return exchange_native(handle(), (*this)->hdr, read_, reply_, answer_);
  }

  /// For a caller that reads the answer itself, after send(): the answer is owed to it, on a handle that hears too.
  void reads_later() { reads_later_ = true; }

  /// For a request whose answer is collected later, by a call of its own: it is owed to nobody meanwhile.
  void collected_later() { collected_later_ = true; }

  /// For a caller that checks the object type of the answer: its reply must be of `type`.
  void answered_by(uint8_t type) { answer_ = type; }

  /// For a request that the kernel answers with a frame of `type`, which the caller does not read: the answer is owed
  /// as that frame. With reads_later(), the caller reads it itself.
  void answered_by_frame(uint8_t type) {
    answer_ = type;
    framed_answer_ = true;
  }

  /// The reply after a successful send(), if it is native and of object type `type`; else empty.
  ByteView reply(uint8_t type) const { return native_view(reply_.get(), type); }

  /// Sends the request and hands the reply to the caller. `*reply` is null after any failure, and if none is expected.
  template <class Message>
  int get(Message** reply) {
    if (const int failure = send()) return fail(reply, failure);
    if (reply != nullptr) *reply = static_cast<Message*>(reply_.release());
    return 0;
  }

 private:
  Read read_;
  Owned<void> reply_;
  uint16_t answer_ = kAnyType;
  bool reads_later_ = false;
  bool framed_answer_ = false;
  bool collected_later_ = false;
};

}  // namespace kmchan
