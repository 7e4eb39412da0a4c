// Writing and reading single messages.
#include "async/registration.h"
#include "async/set_aside.h"
#include "channel/framing.h"
#include "channel/memory.h"
#include "channel/reply.h"
#include "channel/socket.h"

#include <optional>

namespace kmchan {

int read_socket(kmlib_cookie* handle, void* buffer, uint32_t size) {
  const auto count = static_cast<int>(restarted([&] { return kmhost_read(handle->fd, buffer, size); }));
  if (count < 0 && errno != KMLIB_EAGAIN) {
    kmlib_err(handle, KMLIB_LEVEL_FATAL, "read failed: (%d) %s", errno, last_error());
  }
  return count;
}

ByteView discard_message(kmlib_cookie* handle, std::span<uint8_t> into) {
  if (handle == nullptr) return {};
  if (into.empty()) into = {handle->read_buffer, kReadBufferSize};
  const int saved_errno = errno;
  const ssize_t count = restarted([&] { return kmhost_read(handle->fd, into.data(), into.size()); });
  errno = saved_errno;
  // An empty message has bytes at a place, where nothing read has none.
  return count >= 0 ? ByteView(into.data(), static_cast<size_t>(count)) : ByteView();
}

int peek_length(int fd, uint32_t& length, kmlib_native_hdr* header) {
  kmlib_native_hdr peeked{};
  const auto count =
      static_cast<int>(restarted([&] { return kmhost_recv(fd, &peeked, sizeof peeked, KMHOST_MSG_PEEK); }));
  length = count == sizeof peeked ? claimed_length({&peeked, sizeof peeked}) : static_cast<uint32_t>(count);
  if (header != nullptr) *header = peeked;
  return count;
}

bool is_stale(const kmlib_cookie* handle, ByteView message) {
  if (handle->async_info != nullptr || message.size() < kNativeHeaderSize || is_frame(message)) return false;
  return static_cast<int32_t>(handle->seq - header_of(message.data()).rtsh_seq) > 0;
}

Owned<void> copy_of(kmlib_cookie* handle, ByteView message) {
  Owned<void> copy(kmlib_size_alloc(handle, static_cast<uint32_t>(message.size())));
  if (copy) message.copy_to(copy.get());
  return copy;
}

int report_too_small(kmlib_cookie* handle, uint32_t length) {
  kmlib_err(handle, KMLIB_LEVEL_FATAL, "msg read too small for header: %d\n", static_cast<int>(length));
  return KMLIB_EIO;
}

namespace {

/// No socket buffer is this large. A message that claims more is read as far as this, and then found too short.
constexpr uint32_t kLongestRead = 16 << 20;

/// Where a message stands after a read that failed.
enum class Left {
  kNothing,  ///< none was queued
  kTaken,    ///< the read took it off the queue and refused it
  kQueued,   ///< the read could not take it: the system call failed, or there was no memory for it
};

/// Reads one message of at least a header. `length` is the buffer's size on entry and, on return, the message's, or
/// what was read of one that is refused.
int kmlib_read_sys(kmlib_cookie* handle, void* buffer, uint32_t& length, Left& left) {
  const int count = read_socket(handle, buffer, length);
  left = count >= 0 ? Left::kTaken : errno == KMLIB_EAGAIN ? Left::kNothing : Left::kQueued;
  length = count >= 0 ? static_cast<uint32_t>(count) : 0;
  if (count < 0) return errno;

  if (length >= kNativeHeaderSize && !is_frame({buffer, length})) {
    const uint32_t claimed = header_of(buffer).rtsh_msglen;
    if (length < claimed) {
      kmlib_err(handle, KMLIB_LEVEL_FATAL, "msg read too short got (%d), expected %d\n", count,
                static_cast<int>(claimed));
      return KMLIB_EIO;
    }
    if (length > claimed) {
      kmlib_err(handle, KMLIB_LEVEL_WARNING, "msg read too long got (%d), expected %d\n", count,
                static_cast<int>(claimed));
      length = claimed;
    }
  }
  return length < kNativeHeaderSize ? report_too_small(handle, length) : 0;
}

/// kmlib_msg_read() into a buffer of KMLIB_MSG_SIZE bytes. One that it refuses stays in the handle's read buffer,
/// `length` long.
int msg_read(kmlib_cookie* handle, void* buffer, uint32_t& length, Left& left) {
  length = kReadBufferSize;
  if (const int error = kmlib_read_sys(handle, handle->read_buffer, length, left)) return error;
  if (length > KMLIB_MSG_SIZE) {
    kmlib_err(handle, KMLIB_LEVEL_FATAL, "msg read too large for rtsock message: %d\n", static_cast<int>(length));
    return KMLIB_EIO;
  }
  std::memcpy(buffer, handle->read_buffer, length);
  return kmlib_check_read_seq(handle, buffer);
}

/// kmlib_long_msg_read(). One that it refuses stays in `buffer`, or in the handle's read buffer if it is shorter than a
/// header, `length` long.
int long_read(kmlib_cookie* handle, Owned<void>& buffer, uint32_t& length, Left& left) {
  length = 0;
  uint32_t size = 0;
  if (peek_length(handle->fd, size) < 0) {
    // A failed peek reads as nothing queued yet, whatever its reason. With nothing queued, a caller that waits for its
    // reply reads it in a later round; a message that the peek could not look at is still there.
    left = errno == KMLIB_EAGAIN ? Left::kNothing : Left::kQueued;
    return errno = KMLIB_EAGAIN;
  }
  if (size < kNativeHeaderSize) {
    // Left in the queue, it would block every later read.
    left = Left::kTaken;
    length = static_cast<uint32_t>(discard_message(handle).size());
    return report_too_small(handle, size);
  }
  length = std::min(size, kLongestRead);
  buffer.reset(kmlib_size_alloc(handle, length));
  if (!buffer) {
    left = Left::kQueued;
    length = 0;
    return KMLIB_ENOMEM;
  }
  if (const int error = kmlib_read_sys(handle, buffer.get(), length, left)) return error;
  return kmlib_check_read_seq(handle, buffer.get());
}

/// What a read has taken and refused, copied to the handle's read buffer as far as that holds it.
ByteView keep_refused(kmlib_cookie* handle, ByteView message) {
  const ByteView kept = message.sub(0, kReadBufferSize);
  if (kept.data() != handle->read_buffer) kept.copy_to(handle->read_buffer);
  return {handle->read_buffer, kept.size()};
}

/// After a read that failed: takes the message off the queue if the read could not, and returns what there was of it,
/// as far as the handle's read buffer holds it, or nothing if none was queued.
std::optional<ByteView> clear_queue(kmlib_cookie* handle, Left left, ByteView refused) {
  switch (left) {
    case Left::kNothing: return std::nullopt;
    case Left::kTaken: return keep_refused(handle, refused);
    case Left::kQueued: {
      // After a failed peek, there may be nothing to take.
      const ByteView dropped = discard_message(handle);
      return dropped.data() != nullptr ? std::optional(dropped) : std::nullopt;
    }
  }
  return std::nullopt;
}

/// Who reads a reply. The library's own exchanges read past what cannot be the answer to the request just sent: an
/// answer to an earlier request, which the sequence check has reported; and, for a framed answer, a message that the
/// read refused and that is no frame, and on a handle that hears notifications a native message, which is set aside
/// for its handler. A daemon's own reads hand over what they read.
enum class Reader { kDaemon, kNativeExchange, kFramedExchange };

/// A read of a reply, after which the message is off the queue whatever happens: see read_native().
int read_message(kmlib_cookie* handle, Read read, Owned<void>& buffer, uint32_t& length, Reader reader,
                 bool* took = nullptr) {
  if (read == Read::kNone) return 0;
  if (handle == nullptr) {
    // A standard read takes its buffer through the handle, and so has no memory without one.
    const int error = read == Read::kStandard && !buffer ? KMLIB_ENOMEM : KMLIB_EINVAL;
    buffer.reset();
    return error;
  }
  Left left = Left::kQueued;
  int error = KMLIB_ENOMEM;
  // What was passed over fails the read if nothing comes behind it, unless the reader waits for its reply.
  int passed_over = 0;
  for (uint32_t passed = 0;; ++passed) {
    left = Left::kQueued;
    error = KMLIB_ENOMEM;
    if (read == Read::kLong) {
      error = long_read(handle, buffer, length, left);
    } else {
      if (!buffer) buffer.reset(kmlib_msg_malloc(handle));
      if (buffer) error = msg_read(handle, buffer.get(), length, left);
    }
    if (reader == Reader::kDaemon || passed == kLongestAnswer) break;
    if (error != 0 && error != KMLIB_SEQ_MISMATCH) {
      // A message that the read took and refused, and that is no frame, cannot be the framed answer: it has been
      // reported, and the answer may still be behind it.
      const ByteView refused(read == Read::kLong && buffer ? buffer.get() : handle->read_buffer, length);
      if (reader != Reader::kFramedExchange || left != Left::kTaken || is_frame(refused)) break;
      passed_over = passed_over != 0 ? passed_over : error;
      continue;
    }
    const ByteView message(buffer.get(), length);
    if (error != 0 && is_stale(handle, message)) {
      passed_over = passed_over != 0 ? passed_over : error;
      continue;
    }
    if (reader != Reader::kFramedExchange || !is_asynchronous(handle) || is_frame(message)) break;
    set_aside(handle, read == Read::kLong ? std::move(buffer) : copy_of(handle, message), length);
  }
  if (error == 0) return 0;
  // A reader that waits for its reply (and so asks what was taken) waits on: the reply may still come.
  if (error == KMLIB_EAGAIN && left == Left::kNothing && passed_over != 0 && took == nullptr) error = passed_over;
  const std::optional<ByteView> taken =
      clear_queue(handle, left, {read == Read::kLong && buffer ? buffer.get() : handle->read_buffer, length});
  if (took != nullptr) *took = taken.has_value();
  buffer.reset();
  return error;
}

template <class Decode>
int read_and_decode(kmlib_cookie* handle, Read read, Decode decode, Reader reader = Reader::kDaemon,
                    bool* took = nullptr) {
  Owned<void> buffer;
  uint32_t length = 0;
  const int error = read_message(handle, read, buffer, length, reader, took);
  return error != 0 ? error : decode(buffer.get(), length);
}

auto into_new_arena(kmlib_cookie* handle, void** record, uint32_t** mask) {
  return [=](const void* frame, uint32_t length) { return kmlib_msg_idl_decode(handle, frame, length, record, mask); };
}

auto into_arena(kmlib_cookie* handle, void** record, uint32_t** mask, void* arena, uint32_t arena_size) {
  return [=](const void* frame, uint32_t length) {
    return kmlib_msg_idl_decode_pa(handle, frame, length, record, mask, arena, arena_size);
  };
}

}  // namespace

int read_native(kmlib_cookie* handle, Read read, Owned<void>& reply) {
  uint32_t length = 0;
  return read_message(handle, read, reply, length, Reader::kNativeExchange);
}

int read_reply(kmlib_cookie* handle, Read read, void** record, uint32_t** mask, bool* took) {
  if (took != nullptr) *took = false;
  return read_and_decode(handle, read, into_new_arena(handle, record, mask), Reader::kFramedExchange, took);
}

int read_reply_pa(kmlib_cookie* handle, void** record, uint32_t** mask, void* arena, uint32_t arena_size) {
  return read_and_decode(handle, Read::kLong, into_arena(handle, record, mask, arena, arena_size),
                         Reader::kFramedExchange);
}

int take_message(kmlib_cookie* handle, Owned<void>& message, std::optional<ByteView>& taken) {
  Left left = Left::kQueued;
  uint32_t length = 0;
  const int error = long_read(handle, message, length, left);
  if (error == 0 || error == KMLIB_SEQ_MISMATCH) {
    taken = ByteView(message.get(), length);
    return error;
  }
  taken = clear_queue(handle, left, {message ? message.get() : handle->read_buffer, length});
  message.reset();
  return error;
}

}  // namespace kmchan

using namespace kmchan;

int kmlib_write(kmlib_cookie* handle, const void* buffer, uint32_t length) {
  if (handle == nullptr || buffer == nullptr) return KMLIB_EINVAL;
  const ssize_t written = restarted([&] { return kmhost_write(handle->fd, buffer, length); });
  if (written < 0) return errno;
  if (static_cast<size_t>(written) == length) return 0;
  kmlib_err(handle, KMLIB_LEVEL_FATAL, "wrote %u byte%s to routing socket, got %d", length, length == 1 ? "" : "s",
            static_cast<int>(written));
  return KMLIB_EIO;
}

int kmlib_msg_write_idl(kmlib_cookie* handle, const void* message, const uint32_t* mask) {
  void* frame = nullptr;
  uint32_t length = 0;
  if (const int error = kmlib_msg_idl_encode(handle, message, mask, &frame, &length)) return error;
  const Owned<void> owner(frame);
  return kmlib_write(handle, frame, length);
}

int kmlib_check_read_seq(kmlib_cookie* handle, const void* message) {
  if (message == nullptr) return KMLIB_EINVAL;
  // Without a handle there is no number to hold the message to.
  if (handle == nullptr || is_frame({message, sizeof(uint32_t)})) return 0;
  const bool asynchronous = handle->async_info != nullptr;
  const uint32_t expected = handle->seq;
  const uint32_t received = header_of(message).rtsh_seq;
  if (asynchronous && handle->used_by_stats != 0 && received == 0) return 0;

  if (received != expected && handle->seq_error_fn != nullptr) {
    handle->seq_error_fn(handle, handle->seq_error_ctx, expected, received);
  } else if (received != expected) {
    kmlib_err(handle, asynchronous ? KMLIB_LEVEL_ERROR : KMLIB_LEVEL_FATAL, "%s seq mismatch: (%u != %u)\n",
              asynchronous ? "async message" : "request/reply", expected, received);
  }
  // Follow the kernel's stream, so that one lost notification makes one mismatch.
  if (asynchronous) handle->seq = received + 1;
  return received == expected ? 0 : KMLIB_SEQ_MISMATCH;
}

int kmlib_msg_read(kmlib_cookie* handle, void* buffer, uint32_t* length) {
  if (handle == nullptr || buffer == nullptr) return KMLIB_EINVAL;
  uint32_t size = 0;
  Left left = Left::kNothing;
  const int error = msg_read(handle, buffer, size, left);
  if (length != nullptr && (error == 0 || error == KMLIB_SEQ_MISMATCH)) *length = size;
  return error;
}

int kmlib_peek_pkt_len(int fd) {
  errno = 0;
  uint32_t length = 0;
  return peek_length(fd, length) == kNativeHeaderSize ? static_cast<int>(length) : fail_with(KMLIB_EAGAIN);
}

int kmlib_long_msg_read(kmlib_cookie* handle, void** message, uint32_t* length) {
  if (message != nullptr) *message = nullptr;
  if (length != nullptr) *length = 0;
  if (handle == nullptr || message == nullptr) return KMLIB_EINVAL;
  Owned<void> buffer;
  uint32_t size = 0;
  Left left = Left::kNothing;
  const int error = long_read(handle, buffer, size, left);
  if (error != 0 && error != KMLIB_SEQ_MISMATCH) return error;
  *message = buffer.release();
  if (length != nullptr) *length = size;
  return error;
}

int kmlib_msg_read_idl(kmlib_cookie* handle, void** record, uint32_t** mask) {
  return read_and_decode(handle, Read::kStandard, into_new_arena(handle, record, mask));
}

int kmlib_long_msg_read_idl(kmlib_cookie* handle, void** record, uint32_t** mask) {
  return read_and_decode(handle, Read::kLong, into_new_arena(handle, record, mask));
}

int kmlib_msg_read_idl_pa(kmlib_cookie* handle, void** record, uint32_t** mask, void* arena, uint32_t arena_size) {
  return read_and_decode(handle, Read::kStandard, into_arena(handle, record, mask, arena, arena_size));
}

int kmlib_long_msg_read_idl_pa(kmlib_cookie* handle, void** record, uint32_t** mask, void* arena, uint32_t arena_size) {
  return read_and_decode(handle, Read::kLong, into_arena(handle, record, mask, arena, arena_size));
}
