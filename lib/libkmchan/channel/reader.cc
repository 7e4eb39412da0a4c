#include "channel/reader.h"

#include <kmchan/bulk.h>

#include <chrono>
#include <new>
#include <utility>

#include "async/registration.h"
#include "channel/account.h"
#include "channel/dispatch.h"

/// One kept message, in a block of its own: its wire bytes from the block's start, and behind them this node, which
/// links it and goes with the block. A native one's handler, or a daemon's read, is handed the block as it is, as a
/// block of kmlib_size_alloc(). A native one is also found by its key, its object type and number: the kept messages of
/// one key are chained in the order they came, and the first of them stands in the bucket of the key's hash.
struct kmlib_kept {
  kmlib_kept* next;  ///< the next one to come, of any key
  kmlib_kept* prev;
  kmlib_kept* same_next;    ///< the next one of its key
  kmlib_kept* same_last;    ///< for the first of its key: the last of it
  kmlib_kept* bucket_next;  ///< for the first of its key: the first of the next key in its bucket
  uint64_t key;             ///< for a native one
  uint32_t length;
  void* bytes;   ///< the block, which starts with them
  void* record;  ///< for a frame: its decoded record, so that it is decoded once
};

namespace kmchan {

namespace {

int read_socket(kmlib_cookie* handle, void* buffer, size_t size) {
  const auto count = static_cast<int>(restarted([&] { return kmhost_read(handle->fd, buffer, size); }));
  if (count < 0 && errno != KMLIB_EAGAIN) {
    kmlib_err(handle, KMLIB_LEVEL_FATAL, "read failed: (%d) %s", errno, last_error());
  }
  return count;
}

}  // namespace

int peek_length(int fd, uint32_t& length) {
  kmlib_native_hdr peeked{};
  const auto count =
      static_cast<int>(restarted([&] { return kmhost_recv(fd, &peeked, sizeof peeked, KMHOST_MSG_PEEK); }));
  length = count == sizeof peeked ? claimed_length({&peeked, sizeof peeked}) : static_cast<uint32_t>(count);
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

/// No socket buffer is this large. A read that claims more is taken as far as this, and then found too short.
constexpr size_t kLongestRead = 16 << 20;

// --- The read being split. The handle holds what is left of its last read, in one of its own buffers or in a block
// of the reader's, until every message of it has been taken.

ByteView held(const kmlib_cookie* handle) { return {handle->held, handle->held_len}; }

bool lies_in(const uint8_t* bytes, const void* buffer, size_t size) {
  return buffer != nullptr &&
         reinterpret_cast<uintptr_t>(bytes) - reinterpret_cast<uintptr_t>(buffer) < static_cast<uintptr_t>(size);
}

/// Takes `size` bytes off the front of what is held. Returns the reader's block once all of it has been taken: the
/// caller holds it while it uses what it took.
Owned<void> take_held(kmlib_cookie* handle, size_t size) {
  handle->held += size;
  handle->held_len -= static_cast<uint32_t>(size);
  if (handle->held_len != 0) return nullptr;
  handle->held = nullptr;
  return Owned<void>(std::exchange(handle->held_block, nullptr));
}

/// The message at the start of `rest`, all that is left of a read.
Piece split(ByteView rest) {
  Piece piece;
  piece.rest = rest;
  const ByteView message = first_message(rest, is_frame(rest));
  piece.whole = !message.empty();
  piece.bytes = piece.whole ? message : rest;
  return piece;
}

/// Where a message stands after a look that found none to hand over.
enum class Left : uint8_t {
  kNothing,  ///< none was queued
  kQueued,   ///< one is queued that could not be taken: the read failed, or there was no memory for it
  kUnseen,   ///< the look at the queue failed: a message may be there that could not be looked at
  kUnread,   ///< a read that no look came before failed: it took nothing, and saw nothing
};

/// The next message, from what is held or a new read, or why there is none.
struct Look {
  Piece piece;
  Left left = Left::kNothing;
};

/// Whether the handle's receive buffer has the socket's receive-buffer size, which bounds a datagram:
/// kmlib_set_buffers() keeps it so in bulk mode and while the handle hears notifications. A buffer that it shrank is
/// not in step while the socket may still hold a datagram that the old size let in, until the queue is found empty;
/// nor is one that a handle kept when it stopped hearing, if the socket's size has grown since.
bool receive_buffer_in_step(const kmlib_cookie* handle) {
  return handle->rbuf_data != nullptr &&
         ((handle->sync_flags & RTS_SYNC_BULK_ENABLE) != 0 || handle->async_info != nullptr) &&
         handle->rbuf_sz >= std::max(handle->rbuf_socket, handle->rbuf_bound);
}

/// Notes that nothing is queued: what comes from now on fits the socket's size.
void found_empty(kmlib_cookie* handle) { handle->rbuf_bound = 0; }

/// Reads the next datagram whole and holds it; nothing may be held. Into a receive buffer that has the socket's size it
/// reads at once; otherwise it looks first at how long the datagram is.
Look read_next(kmlib_cookie* handle) {
  Look look;
  const bool in_step = receive_buffer_in_step(handle);
  uint8_t* buffer = in_step ? handle->rbuf_data : nullptr;
  size_t size = handle->rbuf_sz;
  Owned<void> block;
  if (!in_step) {
    kmlib_native_hdr header;
    const ssize_t whole =
        restarted([&] { return kmhost_recv(handle->fd, &header, sizeof header, KMHOST_MSG_PEEK | KMHOST_MSG_TRUNC); });
    if (whole < 0) {
      look.piece.error = errno;
      look.left = errno == KMLIB_EAGAIN ? Left::kNothing : Left::kUnseen;
      if (look.left == Left::kNothing) found_empty(handle);
      return look;
    }
    size = std::min(static_cast<size_t>(whole), kLongestRead);
    if (size <= kReadBufferSize) {
      buffer = handle->read_buffer;
      size = kReadBufferSize;
    } else {
      block.reset(kmlib_size_alloc(handle, static_cast<uint32_t>(size)));
      if (!block) {
        look.piece.error = KMLIB_ENOMEM;
        look.left = Left::kQueued;
        return look;
      }
      buffer = static_cast<uint8_t*>(block.get());
    }
  }
  const int count = read_socket(handle, buffer, size);
  if (count < 0) {
    // A read into the receive buffer is the only look at the queue, and one that fails has seen nothing; one behind a
    // look has failed to take what the look saw.
    look.piece.error = errno;
    look.left = errno == KMLIB_EAGAIN ? Left::kNothing : in_step ? Left::kUnread : Left::kQueued;
    if (look.left == Left::kNothing) found_empty(handle);
    return look;
  }
  ++handle->held_reads;
  if (count > 0) {
    handle->held = buffer;
    handle->held_len = static_cast<uint32_t>(count);
    handle->held_block = block.release();
  }
  // An empty read has bytes at a place, where nothing read has none.
  look.piece = split({buffer, static_cast<size_t>(count)});
  if (count == 0) look.piece.bytes = look.piece.rest = ByteView(buffer, 0);
  return look;
}

Look look_next(kmlib_cookie* handle) {
  if (handle->held_len != 0) return {split(held(handle))};
  return read_next(handle);
}

/// Drops the next queued datagram, which could not be looked at or taken, reading as much of it as the handle's read
/// buffer holds. Returns what was read, which is empty and has no bytes if nothing was queued. Keeps `errno`.
ByteView discard_queued(kmlib_cookie* handle) {
  const int saved_errno = errno;
  const ssize_t count = restarted([&] { return kmhost_read(handle->fd, handle->read_buffer, kReadBufferSize); });
  if (count >= 0) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "dropped a message of %d bytes that could not be looked at or taken\n",
              static_cast<int>(count));
  }
  errno = saved_errno;
  return count >= 0 ? ByteView(handle->read_buffer, static_cast<size_t>(count)) : ByteView();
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

/// Whether a reader on a handle that hears notifications reads again after `failed` reads in a row have failed, other
/// than for want of anything queued: one that waits does so on its next round, as long as it may pass over messages.
bool may_read_again(kmlib_cookie* handle, const Patience& patience, const Deadline& deadline, uint32_t& failed) {
  if (++failed >= (patience.waits() ? kLongestAnswer : kFailedReads)) return false;
  return !patience.waits() || deadline.wait(handle->fd) == 0;
}

bool is_not_awaited(Verdict verdict) { return verdict == Verdict::kEarlier || verdict == Verdict::kNotification; }

// --- What a reader of one message makes of the bytes where a message starts, before it judges them.

/// A message that a reader takes as it came, or why it refuses it; `taken` bytes of the read go with either.
struct Accepted {
  int error = 0;
  ByteView message;
  size_t taken = 0;
};

/// Whether the bytes after a message begin another whole one, which then stays with the reader.
bool is_followed_by_a_message(ByteView rest, size_t message) {
  const ByteView after = rest.sub(message);
  return after.empty() || !first_message(after, is_frame(after)).empty();
}

/// How much of `rest` goes with `message`, which starts it: bytes behind it that start no whole message go too.
size_t taken_with(ByteView rest, ByteView message) {
  return is_followed_by_a_message(rest, message.size()) ? message.size() : rest.size();
}

/// The checks of a read of one message, made on the rest of the read from where it starts: as far as that holds a
/// message of the length that its header claims, it is the message; bytes behind it that start no whole message are
/// dropped with it. A long read is told the length first, as a look at the header would tell it; a standard read takes
/// a frame as the read that holds it comes, and is told too little or too much only by what it read.
Accepted accept(kmlib_cookie* handle, const Piece& piece, Read read, bool whole_read) {
  const ByteView rest = piece.rest;
  const auto got = static_cast<uint32_t>(rest.size());
  const bool framed = is_frame(rest);
  const uint32_t claimed = claimed_length(rest);
  const auto too_short = [&]() -> Accepted {
    kmlib_err(handle, KMLIB_LEVEL_FATAL, "msg read too short got (%d), expected %d\n", static_cast<int>(got),
              static_cast<int>(claimed));
    return {KMLIB_EIO, rest, rest.size()};
  };
  Accepted accepted{0, rest, rest.size()};
  if (read == Read::kLong) {
    const uint32_t announced = got >= kNativeHeaderSize ? claimed : got;
    if (announced < kNativeHeaderSize) return {report_too_small(handle, announced), rest, rest.size()};
    if (got < claimed && !framed) return too_short();
    if (got > claimed) accepted.message = rest.sub(0, claimed);
  } else {
    if (framed) {
      if (!whole_read && piece.whole) accepted.message = piece.bytes;
    } else if (got >= kNativeHeaderSize && got < claimed) {
      return too_short();
    } else if (got >= kNativeHeaderSize && got > claimed) {
      if (!is_followed_by_a_message(rest, claimed)) {
        kmlib_err(handle, KMLIB_LEVEL_WARNING, "msg read too long got (%d), expected %d\n", static_cast<int>(got),
                  static_cast<int>(claimed));
      }
      accepted.message = rest.sub(0, claimed);
    }
    if (accepted.message.size() < kNativeHeaderSize) {
      return {report_too_small(handle, static_cast<uint32_t>(accepted.message.size())), rest, rest.size()};
    }
  }
  accepted.taken = taken_with(rest, accepted.message);
  return accepted;
}

/// The standard read's limit, which only a message in the awaited place is held to.
int check_standard_size(kmlib_cookie* handle, ByteView message) {
  if (message.size() <= KMLIB_MSG_SIZE) return 0;
  // Counted as a read into the standard buffer counts it, which it fills.
  kmlib_err(handle, KMLIB_LEVEL_FATAL, "msg read too large for rtsock message: %d\n",
            static_cast<int>(std::min<size_t>(message.size(), kReadBufferSize)));
  return KMLIB_EIO;
}

bool is_earlier_number(uint32_t reference, uint32_t received, bool inclusive) {
  const auto ahead = static_cast<int32_t>(reference - received);
  return inclusive ? ahead >= 0 : ahead > 0;
}

// --- What is kept.

/// A reader that keeps no message holds no memory for them, and asks the socket's size afresh for the next it keeps.
void tidy(kmlib_cookie* handle) {
  kmlib_reader* reader = handle->reader;
  if (reader == nullptr || reader->first != nullptr || reader->later_first != nullptr) return;
  kmhost_free(std::exchange(reader->buckets, nullptr));
  reader->keys = 0;
  reader->limit = 0;
}

/// The offset of a kept message's node in its block, behind its bytes.
constexpr size_t node_offset(uint32_t length) {
  return (size_t{length} + alignof(kmlib_kept) - 1) / alignof(kmlib_kept) * alignof(kmlib_kept);
}

/// A block that holds a copy of `message` and, behind it, its node, which links nothing yet; null without memory. One
/// block for both halves what keeping costs. The message is copied whole and the node set whole, and nobody reads the
/// few bytes between them, so the block is not zeroed.
kmlib_kept* new_node(kmlib_cookie* handle, ByteView message, uint64_t key) {
  const auto length = static_cast<uint32_t>(message.size());
  const size_t offset = node_offset(length);
  void* block = allocate_unzeroed(handle, static_cast<uint32_t>(offset + sizeof(kmlib_kept)));
  if (block == nullptr) return nullptr;
  message.copy_to(block);
  auto* node = new (static_cast<uint8_t*>(block) + offset) kmlib_kept{};
  node->key = key;
  node->length = length;
  node->bytes = block;
  return node;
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

constexpr uint64_t key_of(uint8_t type, uint32_t number) { return uint64_t{type} << 32 | number; }

/// Whether a native message carries the object type and number of the answer collected later: it is a part of that
/// answer, which the kernel numbers as its request, and no notification.
bool is_part_of_later_answer(const kmlib_cookie* handle, const kmlib_native_hdr& header) {
  return handle->collects_later != 0 && header.rtsh_type == KMLIB_TYPE_DFWSTATS && header.rtsh_seq == handle->later_seq;
}

/// Whether a native message is a part of the answer collected later that can be told from anything else: on a
/// statistics user's handle the parts are numbered 0, as the answers for its handler are, and cannot.
bool is_collectors_part(const kmlib_cookie* handle, const kmlib_native_hdr& header) {
  return handle->later_seq != 0 && is_part_of_later_answer(handle, header);
}

/// The bucket of `key`: the top bits of a multiplicative hash.
kmlib_kept** bucket_of(const kmlib_reader& reader, uint64_t key) {
  constexpr uint64_t kGolden = 0x9e3779b97f4a7c15;
  return &reader.buckets[(key * kGolden) >> (64 - reader.bucket_bits)];
}

kmlib_kept* first_of_key(const kmlib_reader& reader, uint64_t key) {
  if (reader.buckets == nullptr) return nullptr;
  kmlib_kept* group = *bucket_of(reader, key);
  while (group != nullptr && group->key != key) group = group->bucket_next;
  return group;
}

/// Doubles the buckets once there are as many keys, so that a bucket holds one key or so. Without memory the buckets
/// stay as they are, and still find every key. Returns false only if there are no buckets at all.
bool make_room_for_a_key(kmlib_reader& reader) {
  const size_t count = reader.buckets != nullptr ? size_t{1} << reader.bucket_bits : 0;
  if (reader.keys < count) return true;
  const uint8_t bits = count != 0 ? reader.bucket_bits + 1 : 4;
  Owned<kmlib_kept*> buckets = allocate<kmlib_kept*>(sizeof(kmlib_kept*) << bits);
  if (!buckets) return reader.buckets != nullptr;
  kmlib_kept** const old = std::exchange(reader.buckets, buckets.release());
  reader.bucket_bits = bits;
  for (size_t index = 0; index < count; ++index) {
    for (kmlib_kept* group = old[index]; group != nullptr;) {
      kmlib_kept* const next = std::exchange(group->bucket_next, nullptr);
      kmlib_kept** const bucket = bucket_of(reader, group->key);
      group->bucket_next = *bucket;
      *bucket = group;
      group = next;
    }
  }
  kmhost_free(old);
  return true;
}

void add_to_index(kmlib_reader& reader, kmlib_kept* node) {
  if (kmlib_kept* group = first_of_key(reader, node->key)) {
    group->same_last->same_next = node;
    group->same_last = node;
    return;
  }
  kmlib_kept** const bucket = bucket_of(reader, node->key);
  node->same_last = node;
  node->bucket_next = *bucket;
  *bucket = node;
  ++reader.keys;
}

/// Takes `node`, the first kept of its key, out of the buckets.
void remove_from_index(kmlib_reader& reader, kmlib_kept* node) {
  kmlib_kept** link = bucket_of(reader, node->key);
  while (*link != node) link = &(*link)->bucket_next;
  if (kmlib_kept* next = node->same_next) {
    next->same_last = node->same_last;
    next->bucket_next = node->bucket_next;
    *link = next;
  } else {
    *link = node->bucket_next;
    --reader.keys;
  }
}

/// Takes `node` off the handle and hands over its bytes.
Kept take_node(kmlib_cookie* handle, kmlib_kept* node) {
  kmlib_reader& reader = *handle->reader;
  (node->prev != nullptr ? node->prev->next : reader.first) = node->next;
  (node->next != nullptr ? node->next->prev : reader.last) = node->prev;
  if (!is_frame({node->bytes, node->length})) remove_from_index(reader, node);
  reader.bytes -= node->length;
  // The node lies in the block that is handed over.
  Kept kept{Owned<void>(node->bytes), node->length, Owned<void>(node->record)};
  tidy(handle);
  return kept;
}

/// Takes the first part kept for the collector of the answer collected later.
Kept take_later_part(kmlib_cookie* handle) {
  kmlib_reader& reader = *handle->reader;
  kmlib_kept* const node = reader.later_first;
  reader.later_first = node->next;
  if (reader.later_first == nullptr) reader.later_last = nullptr;
  reader.bytes -= node->length;
  Kept kept{Owned<void>(node->bytes), node->length, nullptr};
  tidy(handle);
  return kept;
}

/// Takes the first kept message that `awaited` is, in the order they came; empty if there is none. Only a daemon's
/// read of anything and the parts of an answer look at what is kept, and both find it at once: a daemon's read takes
/// the first notification, or answer of its own, and never a part kept for a collector.
Kept take_kept_for(kmlib_cookie* handle, const Awaited& awaited) {
  const kmlib_reader* reader = handle->reader;
  if (reader == nullptr) return {};
  if (awaited.kind == Awaited::Kind::kPart && reader->later_first != nullptr && handle->collects_later != 0 &&
      awaited.type == KMLIB_TYPE_DFWSTATS && awaited.number == handle->later_seq) {
    return take_later_part(handle);
  }
  if (reader->first == nullptr) return {};
  if (awaited.kind == Awaited::Kind::kAnything) return take_node(handle, reader->first);
  if (awaited.type == kAnyType || awaited.kind == Awaited::Kind::kFrame) return {};
  kmlib_kept* found = first_of_key(*reader, key_of(static_cast<uint8_t>(awaited.type), awaited.number));
  return found != nullptr ? take_node(handle, found) : Kept{};
}

/// The report of a message that the reader drops, as nothing on the handle awaits it.
void report_dropped(kmlib_cookie* handle, ByteView message) {
  const bool framed = is_frame(message);
  const unsigned type = framed && message.size() >= kFrameHeaderSize     ? frame_word(message, 2)
                        : !framed && message.size() >= kNativeHeaderSize ? header_of(message.data()).rtsh_type
                                                                         : 0;
  kmlib_err(handle, KMLIB_LEVEL_ERROR, "dropped a message of type %u, %u bytes, that no request awaits\n", type,
            static_cast<unsigned>(message.size()));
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

/// Passes over what cannot be the answer and no notification: a late answer, or a native message numbered before the
/// request on a plain handle, which answers no request that the handle still owes. Either is dropped after its report
/// at the error level; neither is a mismatch of the answer's number.
void pass_over(kmlib_cookie* handle, ByteView message) {
  if (!take_late(handle, message)) report_dropped(handle, message);
}

/// A message that a read took off the queue and refuses with `error`.
Received refused(ByteView message, int error, Owned<void> holder) {
  Received received;
  received.error = error;
  received.took = true;
  received.refused = message;
  received.holder = std::move(holder);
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
  if (const int error = check_standard_size(handle, bytes)) return refused(bytes, error, std::move(kept.message));
  received.bytes = bytes;
  received.holder = std::move(kept.message);
  return received;
}

/// The bytes of a held read, where a message lies that a long read is to take, are a block of its own if they are all
/// that the reader holds, in a block of the reader's, from its start: the block then goes to the caller.
bool is_own_block(const kmlib_cookie* handle, ByteView message, size_t taken) {
  return handle->held_block != nullptr && message.data() == handle->held_block && taken == handle->held_len;
}

/// What a message that came before the next request is: a late answer, a part of the answer collected later, an
/// answer that the latest exchange was owed and did not take, a notification where the handle hears, an answer to the
/// daemon's own write, or nothing that anyone awaits.
void sweep_message(kmlib_cookie* handle, ByteView message) {
  if (take_late(handle, message)) return;
  if (!is_frame(message) && is_part_of_later_answer(handle, header_of(message.data()))) return keep(handle, message);
  if (take_abandoned(handle, message)) return report_dropped(handle, message);
  // An answer to the daemon's own write is its own, on a handle that keeps no notifications too.
  if (handle->owed_daemon != 0 && !is_asynchronous(handle)) return keep(handle, message, true);
  if (hears(handle)) return keep(handle, message);
  report_dropped(handle, message);
}

/// What is made of the rest of a read that the reader holds, before the next request: the rest of a daemon's own read
/// stays the daemon's, for its reads, and the rest is judged as what came before the request.
void sweep_held(kmlib_cookie* handle, const Piece& piece) {
  if (!piece.whole) return report_dropped(handle, piece.bytes);
  if (handle->account->daemons_rest && !hears(handle)) return keep(handle, piece.bytes, true);
  sweep_message(handle, piece.bytes);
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

ReadInProgress::~ReadInProgress() {
  if (--handle_->reads_running == 0 && handle_->retired != nullptr) free_retired(handle_);
}

namespace {

/// A buffer kept until no read is in progress.
struct Retired {
  Retired* next;
  void* block;
};

}  // namespace

bool retire(kmlib_cookie* handle, void* block) {
  if (block == nullptr) return true;
  if (handle->reads_running == 0) {
    kmhost_free(block);
    return true;
  }
  Owned<Retired> node = allocate<Retired>();
  if (!node) return false;
  node->block = block;
  node->next = static_cast<Retired*>(handle->retired);
  handle->retired = node.release();
  return true;
}

void free_retired(kmlib_cookie* handle) {
  for (auto* node = static_cast<Retired*>(std::exchange(handle->retired, nullptr)); node != nullptr;) {
    Retired* const next = node->next;
    kmhost_free(node->block);
    kmhost_free(node);
    node = next;
  }
}

Verdict judge(const kmlib_cookie* handle, const Awaited& awaited, ByteView bytes) {
  if (awaited.kind == Awaited::Kind::kAnything) {
    // A daemon's read takes whatever comes, but for a part of the answer collected later, which is its collector's.
    const bool part =
        !is_frame(bytes) && bytes.size() >= kNativeHeaderSize && is_collectors_part(handle, header_of(bytes.data()));
    return part ? Verdict::kNotification : Verdict::kAwaited;
  }
  // A late answer is matched by its type and number wherever it comes, before anything else is made of what is not the
  // answer.
  if (is_frame(bytes)) {
    // Bytes too short to name a type stand in the awaited place, and the reader's checks say what they are.
    if (bytes.size() < kFrameHeaderSize) return Verdict::kOther;
    const uint32_t type = frame_word(bytes, 2);
    if (awaited.kind == Awaited::Kind::kFrame && (awaited.type == kAnyType || type == awaited.type)) {
      return Verdict::kAwaited;
    }
    if (owes_late(handle) && is_late(handle, bytes)) return Verdict::kEarlier;
    // Where the handle hears, a frame that is not the answer is a notification. A plain handle owes nothing that
    // came before its request, which the reader took off before the request went out, and no framed notification
    // comes there: a single answer passes over what cannot be it, while for answers in order a frame in an answer's
    // place is that answer, damaged.
    if (hears(handle)) return Verdict::kNotification;
    return awaited.single() ? Verdict::kEarlier : Verdict::kOther;
  }
  if (bytes.size() < kNativeHeaderSize) return Verdict::kOther;
  const kmlib_native_hdr header = header_of(bytes.data());
  const bool of_type = awaited.type == kAnyType || header.rtsh_type == awaited.type;
  if (awaited.kind != Awaited::Kind::kFrame && header.rtsh_seq == awaited.number && of_type) return Verdict::kAwaited;
  if (owes_late(handle) && is_late(handle, bytes)) return Verdict::kEarlier;
  // A part of the answer collected later is kept for its collector, on any handle.
  if (is_part_of_later_answer(handle, header) || hears(handle)) return Verdict::kNotification;
  // What cannot be the answer answers an earlier request on a plain handle, but only until the first of several
  // answers has come: behind it nothing older can come, and it stands in the next answer's place.
  const Verdict not_the_answer = awaited.begun ? Verdict::kOther : Verdict::kEarlier;
  if (awaited.kind == Awaited::Kind::kFrame) {
    // No native message answers a framed request. One numbered as the request stands in the place of its answer; any
    // other, before or after it, answers no request that the handle owes and is dropped after its report, while the
    // frame behind it may be the answer.
    const bool numbered = awaited.number != 0 && awaited.number == handle->seq;
    return numbered && header.rtsh_seq == awaited.number ? Verdict::kOther : not_the_answer;
  }
  return is_earlier_number(awaited.number, header.rtsh_seq, false) ? not_the_answer : Verdict::kOther;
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
  // answer may have taken it past the answer's number. The callback may have ended the handle's notifications.
  if (handle->async_info != nullptr && (!only_forward || is_earlier_number(received + 1, handle->seq, false))) {
    handle->seq = received + 1;
  }
  return received == expected ? 0 : KMLIB_SEQ_MISMATCH;
}

int check_stream_number(kmlib_cookie* handle, const void* message) {
  if (is_frame({message, sizeof(uint32_t)}) || is_part_of_later_answer(handle, header_of(message))) return 0;
  return kmlib_check_read_seq(handle, message);
}

uint32_t collected_answer_number(const kmlib_cookie* handle) {
  if (handle->collects_later != 0) return handle->later_seq;
  return is_asynchronous(handle) && handle->used_by_stats != 0 ? 0 : handle->seq;
}

namespace {

Received take_awaited(kmlib_cookie* handle, const Awaited& awaited, Read read, const Reading& reading) {
  Received received;
  const ReadInProgress in_progress(handle);
  // A reader that goes on with what came before finds it kept: a handler's read, for one, takes the rest of the read
  // that the event processing walks in its order.
  if (reading.collecting) settle(handle);
  const Patience patience = reading.patience;
  const Deadline deadline(patience);
  // What was passed over fails the read if nothing comes behind it, unless the reader waits for its own message.
  int passed_over = 0;
  for (uint32_t passed = 0, unseen = 0;;) {
    if (reading.collecting) {
      if (Kept kept = take_kept_for(handle, awaited); kept.message) return from_kept(handle, std::move(kept), read);
    }
    Look look = look_next(handle);
    Piece& piece = look.piece;
    if (piece.error != 0) {
      received.error = piece.error;
      if (look.left != Left::kNothing && hears(handle)) {
        // A notification may be queued ahead of the answer: what a failed read could not take is judged by the next.
        if (may_read_again(handle, patience, deadline, unseen)) continue;
        return received;
      }
      // A read that failed with no look before it is, for a reader that waits, a failed look; for one that does not, a
      // failed read, whose error it returns.
      const bool failed_look = look.left == Left::kUnseen || (look.left == Left::kUnread && patience.waits());
      if (look.left == Left::kNothing || failed_look) {
        // A failed look takes nothing from a reader that waits: it looks again on its next round, as many times as a
        // reader may pass over messages.
        const bool may_look = look.left == Left::kNothing || ++unseen < kLongestAnswer;
        const int waited = may_look ? deadline.wait(handle->fd) : KMLIB_EAGAIN;
        if (waited == 0) continue;
        received.error = waited == KMLIB_EAGAIN && passed_over != 0 && !patience.waits() ? passed_over : waited;
        received.empty = look.left == Left::kNothing && waited == KMLIB_EAGAIN;
      }
      // What could not be looked at or taken, if anything is queued, would otherwise answer the next request.
      if (look.left != Left::kNothing && reading.drops_untaken) {
        received.refused = discard_queued(handle);
        received.took = received.refused.data() != nullptr;
      }
      return received;
    }
    const bool last = ++passed == kLongestAnswer;
    // A whole frame is judged by its header, however short, before any check that only the awaited one is held to;
    // the library's own readers take it as the whole message that it is, alone in its read or packed with others, and
    // leave it to the decoder to judge.
    const bool whole_frame = piece.whole && is_frame(piece.bytes);
    const Verdict by_header = whole_frame ? judge(handle, awaited, piece.bytes) : Verdict::kAwaited;
    const bool as_it_is = is_not_awaited(by_header) || (whole_frame && awaited.kind != Awaited::Kind::kAnything);
    const Accepted accepted = as_it_is ? Accepted{0, piece.bytes, taken_with(piece.rest, piece.bytes)}
                                       : accept(handle, piece, read, reading.whole_read);
    if (accepted.error != 0) {
      Owned<void> holder = take_held(handle, accepted.taken);
      // A message that the read refused, and that is no frame, cannot be a framed answer: it has been reported, and
      // the answer may still be behind it.
      if (awaited.kind == Awaited::Kind::kFrame && !is_frame(piece.rest) && !last) {
        if (passed_over == 0) passed_over = accepted.error;
        continue;
      }
      return refused(accepted.message, accepted.error, std::move(holder));
    }
    const ByteView message = accepted.message;
    const Verdict verdict = is_not_awaited(by_header) ? by_header : judge(handle, awaited, message);
    // A frame of another type than the answer's that stands in its place is that answer, damaged: no decode makes it
    // the answer.
    if (verdict == Verdict::kOther && is_frame(message)) {
      kmlib_err(handle, KMLIB_LEVEL_ERROR, "a frame of type %u stood in the place of an answer\n",
                static_cast<unsigned>(frame_word(message, 2)));
      return refused(message, KMLIB_EINVAL, take_held(handle, accepted.taken));
    }
    if (is_not_awaited(verdict)) {
      const Owned<void> holder = take_held(handle, accepted.taken);
      if (verdict == Verdict::kEarlier) pass_over(handle, message);
      if (verdict == Verdict::kNotification) keep(handle, message);
      if (!last) continue;
      received.error = passed_over != 0 ? passed_over : KMLIB_EAGAIN;
      received.empty = true;
      return received;
    }
    if (read == Read::kStandard) {
      if (const int error = check_standard_size(handle, message)) {
        return refused(message, error, take_held(handle, accepted.taken));
      }
    }
    // A long read hands over a block of the message's own: the reader's, if that holds it alone, or a copy.
    const bool own_block = read == Read::kLong && is_own_block(handle, message, accepted.taken);
    Owned<void> copy = read == Read::kLong && !own_block ? copy_of(handle, message) : nullptr;
    const bool no_memory = read == Read::kLong && !own_block && !copy;
    // A daemon's read leaves what it cannot take with the reader.
    if (no_memory && !reading.drops_untaken) {
      received.error = KMLIB_ENOMEM;
      return received;
    }
    Owned<void> holder = take_held(handle, accepted.taken);
    if (no_memory) return refused(message, KMLIB_ENOMEM, std::move(holder));
    if (read == Read::kLong) {
      received.message = own_block ? std::move(holder) : std::move(copy);
      received.bytes = {received.message.get(), message.size()};
    } else {
      received.bytes = message;
      received.holder = std::move(holder);
    }
    received.error = checked(handle, awaited, received.bytes);
    if (awaited.kind == Awaited::Kind::kAnything) {
      daemon_took(handle);
    } else if (received.error == 0 && awaited.kind != Awaited::Kind::kPart && !reading.collecting) {
      took_answer(handle);
    }
    // What a daemon's own read leaves of a read is the daemon's to read on.
    handle->account->daemons_rest = awaited.kind == Awaited::Kind::kAnything && handle->held_len != 0;
    return received;
  }
}

}  // namespace

Received receive(kmlib_cookie* handle, const Awaited& awaited, Read read, const Reading& reading) {
  if (read == Read::kNone) return {};
  Received received = take_awaited(handle, awaited, read, reading);
  // The answer of a single request that the read found nothing of is not coming, as the kernel answers before the
  // write returns: it leaves the account when the read ends. One that a read refused or could not look at may still be
  // queued, behind what stood in its place: it stays owed, and is taken off before the next request.
  if (received.error != 0 && received.empty && awaited.single() && !reading.collecting) took_answer(handle);
  return received;
}

Drop drop_next(kmlib_cookie* handle, const Awaited& awaited, const Reading& reading) {
  Drop drop;
  const ReadInProgress in_progress(handle);
  if (reading.collecting) {
    settle(handle);
    if (Kept kept = take_kept_for(handle, awaited); kept.message) {
      const ByteView bytes(kept.message.get(), kept.length);
      return {Drop::What::kOwn, bytes, true, std::move(kept.message)};
    }
  }
  const Deadline deadline(reading.patience);
  for (uint32_t looked = 0, failed = 0; looked < kLongestAnswer; ++looked) {
    const Look look = look_next(handle);
    const Piece& piece = look.piece;
    if (piece.error != 0) {
      if (look.left == Left::kNothing) {
        if (deadline.wait(handle->fd) == 0) continue;
        return drop;
      }
      // On a handle that hears notifications nothing is dropped that has not been judged.
      if (hears(handle)) {
        if (may_read_again(handle, reading.patience, deadline, failed)) continue;
        return drop;
      }
      // A failed look takes nothing from a reader that waits, which looks again; one that does not wait, or has looked
      // as often as it may, drops what it could not look at or take, which stood in the awaited place.
      const bool failed_look = look.left == Left::kUnseen || look.left == Left::kUnread;
      if (failed_look && looked + 1 < kLongestAnswer && deadline.wait(handle->fd) == 0) continue;
      return {Drop::What::kOwn, discard_queued(handle)};
    }
    const ByteView message = piece.bytes;
    const Verdict verdict = judge(handle, awaited, message);
    // A damaged message is nobody's to leave: it is the answer's if it can be, and is otherwise dropped after the
    // report that a read of it makes.
    if (verdict == Verdict::kOther && piece.whole) return {Drop::What::kLeft};
    Owned<void> holder = take_held(handle, message.size());
    if (verdict == Verdict::kAwaited) return {Drop::What::kOwn, message, piece.whole, std::move(holder)};
    if (!piece.whole) {
      accept(handle, piece, Read::kLong, false);
    } else if (verdict == Verdict::kEarlier) {
      pass_over(handle, message);
    } else {
      keep(handle, message);
    }
    return {Drop::What::kPassed};
  }
  return drop;
}

Piece next_piece(kmlib_cookie* handle, bool may_read) {
  if (handle->held_len != 0) return split(held(handle));
  if (!may_read) return {KMLIB_EAGAIN};
  return read_next(handle).piece;
}

Owned<void> take_piece(kmlib_cookie* handle, const Piece& piece) {
  return piece.error == 0 && handle->held_len != 0 ? take_held(handle, piece.bytes.size()) : nullptr;
}

bool holds_rest(const kmlib_cookie* handle) { return handle->held_len != 0; }

bool pass_over_or_keep(kmlib_cookie* handle, const Awaited& awaited, ByteView message) {
  switch (judge(handle, awaited, message)) {
    case Verdict::kEarlier: pass_over(handle, message); return true;
    case Verdict::kNotification: keep(handle, message); return true;
    case Verdict::kAwaited:
    case Verdict::kOther: return false;
  }
  return false;
}

void keep(kmlib_cookie* handle, ByteView message, bool for_daemon) {
  if (message.empty()) return;
  const bool framed = is_frame(message);
  const kmlib_native_hdr header = framed ? kmlib_native_hdr{} : header_of(message.data());
  const auto type = static_cast<unsigned>(framed ? frame_word(message, 2) : header.rtsh_type);
  // A part of the answer collected later is its collector's, and a daemon's own answer is its own, on any handle; a
  // notification is kept only for the handlers of an asynchronous record.
  const bool part = !framed && is_part_of_later_answer(handle, header);
  const bool awaited = part || for_daemon;
  // Only what is kept among the notifications is found by its key.
  const bool keyed = !framed && !(part && handle->later_seq != 0);
  if (!awaited && !is_asynchronous(handle)) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "passed over a notification of type %u: the handle has no handlers for it\n",
              type);
    return;
  }
  // Whatever drops it does so before its sequence check, as a full socket would, so that the check of the next one
  // shows the gap.
  // A part of an answer collected later that is dropped leaves that answer with a gap that its parts do not show.
  kmlib_reader& reader = *handle->reader;
  const size_t limit = kept_limit(handle, reader);
  if (message.size() > limit || reader.bytes > limit - message.size()) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "dropped async message of type %u: no room to keep its %u bytes\n", type,
              static_cast<unsigned>(message.size()));
    if (part) handle->later_lost = 1;
    tidy(handle);
    return;
  }
  kmlib_kept* const node = new_node(handle, message, key_of(header.rtsh_type, header.rtsh_seq));
  Owned<void> block(node != nullptr ? node->bytes : nullptr);
  if (!block || (keyed && !make_room_for_a_key(reader))) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "dropped async message of type %u: no memory to keep it\n", type);
    if (part) handle->later_lost = 1;
    tidy(handle);
    return;
  }
  if (framed && !awaited) {
    // Only a frame that decodes counts in the stream's numbering, and it counts where it came. Its record is kept
    // with it, for its handler.
    Owned<void> record;
    if (decode_notification(handle, message, record) != 0) {
      tidy(handle);
      return;
    }
    node->record = record.release();
    ++handle->seq;
  } else if (!awaited) {
    check_stream_number(handle, message.data());
  }
  // The callbacks of the check and of the reports may have ended the handle's notifications, and with them what it
  // kept: what is kept now is looked at again.
  if ((!awaited && !is_asynchronous(handle)) || (keyed && !make_room_for_a_key(reader))) {
    kmhost_free(node->record);
    tidy(handle);
    return;
  }
  reader.bytes += node->length;
  node->bytes = block.release();
  if (!framed && !keyed) {
    (reader.later_last != nullptr ? reader.later_last->next : reader.later_first) = node;
    reader.later_last = node;
    return;
  }
  node->prev = reader.last;
  (reader.last != nullptr ? reader.last->next : reader.first) = node;
  reader.last = node;
  if (keyed) add_to_index(reader, node);
}

Kept take_kept(kmlib_cookie* handle) {
  // The parts of the answer collected later wait for their collector apart from what is kept here; on a statistics
  // user's handle they are numbered 0, as the answers for its handler are, cannot be told from those, and are kept
  // with them, in the order they came.
  return take_kept_for(handle, Awaited::anything());
}

bool has_kept(const kmlib_cookie* handle) { return handle->reader != nullptr && handle->reader->first != nullptr; }

void settle(kmlib_cookie* handle) {
  // Each message leaves what is held before it is kept, since its check may call back.
  while (hears(handle) && handle->held_len != 0) {
    const Piece piece = split(held(handle));
    const Owned<void> holder = take_held(handle, piece.bytes.size());
    if (!piece.whole) {
      kmlib_err(handle, KMLIB_LEVEL_FATAL, "corrupted msg_len (%d) (%d bytes left)",
                static_cast<int>(claimed_length(piece.rest)), static_cast<int>(piece.rest.size()));
      if (handle->dispatch != nullptr) handle->dispatch->mark_corrupted();
      return;
    }
    sweep_message(handle, piece.bytes);
  }
}

void drop_kept(kmlib_cookie* handle) {
  kmlib_reader* reader = handle->reader;
  if (reader == nullptr) return;
  while (kmlib_kept* kept = reader->first) {
    reader->first = kept->next;
    kmhost_free(kept->record);
    // The node goes with the block.
    kmhost_free(kept->bytes);
  }
  reader->last = nullptr;
  reader->bytes = 0;
  tidy(handle);
}

void forget_kept_limit(kmlib_cookie* handle) {
  if (handle->reader != nullptr) handle->reader->limit = 0;
}

bool replace_receive_buffer(kmlib_cookie* handle, uint32_t size) {
  Owned<uint8_t> buffer(static_cast<uint8_t*>(kmlib_size_alloc(handle, size)));
  if (!buffer) return false;
  // A read in progress, below the callback that gives the handle this buffer, goes on with the old one, which is
  // freed once it ends; what it holds of its read is its own to judge, in its order.
  const bool in_read = handle->reads_running != 0;
  Owned<Retired> retired = in_read ? allocate<Retired>() : nullptr;
  if (in_read && !retired) return false;
  // What is held of a read must not go with the old buffer.
  if (!in_read) settle(handle);
  if (handle->held_len != 0 && lies_in(handle->held, handle->rbuf_data, handle->rbuf_sz)) {
    if (handle->held_len <= size) {
      held(handle).copy_to(buffer.get());
      handle->held = buffer.get();
    } else {
      Owned<void> block = copy_of(handle, held(handle));
      if (!block) return false;
      handle->held = static_cast<const uint8_t*>(block.get());
      handle->held_block = block.release();
    }
  }
  if (in_read) {
    retired->block = std::exchange(handle->rbuf_data, buffer.release());
    retired->next = static_cast<Retired*>(handle->retired);
    handle->retired = retired.release();
  } else {
    kmhost_free(std::exchange(handle->rbuf_data, buffer.release()));
  }
  handle->rbuf_pos = handle->rbuf_end = nullptr;
  handle->rbuf_sz = size;
  return true;
}

bool ensure_receive_buffer(kmlib_cookie* handle) {
  return handle->rbuf_data != nullptr || replace_receive_buffer(handle, handle->rbuf_sz);
}

void close_reader(kmlib_cookie* handle) {
  drop_parts(handle);
  while (handle->reader != nullptr && handle->reader->later_first != nullptr) take_later_part(handle);
  drop_kept(handle);
  close_account(handle);
  free_retired(handle);
  kmhost_free(std::exchange(handle->held_block, nullptr));
  handle->held = nullptr;
  handle->held_len = 0;
}

void keep_parts(kmlib_cookie* handle, uint8_t type, uint32_t number, kmlib_msg_list_t* parts) {
  kmlib_reader& reader = *handle->reader;
  kmlib_msg_list_free(handle, std::exchange(reader.parts, parts));
  reader.parts_type = type;
  reader.parts_number = number;
}

kmlib_msg_list_t* take_parts(kmlib_cookie* handle, uint8_t type, uint32_t number) {
  kmlib_reader* reader = handle->reader;
  if (reader == nullptr || reader->parts == nullptr || reader->parts_type != type || reader->parts_number != number) {
    return nullptr;
  }
  return std::exchange(reader->parts, nullptr);
}

void end_collection(kmlib_cookie* handle) {
  if (handle->collects_later != 0 && handle->reader != nullptr) {
    const Awaited part = Awaited::part(KMLIB_TYPE_DFWSTATS, handle->later_seq);
    for (Kept kept = take_kept_for(handle, part); kept.message; kept = take_kept_for(handle, part)) {
      report_dropped(handle, {kept.message.get(), kept.length});
    }
  }
  handle->collects_later = 0;
}

void stopped_hearing(kmlib_cookie* handle) {
  if (!hears(handle)) handle->account->looks_once = true;
}

void drop_parts(kmlib_cookie* handle) {
  kmlib_reader* reader = handle->reader;
  if (reader == nullptr) return;
  // The parts that a collection found, and those that came for the next collection and wait among what is kept.
  uint32_t count = 0;
  uint32_t number = handle->later_seq;
  if (kmlib_msg_list_t* parts = std::exchange(reader->parts, nullptr)) {
    count = parts->count;
    number = reader->parts_number;
    kmlib_msg_list_free(handle, parts);
  }
  if (handle->collects_later != 0) {
    const Awaited part = Awaited::part(KMLIB_TYPE_DFWSTATS, handle->later_seq);
    for (Kept kept = take_kept_for(handle, part); kept.message; kept = take_kept_for(handle, part)) ++count;
  }
  if (count == 0) return;
  kmlib_err(handle, KMLIB_LEVEL_ERROR,
            "dropped %u parts of an answer of type %u to request %u: the rest of it was never collected\n", count,
            static_cast<unsigned>(KMLIB_TYPE_DFWSTATS), number);
}

int sweep(kmlib_cookie* handle, bool look, uint32_t most) {
  const bool hearing = hears(handle);
  // On the path where every exchange took what it was owed, a plain handle has nothing to look for.
  const bool looks = look || hearing || handle->owed != 0 || handle->owed_daemon != 0 ||
                     std::exchange(handle->account->looks_once, false);
  if (!looks && handle->held_len == 0) {
    forget_abandoned(handle);
    return 0;
  }
  const ReadInProgress reading(handle);
  // What the reader holds of a read came before anything still queued.
  settle(handle);
  while (handle->held_len != 0) {
    const Piece piece = split(held(handle));
    const Owned<void> holder = take_held(handle, piece.bytes.size());
    sweep_held(handle, piece);
  }
  handle->account->daemons_rest = false;
  int unread = 0;
  for (uint32_t messages = 0, failed = 0; looks && messages < most;) {
    Look look = read_next(handle);
    if (look.piece.error != 0) {
      if (look.left == Left::kNothing) break;
      // What could not be read stays queued, and is read again at once.
      if (++failed < kFailedReads) continue;
      unread = look.piece.error;
      break;
    }
    failed = 0;
    ++messages;
    for (Piece piece = look.piece; handle->held_len != 0; piece = split(held(handle))) {
      const Owned<void> holder = take_held(handle, piece.bytes.size());
      if (piece.whole) {
        sweep_message(handle, piece.bytes);
      } else {
        report_dropped(handle, piece.bytes);
      }
    }
  }
  // What could not be read may be an answer owed to nobody, which would answer the next request: the account keeps it
  // owed, and the next request is not written until it is taken off.
  if (unread != 0 && handle->owed != 0) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "could not take off what %u requests left: (%d) %s\n", handle->owed, unread,
              kmhost_strerror(unread));
    return unread;
  }
  // What did not come by now will not: answers come before the write of their request returns.
  forget_abandoned(handle);
  handle->owed_daemon = 0;
  return 0;
}

bool drop_if_unawaited(kmlib_cookie* handle, ByteView message) {
  if (take_late(handle, message)) return true;
  if (!take_abandoned(handle, message)) return false;
  report_dropped(handle, message);
  return true;
}

int before_request(kmlib_cookie* handle) {
  if (handle == nullptr) return 0;
  count_request(handle);
  // A late answer that this request outlasts is still matched by its sweep, which looks at the socket for it; it is
  // forgotten once that has taken off what came before the request.
  const int error = sweep(handle, has_overdue(handle));
  forget_overdue(handle);
  return error;
}

}  // namespace kmchan
