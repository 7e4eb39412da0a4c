#include "channel/request.h"

#include "channel/memory.h"
#include "codecs/option.h"

namespace kmchan {
namespace {

/// A request's buffer is message memory of its handle. A null handle gets none, so the calls that leave a null handle
/// to the allocation fail with KMLIB_ENOMEM.
uint8_t* message_memory(kmlib_cookie* handle, size_t capacity, bool zeroed) {
  if (capacity > UINT32_MAX) return nullptr;
  const auto size = static_cast<uint32_t>(capacity);
  return static_cast<uint8_t*>(zeroed ? kmlib_size_alloc(handle, size) : allocate_unzeroed(handle, size));
}

}  // namespace

RequestBuffer::RequestBuffer(kmlib_cookie* handle, size_t record_size, size_t capacity, Zeroed zeroed)
    : handle_(handle), memory_(nullptr), kept_(false), capacity_(capacity), used_(record_size) {
  // A request that this one interrupts, from a callback, holds the handle's buffer meanwhile.
  if (handle != nullptr && capacity == KMLIB_MSG_SIZE && zeroed == Zeroed::kAsTaken) {
    kept_ = handle->request_block != nullptr;
    memory_ = static_cast<uint8_t*>(std::exchange(handle->request_block, nullptr));
  }
  if (memory_ == nullptr) memory_ = message_memory(handle, capacity, zeroed == Zeroed::kWhole);
  if (memory_ != nullptr && zeroed == Zeroed::kAsTaken) std::memset(memory_, 0, std::min(record_size, capacity));
}

void RequestBuffer::discard() {
  uint8_t* memory = std::exchange(memory_, nullptr);
  if (kept_) {
    handle_->request_block = memory;
  } else {
    kmhost_free(memory);
  }
  kept_ = false;
}

void* RequestBuffer::take_bytes(uint64_t size, size_t alignment) {
  const size_t offset = round_up(used_, std::max(alignment, sizeof(uint32_t)));
  if (size > capacity_ || offset + round_up(static_cast<size_t>(size)) > capacity_) {
    refuse();
    return nullptr;
  }
  const size_t end = offset + round_up(static_cast<size_t>(size));
  std::memset(memory_ + used_, 0, end - used_);
  used_ = end;
  return memory_ + offset;
}

void* RequestBuffer::copy_bytes(const void* from, uint64_t size, size_t alignment) {
  if (from == nullptr) {
    if (size != 0) refuse();
    return nullptr;
  }
  void* to = take_bytes(size, alignment);
  return to != nullptr ? std::memcpy(to, from, static_cast<size_t>(size)) : nullptr;
}

std::span<char> RequestBuffer::copy_text(const char* text, size_t longest) {
  if (text == nullptr) return {};
  const std::string_view kept = text_view(text, std::min(longest, capacity_));
  char* to = take<char>(kept.size() + 1);
  if (to != nullptr) std::ranges::copy(kept, to);
  return list_view(to, kept.size() + 1);
}

void FramedRequest::set_text(char*& field, uint32_t& length, const char* text, size_t longest) {
  const std::span<char> copied = copy_text(text, longest);
  field = copied.data();
  length = static_cast<uint32_t>(copied.size());
}

void FramedRequest::set_prefix(prefix& field, const void* bytes, uint16_t length_in_bits) {
  if (length_in_bits == 0) return;
  const size_t size = prefix_size(length_in_bits);
  field = {length_in_bits, copy(static_cast<const uint8_t*>(bytes), size), static_cast<uint32_t>(round_up(size))};
}

void FramedRequest::set_address(sockaddr_idl*& field, uint32_t& count, const kmlib_sockaddr* address) {
  if (address == nullptr || address->sa_len == 0) return;
  sockaddr_idl item{};
  item.saidl_native = static_cast<kmlib_sockaddr*>(copy_bytes(address, address->sa_len, alignof(kmlib_sockaddr_dl)));
  set_list(field, count, &item, 1);
}

void FramedRequest::carry_address(sockaddr_idl*& field, uint32_t& count, const sockaddr_idl& received) {
  const kmlib_sockaddr* address = received.saidl_native;
  const bool raw = received.saidl_int.sai_kind == SAI_KIND_GENERIC;
  if (address == nullptr || (raw && address->sa_len > received.saidl_int.sai_gen.isg_len)) return;
  set_address(field, count, address);
  if (raw && count != 0) field->saidl_int.sai_gen = {reinterpret_cast<uint8_t*>(field->saidl_native), address->sa_len};
}

rts_msg_info* FramedRequest::add_option(uint32_t code, ByteView image) {
  constexpr size_t kArmOffset = offsetof(rts_msg_info, rmi_arm);
  void* memory =
      take_bytes(kArmOffset + std::max(arm_size(arm_of_rts_msg_info(code)), image.size()), alignof(rts_msg_info));
  void* table = header().rtsh_info == nullptr ? take<rts_msg_info*>(KMLIB_MAX_OPTIONS) : nullptr;
  if (error() != 0) return nullptr;

  auto* option = static_cast<rts_msg_info*>(memory);
  option->rmi_code = code;
  image.copy_to(static_cast<uint8_t*>(memory) + kArmOffset);
  if (const int full = rtsm_info_user_add(&header(), option, &table)) refuse(full);
  return option;
}

}  // namespace kmchan
