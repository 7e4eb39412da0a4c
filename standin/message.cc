#include <kmchan/idl/envelope.h>
#include <kmstandin/message.h>

#include <cstdlib>
#include <stdexcept>

#include "channel/framing.h"

namespace kmstandin {

using kmchan::ByteView;

/// Decodes with the codecs directly: the kernel has no handle, and its memory is not the library's.
struct Message::Content {
  explicit Content(std::span<const uint8_t> from) : bytes(from.begin(), from.end()) {
    if (!kmchan::is_frame(view())) return;
    const auto length = static_cast<uint32_t>(bytes.size());
    const idl_alloc_fn allocate = [](uint32_t size, void*) { return std::malloc(size); };
    const int32_t result = kmchan::frame_word(view(), 0) == IDL_TLV_MAGIC
                               ? tlv_decode_rts_msg_0(&envelope, nullptr, bytes.data(), length, allocate, nullptr)
                               : idr_decode_rts_msg_0(&envelope, bytes.data(), length, allocate, nullptr);
    if (result == std::ssize(bytes)) record = envelope.rtsm_body;
  }
  Content(const Content&) = delete;
  Content& operator=(const Content&) = delete;
  ~Content() {
    const idl_free_fn release = [](void* block, void*) { std::free(block); };
    idr_release_rts_msg_0(&envelope, release, nullptr);
  }

  ByteView view() const { return {bytes.data(), bytes.size()}; }

  std::vector<uint8_t> bytes;
  rts_msg envelope{};
  const void* record = nullptr;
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
  if (is_frame()) return content_->record != nullptr && header().rtsh_type == content_->envelope.rtsm_type;
  return bytes().size() >= kmchan::kNativeHeaderSize && header().rtsh_msglen == bytes().size();
}

kmlib_native_hdr Message::header() const {
  return is_frame() ? kmchan::header_of(content_->record) : native_as<kmlib_native_hdr>();
}

Message Message::numbered(uint32_t seq) const {
  if (is_frame() || bytes().size() < kmchan::kNativeHeaderSize) return *this;
  std::vector<uint8_t> copy = content_->bytes;
  std::memcpy(&copy[offsetof(kmlib_native_hdr, rtsh_seq)], &seq, sizeof seq);
  return Message(copy);
}

const void* Message::record() const {
  if (content_->record == nullptr) throw std::logic_error("the message is not a frame with a body");
  return content_->record;
}

}  // namespace kmstandin
