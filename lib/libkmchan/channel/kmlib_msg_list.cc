#include <kmchan/msg_list.h>

#include <utility>

#include "channel/framing.h"
#include "channel/memory.h"

using namespace kmchan;

namespace {

constexpr size_t kFirstCapacity = 16;
constexpr size_t kLongestList = UINT16_MAX;

void store(kmlib_msg_list_t& list, void* message) {
  if (list.count == 0) {
    const kmlib_native_hdr header = header_of(message);
    list.version = header.rtsh_version;
    list.type = header.rtsh_type;
  }
  list.msgs[list.count++] = message;
  --list.free_slots;
}

bool reserve(kmlib_msg_list_t& list, size_t capacity) {
  Owned<void*> messages = allocate<void*>(capacity * sizeof(void*));
  if (!messages) return false;
  std::copy_n(list.msgs, list.count, messages.get());
  kmhost_free(list.msgs);
  list.msgs = messages.release();
  list.free_slots = static_cast<uint16_t>(capacity - list.count);
  return true;
}

/// Whether a message is of the object type and version of a list, or of the first message of one, as each is.
bool alike(const kmlib_native_hdr& header, uint8_t version, uint8_t type) {
  return header.rtsh_version == version && header.rtsh_type == type;
}

/// 0 unless the messages' lengths add up to the buffer's. Native messages are also judged here, before the list takes
/// any: each must be like the first, and hold its fixed part, which its reader reads.
size_t count_messages(ByteView buffer, bool framed) {
  const kmlib_native_hdr first = buffer.read<kmlib_native_hdr>();
  size_t count = 0;
  for (; !buffer.empty(); ++count) {
    const ByteView message = first_message(buffer, framed);
    if (message.empty()) return 0;
    if (!framed) {
      const kmlib_native_hdr header = header_of(message.data());
      if (!alike(header, first.rtsh_version, first.rtsh_type) || header.rtsh_fixed_len > message.size()) return 0;
    }
    buffer = buffer.sub(message.size());
  }
  return count;
}

}  // namespace

kmlib_msg_list_t* kmlib_msg_list_alloc(kmlib_cookie* handle) {
  return static_cast<kmlib_msg_list_t*>(kmlib_size_alloc(handle, sizeof(kmlib_msg_list_t)));
}

void kmlib_msg_list_free(kmlib_cookie* handle, kmlib_msg_list_t* list) {
  if (list == nullptr) return;
  const size_t blocks = list->kind == KMLIB_MSG_LIST_BUFFER ? 1 : list->count;
  for (void* message : list_view(list->msgs, list->count, blocks)) kmlib_msg_free(handle, message);
  kmlib_msg_free(handle, list->msgs);
  kmlib_msg_free(handle, list->cookies);
  kmlib_msg_free(handle, list);
}

int kmlib_msg_list_add(kmlib_cookie* handle, kmlib_msg_list_t* list, void* message) {
  if (handle == nullptr || list == nullptr || message == nullptr) return KMLIB_EINVAL;
  const bool belongs = list->kind == KMLIB_MSG_LIST_ADDED && alike(header_of(message), list->version, list->type);
  if (list->count != 0 && !belongs) return KMLIB_EINVAL;
  if (list->count == kLongestList) return KMLIB_ENOMEM;

  const size_t capacity = std::clamp(size_t{2} * list->count, kFirstCapacity, kLongestList);
  if (list->free_slots == 0 && !reserve(*list, capacity)) return KMLIB_ENOMEM;
  list->kind = KMLIB_MSG_LIST_ADDED;
  store(*list, message);
  return 0;
}

void* kmlib_msg_list_get_by_index(const kmlib_msg_list_t* list, int32_t index) {
  return list != nullptr && list->msgs != nullptr && index >= 0 && index < list->count ? list->msgs[index] : nullptr;
}

int kmlib_msg_list_fillin(kmlib_cookie* handle, kmlib_msg_list_t* list, uint32_t length, void* buffer) {
  if (handle == nullptr || list == nullptr || length == 0 || buffer == nullptr) return KMLIB_EINVAL;
  const ByteView bytes(buffer, length);
  const bool framed = is_frame(bytes);
  *list = {};
  list->kind = framed ? KMLIB_MSG_LIST_DECODED : KMLIB_MSG_LIST_BUFFER;

  const size_t count = count_messages(bytes, framed);
  if (count == 0) return KMLIB_EINVAL;
  if (count > kLongestList || !reserve(*list, count)) return KMLIB_ENOMEM;
  if (framed) {
    list->cookies = allocate<uint32_t*>(count * sizeof(uint32_t*)).release();
    if (list->cookies == nullptr) return KMLIB_ENOMEM;
  }

  for (uint32_t offset = 0; offset < length;) {
    const auto size = static_cast<uint32_t>(first_message(bytes.sub(offset), framed).size());
    void* message = static_cast<uint8_t*>(buffer) + offset;
    if (framed) {
      uint32_t*& mask = list->cookies[list->count];
      if (const int error = kmlib_msg_idl_decode(handle, message, size, &message, &mask)) return error;
      // A record's type and version are known once it is decoded.
      if (list->count != 0 && !alike(header_of(message), list->version, list->type)) {
        kmlib_msg_idl_release(handle, message, std::exchange(mask, nullptr));
        return KMLIB_EINVAL;
      }
    }
    store(*list, message);
    offset += size;
  }
  return 0;
}
