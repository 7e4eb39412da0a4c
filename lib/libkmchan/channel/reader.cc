#include "channel/reader.h"

#include <array>
#include <chrono>
#include <utility>

#include "async/registration.h"
#include "channel/dispatch.h"

/// One kept message: its wire bytes, in a block of kmlib_size_alloc() that a native one's handler gets as it is.
struct kmlib_kept {
  kmlib_kept* next;
  void* bytes;
  uint32_t length;
};

/// What the reader keeps on a handle: its kept messages, first to last, and how many bytes they hold.
struct kmlib_reader {
  kmlib_kept* first;
  kmlib_kept* last;
  size_t bytes;
  uint32_t limit;  ///< the socket's receive-buffer size, once asked; 0 before
};

namespace kmchan {

int read_socket(kmlib_cookie* handle, void* buffer, uint32_t size) {
  const auto count = static_cast<int>(restarted([&] { return kmhost_read(handle->fd, buffer, size); }));
  if (count < 0 && errno != KMLIB_EAGAIN) {
    kmlib_err(handle, KMLIB_LEVEL_FATAL, "read failed: (%d) %s", errno, last_error());
  }
  return count;
}

int peek_length(int fd, uint32_t& length, kmlib_native_hdr* header) {
  kmlib_native_hdr peeked{};
  const auto count =
      static_cast<int>(restarted([&] { return kmhost_recv(fd, &peeked, sizeof peeked, KMHOST_MSG_PEEK); }));
  length = count == sizeof peeked ? claimed_length({&peeked, sizeof peeked}) : static_cast<uint32_t>(count);
  if (header != nullptr) *header = peeked;
  return count;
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

using Clock = std::chrono::steady_clock;

/// No socket buffer is this large. A message that claims more is read as far as this, and then found too short.
constexpr uint32_t kLongestRead = 16 << 20;

/// Drops the next queued message, reading it into `into`, or into the handle's read buffer if that is empty; what does
/// not fit is dropped with it. Returns what was read, which is empty and has no bytes if nothing was queued. Keeps
/// `errno`.
ByteView discard_message(kmlib_cookie* handle, std::span<uint8_t> into = {}) {
  if (into.empty()) into = {handle->read_buffer, kReadBufferSize};
  const int saved_errno = errno;
  const ssize_t count = restarted([&] { return kmhost_read(handle->fd, into.data(), into.size()); });
  errno = saved_errno;
  // An empty message has bytes at a place, where nothing read has none.
  return count >= 0 ? ByteView(into.data(), static_cast<size_t>(count)) : ByteView();
}

/// Where a message stands after a read that failed.
enum class Left {
  kNothing,  ///< none was queued
  kTaken,    ///< the read took it off the queue and refused it
  kQueued,   ///< the read could not take it: the system call failed, or there was no memory for it
  kUnseen,   ///< the look at the queue failed: a message may be there that could not be looked at
};

/// One message taken off the queue, or why none was.
struct Take {
  int error = 0;
  Left left = Left::kNothing;
  Owned<void> buffer;  ///< the long read's; the standard read uses the handle's read buffer
  uint32_t length = 0;

  ByteView bytes(const kmlib_cookie* handle) const { return {buffer ? buffer.get() : handle->read_buffer, length}; }
};

/// kmlib_read_sys(): one read of at least a header. `length` is the buffer's size on entry and, on return, the
/// message's, or what was read of one that is refused.
int read_sys(kmlib_cookie* handle, void* buffer, uint32_t& length, Left& left) {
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

/// The standard read, into the handle's read buffer: a message of up to KMLIB_MSG_SIZE bytes.
Take take_standard(kmlib_cookie* handle) {
  Take take;
  take.length = kReadBufferSize;
  take.error = read_sys(handle, handle->read_buffer, take.length, take.left);
  if (take.error == 0 && take.length > KMLIB_MSG_SIZE) {
    kmlib_err(handle, KMLIB_LEVEL_FATAL, "msg read too large for rtsock message: %d\n", static_cast<int>(take.length));
    take.error = KMLIB_EIO;
  }
  return take;
}

/// The long read: a look at the header, then a read of what it claims into a block of that size.
Take take_long(kmlib_cookie* handle) {
  Take take;
  uint32_t size = 0;
  if (peek_length(handle->fd, size) < 0) {
    take.left = errno == KMLIB_EAGAIN ? Left::kNothing : Left::kUnseen;
    take.error = KMLIB_EAGAIN;
    return take;
  }
  if (size < kNativeHeaderSize) {
    // Left in the queue, it would block every later read.
    take.left = Left::kTaken;
    take.length = static_cast<uint32_t>(discard_message(handle).size());
    take.error = report_too_small(handle, size);
    return take;
  }
  take.length = std::min(size, kLongestRead);
  take.buffer.reset(kmlib_size_alloc(handle, take.length));
  if (!take.buffer) {
    take.left = Left::kQueued;
    take.length = 0;
    take.error = KMLIB_ENOMEM;
    return take;
  }
  take.error = read_sys(handle, take.buffer.get(), take.length, take.left);
  return take;
}

Take take_one(kmlib_cookie* handle, Read read) {
  return read == Read::kLong ? take_long(handle) : take_standard(handle);
}

/// When a reader's patience runs out.
class Deadline {
 public:
  explicit Deadline(Patience patience)
      : patience_(patience), end_(Clock::now() + std::chrono::milliseconds(std::max(patience.milliseconds, 0))) {}

  /// Waits for the socket while there is time. Returns 0 to look at the queue again; otherwise KMLIB_EAGAIN once the
  /// time has run out, or the error of a wait that failed.
  int wait(int fd) const {
    if (!patience_.waits()) return KMLIB_EAGAIN;
    int left = patience_.round;
    if (patience_.milliseconds >= 0) {
      const auto rest = std::chrono::ceil<std::chrono::milliseconds>(end_ - Clock::now()).count();
      if (rest <= 0) return KMLIB_EAGAIN;
      left = left < 0 ? static_cast<int>(rest) : std::min(left, static_cast<int>(rest));
    }
    const int ready = wait_readable(fd, left);
    if (ready < 0) return errno;
    // A round ends in a look at the queue whether or not the socket woke.
    return ready > 0 || patience_.round >= 0 ? 0 : KMLIB_EAGAIN;
  }

 private:
  Patience patience_;
  Clock::time_point end_;
};

/// What the handle's read buffer holds of `message`, which a read has taken and refused.
ByteView keep_refused(kmlib_cookie* handle, ByteView message) {
  const ByteView kept = message.sub(0, kReadBufferSize);
  if (kept.data() != handle->read_buffer) kept.copy_to(handle->read_buffer);
  return {handle->read_buffer, kept.size()};
}

/// After a read that failed: takes the message off the queue if the read could not, and returns what there was of it,
/// as far as the handle's read buffer holds it; nothing if none was queued.
std::optional<ByteView> clear_queue(kmlib_cookie* handle, const Take& take) {
  switch (take.left) {
    case Left::kNothing: return std::nullopt;
    case Left::kTaken: return keep_refused(handle, take.bytes(handle));
    case Left::kQueued:
    case Left::kUnseen: {
      // After a failed look, there may be nothing to take.
      const ByteView dropped = discard_message(handle);
      return dropped.data() != nullptr ? std::optional(dropped) : std::nullopt;
    }
  }
  return std::nullopt;
}

bool is_earlier_number(uint32_t reference, uint32_t received, bool inclusive) {
  const auto ahead = static_cast<int32_t>(reference - received);
  return inclusive ? ahead >= 0 : ahead > 0;
}

/// How many bytes of notifications a handle may keep: as many as its socket may hold.
size_t kept_limit(kmlib_cookie* handle, kmlib_reader& reader) {
  if (handle->rbuf_sz != 0) return handle->rbuf_sz;
  if (reader.limit == 0) {
    uint32_t length = sizeof reader.limit;
    const int saved_errno = errno;
    if (kmhost_getsockopt(handle->fd, KMHOST_SOL_SOCKET, KMHOST_SO_RCVBUF, &reader.limit, &length) != 0) {
      reader.limit = 0;
    }
    errno = saved_errno;
  }
  return reader.limit != 0 ? reader.limit : KMLIB_SOCKET_BUFFER_SIZE;
}

/// Takes the first kept message that `awaited` is, in the order they came; empty if there is none.
Kept take_kept_for(kmlib_cookie* handle, const Awaited& awaited) {
  kmlib_reader* reader = handle->reader;
  if (reader == nullptr) return {};
  kmlib_kept* before = nullptr;
  for (kmlib_kept* kept = reader->first; kept != nullptr; before = kept, kept = kept->next) {
    if (judge(handle, awaited, {kept->bytes, kept->length}) != Verdict::kAwaited) continue;
    (before != nullptr ? before->next : reader->first) = kept->next;
    if (reader->last == kept) reader->last = before;
    reader->bytes -= kept->length;
    const Owned<kmlib_kept> node(kept);
    // A handle that keeps nothing holds no memory for it.
    if (reader->first == nullptr) drop_kept(handle);
    return {Owned<void>(kept->bytes), kept->length};
  }
  return {};
}

/// A read that took `message` off the queue and refuses it with `error`.
Received refused(kmlib_cookie* handle, ByteView message, int error) {
  Received received;
  received.error = error;
  received.took = true;
  received.refused = keep_refused(handle, message);
  return received;
}

/// A kept message as a read of `read` hands it over.
Received from_kept(kmlib_cookie* handle, Kept kept, Read read) {
  Received received;
  const ByteView bytes(kept.message.get(), kept.length);
  if (read == Read::kLong) {
    received.bytes = bytes;
    received.message = std::move(kept.message);
    return received;
  }
  if (kept.length > KMLIB_MSG_SIZE) {
    kmlib_err(handle, KMLIB_LEVEL_FATAL, "msg read too large for rtsock message: %d\n", static_cast<int>(kept.length));
    return refused(handle, bytes, KMLIB_EIO);
  }
  received.bytes = keep_refused(handle, bytes);
  return received;
}

/// The sequence check of a message that the reader passes over or hands to a caller. A frame needs none.
int checked(kmlib_cookie* handle, const Awaited& awaited, ByteView message) {
  if (is_frame(message)) return 0;
  switch (awaited.kind) {
    case Awaited::Kind::kNative:
    case Awaited::Kind::kPart: return check_number(handle, awaited.number, message.data(), true);
    case Awaited::Kind::kAnything:
    case Awaited::Kind::kFrame: return kmlib_check_read_seq(handle, message.data());
  }
  return 0;
}

/// keep(), for a handle that has its reader's record if there was memory for it. Returns whether it kept the message.
/// Whatever drops it does so before its sequence check, as a full socket would, so that the check of the next one shows
/// the gap.
bool keep_in(kmlib_cookie* handle, ByteView message) {
  const bool framed = is_frame(message);
  const auto type = static_cast<unsigned>(framed ? frame_word(message, 2) : header_of(message.data()).rtsh_type);
  kmlib_reader* reader = handle->reader;
  const size_t limit = reader != nullptr ? kept_limit(handle, *reader) : 0;
  if (reader != nullptr && (message.size() > limit || reader->bytes > limit - message.size())) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "dropped async message of type %u: no room to keep its %u bytes\n", type,
              static_cast<unsigned>(message.size()));
    return false;
  }
  Owned<kmlib_kept> kept = reader != nullptr ? allocate<kmlib_kept>() : nullptr;
  Owned<void> bytes = kept ? copy_of(handle, message) : nullptr;
  if (!bytes) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "dropped async message of type %u: no memory to keep it\n", type);
    return false;
  }
  if (framed) {
    // Only a frame that decodes counts in the stream's numbering, and it counts where it came.
    if (Owned<void> record; decode_notification(handle, message, record) != 0) return false;
    ++handle->seq;
  } else {
    kmlib_check_read_seq(handle, message.data());
  }
  kept->bytes = bytes.release();
  kept->length = static_cast<uint32_t>(message.size());
  reader->bytes += kept->length;
  kmlib_kept* node = kept.release();
  (reader->last != nullptr ? reader->last->next : reader->first) = node;
  reader->last = node;
  return true;
}

/// Takes the next message off the queue, as a long read takes it, to pass it over or keep it. What the read refuses
/// is dropped after its report.
void pass_next(kmlib_cookie* handle, const Awaited& awaited) {
  Take take = take_long(handle);
  if (take.error != 0) {
    clear_queue(handle, take);
    return;
  }
  pass_over_or_keep(handle, awaited, take.bytes(handle));
}

}  // namespace

int decode_notification(kmlib_cookie* handle, ByteView frame, Owned<void>& record) {
  void* decoded = nullptr;
  if (const int error =
          kmlib_msg_idl_decode(handle, frame.data(), static_cast<uint32_t>(frame.size()), &decoded, nullptr)) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "Failed to decode the msg: error (%d)\n", error);
    return error;
  }
  record.reset(decoded);
  return 0;
}

uint16_t answer_type(uint8_t request_type) {
  // A match names a destination, and the kernel answers with the route that it takes.
  return request_type == KMLIB_TYPE_RTMATCH ? KMLIB_TYPE_ROUTE : request_type;
}

Verdict judge(const kmlib_cookie* handle, const Awaited& awaited, ByteView bytes) {
  if (awaited.kind == Awaited::Kind::kAnything) return Verdict::kAwaited;
  const bool hears = is_asynchronous(handle);
  if (is_frame(bytes)) {
    // Bytes too short to name a type stand in the place of a framed answer, and the decoder says what they are.
    const bool named = bytes.size() >= kFrameHeaderSize;
    const uint32_t type = frame_word(bytes, 2);
    if (awaited.kind == Awaited::Kind::kFrame && (!named || awaited.type == kAnyType || type == awaited.type)) {
      return Verdict::kAwaited;
    }
    return hears && named ? Verdict::kNotification : Verdict::kOther;
  }
  if (bytes.size() < kNativeHeaderSize) return Verdict::kOther;
  const kmlib_native_hdr header = header_of(bytes.data());
  if (awaited.kind == Awaited::Kind::kFrame) {
    // No native message answers a framed request. On a plain handle, one numbered as the request stands in the place of
    // its answer; any other is passed over, after the sequence check has reported it: numbered before, it answers an
    // earlier request, and numbered after, none, while the frame behind it may be the answer.
    if (hears) return Verdict::kNotification;
    const bool numbered = awaited.number != 0 && awaited.number == handle->seq;
    return numbered && header.rtsh_seq == awaited.number ? Verdict::kOther : Verdict::kEarlier;
  }
  const bool of_type = awaited.type == kAnyType || header.rtsh_type == awaited.type;
  if (header.rtsh_seq == awaited.number && of_type) return Verdict::kAwaited;
  if (hears) return Verdict::kNotification;
  return is_earlier_number(awaited.number, header.rtsh_seq, false) ? Verdict::kEarlier : Verdict::kOther;
}

int check_number(kmlib_cookie* handle, uint32_t expected, const void* message, bool only_forward) {
  const bool asynchronous = handle->async_info != nullptr;
  const uint32_t received = header_of(message).rtsh_seq;
  if (asynchronous && handle->used_by_stats != 0 && received == 0) return 0;
  if (received != expected && handle->seq_error_fn != nullptr) {
    handle->seq_error_fn(handle, handle->seq_error_ctx, expected, received);
  } else if (received != expected) {
    kmlib_err(handle, asynchronous ? KMLIB_LEVEL_ERROR : KMLIB_LEVEL_FATAL, "%s seq mismatch: (%u != %u)\n",
              asynchronous ? "async message" : "request/reply", expected, received);
  }
  // Follow the kernel's stream, so that one lost notification makes one mismatch. Notifications kept on the way to an
  // answer may have taken it past the answer's number.
  if (asynchronous && (!only_forward || is_earlier_number(received + 1, handle->seq, false))) {
    handle->seq = received + 1;
  }
  return received == expected ? 0 : KMLIB_SEQ_MISMATCH;
}

uint32_t collected_answer_number(const kmlib_cookie* handle) {
  if (handle->collects_later != 0) return handle->later_seq;
  return is_asynchronous(handle) && handle->used_by_stats != 0 ? 0 : handle->seq;
}

Received receive(kmlib_cookie* handle, const Awaited& awaited, Read read, const Reading& reading) {
  Received received;
  if (read == Read::kNone) return received;
  settle(handle);
  const Patience patience = reading.patience;
  const Deadline deadline(patience);
  // On a handle that hears notifications, the library's readers look at each message before they take it, so that a
  // notification of any size is kept whole; the standard read's limit is its answer's alone.
  const bool looks_first =
      read == Read::kStandard && is_asynchronous(handle) && awaited.kind != Awaited::Kind::kAnything;
  // What was passed over fails the read if nothing comes behind it, unless the reader waits for its own message.
  int passed_over = 0;
  for (uint32_t passed = 0, unseen = 0;;) {
    if (reading.collecting) {
      if (Kept kept = take_kept_for(handle, awaited); kept.message) return from_kept(handle, std::move(kept), read);
    }
    Take take = take_one(handle, looks_first ? Read::kLong : read);
    if (take.left == Left::kNothing || take.left == Left::kUnseen) {
      // A failed look takes nothing from a reader that waits: it looks again on its next round, as many times as a
      // reader may pass over messages. One that does not wait drops what it could not look at, which would otherwise
      // answer the next request.
      const bool may_look = take.left == Left::kNothing || ++unseen < kLongestAnswer;
      const int waited = may_look ? deadline.wait(handle->fd) : KMLIB_EAGAIN;
      if (waited == 0) continue;
      if (take.left == Left::kUnseen && reading.drops_untaken) {
        const std::optional<ByteView> dropped = clear_queue(handle, take);
        received.took = dropped.has_value();
        if (dropped) received.refused = *dropped;
      }
      received.error = waited == KMLIB_EAGAIN && passed_over != 0 && !patience.waits() ? passed_over : waited;
      return received;
    }
    const bool last = ++passed == kLongestAnswer;
    if (take.error != 0 && take.error != KMLIB_SEQ_MISMATCH) {
      if (take.left != Left::kTaken && !reading.drops_untaken) {
        received.error = take.error;
        return received;
      }
      const std::optional<ByteView> taken = clear_queue(handle, take);
      // A message that the read took and refused, and that is no frame, cannot be a framed answer: it has been
      // reported, and the answer may still be behind it.
      if (awaited.kind == Awaited::Kind::kFrame && take.left == Left::kTaken && !is_frame(*taken) && !last) {
        if (passed_over == 0) passed_over = take.error;
        continue;
      }
      received.error = take.error;
      received.took = taken.has_value();
      if (taken) received.refused = *taken;
      return received;
    }
    const ByteView message = take.bytes(handle);
    const Verdict verdict = judge(handle, awaited, message);
    if (verdict == Verdict::kEarlier || verdict == Verdict::kNotification) {
      const int error = verdict == Verdict::kEarlier ? checked(handle, awaited, message) : 0;
      if (verdict == Verdict::kNotification) keep(handle, message);
      // A part's reader learns only that its part has not come yet.
      if (passed_over == 0 && awaited.kind != Awaited::Kind::kPart) passed_over = error;
      if (!last) continue;
      received.error = passed_over != 0 ? passed_over : KMLIB_EAGAIN;
      return received;
    }
    // A frame of another type than the answer's is a damaged answer: handed over, it would be read as the wrong struct.
    if (verdict == Verdict::kOther && awaited.kind == Awaited::Kind::kFrame && is_frame(message)) {
      return refused(handle, message, KMLIB_EINVAL);
    }
    if (looks_first && message.size() > KMLIB_MSG_SIZE) {
      kmlib_err(handle, KMLIB_LEVEL_FATAL, "msg read too large for rtsock message: %d\n",
                static_cast<int>(message.size()));
      return refused(handle, message, KMLIB_EIO);
    }
    received.error = checked(handle, awaited, message);
    received.bytes = message;
    received.message = std::move(take.buffer);
    return received;
  }
}

Drop drop_next(kmlib_cookie* handle, const Awaited& awaited, const Reading& reading, std::span<uint8_t> into) {
  Drop drop;
  settle(handle);
  if (into.empty()) into = {handle->read_buffer, kReadBufferSize};
  if (reading.collecting) {
    if (const Kept kept = take_kept_for(handle, awaited); kept.message) {
      const ByteView copied = ByteView(kept.message.get(), kept.length).sub(0, into.size());
      copied.copy_to(into.data());
      return {Drop::What::kOwn, {into.data(), copied.size()}, copied.size() == kept.length};
    }
  }
  const Deadline deadline(reading.patience);
  for (uint32_t looked = 0; looked < kLongestAnswer; ++looked) {
    kmlib_native_hdr header{};
    uint32_t length = 0;
    const int count = peek_length(handle->fd, length, &header);
    if (count < 0 && errno == KMLIB_EAGAIN) {
      if (deadline.wait(handle->fd) == 0) continue;
      return drop;
    }
    // A failed look takes nothing from a reader that waits, which looks again; one that does not wait, or has looked as
    // often as it may, drops what it could not look at, which stood in the awaited place.
    if (count < 0 && looked + 1 < kLongestAnswer && deadline.wait(handle->fd) == 0) continue;
    const ByteView next(&header, count >= 0 ? static_cast<size_t>(count) : 0);
    Verdict verdict = judge(handle, awaited, next);
    // A plain handle hears no framed notifications: a frame there answers a framed request, and what is dropped is the
    // rest of the framed answers that were asked for.
    const bool framed_answer = verdict == Verdict::kOther && is_frame(next) && awaited.kind == Awaited::Kind::kFrame;
    if (framed_answer || count < 0) verdict = Verdict::kAwaited;
    const bool garbage = count >= 0 && next.size() < sizeof header && !is_frame(next);
    if (garbage) {
      discard_message(handle, into);
      return {Drop::What::kPassed};
    }
    switch (verdict) {
      case Verdict::kOther: return {Drop::What::kLeft};
      case Verdict::kEarlier:
      case Verdict::kNotification: pass_next(handle, awaited); return {Drop::What::kPassed};
      case Verdict::kAwaited: break;
    }
    const ByteView dropped = discard_message(handle, into);
    return {Drop::What::kOwn, dropped, count >= 0 && dropped.size() == length};
  }
  return drop;
}

int read_some(kmlib_cookie* handle, std::span<uint8_t> into) {
  settle(handle);
  return read_socket(handle, into.data(), static_cast<uint32_t>(into.size()));
}

bool pass_over_or_keep(kmlib_cookie* handle, const Awaited& awaited, ByteView message) {
  switch (judge(handle, awaited, message)) {
    case Verdict::kEarlier: checked(handle, awaited, message); return true;
    case Verdict::kNotification: keep(handle, message); return true;
    case Verdict::kAwaited:
    case Verdict::kOther: return false;
  }
  return false;
}

void keep(kmlib_cookie* handle, ByteView message) {
  if (!is_asynchronous(handle) || message.empty()) return;
  if (handle->reader == nullptr) handle->reader = allocate<kmlib_reader>().release();
  if (!keep_in(handle, message) && handle->reader != nullptr && handle->reader->first == nullptr) drop_kept(handle);
}

Kept take_kept(kmlib_cookie* handle) { return take_kept_for(handle, Awaited::anything()); }

bool has_kept(const kmlib_cookie* handle) { return handle->reader != nullptr && handle->reader->first != nullptr; }

void settle(kmlib_cookie* handle) {
  if (handle == nullptr || handle->dispatch == nullptr) return;
  // Only the innermost walk can have a rest, since every walk settles before it reads; the outermost came first all
  // the same.
  std::array<kmlib_dispatch*, 16> walks{};
  size_t count = 0;
  for (kmlib_dispatch* walk = handle->dispatch; walk != nullptr && count < walks.size(); walk = walk->outer()) {
    if (!walk->rest().empty()) walks[count++] = walk;
  }
  while (count > 0) {
    kmlib_dispatch& walk = *walks[--count];
    for (ByteView rest = walk.take_rest(); !rest.empty();) {
      const ByteView message = first_message(rest, is_frame(rest));
      if (message.empty()) {
        kmlib_err(handle, KMLIB_LEVEL_FATAL, "corrupted msg_len (%d) (%d bytes left)",
                  static_cast<int>(claimed_length(rest)), static_cast<int>(rest.size()));
        walk.mark_corrupted();
        break;
      }
      keep(handle, message);
      rest = rest.sub(message.size());
    }
  }
}

void drop_kept(kmlib_cookie* handle) {
  const Owned<kmlib_reader> reader(std::exchange(handle->reader, nullptr));
  if (!reader) return;
  while (kmlib_kept* kept = reader->first) {
    reader->first = kept->next;
    kmhost_free(kept->bytes);
    kmhost_free(kept);
  }
}

void forget_kept_limit(kmlib_cookie* handle) {
  if (handle->reader != nullptr) handle->reader->limit = 0;
}

}  // namespace kmchan
