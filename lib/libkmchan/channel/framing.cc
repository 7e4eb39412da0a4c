#include "channel/framing.h"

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

/// `quiet` is for a caller that will retry with more memory.
int kmlib_msg_idl_decode_common(kmlib_cookie* handle, ByteView frame, void** record, uint32_t** mask, Arena arena,
                                bool quiet) {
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
    if (tagged) {
      kmlib_err(handle, KMLIB_LEVEL_ERROR, "IDL TLV Decode Error %d(%s)", status, status_name(status));
    } else if (!quiet || !out_of_room) {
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

int kmlib_msg_idl_decode_grow(kmlib_cookie* handle, ByteView frame, void** record, uint32_t** mask) {
  // A frame that claims more than is there fails anyway, and must not get memory for its claim.
  const uint32_t length = std::min({frame_length(frame), static_cast<uint32_t>(frame.size()), KMLIB_MAX_DECODED_SIZE});
  uint32_t size = length <= KMLIB_MSG_SIZE ? KMLIB_MSG_SIZE : length + kArenaStep;
  for (int retries = 0;; ++retries) {
    size = std::min(size, KMLIB_MAX_DECODED_SIZE);
    Owned<uint8_t> arena(static_cast<uint8_t*>(allocate_unzeroed(handle, size)));
    if (!arena) {
      kmlib_err(handle, KMLIB_LEVEL_ERROR, "Allocation Failure");
      return KMLIB_ENOMEM;
    }
    const int error = kmlib_msg_idl_decode_common(handle, frame, record, mask, {arena.get(), size, true}, true);
    if (error == 0) *record = arena.release();
    if (error != KMLIB_ENOMEM || size == KMLIB_MAX_DECODED_SIZE) return error;
    kmlib_err(handle, KMLIB_LEVEL_DEBUG, "Insufficient buffer. Growing the buffer and retrying");
    size += retries < kLinearRetries ? kArenaStep : size;
  }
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
  const Arena memory{static_cast<uint8_t*>(arena), arena != nullptr ? arena_size : 0, false};
  return kmlib_msg_idl_decode_common(handle, {frame, length}, record, mask, memory, false);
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
