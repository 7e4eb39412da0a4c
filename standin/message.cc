#include <kmchan/idl/envelope.h>
#include <kmchan/idl/header.h>
#include <kmstandin/message.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "channel/framing.h"

namespace kmstandin {

using kmchan::ByteView;

namespace {

bool is_tagged(ByteView frame) { return kmchan::frame_word(frame, 0) == IDL_TLV_MAGIC; }

/// A frame decoded with the codecs directly: the kernel has no handle, and its memory is not the library's. With
/// `mask`, a tagged frame also records which fields it carries.
class Decoded {
 public:
  explicit Decoded(ByteView frame, bool with_mask = false) {
    const auto length = static_cast<uint32_t>(frame.size());
    const idl_alloc_fn allocate = [](uint32_t size, void*) { return std::malloc(size); };
    if (is_tagged(frame)) {
      mask_ = with_mask ? &mask_storage_ : nullptr;
      length_ = tlv_decode_rts_msg_0(&envelope_, mask_, frame.data(), length, allocate, nullptr);
    } else {
      length_ = idr_decode_rts_msg_0(&envelope_, frame.data(), length, allocate, nullptr);
    }
    whole_ = length_ == std::ssize(frame) && envelope_.rtsm_body != nullptr;
  }
  Decoded(const Decoded&) = delete;
  Decoded& operator=(const Decoded&) = delete;
  ~Decoded() {
    const idl_free_fn release = [](void* block, void*) { std::free(block); };
    tlv_release_rts_msg_0(&envelope_, mask_, release, nullptr);
  }

  /// The body, if the frame was a whole one.
  void* body() const { return whole_ ? envelope_.rtsm_body : nullptr; }
  uint32_t type() const { return envelope_.rtsm_type; }

  /// The mask of the body's header, if it has one. Every body starts with its header, so its mask starts as that of
  /// a body that is nothing else.
  rts_base_mask* header_mask() const {
    return mask_ != nullptr ? static_cast<rts_base_mask*>(mask_->rtsm_body) : nullptr;
  }

  /// The frame again, in the encoding it came in.
  std::vector<uint8_t> encoded() const {
    const auto encode = [&](void* out, uint32_t size) {
      return mask_ != nullptr ? tlv_encode_rts_msg_0(&envelope_, mask_, out, size)
                              : idr_encode_rts_msg_0(&envelope_, out, size);
    };
    std::vector<uint8_t> bytes(encode(nullptr, 0));
    encode(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
  }

 private:
  rts_msg envelope_{};
  rts_msg_mask mask_storage_{};
  rts_msg_mask* mask_ = nullptr;
  int32_t length_ = 0;
  bool whole_ = false;
};

}  // namespace

struct Message::Content {
  explicit Content(std::span<const uint8_t> from) : bytes(from.begin(), from.end()) {
    if (kmchan::is_frame(view())) decoded.emplace(view());
  }

  ByteView view() const { return {bytes.data(), bytes.size()}; }
  const void* record() const { return decoded ? decoded->body() : nullptr; }

  std::vector<uint8_t> bytes;
  std::optional<Decoded> decoded;
};

Message::Message(std::span<const uint8_t> bytes) : content_(std::make_shared<Content>(bytes)) {}

Message Message::framed(const void* record, Encoding encoding) {
  const rts_msg envelope{kmchan::header_of(record).rtsh_type, {const_cast<void*>(record)}};
  const auto encode = [&](void* out, uint32_t size) {
    return encoding == Encoding::kTagged ? tlv_encode_rts_msg_0(&envelope, nullptr, out, size)
                                         : idr_encode_rts_msg_0(&envelope, out, size);
  };
  std::vector<uint8_t> bytes(encode(nullptr, 0));
  encode(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return Message(bytes);
}

std::span<const uint8_t> Message::bytes() const { return content_->bytes; }

bool Message::is_frame() const { return kmchan::is_frame(content_->view()); }

bool Message::is_well_formed() const {
  if (is_frame()) return content_->record() != nullptr && header().rtsh_type == content_->decoded->type();
  return bytes().size() >= kmchan::kNativeHeaderSize && header().rtsh_msglen == bytes().size();
}

kmlib_native_hdr Message::header() const {
  return is_frame() ? kmchan::header_of(content_->record()) : native_as<kmlib_native_hdr>();
}

namespace {

/// Calls `each(offset, message)` for each message that `bytes` hold back to back, as the library splits a read: bytes
/// that make no whole message are one, with all behind them. Returns how many there are.
template <class Each>
size_t for_each_message(kmchan::ByteView bytes, Each each) {
  size_t count = 0;
  for (size_t at = 0; at < bytes.size(); ++count) {
    const kmchan::ByteView rest = bytes.sub(at);
    kmchan::ByteView message = kmchan::first_message(rest, kmchan::is_frame(rest));
    if (message.empty()) message = rest;
    each(at, message);
    at += message.size();
  }
  return count;
}

}  // namespace

Message Message::numbered(uint32_t seq, uint32_t step) const {
  std::vector<uint8_t> copy = content_->bytes;
  for_each_message({copy.data(), copy.size()}, [&](size_t at, kmchan::ByteView message) {
    // Bytes that make no whole message are numbered too, if they have room for a number.
    if (!kmchan::is_frame(message) && message.size() >= kmchan::kNativeHeaderSize) {
      std::memcpy(&copy[at + offsetof(kmlib_native_hdr, rtsh_seq)], &seq, sizeof seq);
    }
    seq += step;
  });
  return Message(copy);
}

size_t Message::count() const {
  return std::max<size_t>(for_each_message(content_->view(), [](size_t, kmchan::ByteView) {}), 1);
}

Message Message::sent_by(uint32_t sender) const {
  if (!is_well_formed()) return *this;
  if (!is_frame()) {
    std::vector<uint8_t> copy = content_->bytes;
    std::memcpy(&copy[offsetof(kmlib_native_hdr, rtsh_id)], &sender, sizeof sender);
    return Message(copy);
  }
  const Decoded frame(content_->view(), true);
  static_cast<rts_hdr*>(frame.body())->rtsh_id = sender;
  if (rts_base_mask* mask = frame.header_mask()) {
    IDL_SET(rts_base, mask, rtsb_hdr);
    IDL_SET(rts_hdr, &mask->rtsb_hdr, rtsh_id);
  }
  return Message(frame.encoded());
}

const void* Message::record() const {
  if (content_->record() == nullptr) throw std::logic_error("the message is not a frame with a body");
  return content_->record();
}

}  // namespace kmstandin
