// Gathering the answers about firewall counters and logs, which come in parts.
#pragma once

#include <kmchan/firewall_stats.h>

#include <optional>
#include <utility>

#include "channel/reply.h"
#include "channel/socket.h"

namespace kmchan::dfw {

/// The parts of one answer so far. Part is the native message with which each starts; its `more` chains them.
template <class Part>
class Answer {
 public:
  /// Whether a part has all the bytes that its fields speak of.
  using IsWhole = bool (*)(ByteView part);

  Answer(kmlib_cookie* handle, uint8_t type, IsWhole is_whole)
      : handle_(handle), type_(type), is_whole_(is_whole), list_(kmlib_msg_list_alloc(handle)) {}
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  ~Answer() { kmlib_msg_list_free(handle_, list_); }

  /// False if there was no memory; nothing else may then be used.
  explicit operator bool() const { return list_ != nullptr; }

  /// The fixed fields of the latest part, if there is one.
  const std::optional<Part>& last() const { return last_; }
  bool is_complete() const { return last_ && last_->more != KMLIB_DFW_MORE; }

  /// Appends a message that a read has accepted. One that is refused is freed, with the rest of its answer.
  int add(Owned<void> message) {
    const ByteView part = native_view(message.get(), type_);
    if (const int error = append(part, message.get())) {
      discard_after(handle_, message.get());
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
      ByteView seen;
      if (const int error = read_native(handle_, Read::kLong, message, &seen)) {
        if (on_read_error != nullptr) on_read_error(handle_, error);
        discard_rest(handle_, seen, more_follows);
        return fail(list, error);
      }
      if (const int error = add(std::move(message))) return fail(list, error);
    }
    *list = std::exchange(list_, nullptr);
    return 0;
  }

  /// For an answer that is given up before its first part is added: drops the parts that follow `first`.
  static void discard_after(kmlib_cookie* handle, const void* first) {
    discard_rest(handle, as_part(first), more_follows);
  }

 private:
  int append(ByteView part, void* message) {
    if (part.empty()) return KMLIB_EINVAL;
    if (!is_whole_(part)) return KMLIB_EIO;
    return kmlib_msg_list_add(handle_, list_, message);
  }

  /// A message that came in the place of a part of this answer, a part of another version or object type among them.
  static ByteView as_part(const void* message) {
    return message != nullptr ? ByteView(message, claimed_length({message, kNativeHeaderSize})) : ByteView();
  }

  /// Whether a message in the place of a part says that more follow, where a part has it. A frame cannot say so.
  static bool more_follows(ByteView part) { return !is_frame(part) && part.read<Part>().more == KMLIB_DFW_MORE; }

  kmlib_cookie* handle_;
  uint8_t type_;
  IsWhole is_whole_;
  kmlib_msg_list_t* list_;
  std::optional<Part> last_;
};

}  // namespace kmchan::dfw
