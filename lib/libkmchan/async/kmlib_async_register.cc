// Handlers, listen bits, subtypes and filters.
#include <utility>

#include "async/registration.h"
#include "channel/framing.h"
#include "channel/memory.h"
#include "channel/socket.h"

namespace kmchan {
namespace {

/// The filter block that withdraws listen bits.
struct WithdrawalFilter {
  ListenBits unused;
  ListenBits withdrawn;
  uint8_t rest[KMLIB_FILTER_BLOCK_SIZE - 2 * sizeof(ListenBits)];
};

/// Has the event context watch the socket, or the daemon's descriptor in its place, unless that is not needed.
int select_once(kmlib_cookie* handle, bool alternative) {
  kmlib_async_info& info = *handle->async_info;
  if ((info.state & (KMLIB_ASYNC_SELECTED | KMLIB_ASYNC_NO_CONTEXT)) != 0) return 0;
  const kmlib_alt_select* other = handle->alt_select;
  if (alternative && other == nullptr) return KMLIB_EINVAL;
  const int result =
      alternative ? __evSelectFD(info.ctx, other->fd, EV_READ | EV_EXCEPT, other->callback, handle, &info.file_id)
                  : __evSelectFD(info.ctx, handle->fd, EV_READ, kmlib_async_event_callback, handle, &info.file_id);
  if (result != 0) return -1;
  info.state |= KMLIB_ASYNC_SELECTED;
  return 0;
}

int add_listen_bits(kmlib_cookie* handle, ListenBits bits, const char* failure) {
  uint32_t(&current)[2] = handle->async_info->listen_bits;
  const uint32_t wanted[2] = {current[0] | bits.word0, current[1] | bits.word1};
  if (std::ranges::equal(wanted, current)) return 0;
  if (set_option(handle, ROUTE_LISTEN_BITS, wanted, sizeof wanted, failure) != 0) return -1;
  std::ranges::copy(wanted, current);
  return 0;
}

bool may_register(const kmlib_cookie* handle, uint8_t type, kmlib_async_handler handler) {
  return is_asynchronous(handle) && type < KMLIB_TYPE_COUNT && handler != nullptr;
}

}  // namespace

int register_handler(kmlib_cookie* handle, std::initializer_list<uint8_t> types, void* arg,
                     kmlib_async_handler handler) {
  for (const uint8_t type : types) {
    const auto [word0, word1] = listen_bits_of(type);
    if (const int error = kmlib_setup_async_registration(handle, type, word0, word1, arg, handler)) return error;
  }
  return 0;
}

int unregister_handler(kmlib_cookie* handle, uint8_t type) {
  if (!is_asynchronous(handle)) return KMLIB_EINVAL;
  const WithdrawalFilter filter{.withdrawn = listen_bits_of(type)};
  handle->async_info->listen_bits[0] &= ~filter.withdrawn.word0;
  handle->async_info->listen_bits[1] &= ~filter.withdrawn.word1;
  clear_slot(handle->async_info->reg[type]);
  kmlib_async_register_filters(handle, &filter);
  return 0;
}

void clear_slot(kmlib_async_reg*& slot) {
  const Owned<kmlib_async_reg> registration(std::exchange(slot, nullptr));
  if (!registration || registration->handler != kmlib_async_subtype_handler) return;
  const Owned<kmlib_async_subtype_reg> subtypes(static_cast<kmlib_async_subtype_reg*>(registration->arg));
  kmhost_free(subtypes->entries);
}

}  // namespace kmchan

using namespace kmchan;

int kmlib_setup_async_registration(kmlib_cookie* handle, uint8_t type, uint32_t listen_word0, uint32_t listen_word1,
                                   void* arg, kmlib_async_handler handler) {
  if (!may_register(handle, type, handler) || handle->async_info->reg[type] != nullptr) return KMLIB_EINVAL;
  if (const int error = select_once(handle, (handle->async_info->mode & KMLIB_ASYNC_ALT_SELECT) != 0)) return error;
  if (add_listen_bits(handle, {listen_word0, listen_word1}, "failed to set listen bit") != 0) return -1;

  Owned<kmlib_async_reg> registration = allocate<kmlib_async_reg>();
  if (!registration) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR, "async registration allocation failed %s\n", last_error());
    return -1;
  }
  *registration = {arg, handler};
  handle->async_info->reg[type] = registration.release();
  return 0;
}

int kmlib_setup_async_registration_idl(kmlib_cookie* handle, uint8_t type, uint32_t listen_word0, uint32_t listen_word1,
                                       void* arg, kmlib_async_handler handler) {
  return kmlib_setup_async_registration(handle, type, listen_word0, listen_word1, arg, handler);
}

int kmlib_async_subtype_handler_register(kmlib_cookie* handle, uint8_t type, uint8_t subtype, uint8_t count,
                                         uint8_t offset, uint8_t all, uint32_t listen_word0, uint32_t listen_word1,
                                         void* arg, kmlib_async_handler handler) {
  if (!may_register(handle, type, handler)) return KMLIB_EINVAL;
  if (handle->async_info->reg[type] != nullptr) return 0;
  Owned<kmlib_async_subtype_reg> subtypes = allocate<kmlib_async_subtype_reg>();
  Owned<kmlib_async_reg> entries = allocate<kmlib_async_reg>(count * sizeof(kmlib_async_reg));
  if (!subtypes || !entries) return KMLIB_ENOMEM;
  if (all == 0 && subtype >= count) return KMLIB_EINVAL;
  std::fill_n(entries.get() + (all != 0 ? 0 : subtype), all != 0 ? count : 1, kmlib_async_reg{arg, handler});
  *subtypes = {count, offset, entries.get()};

  const int error = kmlib_setup_async_registration(handle, type, listen_word0, listen_word1, subtypes.get(),
                                                   kmlib_async_subtype_handler);
  if (error == 0) subtypes.release()->entries = entries.release();
  return error;
}

void kmlib_async_subtype_handler(kmlib_cookie* handle, void* registration, void* message, uint32_t native_type) {
  const auto& [count, offset, entries] = *static_cast<const kmlib_async_subtype_reg*>(registration);
  const kmlib_native_hdr header = header_of(message);
  if (offset >= header.rtsh_msglen) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR,
              "received async message with length < needed for subtype msg_type = %d subtype offset=%d msglen=%d\n",
              header.rtsh_type, static_cast<int>(offset), static_cast<int>(header.rtsh_msglen));
  } else if (const uint8_t subtype = static_cast<const uint8_t*>(message)[offset]; subtype >= count) {
    kmlib_err(handle, KMLIB_LEVEL_ERROR,
              "received async message with invalid subtype msg_type = %d subtype offset=%d msglen=%d subtype = %d\n",
              header.rtsh_type, static_cast<int>(offset), static_cast<int>(header.rtsh_msglen), subtype);
  } else if (entries[subtype].handler != nullptr) {
    return entries[subtype].handler(handle, entries[subtype].arg, message, native_type);
  }
  kmlib_msg_free(handle, message);
}

int kmlib_input_async_register(kmlib_cookie* handle) {
  if (!is_asynchronous(handle)) return KMLIB_EINVAL;
  if (const int error = select_once(handle, false)) return error;
  return add_listen_bits(handle, {RTSO_INPUT, 0}, "failed to set RTSO_INPUT listen bit");
}

int kmlib_set_async_msg_subtype(kmlib_cookie* handle, const void* block) {
  if (!is_asynchronous(handle) || block == nullptr) return KMLIB_EINVAL;
  return set_option(handle, ROUTE_LISTEN_SUBTYPES, block, KMLIB_SUBTYPE_BLOCK_SIZE, "failed to set listen subtypes");
}

int kmlib_get_async_msg_subtype(kmlib_cookie* handle, void* block) {
  if (!is_asynchronous(handle) || block == nullptr) return KMLIB_EINVAL;
  uint8_t value[KMLIB_SUBTYPE_BLOCK_SIZE] = {*static_cast<const uint8_t*>(block)};
  if (get_option(handle, ROUTE_LISTEN_SUBTYPES, value, sizeof value, "failed to get listen subtypes") != 0) return -1;
  std::memcpy(block, value, sizeof value);
  return 0;
}

int kmlib_async_register_filters(kmlib_cookie* handle, const void* filters) {
  if (!is_asynchronous(handle) || filters == nullptr) return KMLIB_EINVAL;
  uint8_t value[sizeof(ListenBits) + KMLIB_FILTER_BLOCK_SIZE];
  std::memcpy(value, handle->async_info->listen_bits, sizeof(ListenBits));
  std::memcpy(value + sizeof(ListenBits), filters, KMLIB_FILTER_BLOCK_SIZE);
  return set_option(handle, ROUTE_FILTERS, value, sizeof value, "failed to set listen bit");
}
