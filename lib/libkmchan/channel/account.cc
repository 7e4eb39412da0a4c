#include "channel/account.h"

#include <algorithm>
#include <utility>

#include "channel/memory.h"
#include "channel/reader.h"
#include "channel/socket.h"

namespace kmchan {
namespace {

using Entry = kmlib_account::Entry;
using Slot = kmlib_account::Slot;

constexpr uint32_t kNoEntry = UINT32_MAX;

/// The key that finds an answer: a frame by its type alone, as no read checks the number in a frame's record; a native
/// message by its type, or kAnyType, and its number.
constexpr uint64_t key_of(const Owed& answer) {
  return answer.framed ? uint64_t{1} << 48 | answer.type : uint64_t{answer.type} << 32 | answer.number;
}

/// The slot of `key` in an index of `capacity` * 2 slots, or the empty one where it would go: the top bits of a
/// multiplicative hash, then the next slots in turn. The index never holds more keys than half its slots.
Slot* slot_of(kmlib_account& account, uint64_t key) {
  constexpr uint64_t kGolden = 0x9e3779b97f4a7c15;
  const uint32_t mask = account.capacity * 2 - 1;
  for (auto index = static_cast<uint32_t>((key * kGolden) >> 40) & mask;; index = (index + 1) & mask) {
    Slot& slot = account.slots[index];
    if (slot.last == kNoEntry || key_of(account.entries[slot.last].answer) == key) return &slot;
  }
}

void index_entry(kmlib_account& account, uint32_t at) {
  Entry& entry = account.entries[at];
  entry.next_of_key = kNoEntry;
  Slot& slot = *slot_of(account, key_of(entry.answer));
  if (slot.first == kNoEntry) {
    slot.first = at;
  } else {
    account.entries[slot.last].next_of_key = at;
  }
  slot.last = at;
}

/// Builds the index of the open entries, once the queue holds more than a handful: until then a walk through them is
/// as short. Returns false, and builds nothing, where the queue has no block.
bool build_index(kmlib_account& account) {
  if (account.slots != nullptr) return true;
  if (account.entries == account.few) return false;
  account.slots = reinterpret_cast<Slot*>(account.entries + account.capacity);
  std::fill_n(account.slots, size_t{account.capacity} * 2, Slot{kNoEntry, kNoEntry});
  for (uint32_t at = account.first; at < account.count; ++at) {
    if (!account.entries[at].taken) index_entry(account, at);
  }
  return true;
}

/// What one entry takes: itself and two slots of the index.
constexpr size_t kEntryRoom = sizeof(Entry) + 2 * sizeof(Slot);

/// The most entries whose block, doubled, the address space can hold.
constexpr uint64_t kMostEntries = std::min<uint64_t>(SIZE_MAX / kEntryRoom / 2, uint64_t{1} << 31);

/// A block for `capacity` entries and the index of twice as many slots behind them.
Owned<Entry> new_block(uint32_t capacity) { return allocate<Entry>(size_t{capacity} * kEntryRoom); }

/// Moves the open entries to the front of the queue, where answers have left before them, and grows the queue until
/// it has room for `more`. Either drops the index, which no longer finds the entries. Returns whether there is room.
bool compact_or_grow(kmlib_account& account, uint32_t more) {
  // What has left before the first open entry is given back first.
  if (account.first != 0 && account.count + more > account.capacity) {
    std::copy(account.entries + account.first, account.entries + account.count, account.entries);
    account.count -= account.first;
    account.first = 0;
    account.slots = nullptr;
  }
  const uint64_t needed = uint64_t{account.count} + more;
  if (needed <= account.capacity) return true;
  if (needed > kMostEntries) return false;
  uint32_t capacity = account.capacity;
  while (capacity < needed) capacity *= 2;
  Owned<Entry> grown = new_block(capacity);
  if (!grown) return false;
  std::copy_n(account.entries, account.count, grown.get());
  Entry* const old = std::exchange(account.entries, grown.release());
  if (old != account.few) kmhost_free(old);
  account.capacity = capacity;
  account.slots = nullptr;
  return true;
}

/// Makes room for `more` answers. Without memory an answer is only counted: the sweep then keeps
/// what it cannot tell from a notification. An index that the queue had is built again, once, where the entries lie.
bool make_room(kmlib_account& account, uint32_t more) {
  if (account.entries == nullptr) {
    account.entries = account.few;
    account.capacity = kFewOwed;
  }
  const bool indexed = account.slots != nullptr;
  const bool room = compact_or_grow(account, more);
  if (indexed && account.slots == nullptr) build_index(account);
  return room;
}

/// Gives back the block that a batch's answers took.
void shrink(kmlib_account& account) {
  if (account.entries != nullptr && account.entries != account.few) kmhost_free(account.entries);
  account.entries = account.few;
  account.capacity = kFewOwed;
  account.slots = nullptr;
}

/// Takes the open entry at `at`, the first of its key, from the queue.
void take_entry(kmlib_cookie* handle, uint32_t at) {
  kmlib_account& account = *handle->account;
  Entry& entry = account.entries[at];
  if (account.slots != nullptr) slot_of(account, key_of(entry.answer))->first = entry.next_of_key;
  entry.taken = true;
  kmlib_account::Coming& daemons = account.daemons;
  if (daemons.coming && key_of(daemons.answer) == key_of(entry.answer)) daemons.met = true;
  while (account.first < account.count && account.entries[account.first].taken) ++account.first;
  --handle->owed;
  if (entry.answer.daemons()) --handle->owed_daemon;
}

/// The first open entry of `key`, or kNoEntry.
uint32_t first_of_key(kmlib_account& account, uint64_t key) {
  if (account.slots != nullptr || (account.count - account.first > kFewOwed && build_index(account))) {
    const Slot& slot = *slot_of(account, key);
    return slot.last == kNoEntry ? kNoEntry : slot.first;
  }
  for (uint32_t at = account.first; at < account.count; ++at) {
    const Entry& entry = account.entries[at];
    if (!entry.taken && key_of(entry.answer) == key) return at;
  }
  return kNoEntry;
}

/// The first open entry that `message` answers, or kNoEntry.
uint32_t entry_of(kmlib_account& account, ByteView message) {
  if (account.first == account.count) return kNoEntry;
  if (is_frame(message)) {
    if (message.size() < kFrameHeaderSize) return kNoEntry;
    return first_of_key(account, key_of({0, static_cast<uint16_t>(frame_word(message, 2)), true}));
  }
  if (message.size() < kNativeHeaderSize) return kNoEntry;
  const kmlib_native_hdr header = header_of(message.data());
  const uint32_t of_type = first_of_key(account, key_of({header.rtsh_seq, header.rtsh_type, false}));
  const uint32_t of_any = first_of_key(account, key_of({header.rtsh_seq, kAnyType, false}));
  return std::min(of_type, of_any);
}

}  // namespace

bool is_answer(const Owed& owed, ByteView message) {
  if (is_frame(message)) {
    return owed.framed && message.size() >= kFrameHeaderSize && frame_word(message, 2) == owed.type;
  }
  if (owed.framed || message.size() < kNativeHeaderSize) return false;
  const kmlib_native_hdr header = header_of(message.data());
  return header.rtsh_seq == owed.number && (owed.type == kAnyType || header.rtsh_type == owed.type);
}

bool is_rest_of_daemons_answer(const kmlib_cookie* handle, ByteView bytes) {
  const kmlib_account& account = *handle->account;
  const kmlib_account::Coming& daemons = account.daemons;
  if (!daemons.coming) return false;
  // What came while the handle heard, before it stopped, is no answer of the daemon's either.
  if (handle->async_info == nullptr && (account.looks & kLookAfterHearing) == 0) return true;
  // Where the handle hears, or heard, a frame cannot be told from a notification; a native message can by its number.
  const Owed& answer = daemons.answer;
  if (is_frame(bytes) || bytes.size() < kNativeHeaderSize) return false;
  const kmlib_native_hdr header = header_of(bytes.data());
  return header.rtsh_seq == answer.number && (answer.type == kAnyType || header.rtsh_type == answer.type);
}

namespace {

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
  kmlib_account& account = *handle->account;
  if (answer.daemons()) ++handle->owed_daemon;
  // An answer that reaches the handlers while the handle stays asynchronous has no rest that is the daemon's.
  if (answer.to == OwedTo::kDaemon) account.daemons = {answer, true, false};
  if (!make_room(account, 1)) {
    ++account.unrecorded;
    return;
  }
  const uint32_t at = account.count++;
  account.entries[at] = {answer, false, kNoEntry};
  if (account.slots != nullptr) index_entry(account, at);
}

void expect_answers(kmlib_cookie* handle, uint32_t count) { make_room(*handle->account, count); }

void owe_late(kmlib_cookie* handle, const Owed& answer) {
  kmlib_account& account = *handle->account;
  if (account.late_count == kLateAnswers) {
    report_forgotten(handle, account.late[0].answer);
    remove_late(account, 0);
  }
  account.late[account.late_count++] = {answer, account.requests};
}

void took_answer(kmlib_cookie* handle) {
  if (handle->owed == 0) return;
  kmlib_account& account = *handle->account;
  if (account.first < account.count) return take_entry(handle, account.first);
  --account.unrecorded;
  --handle->owed;
}

const Owed* owed_for(kmlib_cookie* handle, ByteView message) {
  kmlib_account& account = *handle->account;
  const uint32_t at = entry_of(account, message);
  return at != kNoEntry ? &account.entries[at].answer : nullptr;
}

bool take_owed(kmlib_cookie* handle, ByteView message) {
  kmlib_account& account = *handle->account;
  const uint32_t at = entry_of(account, message);
  if (at == kNoEntry) return false;
  take_entry(handle, at);
  return true;
}

void forget_abandoned(kmlib_cookie* handle) {
  handle->owed = 0;
  handle->owed_daemon = 0;
  kmlib_account& account = *handle->account;
  account.unrecorded = 0;
  account.count = account.first = 0;
  // What did not come by now will not, the rest of the daemon's answer too.
  account.daemons.coming = false;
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

void forget_overdue(kmlib_cookie* handle) {
  kmlib_account& account = *handle->account;
  while (has_overdue(handle)) {
    report_forgotten(handle, account.late[0].answer);
    remove_late(account, 0);
  }
}

bool is_last_part(ByteView message) {
  if (is_frame(message) || message.size() < kNativeHeaderSize) return true;
  const uint8_t at = more_at(header_of(message.data()).rtsh_type);
  return at == 0 || !message.has(at, sizeof(uint8_t)) || message.read<uint8_t>(at) != KMLIB_DFW_MORE;
}

namespace {

void remove_failed(kmlib_account& account, uint32_t index) {
  std::copy(account.failed + index + 1, account.failed + account.failed_count, account.failed + index);
  --account.failed_count;
}

}  // namespace

void report_failed(kmlib_cookie* handle, const Owed& answer, int error, uint32_t dropped) {
  kmlib_err(handle, KMLIB_LEVEL_ERROR,
            "dropped %u parts of an answer of type %u to request %u, which failed: (%d) %s\n", dropped,
            static_cast<unsigned>(answer.type), answer.number, error, kmhost_strerror(error));
}

void fail_answer(kmlib_cookie* handle, const Owed& answer, int error, uint32_t dropped) {
  kmlib_account& account = *handle->account;
  if (handle->owed != 0) {
    const uint32_t at = first_of_key(account, key_of(answer));
    if (at != kNoEntry) take_entry(handle, at);
  }
  // An answer that has failed already goes on being dropped as it is.
  for (uint32_t index = 0; index < account.failed_count; ++index) {
    if (key_of(account.failed[index].answer) == key_of(answer)) return;
  }
  if (account.failed_count == kFailedAnswers) {
    const kmlib_account::Failed& oldest = account.failed[0];
    if (oldest.dropped != 0) report_failed(handle, oldest.answer, oldest.error, oldest.dropped);
    remove_failed(account, 0);
  }
  account.failed[account.failed_count++] = {answer, error, dropped};
  account.looks |= kLookForFailed;
}

void fail_answer_of(kmlib_cookie* handle, ByteView message, int error, uint32_t dropped, bool fails) {
  if (is_frame(message) || message.size() < kNativeHeaderSize) return;
  const kmlib_native_hdr header = header_of(message.data());
  if (more_at(header.rtsh_type) == 0) return;
  kmlib_account& account = *handle->account;
  const Owed answer{header.rtsh_seq, header.rtsh_type, false};
  account.lost = answer;
  account.lost_error = error;
  ++account.losses;
  if (!fails) return;
  if (!is_last_part(message)) return fail_answer(handle, answer, error, dropped);
  // Nothing more of it comes: what was dropped of it before is reported now.
  if (dropped != 0) report_failed(handle, answer, error, dropped);
}

int lost_since(const kmlib_cookie* handle, const Owed& answer, uint32_t losses) {
  const kmlib_account& account = *handle->account;
  return account.losses != losses && key_of(account.lost) == key_of(answer) ? account.lost_error : 0;
}

bool is_failed(const kmlib_cookie* handle, ByteView message) {
  const kmlib_account& account = *handle->account;
  return std::any_of(account.failed, account.failed + account.failed_count,
                     [&](const kmlib_account::Failed& failed) { return is_answer(failed.answer, message); });
}

bool drop_failed(kmlib_cookie* handle, ByteView message, bool taken) {
  kmlib_account& account = *handle->account;
  for (uint32_t index = 0; index < account.failed_count; ++index) {
    kmlib_account::Failed& failed = account.failed[index];
    if (!is_answer(failed.answer, message)) continue;
    if (!taken) ++failed.dropped;
    if (is_last_part(message)) {
      if (failed.dropped != 0) report_failed(handle, failed.answer, failed.error, failed.dropped);
      remove_failed(account, index);
    }
    return true;
  }
  return false;
}

void forget_failed(kmlib_cookie* handle) {
  kmlib_account& account = *handle->account;
  for (uint32_t index = 0; index < account.failed_count; ++index) {
    const kmlib_account::Failed& failed = account.failed[index];
    if (failed.dropped != 0) report_failed(handle, failed.answer, failed.error, failed.dropped);
  }
  account.failed_count = 0;
}

void close_account(kmlib_cookie* handle) { shrink(*handle->account); }

}  // namespace kmchan
