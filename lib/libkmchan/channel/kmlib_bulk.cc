// Bulk mode.
#include <kmchan/bulk.h>

#include <utility>

#include "async/registration.h"
#include "channel/account.h"
#include "channel/framing.h"
#include "channel/reader.h"
#include "channel/socket.h"

using namespace kmchan;

namespace {

/// What kmlib_bulkmsg_idl_decode() does with the frame that starts `rest`, all that is left of a read.
int decode_bulk_frame(kmlib_cookie* handle, ByteView rest, uint32_t* decoded_len, void** record, uint32_t** mask,
                      bool whole_frame = false) {
  *decoded_len = 0;
  if (rest.size() < kNativeHeaderSize && !whole_frame) {
    kmlib_err(handle, KMLIB_LEVEL_FATAL, "%s: msg read too small for header: %d\n", "kmlib_bulkmsg_idl_decode",
              static_cast<int>(rest.size()));
    return KMLIB_EIO;
  }
  // The decoder refuses a frame that claims more than is left.
  if (const int error = kmlib_msg_idl_decode(handle, rest.data(), static_cast<uint32_t>(rest.size()), record, mask)) {
    return error;
  }
  *decoded_len = frame_length(rest);
  return 0;
}

/// Whether `cursor` lies inside the buffer or at its end. It need not point into the buffer at all.
bool lies_within(const uint8_t* cursor, const uint8_t* buffer, uint32_t size) {
  return buffer != nullptr && reinterpret_cast<uintptr_t>(cursor) - reinterpret_cast<uintptr_t>(buffer) <= size;
}

bool expects_reply(const kmlib_iov& entry) { return entry.reply == &entry.reply; }

/// One call of kmlib_msg_writev_idl(). Its current batch is the entries from start_ up to, not including, end_.
class BulkExchange {
 public:
  BulkExchange(kmlib_cookie* handle, std::span<kmlib_iov> entries, uint32_t** masks)
      : handle_(handle), entries_(entries), masks_(masks) {}

  void run() {
    // A callback below the batch may give the handle new buffers: the batch goes on with those it holds.
    const ReadInProgress in_progress(handle_);
    bool go_on = true;
    for (; go_on && start_ < entries_.size(); start_ = end_) {
      go_on = pack();
      if (end_ != start_) go_on &= write();
      handle_->wbuf_pos = handle_->wbuf_data;
      go_on &= read_replies();
    }
    // The replies that a failed batch did not take are owed to nobody, and so is what its reads hold behind them and
    // what its socket holds: what stood in a reply's place may have been something else, with the reply behind it. A
    // read that held several replies may have held one twice, which frames cannot tell from the next: what is then
    // left on the socket is owed to nobody too.
    // No batch passes over more messages than a reader may, the sweep's among them.
    if (!go_on || packed_) sweep(handle_, true, kLongestAnswer - std::min(passed_, kLongestAnswer));
  }

 private:
  /// Fills the write buffer. Returns false if the entry after the batch can never be sent.
  bool pack() {
    handle_->wbuf_pos = buffer_ = handle_->wbuf_data;
    packed_bytes_ = 0;
    // A reporter that gives the handle a new write buffer ends the batch with what the old one holds.
    for (end_ = start_; end_ < entries_.size() && handle_->wbuf_data == buffer_; ++end_) {
      const uint32_t* mask = masks_ != nullptr ? masks_[end_] : nullptr;
      uint32_t length = 0;
      int error = kmlib_bulkmsg_idl_encode(handle_, &length, entries_[end_].msg, mask);
      handle_->wbuf_pos += length;
      packed_bytes_ += length;
      if (error == 0) continue;
      if (error == KMLIB_ENOMEM) {
        if (end_ != start_) return true;
        kmlib_err(handle_, KMLIB_LEVEL_FATAL, "%s: Cookie buffer(%u) not big enough for even one message(%u)\n",
                  "kmlib_msg_writev_idl", handle_->wbuf_sz, encode_frame(entries_[end_].msg, mask, nullptr, 0));
        error = KMLIB_EMSGSIZE;
      }
      kmlib_set_iov_err(entries_[end_].write_err, error);
      return false;
    }
    return true;
  }

  /// Returns false if the kernel stopped at an entry, after cutting the batch down to those it took.
  bool write() {
    // What the handle cannot take off of what is owed to nobody would answer this batch.
    if (const int error = before_request(handle_, owes_any())) {
      end_ = start_;
      kmlib_set_iov_err(entries_[start_].write_err, error);
      return false;
    }
    owe_replies();
    const auto size = static_cast<int>(packed_bytes_);
    errno = 0;
    const auto written =
        static_cast<int>(restarted([&] { return kmhost_write(handle_->fd, buffer_, static_cast<size_t>(size)); }));
    const int write_error = errno;
    if (written > size) {
      kmlib_err(handle_, KMLIB_LEVEL_FATAL, "%s: wrote %d bytes, got %d!", "kmlib_write_bulk_iov", size, written);
    }
    if (written >= size) return true;

    kmlib_bulkw_info stop{};
    const bool evident = written >= 0 && end_ - start_ == 1;
    if (!evident && !ask_where_it_stopped(stop)) {
      if (written < 0) {
        kmlib_err(handle_, KMLIB_LEVEL_ERROR, "%s: get_bulkw_info failed (%d) when kmlib_write_sys returned errno(%d)",
                  "kmlib_write_bulk_iov", errno, write_error);
      } else {
        kmlib_err(handle_, KMLIB_LEVEL_ERROR, "%s: get_bulkw_info failed (%d) when kmlib_write_sys returned %d",
                  "kmlib_write_bulk_iov", errno, written);
      }
      stop = {};
    }
    end_ = start_ + stop.index;
    kmlib_set_iov_err(entries_[end_].write_err, stop.error != 0 ? static_cast<int>(stop.error) : write_error);
    return false;
  }

  bool ask_where_it_stopped(kmlib_bulkw_info& stop) const {
    if (kmlib_get_bulkw_info(handle_, &stop) != 0) return false;
    if (stop.index < end_ - start_) return true;
    errno = KMLIB_EINVAL;
    return false;
  }

  /// Enters in the account the reply that each entry of the batch is owed: those that the kernel answers, by their
  /// operation and flags, whether or not the caller wants the reply, and those that expect one anyway. A reply is no
  /// notification, on a handle that hears too.
  void owe_replies() {
    hearing_ = hears(handle_);
    expect_answers(handle_, static_cast<uint32_t>(end_ - start_));
    for (size_t index = start_; index < end_; ++index) {
      if (is_owed(index)) owe(handle_, {header(index).rtsh_seq, reply_type(index), true});
    }
  }

  /// The header of an entry's record, which starts with it.
  const rts_hdr& header(size_t index) const { return *static_cast<const rts_hdr*>(entries_[index].msg); }

  bool is_answered_by_kernel(size_t index) const {
    const rts_hdr& of = header(index);
    return is_answered(of.rtsh_op, of.rtsh_flags);
  }

  /// Fails an entry that expects a reply to an operation that the kernel does not answer: it is owed none, and would
  /// take a later entry's. Returns false, as the batch ends there.
  bool fail_owed_nothing(size_t index) {
    kmlib_err(handle_, KMLIB_LEVEL_ERROR, "%s: msg %d expects a reply to an operation that has none\n", kReadStage,
              static_cast<int>(index));
    kmlib_set_iov_err(entries_[index].read_err, KMLIB_EAGAIN);
    return false;
  }

  bool is_owed(size_t index) const { return expects_reply(entries_[index]) || is_answered_by_kernel(index); }

  /// Whether any entry of the current batch is owed a reply.
  bool owes_any() const {
    for (size_t index = start_; index < end_; ++index) {
      if (is_owed(index)) return true;
    }
    return false;
  }

  /// How far the current batch reads: as far as its last entry that expects a reply, and so nothing if none does.
  /// The replies owed behind that entry are nobody's, and are taken off before the next request.
  struct Reads {
    size_t end;           ///< one past the batch's last entry that expects a reply
    size_t owed_nothing;  ///< the first entry that expects a reply to an operation that has none, or kNone
  };

  Reads reads() const {
    Reads reads{start_, kNone};
    for (size_t index = start_; index < end_; ++index) {
      if (!expects_reply(entries_[index])) continue;
      reads.end = index + 1;
      if (reads.owed_nothing == kNone && !is_answered_by_kernel(index)) reads.owed_nothing = index;
    }
    return reads;
  }

  /// The first entry of the batch from `index` on that is owed a reply, up to the last that expects one; or the end.
  size_t next_expecting(size_t index, const Reads& reads) const {
    while (index < reads.end && !is_owed(index)) ++index;
    return index;
  }

  /// The framed answer that the entry at `index` asks for, or any frame past the batch's end. `begun` once the batch's
  /// first reply has come, after which, on a plain handle, what stands in a reply's place is that reply.
  Awaited reply_of(size_t index, const Reads& reads, bool begun = false) const {
    return index < reads.end ? Awaited::unnumbered_frame(reply_type(index)).after_first(begun)
                             : Awaited::unnumbered_frame(kAnyType);
  }

  uint16_t reply_type(size_t index) const { return answer_type(header(index).rtsh_type); }

  /// Reads the replies of the current batch, which the account holds in the order of its entries: each reply that is
  /// taken, decoded or not, is taken from the account, and the walk goes on to the next entry that is owed one.
  bool read_replies() {
    const Reads reads = this->reads();
    const auto expected = static_cast<int>(unanswered_from(start_));
    const size_t first_owed = next_expecting(start_, reads);
    for (size_t index = first_owed; index != reads.end;) {
      if (index == reads.owed_nothing) return fail_owed_nothing(index);
      const size_t first = index;
      uint32_t* const first_mask = masks_ != nullptr ? masks_[first] : nullptr;
      Piece piece;
      if (!start_read(index, piece)) return false;
      for (;;) {
        // On a handle that hears notifications, what a read holds behind the batch's last reply is no reply: it stays
        // with the reader, as it would have stayed queued in a read of its own, and is kept before the next request.
        if (index == reads.end && (hearing_ || reads.end != end_)) return true;
        // Once the walk has passed the batch's first reply, nothing older can come.
        if (pass_over_or_keep_next(reply_of(index, reads, index != first_owed), piece)) {
        } else if (index == reads.end) {
          // With a message too many in this read, the first may be the answer to something else.
          kmlib_iov& entry = entries_[first];
          kmlib_msg_idl_release(handle_, std::exchange(entry.reply, &entry.reply), nullptr);
          if (masks_ != nullptr) masks_[first] = first_mask;
          kmlib_set_iov_err(entry.read_err, KMLIB_EINVAL);
          kmlib_err(handle_, KMLIB_LEVEL_ERROR,
                    "%s: %d bytes to read and %d of %d msgs were read while end of iov(%d-%d)\n", kReadStage,
                    static_cast<int>(piece.rest.size()), expected, expected, static_cast<int>(start_),
                    static_cast<int>(end_ - 1));
          drop_rest_of_read(reads);
          return false;
        } else {
          if (!decode_reply(index, piece)) return false;
          index = next_expecting(index + 1, reads);
          if (index == reads.owed_nothing) return fail_owed_nothing(index);
        }
        if (!holds_rest(handle_)) break;
        piece = next_piece(handle_, false);
        packed_ = true;
      }
    }
    return true;
  }

  /// Replies are frames. Before the batch's first reply, a whole native message is none, and no reason to fail the
  /// batch: an answer to an earlier request is passed over, and so is a frame of another type than the reply's. After
  /// it nothing older can come, and either is the reply in whose place it stands, damaged. On a handle that hears
  /// notifications, either is a notification, and is kept. The walk goes on behind what it passes over or keeps.
  bool pass_over_or_keep_next(const Awaited& reply, const Piece& piece) {
    // A whole frame is judged by its header, however short; what does not split into messages, by the decoder.
    if (!piece.whole) return false;
    const Verdict verdict = judge(handle_, reply, piece.bytes);
    if (!is_not_awaited(verdict)) return false;
    // The message leaves the reader before what is done with it can call back, as everywhere else.
    const Owned<void> holder = take_piece(handle_, piece);
    act_on(handle_, verdict, piece.bytes);
    ++passed_;
    return true;
  }

  /// Drops what is left of a read that held more replies than the batch asked for: the frames, which may answer
  /// anything, and what does not split into messages. What the reader passes over or keeps stays its own.
  void drop_rest_of_read(const Reads& reads) {
    while (holds_rest(handle_)) {
      const Piece piece = next_piece(handle_, false);
      if (!pass_over_or_keep_next(reply_of(end_, reads), piece)) take_piece(handle_, piece);
    }
  }

  /// Starts a read for the entry at `index`, which a failure is charged to. No batch passes over more messages than a
  /// reader may: after those, the read fails as if nothing more were queued.
  bool start_read(size_t index, Piece& piece) {
    piece = {passed_ < kLongestAnswer ? 0 : KMLIB_EAGAIN};
    if (piece.error == 0) piece = ensure_receive_buffer(handle_) ? next_piece(handle_, true) : Piece{KMLIB_ENOMEM};
    // A read that failed took nothing, and what is queued is read again: a notification may wait ahead of the reply,
    // and the reply itself is owed to this batch.
    for (uint32_t failed = 1;
         piece.error != 0 && piece.error != KMLIB_EAGAIN && piece.error != KMLIB_ENOMEM && failed < kFailedReads;
         ++failed) {
      piece = next_piece(handle_, true);
    }
    if (piece.error == 0 && !piece.rest.empty()) return true;
    errno = piece.error;
    kmlib_err(handle_, KMLIB_LEVEL_ERROR, "%s: read() errno %d, fd %d, rbuf_data %p, rbuf_sz %u\n", kReadStage, errno,
              handle_->fd, static_cast<void*>(handle_->rbuf_data), handle_->rbuf_sz);
    kmlib_set_iov_err(entries_[index].read_err, errno != 0 ? errno : KMLIB_EINVAL);
    kmlib_err(handle_, KMLIB_LEVEL_ERROR, "%s: read error, return failure on msg %d\n", kReadStage,
              static_cast<int>(index));
    // A failed read has left every reply from here on queued: the batch's sweep takes them off.
    return false;
  }

  bool decode_reply(size_t index, const Piece& piece) {
    // The cursors of the receive buffer follow the batch through its reads, which lie there.
    const bool in_buffer =
        !piece.rest.empty() && lies_within(piece.rest.data(), handle_->rbuf_data, handle_->rbuf_sz - 1);
    if (in_buffer) {
      handle_->rbuf_pos = handle_->rbuf_data + (piece.rest.data() - handle_->rbuf_data);
      handle_->rbuf_end = handle_->rbuf_pos + piece.rest.size() - 1;
    }
    // Only what stands in a reply's place after the first gets here as a whole frame of another type: no decode makes
    // it the entry's reply.
    const bool of_another_type =
        piece.whole && is_frame(piece.bytes) && frame_word(piece.bytes, 2) != reply_type(index);
    // A reply that the entry does not want is dropped in its place, once it is known to be that reply.
    const bool wanted = expects_reply(entries_[index]);
    void* unwanted = nullptr;
    // A reply in the fixed layout has no mask: the slot of a tagged entry is then null.
    uint32_t* const caller_mask = masks_ != nullptr ? std::exchange(masks_[index], nullptr) : nullptr;
    uint32_t length = 0;
    // A whole frame goes to the decoder as the whole message that it is, however short, alone in its read or packed.
    const bool whole_frame = piece.whole && is_frame(piece.bytes);
    const int error = of_another_type
                          ? KMLIB_EINVAL
                          : decode_bulk_frame(handle_, whole_frame ? piece.bytes : piece.rest, &length,
                                              wanted ? &entries_[index].reply : &unwanted,
                                              wanted && masks_ != nullptr ? &masks_[index] : nullptr, whole_frame);
    if (!wanted || error != 0) {
      kmlib_msg_idl_release(handle_, unwanted, nullptr);
      if (masks_ != nullptr) masks_[index] = caller_mask;
    }
    // A reply that does not decode is taken as far as it is a whole message, and else with all of its read, in the
    // block that holds it, if the reader lets go of one.
    const Owned<void> holder = take_piece(handle_, piece);
    // A whole frame in a reply's place is that reply, decoded or not, and has left the socket: it is owed no more.
    // Bytes that are no message are no reply, which may still be queued behind them.
    if (whole_frame) took_answer(handle_);
    if (error == 0) {
      if (in_buffer) handle_->rbuf_pos += length;
      return true;
    }
    kmlib_err(handle_, KMLIB_LEVEL_FATAL, "%s: IDL decoding error(%d) for msg %d\n", kReadStage, error,
              static_cast<int>(index));
    kmlib_set_iov_err(entries_[index].read_err, error);
    // The kernel has answered the rest of the batch too: the batch's sweep takes those answers off, so that the next
    // call does not get them.
    return false;
  }

  /// How many entries of the batch from `index` on expect a reply.
  size_t unanswered_from(size_t index) const {
    return index < end_
               ? static_cast<size_t>(std::ranges::count_if(entries_.subspan(index, end_ - index), expects_reply))
               : 0;
  }

  /// An entry that failed must show an error, even when nobody said which.
  void kmlib_set_iov_err(uint32_t& slot, int error) const {
    if (error == 0) error = errno;
    if (error == 0) kmlib_err(handle_, KMLIB_LEVEL_ERROR, "%s: errno is 0 when non-zero is expected!\n", __func__);
    slot = static_cast<uint32_t>(error != 0 ? error : KMLIB_EINVAL);
  }

  static constexpr const char* kReadStage = "kmlib_read_and_decode_bulk_iov";

  kmlib_cookie* handle_;
  std::span<kmlib_iov> entries_;
  uint32_t** masks_;
  size_t start_ = 0;
  size_t end_ = 0;
  uint32_t passed_ = 0;   ///< messages passed over or kept, of which no call takes more than a reader may
  bool hearing_ = false;  ///< whether the handle heard notifications when the batch was written
  static constexpr size_t kNone = SIZE_MAX;
  uint8_t* buffer_ = nullptr;  ///< the write buffer that the batch was packed in
  size_t packed_bytes_ = 0;    ///< how many bytes of it
  bool packed_ = false;        ///< whether a read held more than one message
};

bool set_write_buffer(kmlib_cookie* handle, Owned<uint8_t> buffer, uint32_t size) {
  // A batch in progress goes on with the buffer that it packed.
  if (!retire(handle, handle->wbuf_data)) return false;
  handle->wbuf_data = handle->wbuf_pos = buffer.release();
  handle->wbuf_sz = size;
  return true;
}

}  // namespace

int kmlib_set_sync_mode(kmlib_cookie* handle, uint32_t mode) {
  if (handle == nullptr) return -1;
  if (mode > RTS_SYNC_BULK_ENABLE) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "%s: Unsupported setting for sync mode %u", __func__, mode);
    return -1;
  }
  if (set_option(handle, ROUTE_SYNC_MODE, &mode, sizeof mode, "kmlib_set_sync_mode: Failed to set sync mode") != 0) {
    return -1;
  }
  handle->sync_flags = mode;
  if (mode == 0) return 0;

  uint32_t send_size = 0;
  uint32_t receive_size = 0;
  if (!get_socket_buffer_size(handle, KMHOST_SO_SNDBUF, __func__, send_size) ||
      !get_socket_buffer_size(handle, KMHOST_SO_RCVBUF, __func__, receive_size)) {
    return -1;
  }
  if (handle->wbuf_data != nullptr || handle->rbuf_data != nullptr) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "%s: RTS_SYNC_BULK_ENABLE has already been set!", __func__);
    return -1;
  }
  // The handle gets both buffers or neither, so that the call can be repeated.
  Owned<uint8_t> write_buffer = allocate<uint8_t>(send_size);
  if (!write_buffer || !replace_receive_buffer(handle, receive_size)) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "%s: Failed to allocate %s", __func__, write_buffer ? "rbuf" : "wbuf");
    return -1;
  }
  set_write_buffer(handle, std::move(write_buffer), send_size);
  return 0;
}

int kmlib_set_bulk_buffer(kmlib_cookie* handle, uint32_t size) {
  if (handle == nullptr || (handle->sync_flags & RTS_SYNC_BULK_ENABLE) == 0) return KMLIB_EINVAL;
  Owned<uint8_t> buffer = allocate<uint8_t>(size);
  if (!buffer) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "%s: Failed to re-allocate wbuf %s", __func__, last_error());
    return KMLIB_ENOMEM;
  }
  if (!set_write_buffer(handle, std::move(buffer), size)) return KMLIB_ENOMEM;
  return 0;
}

int kmlib_get_bulkw_info(kmlib_cookie* handle, kmlib_bulkw_info* info) {
  if (handle == nullptr || info == nullptr) return KMLIB_EINVAL;
  return get_option(handle, ROUTE_BULKW_INFO, info, sizeof *info, "Failed to get bulk write info");
}

int kmlib_msg_writev_idl(kmlib_cookie* handle, uint32_t count, kmlib_iov* entries, uint32_t** masks) {
  if (handle == nullptr) return KMLIB_EINVAL;
  if (count == 0 || entries == nullptr) {
    kmlib_err(handle, KMLIB_LEVEL_FATAL, "%s: Invalid input from caller: %d entries, iov=%p\n", __func__,
              static_cast<int>(count), static_cast<void*>(entries));
    return KMLIB_EINVAL;
  }
  if (handle->wbuf_data == nullptr || handle->rbuf_data == nullptr) {
    kmlib_err(handle, KMLIB_LEVEL_FATAL, "%s: iobuf not initialized for bulk write!\n", __func__);
    return KMLIB_EINVAL;
  }
  BulkExchange(handle, {entries, count}, masks).run();
  return 0;
}

int kmlib_bulkmsg_idl_encode(kmlib_cookie* handle, uint32_t* encoded_len, const void* message, const uint32_t* mask) {
  if (handle == nullptr || message == nullptr || encoded_len == nullptr) {
    kmlib_err(handle, KMLIB_LEVEL_FATAL, "%s: Invalid input from caller: cookie=%p, rawmsg=%p\n", __func__,
              static_cast<void*>(handle), message);
    return KMLIB_EINVAL;
  }
  if (!lies_within(handle->wbuf_pos, handle->wbuf_data, handle->wbuf_sz)) {
    kmlib_err(handle, KMLIB_LEVEL_FATAL, "%s: Invalid/Corrupted common send buffer\n", __func__);
    return KMLIB_EINVAL;
  }
  const auto room = static_cast<uint32_t>(handle->wbuf_data + handle->wbuf_sz - handle->wbuf_pos);
  const uint32_t needed = encode_frame(message, mask, handle->wbuf_pos, room);
  *encoded_len = needed <= room ? needed : 0;
  return needed <= room ? 0 : KMLIB_ENOMEM;
}

int kmlib_bulkmsg_idl_decode(kmlib_cookie* handle, uint32_t* decoded_len, void** record, uint32_t** mask) {
  if (handle == nullptr || decoded_len == nullptr) {
    kmlib_err(handle, KMLIB_LEVEL_FATAL, "%s: Invalid input from caller: cookie=%p, len_decoded=%p\n", __func__,
              static_cast<void*>(handle), static_cast<void*>(decoded_len));
    return KMLIB_EINVAL;
  }
  if (!lies_within(handle->rbuf_pos, handle->rbuf_data, handle->rbuf_sz - 1) ||
      !lies_within(handle->rbuf_end, handle->rbuf_data, handle->rbuf_sz - 1) || handle->rbuf_pos >= handle->rbuf_end) {
    kmlib_err(handle, KMLIB_LEVEL_FATAL, "%s: Invalid/Corrupted common receive buffer\n", __func__);
    return KMLIB_EINVAL;
  }
  const auto left = static_cast<uint32_t>(handle->rbuf_end + 1 - handle->rbuf_pos);
  return decode_bulk_frame(handle, {handle->rbuf_pos, left}, decoded_len, record, mask);
}
