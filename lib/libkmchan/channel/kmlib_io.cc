// Writing and reading single messages. Every read goes through the reader of the socket.
#include "async/registration.h"
#include "channel/account.h"
#include "channel/framing.h"
#include "channel/memory.h"
#include "channel/reader.h"
#include "channel/reply.h"
#include "channel/socket.h"

namespace kmchan {
namespace {

/// A daemon's own read: what is kept comes first, in the order it came, and what the read cannot take stays queued. A
/// standard one hands over a read that starts with a frame whole, as the socket gave it.
constexpr Reading kDaemonsRead{.collecting = true, .drops_untaken = false};
constexpr Reading kDaemonsStandardRead{.collecting = true, .drops_untaken = false, .whole_read = true};

/// A read whose message is handed over in `buffer`: for a standard read, copied into it (allocated if empty), which
/// holds KMLIB_MSG_SIZE bytes. After a failure, a sequence mismatch included, `buffer` is empty.
int read_message(kmlib_cookie* handle, const Awaited& awaited, Read read, const Reading& reading, Owned<void>& buffer,
                 uint32_t& length) {
  if (read == Read::kNone) return 0;
  if (handle == nullptr) {
    // A standard read takes its buffer through the handle, and so has no memory without one.
    const int error = read == Read::kStandard && !buffer ? KMLIB_ENOMEM : KMLIB_EINVAL;
    buffer.reset();
    return error;
  }
  if (read == Read::kStandard && !buffer) buffer.reset(kmlib_msg_malloc(handle));
  if (read == Read::kStandard && !buffer) {
    // The reply is queued already, and would answer the next request.
    if (reading.drops_untaken) drop_own(handle, awaited, {.collecting = reading.collecting});
    return KMLIB_ENOMEM;
  }
  Received received = receive(handle, awaited, read, reading);
  length = static_cast<uint32_t>(received.bytes.size());
  if (received.error != 0) {
    buffer.reset();
    return received.error;
  }
  if (read == Read::kLong) {
    buffer = std::move(received.message);
  } else {
    received.bytes.copy_to(buffer.get());
  }
  return 0;
}

/// For the one answer of a single request that did not decode: a frame that does not decode cannot be anyone's good
/// answer, so the get passes over it, and takes its own answer if one stands behind it, so that no later get takes it
/// for its own. With none behind it, the get fails as the decode did.
template <class Decode>
[[gnu::noinline]] int pass_over_damaged(kmlib_cookie* handle, const Awaited& awaited, Read read, const Reading& reading,
                                        Decode decode, Owned<void> damaged, uint32_t length) {
  for (uint32_t passed = 1; passed < kLongestAnswer; ++passed) {
    Owned<void> behind;
    uint32_t behind_length = 0;
    const Reading next{.patience = Patience::none(), .collecting = reading.collecting};
    if (read_message(handle, awaited, read, next, behind, behind_length) != 0) break;
    report_dropped(handle, {damaged.get(), length});
    damaged = std::move(behind);
    length = behind_length;
    if (const int decoded = decode(damaged.get(), length); decoded != KMLIB_EINVAL) return decoded;
  }
  return KMLIB_EINVAL;
}

template <class Decode>
int read_and_decode(kmlib_cookie* handle, const Awaited& awaited, Read read, const Reading& reading, Decode decode) {
  Owned<void> buffer;
  uint32_t length = 0;
  const int error = read_message(handle, awaited, read, reading, buffer, length);
  if (error != 0) return error;
  const int decoded = decode(buffer.get(), length);
  // On a handle that hears, what is queued behind it may be a notification of the answer's type, which the wire cannot
  // tell from the answer; and no damaged frame is left there for a later get, as each request keeps what came before
  // it.
  if (decoded == KMLIB_EINVAL && awaited.kind == Awaited::Kind::kFrame && awaited.single() && !hears(handle))
      [[unlikely]] {
    return pass_over_damaged(handle, awaited, read, reading, decode, Owned<void>(buffer.release()), length);
  }
  return decoded;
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

int read_native(kmlib_cookie* handle, const Awaited& awaited, Read read, Owned<void>& reply) {
  uint32_t length = 0;
  return read_message(handle, awaited, read, {}, reply, length);
}

int read_reply(kmlib_cookie* handle, const Awaited& answer, Read read, void** record, uint32_t** mask,
               Patience patience) {
  return read_and_decode(handle, answer, read, {.patience = patience}, into_new_arena(handle, record, mask));
}

int read_reply_pa(kmlib_cookie* handle, const Awaited& answer, void** record, uint32_t** mask, void* arena,
                  uint32_t arena_size) {
  return read_and_decode(handle, answer, Read::kLong, {}, into_arena(handle, record, mask, arena, arena_size));
}

namespace {

/// Who a write is for: the daemon's own, whose answer is its own to read, or the library's, whose answer the account
/// holds for the exchange that wrote it if the kernel answers it or the exchange reads one. On a handle that hears, the
/// answer to a request that its call does not read is the handlers'.
struct Writer {
  bool daemon = false;
  bool reads = false;
  bool collected_later = false;
  bool answered_if_refused = false;
  Owed answer{};
};

/// Whom the answer to a daemon's own write is owed to: the daemon, but on an asynchronous handle, while it stays so,
/// the handlers as a notification, unless a read of the daemon's takes it first.
OwedTo daemons_answer(const kmlib_cookie* handle) {
  return is_asynchronous(handle) ? OwedTo::kDaemonUnlessHeard : OwedTo::kDaemon;
}

int write_bytes(kmlib_cookie* handle, const void* buffer, uint32_t length, const kmlib_native_hdr& header,
                const Writer& writer) {
  // What a request is owed is decided here alone, from its header and its call's read, and entered before the write,
  // whose answer is queued before it returns. The daemon's own write is owed its answer if the kernel answers it: it
  // is the daemon's, whoever meets it and whatever the handle hears later; but on an asynchronous handle, while it
  // stays so, it reaches the handlers as a notification, unless a read of the daemon's takes it first.
  const auto owes = [&] {
    return writer.daemon ? is_answered(header)
                         : !writer.collected_later && (writer.reads || (is_answered(header) && !hears(handle)));
  };
  bool owed = owes();
  if (const int error = before_request(handle, owed, writer.collected_later)) return error;
  // The sweep's callbacks may have changed what the handle hears, which decides for a library request that reads
  // nothing.
  if (!writer.daemon && !writer.reads) owed = owes();
  if (owed) owe(handle, writer.answer);
  const ssize_t written = restarted([&] { return kmhost_write(handle->fd, buffer, length); });
  if (written < 0) {
    // A request that the kernel refused is answered by that refusal alone, but for one that it answers all the same.
    const int refusal = errno;
    if (owed && !(writer.answered_if_refused && refusal == KMLIB_ENOENT)) took_answer(handle);
    // Nothing more of the daemon's answer is coming either.
    if (owed && writer.daemon) handle->account->daemons.coming = false;
    return refusal;
  }
  if (static_cast<size_t>(written) == length) return 0;
  kmlib_err(handle, KMLIB_LEVEL_FATAL, "wrote %u byte%s to routing socket, got %d", length, length == 1 ? "" : "s",
            static_cast<int>(written));
  return KMLIB_EIO;
}

/// The header of the record that a frame written as it is holds, for its operation and flags; zero if it does not
/// decode, as the kernel answers no such frame.
kmlib_native_hdr header_of_frame(kmlib_cookie* handle, const void* frame, uint32_t length) {
  void* record = nullptr;
  if (kmlib_msg_idl_decode(handle, frame, length, &record, nullptr) != 0) return {};
  const kmlib_native_hdr header = header_of(record);
  kmlib_msg_idl_release(handle, record, nullptr);
  return header;
}

int write_native_for(kmlib_cookie* handle, const void* buffer, uint32_t length, Writer writer, uint16_t answer,
                     bool framed = false) {
  if (handle == nullptr || buffer == nullptr) return KMLIB_EINVAL;
  const bool a_frame = is_frame({buffer, length});
  // A daemon may write a frame as it is: whether the kernel answers it is in the record that it holds.
  const kmlib_native_hdr header = a_frame && writer.daemon                  ? header_of_frame(handle, buffer, length)
                                  : length >= kNativeHeaderSize && !a_frame ? header_of(buffer)
                                                                            : kmlib_native_hdr{};
  // The daemon's frame is answered with a frame of the type that answers its record's.
  writer.answer = a_frame && writer.daemon ? Owed{header.rtsh_seq, answer_type(header.rtsh_type), true}
                                           : Owed{header.rtsh_seq, answer, framed};
  if (writer.daemon) writer.answer.to = daemons_answer(handle);
  return write_bytes(handle, buffer, length, header, writer);
}

int write_framed_for(kmlib_cookie* handle, const void* record, const uint32_t* mask, Writer writer, uint16_t answer) {
  void* frame = nullptr;
  uint32_t length = 0;
  if (const int error = kmlib_msg_idl_encode(handle, record, mask, &frame, &length)) return error;
  const Owned<void> owner(frame);
  const kmlib_native_hdr header = header_of(record);
  writer.answer = {header.rtsh_seq, answer == kAnswerOfRequest ? answer_type(header.rtsh_type) : answer, true,
                   writer.daemon ? daemons_answer(handle) : OwedTo::kExchange};
  return write_bytes(handle, frame, length, header, writer);
}

}  // namespace

int write_native(kmlib_cookie* handle, const void* message, uint32_t length, bool reads, uint16_t answer, bool framed) {
  return write_native_for(handle, message, length, {.reads = reads}, answer, framed);
}

int write_collected_later(kmlib_cookie* handle, const void* message, uint32_t length) {
  return write_native_for(handle, message, length, {.collected_later = true}, kAnyType);
}

int write_framed(kmlib_cookie* handle, const void* record, const uint32_t* mask, bool reads, uint16_t answer,
                 bool answered_if_refused) {
  return write_framed_for(handle, record, mask, {.reads = reads, .answered_if_refused = answered_if_refused}, answer);
}

}  // namespace kmchan

using namespace kmchan;

int kmlib_write(kmlib_cookie* handle, const void* buffer, uint32_t length) {
  return write_native_for(handle, buffer, length, {.daemon = true}, kAnyType);
}

int kmlib_msg_write_idl(kmlib_cookie* handle, const void* message, const uint32_t* mask) {
  return write_framed_for(handle, message, mask, {.daemon = true}, kAnswerOfRequest);
}

int kmlib_check_read_seq(kmlib_cookie* handle, const void* message) {
  if (message == nullptr) return KMLIB_EINVAL;
  // Without a handle there is no number to hold the message to.
  if (handle == nullptr || is_frame({message, sizeof(uint32_t)})) return 0;
  return check_number(handle, handle->seq, message, false);
}

int kmlib_msg_read(kmlib_cookie* handle, void* buffer, uint32_t* length) {
  if (handle == nullptr || buffer == nullptr) return KMLIB_EINVAL;
  const Received received = receive(handle, Awaited::anything(), Read::kStandard, kDaemonsStandardRead);
  if (received.error != 0 && received.error != KMLIB_SEQ_MISMATCH) return received.error;
  received.bytes.copy_to(buffer);
  if (length != nullptr) *length = static_cast<uint32_t>(received.bytes.size());
  return received.error;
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
  Received received = receive(handle, Awaited::anything(), Read::kLong, kDaemonsRead);
  if (received.error != 0 && received.error != KMLIB_SEQ_MISMATCH) return received.error;
  *message = received.message.release();
  if (length != nullptr) *length = static_cast<uint32_t>(received.bytes.size());
  return received.error;
}

namespace {

/// The decoding reads drop what they cannot take, so that it does not answer the library's next request.
constexpr Reading kDaemonsDecodingRead{.collecting = true};

}  // namespace

int kmlib_msg_read_idl(kmlib_cookie* handle, void** record, uint32_t** mask) {
  return read_and_decode(handle, Awaited::anything(), Read::kStandard, kDaemonsDecodingRead,
                         into_new_arena(handle, record, mask));
}

int kmlib_long_msg_read_idl(kmlib_cookie* handle, void** record, uint32_t** mask) {
  return read_and_decode(handle, Awaited::anything(), Read::kLong, kDaemonsDecodingRead,
                         into_new_arena(handle, record, mask));
}

int kmlib_msg_read_idl_pa(kmlib_cookie* handle, void** record, uint32_t** mask, void* arena, uint32_t arena_size) {
  return read_and_decode(handle, Awaited::anything(), Read::kStandard, kDaemonsDecodingRead,
                         into_arena(handle, record, mask, arena, arena_size));
}

int kmlib_long_msg_read_idl_pa(kmlib_cookie* handle, void** record, uint32_t** mask, void* arena, uint32_t arena_size) {
  return read_and_decode(handle, Awaited::anything(), Read::kLong, kDaemonsDecodingRead,
                         into_arena(handle, record, mask, arena, arena_size));
}
