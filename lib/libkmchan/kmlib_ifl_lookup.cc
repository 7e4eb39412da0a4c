// Names and indexes of logical interfaces, for callers without a handle.
#include <kmchan/ifl.h>
#include <kmchan/ifl_lookup.h>

#include <charconv>
#include <cstdio>
#include <optional>
#include <utility>

#include "channel/private_handle.h"
#include "channel/reply.h"
#include "channel/socket.h"

using namespace kmchan;

namespace {

/// A longer stack of units is taken for a loop.
constexpr int kTallestStack = 256;

/// The handles that the process keeps: of ifl_getindexbyifname_cachesocket(), and of the three standard calls.
kmlib_cookie* cached_handle = nullptr;
kmlib_cookie* standard_handle = nullptr;

/// A logical interface as the kernel has described it. Each get returns 0 or an error number.
class Unit : public Reply<ifl_msg> {
 public:
  Unit() : Reply(KMLIB_TYPE_IFLOGICAL) {}

  int get_by_name(kmlib_cookie* handle, const char* device, uint32_t unit) {
    return fetch(
        [&](ifl_msg** out) { return kmlib_iflm_get_by_name(handle, device, unit, KMLIB_OP_GET, out, nullptr); });
  }
  int get_by_index(kmlib_cookie* handle, uint32_t index) {
    return fetch([&](ifl_msg** out) { return kmlib_iflm_get_by_index(handle, index, KMLIB_OP_GET, out, nullptr); });
  }
  int get_by_snmp_index(kmlib_cookie* handle, uint32_t index) {
    return fetch(
        [&](ifl_msg** out) { return kmlib_iflm_get_by_snmp_index(handle, index, KMLIB_OP_GET, out, nullptr); });
  }

  int index() const { return static_cast<int>((*this)->idx.idx_value); }

  void write_device_name(char* out, size_t size) const { write_name(out, size, ""); }

  void write_full_name(char* out, size_t size) const {
    char suffix[sizeof ".4294967295"];
    std::snprintf(suffix, sizeof suffix, ".%u", (*this)->unit);
    write_name(out, size, suffix);
  }

 private:
  void write_name(char* out, size_t size, const char* suffix) const {
    const std::string_view device = text_view((*this)->name, (*this)->name_len);
    std::snprintf(out, size, "%.*s%s", static_cast<int>(device.size()), device.data(), suffix);
  }
};

/// Runs `ask` on a handle of its own. Returns false, with `errno` set, if there is none or `ask` returns an error.
template <class Ask>
bool look_up(Ask ask) {
  PrivateHandle handle = open_private_handle();
  if (!handle) return false;
  const int error = ask(handle.get());
  handle.reset();  // closing may change errno
  if (error != 0) errno = error;
  return error == 0;
}

/// Runs `ask` on the handle kept in `slot`, which it opens if there is none, and returns the error of `ask`. A handle
/// on which a get has failed is closed: the answer to a request whose read failed may still be queued, or on its way,
/// and the next request would take it for its own.
template <class Ask>
int ask_kept(kmlib_cookie*& slot, Ask ask) {
  const int error = ask(kept_handle(slot));
  if (error != 0) kmlib_close(std::exchange(slot, nullptr));
  return error;
}

struct SplitName {
  char device[KMLIB_IFL_NAME_SIZE];
  uint32_t unit;
};

std::optional<SplitName> split(const char* name) {
  SplitName parts;
  if (ifl_get_device_name(name, parts.device, sizeof parts.device, &parts.unit) != 0) return std::nullopt;
  if (parts.unit == KMLIB_IFL_NO_UNIT) parts.unit = 0;
  return parts;
}

/// How the standard calls fail, whatever the cause: with 0 or null.
template <class Result>
Result no_such_interface() {
  errno = KMLIB_ENXIO;
  return {};
}

/// The entries and, behind them, their names; null unless the list holds nothing but decoded logical interfaces.
struct if_nameindex* make_name_index(const kmlib_msg_list_t& list) {
  if (list.count != 0 && list.kind != KMLIB_MSG_LIST_DECODED) return nullptr;
  const std::span<void*> messages = list_view(list.msgs, list.count);
  const size_t entries_size = (messages.size() + 1) * sizeof(struct if_nameindex);
  size_t names_size = 0;
  for (const void* message : messages) {
    if (header_of(message).rtsh_type != KMLIB_TYPE_IFLOGICAL) return nullptr;
    names_size += static_cast<const ifl_msg*>(message)->name_len + size_t{1};
  }

  Owned<struct if_nameindex> block = allocate<struct if_nameindex>(entries_size + names_size);
  if (!block) return nullptr;
  struct if_nameindex* entry = block.get();
  char* name = reinterpret_cast<char*>(entry) + entries_size;
  for (const void* message : messages) {
    const auto& unit = *static_cast<const ifl_msg*>(message);
    *entry++ = {unit.idx.idx_value, name};
    name = std::ranges::copy(text_view(unit.name, unit.name_len), name).out + 1;
  }
  return block.release();
}

}  // namespace

int ifl_get_device_name(const char* name, char* device, size_t size, uint32_t* unit) {
  if (name == nullptr || device == nullptr) return -1;
  const std::string_view text = name;
  if (text.size() >= size) return -1;
  const size_t dot = std::min(text.rfind('.'), text.size());
  uint32_t number = KMLIB_IFL_NO_UNIT;
  if (dot != text.size()) {
    number = 0;
    // A number that wrapped or stuck at the top would name some other unit, and all ones is the name without a unit.
    const std::errc parsed = std::from_chars(name + dot + 1, name + text.size(), number).ec;
    if (parsed == std::errc::result_out_of_range || number == KMLIB_IFL_NO_UNIT) return -1;
  }
  std::memmove(device, name, dot);
  device[dot] = '\0';
  if (unit != nullptr) *unit = number;
  return 0;
}

int ifl_getindexbyifname(const char* name) {
  const std::optional<SplitName> parts = split(name);
  if (!parts || name[0] == '\0') return fail_with(KMLIB_EINVAL);
  Unit unit;
  const auto get = [&](kmlib_cookie* handle) { return unit.get_by_name(handle, parts->device, parts->unit); };
  return look_up(get) ? unit.index() : -1;
}

int ifl_getindexbyifname_cachesocket(const char* name) {
  const std::optional<SplitName> parts = split(name);
  if (!parts) return fail_with(KMLIB_EINVAL);
  if (kept_handle(cached_handle) == nullptr) return -1;
  Unit unit;
  const auto get = [&](kmlib_cookie* handle) { return unit.get_by_name(handle, parts->device, parts->unit); };
  const int error = ask_kept(cached_handle, get);
  return error == 0 ? unit.index() : fail_with(error);
}

int ifl_getindexbysnmpifindex(uint32_t snmp_index) {
  Unit unit;
  return look_up([&](kmlib_cookie* handle) { return unit.get_by_snmp_index(handle, snmp_index); }) ? unit.index() : -1;
}

int ifl_getnamebyifindex(uint32_t index, char* name, size_t size) {
  if (name == nullptr && size != 0) return fail_with(KMLIB_EINVAL);
  Unit unit;
  if (!look_up([&](kmlib_cookie* handle) { return unit.get_by_index(handle, index); })) return -1;
  unit.write_full_name(name, size);
  return 0;
}

int ifl_getnamebysnmpifindex(uint32_t snmp_index, char* name, size_t size) {
  const int index = ifl_getindexbysnmpifindex(snmp_index);
  return index != -1 ? ifl_getnamebyifindex(static_cast<uint32_t>(index), name, size) : -1;
}

int ifl_getlrindexbyifindex(uint32_t index) {
  Unit unit;
  return look_up([&](kmlib_cookie* handle) { return unit.get_by_index(handle, index); }) ? unit->lr : -1;
}

int ifl_getlrindexbyifname(const char* name) {
  const int index = ifl_getindexbyifname(name);
  return index != -1 ? ifl_getlrindexbyifindex(static_cast<uint32_t>(index)) : -1;
}

int ifl_get_underlying_device_byifindex(uint32_t index, char* name, size_t size) {
  const auto descend = [&](kmlib_cookie* handle) {
    if (index == 0) return 0;
    if (name == nullptr && size != 0) return KMLIB_EINVAL;
    Unit unit;
    for (int height = 0; index != 0; ++height, index = unit->uidx.idx_value) {
      if (height == kTallestStack) return KMLIB_EINVAL;
      if (const int error = unit.get_by_index(handle, index)) return error;
    }
    unit.write_device_name(name, size);
    return 0;
  };
  return look_up(descend) ? 0 : -1;
}

int ifl_get_subset_iif(uint32_t index, uint32_t subset, uint8_t* bit) {
  if (subset >= KMLIB_IFL_SUBSET_IIF_COUNT || bit == nullptr) return KMLIB_EINVAL;
  const PrivateHandle handle = open_private_handle();
  if (!handle) return -1;
  Unit unit;
  if (const int error = unit.get_by_index(handle.get(), index)) return error;
  *bit = unit->subset_iif_mask >> subset & 1;
  return 0;
}

int ifl_set_subset_iif(uint32_t index, uint32_t subset, uint8_t value) {
  if (subset >= KMLIB_IFL_SUBSET_IIF_COUNT) return KMLIB_EINVAL;
  const PrivateHandle handle = open_private_handle();
  if (!handle) return -1;
  const rts_msg_info option{RMI_IF_SUBSET_IIF_PARAMS, {.if_subset_iif_params = {static_cast<uint8_t>(subset), value}}};
  return kmlib_iflm_pointchange_tlv(handle.get(), index, 0, 0, 0, nullptr, &option);
}

int ifl_setsendifbyifindex(int fd, uint32_t index) {
  kmlib_sockaddr local{};
  uint32_t size = sizeof local;
  if (kmhost_getsockname(fd, &local, &size) != 0 || size == 0) return fail_with(KMLIB_EPROTONOSUPPORT);
  switch (local.sa_family) {
    case KMLIB_AF_INET: return kmhost_setsockopt(fd, KMHOST_IPPROTO_IP, KMHOST_IP_SEND_INTERFACE, &index, sizeof index);
    case KMLIB_AF_INET6:
      return kmhost_setsockopt(fd, KMHOST_IPPROTO_IPV6, KMHOST_IPV6_SEND_INTERFACE, &index, sizeof index);
    default: return fail_with(KMLIB_EPROTONOSUPPORT);
  }
}

int ifl_setsendifbyifname(int fd, const char* name) {
  const int index = ifl_getindexbyifname(name);
  return index != -1 ? ifl_setsendifbyifindex(fd, static_cast<uint32_t>(index)) : -1;
}

int ifl_setsendifbysnmpifindex(int fd, uint32_t snmp_index) {
  const int index = ifl_getindexbysnmpifindex(snmp_index);
  return index != -1 ? ifl_setsendifbyifindex(fd, static_cast<uint32_t>(index)) : -1;
}

// The C library's header declares the standard calls, so they are marked for export here.

KMLIB_API unsigned if_nametoindex(const char* name) noexcept {
  // A longer name would reach the kernel cut short, as the name of some other interface.
  if (text_view(name, KMLIB_IFL_NAME_SIZE).size() == KMLIB_IFL_NAME_SIZE) return no_such_interface<unsigned>();
  Unit unit;
  const auto get = [&](kmlib_cookie* handle) { return unit.get_by_name(handle, name, 0); };
  if (ask_kept(standard_handle, get) != 0) return no_such_interface<unsigned>();
  return unit->idx.idx_value;
}

KMLIB_API char* if_indextoname(unsigned index, char name[IF_NAMESIZE]) noexcept {
  Unit unit;
  const auto get = [&](kmlib_cookie* handle) { return unit.get_by_index(handle, index); };
  if (name == nullptr || ask_kept(standard_handle, get) != 0) return no_such_interface<char*>();
  unit.write_full_name(name, KMLIB_IFL_NAME_SIZE);
  return name;
}

KMLIB_API struct if_nameindex* if_nameindex() noexcept {
  kmlib_msg_list_t* list = nullptr;
  struct if_nameindex* entries = nullptr;
  if (kmlib_iflm_get_all(kept_handle(standard_handle), &list) == 0) entries = make_name_index(*list);
  kmlib_msg_list_free(standard_handle, list);
  return entries != nullptr ? entries : no_such_interface<struct if_nameindex*>();
}
