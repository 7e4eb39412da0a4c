// Telling frames from native messages, and turning records into frames and back.
#pragma once

#include <kmchan/io.h>

#include "channel/views.h"
#include "codec/wire.h"

/// For each object type, the block in which its records were last found to decode, in quarters of their frame, or 0:
/// the first block of the next is sized by it. A record takes little more memory than its frame, but options and
/// other pointed-to records take many times what they take on the wire, and a record that misses its first block is
/// decoded three times.
struct kmlib_decoding {
  uint16_t quarters[KMLIB_TYPE_COUNT + 1];
};

namespace kmchan {

constexpr uint32_t kFrameHeaderSize = 12;
constexpr uint32_t kNativeHeaderSize = sizeof(kmlib_native_hdr);

/// One of the little-endian words that start a frame; 0 where the bytes end.
inline uint32_t frame_word(ByteView bytes, size_t index) {
  const auto word = bytes.read<uint32_t>(index * sizeof(uint32_t));
  return codec::Wide::load<uint32_t>(&word);
}

inline bool is_frame(ByteView bytes) {
  const uint32_t magic = frame_word(bytes, 0);
  return magic == IDL_TLV_MAGIC || magic == IDL_IDR_MAGIC;
}

/// The whole length that a frame claims. One that would need 33 bits wraps to less than a header.
inline uint32_t frame_length(ByteView frame) { return frame_word(frame, 1) + kFrameHeaderSize; }

/// The fields that native messages and body records have in common. Both are at least this long.
inline kmlib_native_hdr header_of(const void* message) {
  return ByteView(message, kNativeHeaderSize).read<kmlib_native_hdr>();
}

/// The length that the message at the start of `bytes` claims.
inline uint32_t claimed_length(ByteView bytes) {
  return is_frame(bytes) ? frame_length(bytes) : bytes.read<uint32_t>(offsetof(kmlib_native_hdr, rtsh_msglen));
}

/// The first message of `bytes`, taken as a frame or as native; empty unless it covers its header and lies inside.
inline ByteView first_message(ByteView bytes, bool framed) {
  const uint32_t length = framed ? frame_length(bytes) : bytes.read<uint32_t>(offsetof(kmlib_native_hdr, rtsh_msglen));
  const bool whole = length >= (framed ? kFrameHeaderSize : kNativeHeaderSize) && length <= bytes.size();
  return whole ? bytes.sub(0, length) : ByteView();
}

/// Encodes a body record as a frame, tagged if there is a mask. Returns the bytes that the frame needs.
uint32_t encode_frame(const void* message, const uint32_t* mask, void* out, uint32_t out_len);

}  // namespace kmchan
