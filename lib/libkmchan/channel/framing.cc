#include "channel/framing.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "channel/memory.h"
#include "codecs/envelope.h"

// Handles in different threads encode at once, so the length is stored atomically: relaxed, as it orders nothing else.
// Lock-free on every target, so that it takes no lock and needs no library of atomics.
static_assert(std::atomic_ref<uint32_t>::is_always_lock_free);
alignas(std::atomic_ref<uint32_t>::required_alignment) uint32_t kmlib_msglen = 0;

namespace kmchan {
namespace {

/// An arena first grows in these steps, and after that many of them doubles, so that no frame costs quadratic time.
constexpr uint32_t kArenaStep = 1024;
constexpr int kLinearRetries = 16;

/// A decoded record mostly takes little more memory than its frame: its pointers are wider than the lengths that stand
/// for them in the frame, and each block is filled up to a word. So a first block of a quarter more than the frame,
/// and this much, holds most records whole, and a decode there is the only one. A record with options takes many times
/// its frame: once one of an object type has missed its first block, the next of that type gets the block that it
/// took, in quarters of the frame, and a quarter more, so that one with a few options more still fits. A record that
/// uses less than half of such a block is decoded once more into a block of what it took (see fit_block()).
constexpr uint32_t kFirstBlockSlack = 128;
constexpr uint32_t kFirstBlockQuarters = 5;

/// The quarters of its frame that a record took in a block of `used` bytes, and a quarter more; at most 65,535, which
/// is more than any record takes: options that point to records of their own, in a tagged frame that names none of
/// their fields, take a hundred times their frame and more.
uint16_t quarters_for(uint32_t used, uint32_t length) {
  const uint64_t quarters = (uint64_t{used} * 4 + length - 1) / std::max(length, uint32_t{1}) + 1;
  return static_cast<uint16_t>(std::clamp<uint64_t>(quarters, kFirstBlockQuarters, UINT16_MAX));
}

/// Hands out consecutive blocks of one piece of memory. The first is the body record, so freeing that frees them all.
///
/// An arena of the library's own is not cleared when it is made: it clears each block as it hands it out, so that a
/// decode pays for the memory it uses and not for the whole arena. The decoders do not clear all they take (an option
/// record keeps what lies outside its arm, and a byte string the rest of its block), and a record must read the same
/// wherever it was decoded. The caller's memory is taken as it is.
struct Arena {
  uint8_t* base;
  uint32_t size;
  bool clears;
  uint32_t used = 0;
};

void* kmlib_idl_arena_alloc(uint32_t size, void* context) {
  Arena& arena = *static_cast<Arena*>(context);
  const uint64_t rounded = uint64_t{size} + codec::padding(size, alignof(uint64_t));
  if (rounded > arena.size - arena.used) return nullptr;
  void* block = arena.base + arena.used;
  arena.used += static_cast<uint32_t>(rounded);
  return arena.clears ? std::memset(block, 0, static_cast<size_t>(rounded)) : block;
}

const char* status_name(int32_t status) {
  switch (status) {
    case IDL_INVALID_BUFFER_SIZE: return "Invalid Buffer Size";
    case IDL_GARBLED_MESSAGE: return "Garbled Message";
    case IDL_ALLOCATION_FAILURE: return "Allocation Failure";
    default: return "Unknown";
  }
}

/// Handlers are chosen by the header's object type, so it must not promise another record than the one decoded. Every
/// record can pass for type 0, which is a header alone.
bool has_body_of_its_type(const rts_msg& envelope) {
  if (envelope.rtsm_body == nullptr) return false;
  const uint8_t type = static_cast<const rts_hdr*>(envelope.rtsm_body)->rtsh_type;
  const codec::TypeInfo* promised = arm_of_rts_msg(type).type;
  return type == KMLIB_TYPE_NOP || type >= KMLIB_TYPE_COUNT || promised == arm_of_rts_msg(envelope.rtsm_type).type;
}

/// Which failures for want of room a decode reports: all, all but those of the fixed layout (for a caller that retries
/// with more memory), or none (for a caller that tries a block of its own choosing first).
enum class Quiet { kNo, kFixedRoom, kRoom };

int kmlib_msg_idl_decode_common(kmlib_cookie* handle, ByteView frame, void** record, uint32_t** mask, Arena& arena,
                                Quiet quiet) {
  if (frame.size() < sizeof(uint32_t) || record == nullptr) return KMLIB_EINVAL;
  if (!is_frame(frame)) return KMLIB_EOPNOTSUPP;

  const auto length = static_cast<uint32_t>(frame.size());
  const bool tagged = frame_word(frame, 0) == IDL_TLV_MAGIC;
  rts_msg envelope{};
  rts_msg_mask envelope_mask{};
  const int32_t status = tagged ? tlv_decode_rts_msg_0(&envelope, mask != nullptr ? &envelope_mask : nullptr,
                                                       frame.data(), length, kmlib_idl_arena_alloc, &arena)
                                : idr_decode_rts_msg_0(&envelope, frame.data(), length, kmlib_idl_arena_alloc, &arena);
  if (status <= 0) {
    const bool out_of_room = status == IDL_ALLOCATION_FAILURE;
    if (out_of_room && quiet == Quiet::kRoom) {
    } else if (tagged) {
      kmlib_err(handle, KMLIB_LEVEL_ERROR, "IDL TLV Decode Error %d(%s)", status, status_name(status));
    } else if (quiet == Quiet::kNo || !out_of_room) {
      kmlib_err(handle, KMLIB_LEVEL_DEBUG, "IDL IDR Decode Error %d(%s)", status, status_name(status));
    }
    return out_of_room ? KMLIB_ENOMEM : KMLIB_EINVAL;
  }
  if (!has_body_of_its_type(envelope)) return KMLIB_EINVAL;

  static_cast<rts_hdr*>(envelope.rtsm_body)->rtsh_msglen = length;
  *record = envelope.rtsm_body;
  if (tagged && mask != nullptr) *mask = static_cast<uint32_t*>(envelope_mask.rtsm_body);
  return 0;
}

/// What a decode into a block of its own came to: an error, or 0 with the record. `used` is what the record took of the
/// block, after a success; after a failure, what the decode had taken when it failed.
struct Outcome {
  int error;
  uint32_t used;
  bool out_of_room;
};

/// A decode into a new block of `size` bytes, which on success holds the record and is handed out with it.
KM_INLINE Outcome decode_into_block(kmlib_cookie* handle, ByteView frame, void** record, uint32_t** mask, uint32_t size,
                                    Quiet quiet) {
  Owned<uint8_t> block(static_cast<uint8_t*>(allocate_unzeroed(handle, size)));
  if (!block) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "Allocation Failure");
    return {KMLIB_ENOMEM, 0, false};
  }
  Arena arena{block.get(), size, true};
  const int error = kmlib_msg_idl_decode_common(handle, frame, record, mask, arena, quiet);
  if (error == 0) *record = block.release();
  return {error, arena.used, error == KMLIB_ENOMEM};
}

/// The length of a frame that a decode takes as its own: a frame that claims more than is there fails anyway, and must
/// not get memory for its claim.
KM_INLINE uint32_t decoded_length(ByteView frame) {
  return std::min({frame_length(frame), static_cast<uint32_t>(frame.size()), KMLIB_MAX_DECODED_SIZE});
}

/// The first block of a record whose frame is `length` bytes long, on a handle that has no hint for its type, as on a
/// fresh one.
KM_INLINE uint32_t unhinted_block(uint32_t length) { return length + length / 4 + kFirstBlockSlack; }

/// A record decoded in a block that its type's hint made, of which it uses less than half, is decoded once more into a
/// block of the `used` bytes that it took there, which the caller gets in place of the first: a block cannot shrink in
/// place, as the record's pointers point into it. A block that it uses half of or more is at most twice what it takes,
/// and so twice the block that it gets on a fresh handle: so a plain record after one with many options does not hold
/// their block. The next record of the type gets the first block that would have held this one, whose frame is
/// `length` bytes long: the unhinted one, if that does. If there is no memory for the second block, the record stays
/// whole in the first, and nothing is reported.
[[gnu::cold]] void fit_block(kmlib_cookie* handle, ByteView frame, uint32_t length, void** record, uint32_t** mask,
                             uint32_t used, uint16_t* hint) {
  *hint = used <= unhinted_block(length) ? 0 : quarters_for(used, length);
  Owned<uint8_t> block(static_cast<uint8_t*>(allocate_unzeroed(handle, used)));
  if (!block) return;
  Arena arena{block.get(), used, true};
  void* const larger = *record;
  // The same decode of the same frame takes the same room, and writes `*record` and `*mask` only when it succeeds.
  if (kmlib_msg_idl_decode_common(handle, frame, record, mask, arena, Quiet::kNo) != 0) return;
  block.release();
  kmhost_free(larger);
}

/// A record that takes more than its first block is decoded in arenas that grow until it fits, and then once more in a
/// block of the size that it took there, which the next record of its type on the handle is given first, in quarters
/// of its frame and a quarter more. Until then the caller's pointers stay as they are.
int decode_measured(kmlib_cookie* handle, ByteView frame, uint32_t length, void** record, uint32_t** mask,
                    uint16_t* hint) {
  void* measured = nullptr;
  uint32_t* measured_mask = nullptr;
  Outcome outcome{};
  uint32_t size = length <= KMLIB_MSG_SIZE ? KMLIB_MSG_SIZE : length + kArenaStep;
  for (int retries = 0;; ++retries) {
    size = std::min(size, KMLIB_MAX_DECODED_SIZE);
    outcome = decode_into_block(handle, frame, &measured, mask != nullptr ? &measured_mask : nullptr, size,
                                Quiet::kFixedRoom);
    if (outcome.error == 0) break;
    if (!outcome.out_of_room || size == KMLIB_MAX_DECODED_SIZE) return outcome.error;
    kmlib_err(handle, KMLIB_LEVEL_DEBUG, "Insufficient buffer. Growing the buffer and retrying");
    size += retries < kLinearRetries ? kArenaStep : size;
  }
  kmhost_free(measured);
  if (hint != nullptr) *hint = quarters_for(outcome.used, length);
  return decode_into_block(handle, frame, record, mask, outcome.used, Quiet::kNo).error;
}

/// The decode of a record of a type whose last record on the handle missed its first block: its first block is the
/// one that that record took, in quarters of this one's frame. One that uses less than half of it gets a block of what
/// it took.
[[gnu::noinline]] int decode_hinted(kmlib_cookie* handle, ByteView frame, uint32_t length, void** record,
                                    uint32_t** mask, uint16_t* hint) {
  const auto first = static_cast<uint32_t>(
      std::min<uint64_t>(uint64_t{length} * *hint / 4 + kFirstBlockSlack, KMLIB_MAX_DECODED_SIZE));
  const Outcome outcome = decode_into_block(handle, frame, record, mask, first, Quiet::kRoom);
  if (outcome.out_of_room) return decode_measured(handle, frame, length, record, mask, hint);
  if (outcome.error == 0 && uint64_t{outcome.used} * 2 < first) {
    fit_block(handle, frame, length, record, mask, outcome.used, hint);
  }
  return outcome.error;
}

/// The record's block holds what the record takes, and not the arena that was needed to find out how much that is:
/// the replies of a large batch would otherwise hold many times the memory of their records.
int kmlib_msg_idl_decode_grow(kmlib_cookie* handle, ByteView frame, void** record, uint32_t** mask) {
  const uint32_t length = decoded_length(frame);
  // Every handle has its hints, from kmlib_cookie_create(); a decode without a handle has none. Types past the last
  // share its slot.
  uint16_t* hint = nullptr;
  if (handle != nullptr) [[likely]] {
    hint = &handle->decoding->quarters[std::min<uint32_t>(frame_word(frame, 2), KMLIB_TYPE_COUNT)];
    if (*hint != 0) [[unlikely]] {
      return decode_hinted(handle, frame, length, record, mask, hint);
    }
  }
  const uint32_t first = std::min(unhinted_block(length), KMLIB_MAX_DECODED_SIZE);
  const Outcome outcome = decode_into_block(handle, frame, record, mask, first, Quiet::kRoom);
  if (!outcome.out_of_room) [[likely]] {
    return outcome.error;
  }
  return decode_measured(handle, frame, length, record, mask, hint);
}

}  // namespace

uint32_t encode_frame(const void* message, const uint32_t* mask, void* out, uint32_t out_len) {
  // The envelope has no const form; encoders change nothing.
  const rts_msg envelope{header_of(message).rtsh_type, {const_cast<void*>(message)}};
  if (mask == nullptr) return idr_encode_rts_msg_0(&envelope, out, out_len);
  const rts_msg_mask envelope_mask{{const_cast<uint32_t*>(mask)}};
  return tlv_encode_rts_msg_0(&envelope, &envelope_mask, out, out_len);
}

}  // namespace kmchan

using namespace kmchan;

int kmlib_msg_idl_encode(kmlib_cookie* handle, const void* message, const uint32_t* mask, void** frame,
                         uint32_t* frame_len) {
  if (frame == nullptr || frame_len == nullptr) return KMLIB_EINVAL;
  *frame = nullptr;
  *frame_len = 0;
  if (message == nullptr) return KMLIB_EINVAL;
  for (uint32_t size = KMLIB_MSG_SIZE; size != IDL_TOO_LONG;) {
    // The encoders write every byte of a frame, padding included (the catalog's defined_encodings holds them to it),
    // and only the frame is sent: so no byte of the buffer need be cleared first.
    Owned<void> buffer(allocate_unzeroed(handle, size));
    if (!buffer) {
      kmlib_err(handle, KMLIB_LEVEL_ERROR, "Allocation Failure for (%d) bytes", static_cast<int>(size));
      return KMLIB_ENOMEM;
    }
    const uint32_t needed = encode_frame(message, mask, buffer.get(), size);
    if (needed <= size) {
      *frame = buffer.release();
      *frame_len = needed;
      std::atomic_ref(kmlib_msglen).store(needed, std::memory_order_relaxed);
      return 0;
    }
    size = needed;
  }
  return KMLIB_EINVAL;
}

int kmlib_msg_idl_encode_pa(kmlib_cookie* handle, const void* message, void* buffer, uint32_t* length) {
  if (message == nullptr || buffer == nullptr || length == nullptr || *length == 0) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "Invalid parameters");
    return KMLIB_EINVAL;
  }
  const uint32_t room = *length;
  *length = encode_frame(message, nullptr, buffer, room);
  return *length <= room ? 0 : KMLIB_ENOMEM;
}

int kmlib_msg_idl_decode(kmlib_cookie* handle, const void* frame, uint32_t length, void** record, uint32_t** mask) {
  const ByteView bytes(frame, length);
  if (bytes.size() < sizeof(uint32_t)) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "Failed to peek magic");
    return KMLIB_EOPNOTSUPP;
  }
  if (frame_word(bytes, 0) != 0 && bytes.size() < 2 * sizeof(uint32_t)) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "Failed to peek message");
    return KMLIB_EOPNOTSUPP;
  }
  return is_frame(bytes) ? kmlib_msg_idl_decode_grow(handle, bytes, record, mask) : KMLIB_EOPNOTSUPP;
}

int kmlib_msg_idl_decode_pa(kmlib_cookie* handle, const void* frame, uint32_t length, void** record, uint32_t** mask,
                            void* arena, uint32_t arena_size) {
  Arena memory{static_cast<uint8_t*>(arena), arena != nullptr ? arena_size : 0, false};
  return kmlib_msg_idl_decode_common(handle, {frame, length}, record, mask, memory, Quiet::kNo);
}

void kmlib_msg_idl_release(kmlib_cookie* handle, void* record, uint32_t* /*mask*/) { kmlib_msg_free(handle, record); }

uint32_t* kmlib_idl_peek_magic(uint32_t* out, const void* buffer, uint32_t length) {
  const ByteView bytes(buffer, length);
  if (out == nullptr || bytes.size() < sizeof(uint32_t)) return nullptr;
  *out = frame_word(bytes, 0);
  return out;
}

uint32_t* kmlib_idl_peek_length(uint32_t* out, const void* buffer, uint32_t length) {
  const ByteView bytes(buffer, length);
  if (out == nullptr || bytes.size() < 2 * sizeof(uint32_t)) return nullptr;
  *out = frame_length(bytes);
  return out;
}

int rtsm_info_user_add(rts_hdr* header, rts_msg_info* option, void** cursor) {
  if (header == nullptr) return KMLIB_EINVAL;
  if (header->rtsh_info == nullptr) {
    if (cursor == nullptr || *cursor == nullptr) return KMLIB_ENOMEM;
    const uint32_t misalignment = codec::padding(reinterpret_cast<uintptr_t>(*cursor), alignof(rts_msg_info*));
    header->rtsh_info = reinterpret_cast<rts_msg_info**>(static_cast<uint8_t*>(*cursor) + misalignment);
    header->rtsh_info_len = 0;
    *cursor = header->rtsh_info + KMLIB_MAX_OPTIONS;
  }
  if (header->rtsh_info_len >= KMLIB_MAX_OPTIONS) return KMLIB_ENOMEM;
  header->rtsh_info[header->rtsh_info_len++] = option;
  return 0;
}
