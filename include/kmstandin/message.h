/// @file
/// A message as the stand-in kernel sees it: its bytes and, for a frame, the decoded record.
#pragma once

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "<kmstandin/message.h> needs C++20: compile with -std=c++20 or later"
#else

#include <kmchan/io.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace kmstandin {

enum class Encoding { kFixed, kTagged };

/// Immutable, and cheap to copy.
class KMLIB_API Message {
 public:
  /// Any bytes, well-formed or not.
  explicit Message(std::span<const uint8_t> bytes);

  /// The frame of a body record with all its fields. The record's header gives the object type.
  static Message framed(const void* record, Encoding encoding = Encoding::kFixed);

  /// A native message: `fixed`, which starts with its header, then `tail`. The message length is filled in.
  template <class T>
  static Message native(const T& fixed, std::span<const uint8_t> tail = {}) {
    std::vector<uint8_t> bytes(sizeof fixed + tail.size());
    std::copy(tail.begin(), tail.end(), bytes.begin() + sizeof fixed);
    std::memcpy(bytes.data(), &fixed, sizeof fixed);
    const auto length = static_cast<uint32_t>(bytes.size());
    std::memcpy(&bytes[offsetof(kmlib_native_hdr, rtsh_msglen)], &length, sizeof length);
    return Message(bytes);
  }

  std::span<const uint8_t> bytes() const;
  bool is_frame() const;

  /// Whether it is a frame that decodes to a body of its header's type, or native and of the length that it claims.
  bool is_well_formed() const;

  /// The header of the native message or of the decoded record, as it was sent; zero where there is none.
  kmlib_native_hdr header() const;

  /// The decoded record, which lives as long as any copy of the message. Throws std::logic_error if there is none.
  template <class T>
  const T& as() const {
    return *static_cast<const T*>(record());
  }

  /// A copy of the start of a native message, zero-filled where the message ends.
  template <class T>
  T native_as() const {
    T value{};
    std::copy_n(bytes().begin(), std::min(sizeof value, bytes().size()), reinterpret_cast<uint8_t*>(&value));
    return value;
  }

  /// The message with another sequence number in each native message that its bytes hold back to back, as the kernel
  /// sends several in one piece: the first gets `seq`, and each later message, frame or native, `step` more. A frame
  /// keeps the number in its record's header as it is, since no read checks a frame's number.
  Message numbered(uint32_t seq, uint32_t step = 0) const;

  /// How many messages its bytes hold back to back; bytes that make no whole message count as one with all behind them.
  size_t count() const;

  /// The message with another sender identity in its header. A frame stays in its encoding, and a tagged one carries
  /// the same fields as before and the sender. A message that is not well formed is returned as it is.
  Message sent_by(uint32_t sender) const;

 private:
  const void* record() const;

  struct Content;
  std::shared_ptr<const Content> content_;
};

}  // namespace kmstandin

#endif
