// Gathering the answers about firewall counters and logs, which come in parts.
#pragma once

#include <kmchan/firewall_stats.h>

#include <optional>
#include <utility>

#include "channel/account.h"
#include "channel/reader.h"
#include "channel/reply.h"

namespace kmchan::dfw {

/// How long a reader that gives up on an answer waits for each part that has not come yet before it takes the answer
/// as ended. The kernel queues the parts of one answer back to back, so that this is only ever waited for after a part
/// that says more follow and is the last to come.
constexpr int kPartWaitMilliseconds = 20;

/// The parts of one answer so far. Part is the native message with which each starts; its `more` chains them. They
/// carry the number of the request that they answer.
///
/// A handle that hears notifications may find one between the parts: the reader keeps it for the event processing.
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

  /// False if there was no memory; only give_up() may then be used.
  explicit operator bool() const { return list_ != nullptr; }

  /// Names the parts to read: those numbered `number`. `collecting` is for the rest of an answer that began before the
  /// call, which reads what the reader keeps before the socket, where a part may lie that came before the call.
  void expect(uint32_t number, bool collecting = false) {
    number_ = number;
    collecting_ = collecting;
  }

  /// For an answer that is collected later, by as many calls as it takes: goes on from the parts that an earlier call
  /// found, and has a call that runs dry before the last part keep those it found, with the answer's number, for the
  /// next. Call it after expect().
  void collect_later() {
    keeps_parts_ = true;
    kmlib_msg_list_t* found = take_parts(handle_, type_, number_);
    if (found == nullptr) return;
    kmlib_msg_list_free(handle_, std::exchange(list_, found));
    started_ = true;
    last_ = native_view(list_->msgs[list_->count - 1], type_).read<Part>();
  }

  /// The fixed fields of the latest part, if there is one.
  const std::optional<Part>& last() const { return last_; }
  bool is_complete() const { return last_ && last_->more != KMLIB_DFW_MORE; }

  /// Appends a message that a read has accepted. One that is refused is freed, with the rest of its answer.
  int add(Owned<void> message) {
    started_ = true;
    const ByteView part = native_view(message.get(), type_);
    if (const int error = append(part, message.get())) {
      give_up(part, true, error);
      return error;
    }
    last_ = ByteView(message.release(), part.size()).read<Part>();
    return 0;
  }

  /// Reads the parts that are still missing and hands the list to the caller. `*list` is null after any failure, and
  /// `on_read_error`, if given, is told of those of a read. Whatever fails, the rest of the answer is dropped whole,
  /// wherever it comes; an answer collected later is only not all there yet where nothing of it was lost.
  int collect(kmlib_msg_list_t** list, void (*on_read_error)(kmlib_cookie* handle, int error) = nullptr) {
    while (!is_complete()) {
      // Once a part has come, what stands in the next one's place on a plain handle is that part, damaged.
      const uint32_t losses = handle_->account->losses;
      Received received =
          receive(handle_, awaited().after_first(last_.has_value()), Read::kLong, {.collecting = collecting_});
      // A part that the read kept on the way, as it kept what came before it, could not be kept: the answer has
      // failed, and its rest is dropped wherever it comes, one that this read took too.
      if (const int lost = lost_since(handle_, {number_, type_, false}, losses)) {
        if (received.error != 0 || !drop_failed(handle_, received.bytes)) {
          give_up(received.error == 0 ? received.bytes : ByteView(), received.error == 0, lost);
        }
        return fail(list, lost);
      }
      if (received.error != 0) {
        if (on_read_error != nullptr) on_read_error(handle_, received.error);
        // An answer that the call waits for, of which nothing is queued, is not coming: the kernel answers before the
        // write returns. One collected later may still come.
        if (received.empty && !collecting_ && !started_) {
          took_answer(handle_);
          return fail(list, received.error);
        }
        // A read that failed, or found nothing more queued, took nothing: the rest of an answer collected later may
        // still be read, and the next call goes on from what this one found. Where its parts cannot be told from the
        // answers for a handler, though, what a failed read left queued would reach that handler as an answer of its
        // own, short of what was found: the answer has failed there.
        if (keeps_parts_ && !received.took && received.error != KMLIB_SEQ_MISMATCH &&
            (received.error == KMLIB_EAGAIN || collected_apart(handle_))) {
          if (last_) keep_parts(handle_, type_, number_, std::exchange(list_, nullptr));
          pending_ = true;
          return fail(list, received.error);
        }
        // A message that the read refused for its length is damaged, and what it says of more parts is not to be
        // trusted; one refused for its number was read whole. What of the answer a failed read left queued is
        // dropped whole, wherever it is met.
        if (received.error == KMLIB_SEQ_MISMATCH) {
          give_up(received.bytes, true, received.error);
        } else if (received.took) {
          // One that there was no memory for was read whole, and says whether more follow.
          give_up(received.refused, received.error == KMLIB_ENOMEM, received.error);
        } else {
          // A part may still come where nothing more was queued; where the reads failed, they are not tried again.
          give_up({}, false, received.error, received.empty);
        }
        return fail(list, received.error);
      }
      if (const int refused = add(std::move(received.message))) return fail(list, refused);
    }
    *list = std::exchange(list_, nullptr);
    // An answer that began before the call was no longer owed to the latest exchange, whose answer may still be.
    if (!collecting_) took_answer(handle_);
    return 0;
  }

  /// For an answer that is given up at `message`, which came in the place of one of its parts, with `error`: drops the
  /// rest of it, unless `message` is a part that says that it is the last.
  void give_up(const void* message, int error) { give_up(as_part(message), true, error); }

  /// Whether the answer, collected later, is not all there yet and may still be collected whole.
  bool pending() const { return pending_; }

 private:
  /// The parts of this answer; for one that began before the call, which wrote nothing, what the account owes is
  /// another's.
  Awaited awaited() const {
    const Awaited part = Awaited::part(type_, number_);
    return collecting_ ? part.of_earlier_request() : part;
  }

  int append(ByteView part, void* message) {
    if (part.empty()) return KMLIB_EINVAL;
    if (!is_whole_(part)) return KMLIB_EIO;
    return kmlib_msg_list_add(handle_, list_, message);
  }

  /// `whole` says whether `refused` is a whole message, so that its `more` is the part's own. The answer leaves the
  /// account: what more comes of it is dropped, here or wherever it is met, and reported once.
  void give_up(ByteView refused, bool whole, int error, bool drains = true) {
    started_ = true;
    const bool ends = (whole && is_last_part(refused)) || (drains && drain());
    const Owed answer{number_, type_, false};
    if (!ends) {
      fail_answer(handle_, answer, error, dropped_);
      return;
    }
    if (dropped_ != 0) report_failed(handle_, answer, error, dropped_);
    if (!collecting_) took_answer(handle_);
  }

  /// Drops what follows of the answer: its parts, up to one that says that it is the last. What the reader passes over
  /// or keeps on the way does not end it; a message that is not the answer's, which on a handle that hears no
  /// notifications can only be meant for another reader, ends it and stays queued. Returns whether the answer has
  /// ended: its last part came, or no more of it within the wait for a part, as the parts of an answer come back to
  /// back; not where the reads failed, and what they could not look at may be its rest.
  ///
  /// It always ends: when no part has come kPartWaitMilliseconds after the last, when the reads go on failing, and
  /// after kLongestAnswer messages, so that a kernel that says "more" for ever cannot keep it. A read that fails takes
  /// nothing, and what it could not take is dropped wherever it is met.
  bool drain() {
    const Reading reading{.patience = Patience::of(kPartWaitMilliseconds), .collecting = collecting_};
    for (uint32_t messages = 0; messages < kLongestAnswer; ++messages) {
      const Drop dropped = drop_next(handle_, awaited(), reading);
      switch (dropped.what) {
        case Drop::What::kNothing:
        case Drop::What::kLeft: return true;
        case Drop::What::kUnread: return false;
        case Drop::What::kPassed: continue;
        case Drop::What::kOwn:
          ++dropped_;
          if (dropped.whole && is_last_part(dropped.bytes)) return true;
          continue;
      }
    }
    return false;
  }

  /// Whether a message is a part of this answer's kind that says that no more follow.
  bool is_last_part(ByteView message) const {
    return message.size() >= kNativeHeaderSize && !is_frame(message) && header_of(message.data()).rtsh_type == type_ &&
           message.has(offsetof(Part, more), sizeof(uint8_t)) && kmchan::is_last_part(message);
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
  uint32_t number_ = 0;
  bool collecting_ = false;
  bool keeps_parts_ = false;
  bool started_ = false;  ///< whether anything has come in the place of a part
  bool pending_ = false;  ///< whether an answer collected later was left for the next call
  uint32_t dropped_ = 0;  ///< how many of the answer's parts have been dropped behind the one that failed it
};

}  // namespace kmchan::dfw
