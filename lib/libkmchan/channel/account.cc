#include "channel/account.h"

#include <algorithm>
#include <utility>

#include "channel/memory.h"
#include "channel/reader.h"
#include "channel/socket.h"

namespace kmchan {
namespace {

/// Makes room for one more answer of the latest exchange: a handful in the account itself, and more, for a batch, in
/// a block of their own. Without memory the answer is only counted: the sweep then keeps what it cannot tell from a
/// notification.
bool make_room(kmlib_account& account) {
  if (account.open == nullptr) {
    account.open = account.few;
    account.capacity = kFewOwed;
  }
  if (account.count < account.capacity) return true;
  const uint32_t capacity = account.capacity * 2;
  if (capacity > kLongestAnswer) return false;
  Owned<Owed> grown = allocate<Owed>(sizeof(Owed) * capacity);
  if (!grown) return false;
  std::copy_n(account.open, account.count, grown.get());
  Owed* const old = std::exchange(account.open, grown.release());
  if (old != account.few) kmhost_free(old);
  account.capacity = capacity;
  return true;
}

/// Gives back the block that a batch's answers took.
void shrink(kmlib_account& account) {
  if (account.open != nullptr && account.open != account.few) kmhost_free(account.open);
  account.open = account.few;
  account.capacity = kFewOwed;
}

bool is_answer(const Owed& owed, ByteView message) {
  if (is_frame(message))
    return owed.framed && message.size() >= kFrameHeaderSize && frame_word(message, 2) == owed.type;
  if (owed.framed || message.size() < kNativeHeaderSize) return false;
  const kmlib_native_hdr header = header_of(message.data());
  return header.rtsh_seq == owed.number && (owed.type == kAnyType || header.rtsh_type == owed.type);
}

void remove_late(kmlib_account& account, uint32_t index) {
  std::copy(account.late + index + 1, account.late + account.late_count, account.late + index);
  --account.late_count;
}

void report_forgotten(kmlib_cookie* handle, const Owed& answer) {
  kmlib_err(handle, KMLIB_LEVEL_ERROR, "forgot the answer of type %u to request %u, which has not come\n",
            static_cast<unsigned>(answer.type), answer.number);
}

}  // namespace

void owe(kmlib_cookie* handle, const Owed& answer) {
  ++handle->owed;
  if (!hears(handle)) return;
  kmlib_account& account = *handle->account;
  if (make_room(account)) account.open[account.count++] = answer;
}

void owe_daemon(kmlib_cookie* handle, const kmlib_native_hdr& header) {
  if (is_answered(header) && handle->owed_daemon < kLongestAnswer) ++handle->owed_daemon;
}

void daemon_took(kmlib_cookie* handle) {
  if (handle->owed != 0) {
    took_answer(handle);
  } else if (handle->owed_daemon != 0) {
    --handle->owed_daemon;
  }
}

void owe_late(kmlib_cookie* handle, const Owed& answer) {
  took_answer(handle);
  kmlib_account& account = *handle->account;
  if (account.late_count == kLateAnswers) {
    report_forgotten(handle, account.late[0].answer);
    remove_late(account, 0);
  }
  account.late[account.late_count++] = {answer, account.requests};
}

bool take_abandoned(kmlib_cookie* handle, ByteView message) {
  kmlib_account& account = *handle->account;
  if (account.open == nullptr) return false;
  Owed* const first = account.open + account.taken;
  Owed* const end = account.open + account.count;
  Owed* const found = std::find_if(first, end, [&](const Owed& owed) { return is_answer(owed, message); });
  if (found == end) return false;
  // What came is no longer owed; the rest keep their order.
  std::copy_backward(first, found, found + 1);
  ++account.taken;
  if (handle->owed != 0) --handle->owed;
  return true;
}

void forget_abandoned(kmlib_cookie* handle) {
  handle->owed = 0;
  kmlib_account& account = *handle->account;
  if (account.count == 0) return;
  account.count = account.taken = 0;
  if (account.capacity > kFewOwed) shrink(account);
}

bool is_late(const kmlib_cookie* handle, ByteView message) {
  const kmlib_account& account = *handle->account;
  return std::any_of(account.late, account.late + account.late_count,
                     [&](const kmlib_account::Late& late) { return is_answer(late.answer, message); });
}

bool take_late(kmlib_cookie* handle, ByteView message) {
  kmlib_account& account = *handle->account;
  for (uint32_t index = 0; index < account.late_count; ++index) {
    const Owed answer = account.late[index].answer;
    if (!is_answer(answer, message)) continue;
    remove_late(account, index);
    kmlib_err(handle, KMLIB_LEVEL_ERROR,
              "dropped the answer of type %u to request %u, which came after its call gave up\n",
              static_cast<unsigned>(answer.type), answer.number);
    return true;
  }
  return false;
}

void count_request(kmlib_cookie* handle) {
  kmlib_account& account = *handle->account;
  ++account.requests;
  while (account.late_count != 0 && account.requests - account.late[0].written > kLateRequests) {
    report_forgotten(handle, account.late[0].answer);
    remove_late(account, 0);
  }
}

void close_account(kmlib_cookie* handle) { shrink(*handle->account); }

}  // namespace kmchan
