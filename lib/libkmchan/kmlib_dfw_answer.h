// Gathering the answers about firewall counters and logs, which come in parts.
#pragma once

#include <kmchan/firewall_stats.h>

#include <optional>
#include <utility>

#include "async/registration.h"
#include "async/set_aside.h"
#include "channel/reply.h"
#include "channel/socket.h"

namespace kmchan::dfw {

/// How long a reader that gives up on an answer waits for each part that has not come yet before it takes the answer
/// as ended. The kernel queues the parts of one answer back to back, so that this is only ever waited for after a part
/// that says more follow and is the last to come.
constexpr int kPartWaitMilliseconds = 20;

/// The parts of one answer so far. Part is the native message with which each starts; its `more` chains them.
///
/// A handle that hears notifications may find one between the parts: it is set aside (see set_aside()), and handed to
/// its handler when the Answer ends, after the answer has been collected or given up on, just before the call that
/// reads the answer returns.
template <class Part>
class Answer {
 public:
  /// Whether a part has all the bytes that its fields speak of.
  using IsWhole = bool (*)(ByteView part);

  Answer(kmlib_cookie* handle, uint8_t type, IsWhole is_whole)
      : handle_(handle), type_(type), is_whole_(is_whole), list_(kmlib_msg_list_alloc(handle)) {}
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  ~Answer() {
    kmlib_msg_list_free(handle_, list_);
    if (handle_ != nullptr) deliver_set_aside(handle_);
  }

  /// False if there was no memory; only give_up() may then be used.
  explicit operator bool() const { return list_ != nullptr; }

  /// The fixed fields of the latest part, if there is one.
  const std::optional<Part>& last() const { return last_; }
  bool is_complete() const { return last_ && last_->more != KMLIB_DFW_MORE; }

  /// Appends a message that a read has accepted. One that is refused is freed, with the rest of its answer.
  int add(Owned<void> message) {
    started_ = true;
    const ByteView part = native_view(message.get(), type_);
    if (const int error = append(part, message.get())) {
      give_up(message.get());
      return error;
    }
    last_ = ByteView(message.release(), part.size()).read<Part>();
    return 0;
  }

  /// Reads the parts that are still missing and hands the list to the caller. `*list` is null after any failure, and
  /// `on_read_error`, if given, is told of those of a read. Whatever fails, the rest of the answer is dropped.
  int collect(kmlib_msg_list_t** list, void (*on_read_error)(kmlib_cookie* handle, int error) = nullptr) {
    while (!is_complete()) {
      Owned<void> message;
      std::optional<ByteView> taken;
      const int error = take_message(handle_, message, taken);
      // An answer to an earlier request, which the sequence check has reported, is none of this one. (The answer to a
      // get that did not wait is collected before the next request, and so still carries the handle's number.)
      if (error == KMLIB_SEQ_MISMATCH && is_stale(handle_, *taken)) continue;
      if (taken && is_notification(*taken)) {
        if (message) set_aside(handle_, std::move(message), static_cast<uint32_t>(taken->size()));
        continue;
      }
      if (error != 0) {
        if (on_read_error != nullptr) on_read_error(handle_, error);
        // Nothing queued before the answer has begun is only "not yet": a caller that collects later tries again.
        // A message that the read refused for its length is damaged, and what it says of more parts is not to be
        // trusted; one refused for its number was read whole.
        if (taken) {
          give_up(*taken, error == KMLIB_SEQ_MISMATCH);
        } else if (started_) {
          drain();
        }
        return fail(list, error);
      }
      if (const int refused = add(std::move(message))) return fail(list, refused);
    }
    *list = std::exchange(list_, nullptr);
    return 0;
  }

  /// For an answer that is given up at `message`, which came in the place of one of its parts: drops the rest of it,
  /// unless `message` is a part that says that it is the last.
  void give_up(const void* message) { give_up(as_part(message), true); }

 private:
  int append(ByteView part, void* message) {
    if (part.empty()) return KMLIB_EINVAL;
    if (!is_whole_(part)) return KMLIB_EIO;
    return kmlib_msg_list_add(handle_, list_, message);
  }

  /// `whole` says whether the read took `refused` whole, so that its `more` is the part's own.
  void give_up(ByteView refused, bool whole) {
    started_ = true;
    if (whole && is_part(refused) && refused.has(offsetof(Part, more), sizeof(uint8_t)) &&
        refused.read<Part>().more != KMLIB_DFW_MORE) {
      return;
    }
    drain();
  }

  /// Drops what follows of the answer: its parts, up to one that says that it is the last. A notification on the way is
  /// set aside, and bytes too short to be a message are dropped too; any other message that is not a part, which on a
  /// handle that hears no notifications can only be meant for another reader, ends it and stays queued.
  ///
  /// It always ends: when no part has come kPartWaitMilliseconds after the last, and after kLongestAnswer messages, so
  /// that a kernel that says "more" for ever cannot keep it.
  void drain() {
    for (uint32_t messages = 0; messages < kLongestAnswer; ++messages) {
      kmlib_native_hdr header{};
      uint32_t length = 0;
      const int count = peek_length(handle_->fd, length, &header);
      if (count < 0 && errno == KMLIB_EAGAIN) {
        if (wait_readable(handle_->fd, kPartWaitMilliseconds) <= 0) return;
        continue;
      }
      const ByteView next(&header, count >= 0 ? static_cast<size_t>(count) : 0);
      if (next.size() == sizeof header && !is_part(next) && !is_asynchronous(handle_)) return;

      Owned<void> message;
      std::optional<ByteView> taken;
      const int error = take_message(handle_, message, taken);
      if (!taken) continue;
      const bool whole = error == 0 || error == KMLIB_SEQ_MISMATCH;
      if (is_notification(*taken)) {
        if (message) set_aside(handle_, std::move(message), static_cast<uint32_t>(taken->size()));
      } else if (whole && is_part(*taken) && taken->has(offsetof(Part, more), sizeof(uint8_t)) &&
                 taken->read<Part>().more != KMLIB_DFW_MORE) {
        return;
      }
    }
  }

  /// Whether a message is of this answer's kind: it may be a part that is refused, but it stands in a part's place.
  bool is_part(ByteView message) const {
    return message.size() >= kNativeHeaderSize && !is_frame(message) && header_of(message.data()).rtsh_type == type_;
  }

  /// Whether a message is one that the handle hears beside its answers. Too short to tell, it is not.
  bool is_notification(ByteView message) const {
    return is_asynchronous(handle_) && message.size() >= kNativeHeaderSize && !is_part(message);
  }

  /// What there is of a message that came in the place of a part of this answer.
  static ByteView as_part(const void* message) {
    return message != nullptr ? ByteView(message, claimed_length({message, kNativeHeaderSize})) : ByteView();
  }

  kmlib_cookie* handle_;
  uint8_t type_;
  IsWhole is_whole_;
  kmlib_msg_list_t* list_;
  std::optional<Part> last_;
  bool started_ = false;  ///< whether anything has come in the place of a part
};

}  // namespace kmchan::dfw
