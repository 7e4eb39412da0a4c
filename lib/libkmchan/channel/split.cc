#include "channel/split.h"

#include <kmchan/bulk.h>

#include <new>
#include <utility>

#include "channel/sweep.h"

namespace kmchan {

namespace {

int read_socket(kmlib_cookie* handle, void* buffer, size_t size) {
  const auto count = static_cast<int>(restarted([&] { return kmhost_read(handle->fd, buffer, size); }));
  if (count < 0 && errno != KMLIB_EAGAIN) {
    kmlib_err(handle, KMLIB_LEVEL_FATAL, "read failed: (%d) %s", errno, last_error());
  }
  return count;
}

/// No socket buffer is this large. A read that claims more is taken as far as this, and then found too short.
constexpr size_t kLongestRead = 16 << 20;

/// A buffer kept until no read is in progress.
struct Retired {
  Retired* next;
  void* block;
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

/// Notes that nothing is queued: what comes from now on fits the socket's size, and all of the daemon's answer whose
/// first message has come is in.
void found_empty(kmlib_cookie* handle) {
  handle->rbuf_bound = 0;
  found_nothing_queued(handle);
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

/// Whether a reader on a handle that hears notifications reads again after `failed` reads in a row have failed, other
/// than for want of anything queued: one that waits does so on its next round, as long as it may pass over messages.
bool may_read_again(kmlib_cookie* handle, const Patience& patience, const Deadline& deadline, uint32_t& failed) {
  if (++failed >= (patience.waits() ? kLongestAnswer : kFailedReads)) return false;
  return !patience.waits() || deadline.wait(handle->fd) == 0;
}

ReadInProgress::~ReadInProgress() {
  if (--handle_->reads_running == 0 && handle_->retired != nullptr) free_retired(handle_);
}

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

Piece next_piece(kmlib_cookie* handle, bool may_read) {
  if (handle->held_len != 0) return split(held(handle));
  if (!may_read) return {KMLIB_EAGAIN};
  return read_next(handle).piece;
}

Owned<void> take_piece(kmlib_cookie* handle, const Piece& piece) {
  return piece.error == 0 && handle->held_len != 0 ? take_held(handle, piece.bytes.size()) : nullptr;
}

bool holds_rest(const kmlib_cookie* handle) { return handle->held_len != 0; }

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

}  // namespace kmchan
