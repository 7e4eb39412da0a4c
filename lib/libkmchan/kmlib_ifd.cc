// Physical interfaces.
#include <kmchan/ifd.h>

#include <cerrno>
#include <optional>

#include "async/registration.h"
#include "kmlib_ifd_options.h"

using namespace kmchan;

namespace {

using DeviceRequest = Request<ifdev_msg>;

/// How a point change marks itself in `ifdm_value13`, and that it has flags in `ifdm_value22`.
constexpr uint32_t kPointChange = 0x2000;
constexpr uint32_t kPointChangeHasFlags = 0x1;

/// The parts of the name of the kernel variable that lists interfaces.
constexpr int kNetworkVariables = 4;
constexpr int kInterfaceList = 3;

/// A change replaces the device's flags, so it starts from its current ones. `edit` is given the request and the
/// device.
template <class Edit>
int change_device(kmlib_cookie* handle, uint16_t index, Edit edit) {
  DeviceRequest request(handle, KMLIB_TYPE_IFDEV, KMLIB_OP_CHANGE);
  if (!request) return KMLIB_ENOMEM;
  request.number();
  request->ifdm_index = index;

  Reply<ifdev_msg> current(KMLIB_TYPE_IFDEV);
  const auto get = [&](ifdev_msg** reply) {
    return kmlib_ifdm_get_by_index(handle, index, KMLIB_OP_GET, reply, nullptr);
  };
  if (const int error = current.fetch(get)) return error;
  request->ifdm_devflags = current->ifdm_devflags;
  request->ifdm_flags = current->ifdm_flags;
  edit(request, *current);
  return request.send();
}

void set_addresses(DeviceRequest& request, const kmlib_sockaddr* addr, const kmlib_sockaddr* haddr) {
  request.set_address(request->ifdm_addr, request->ifdm_addr_count, addr);
  request.set_address(request->ifdm_haddr, request->ifdm_haddr_count, haddr);
}

void keep_alternate_address(DeviceRequest& request, const ifdev_msg& current) {
  if (current.ifdm_altaddr_count == 0) return;
  request.carry_address(request->ifdm_altaddr, request->ifdm_altaddr_count, current.ifdm_altaddr[0]);
}

/// The object type of what a walk of `kind` holds; a kind that the library does not know may hold any one type.
std::optional<uint8_t> walked_type(uint32_t kind) {
  switch (kind) {
    case KMLIB_WALK_DEVICES: return KMLIB_TYPE_IFDEV;
    case KMLIB_WALK_LOGICAL_INTERFACES: return KMLIB_TYPE_IFLOGICAL;
    default: return std::nullopt;
  }
}

/// Fills `list` from the kernel variable `name`, whose size has just been asked. A daemon reads each entry as the
/// record of the type that it walked, so a list of any other is refused.
int read_walk(kmlib_cookie* handle, std::span<const int> name, size_t size, uint32_t kind, kmlib_msg_list_t* list) {
  Owned<uint8_t> buffer = allocate<uint8_t>(size);
  if (!buffer) return KMLIB_ENOMEM;
  if (sysctl(name.data(), static_cast<unsigned>(name.size()), buffer.get(), &size, nullptr, 0) != 0) return errno;
  if (size == 0) return 0;
  if (const int error = kmlib_msg_list_fillin(handle, list, static_cast<uint32_t>(size), buffer.get())) return error;
  // Native messages stay where they are, and their buffer becomes the list's first entry, which goes with the list.
  if (list->kind == KMLIB_MSG_LIST_BUFFER) list->msgs[0] = buffer.release();
  const std::optional<uint8_t> type = walked_type(kind);
  return !type || list->type == *type ? 0 : KMLIB_EINVAL;
}

}  // namespace

int kmlib_ifdm_get_common(kmlib_cookie* handle, uint16_t index, uint32_t snmp_index, const char* name, uint8_t op,
                          ifdev_msg** reply, uint32_t** mask) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  DeviceRequest request(handle, KMLIB_TYPE_IFDEV, op);
  if (!request) return fail(reply, KMLIB_ENOMEM);
  request.number();
  request.state_length();
  request->ifdm_index = index;
  request->ifdm_snmp_id.idx_value = snmp_index;
  request.set_text(request->ifdm_name, request->ifdm_name_len, name, kLongestInterfaceName);
  return request.get(Read::kLong, reply, mask);
}

int kmlib_ifdm_get_by_name(kmlib_cookie* handle, const char* name, uint8_t op, ifdev_msg** reply, uint32_t** mask) {
  return kmlib_ifdm_get_common(handle, 0, 0, name, op, reply, mask);
}

int kmlib_ifdm_get_by_index(kmlib_cookie* handle, uint16_t index, uint8_t op, ifdev_msg** reply, uint32_t** mask) {
  return kmlib_ifdm_get_common(handle, index, 0, nullptr, op, reply, mask);
}

int kmlib_ifdm_get_by_snmp_index(kmlib_cookie* handle, uint32_t snmp_index, uint8_t op, ifdev_msg** reply,
                                 uint32_t** mask) {
  return op == KMLIB_OP_GET ? kmlib_ifdm_get_common(handle, 0, snmp_index, nullptr, op, reply, mask) : KMLIB_EINVAL;
}

int kmlib_ifxm_get_all(kmlib_cookie* handle, kmlib_msg_list_t** list, uint32_t kind) {
  if (list == nullptr) return KMLIB_EINVAL;
  const int name[] = {kNetworkVariables, KMHOST_PF_ROUTE, 0, 0, kInterfaceList, static_cast<int>(kind)};
  size_t size = 0;
  if (sysctl(name, std::size(name), nullptr, &size, nullptr, 0) != 0) return fail(list, errno);

  *list = kmlib_msg_list_alloc(handle);
  const int error = *list != nullptr ? read_walk(handle, name, size, kind, *list) : KMLIB_ENOMEM;
  if (error == 0) return 0;
  kmlib_msg_list_free(handle, *list);
  return fail(list, error);
}

int kmlib_ifdm_get_all(kmlib_cookie* handle, kmlib_msg_list_t** list) {
  return kmlib_ifxm_get_all(handle, list, KMLIB_WALK_DEVICES);
}

int kmlib_ifdm_add_with_tlvs(kmlib_cookie* handle, const char* name, uint16_t index, uint16_t value11, uint32_t flags,
                             uint32_t sflags, const ifmedia* media, const kmlib_sockaddr* addr,
                             const kmlib_sockaddr* haddr, const void* options, uint32_t options_len) {
  if (handle == nullptr || name == nullptr || media == nullptr) return KMLIB_EINVAL;
  if (options == nullptr && options_len != 0) return KMLIB_EINVAL;
  DeviceRequest request(handle, KMLIB_TYPE_IFDEV, KMLIB_OP_ADD);
  if (!request) return KMLIB_ENOMEM;
  request->ifdm_index = index;
  request->ifdm_value11 = value11;
  request->ifdm_flags = flags;
  request->ifdm_sflags = sflags;
  request.set_text(request->ifdm_name, request->ifdm_name_len, name, kLongestInterfaceName);
  set_addresses(request, addr, haddr);
  request.set_list(request->ifdm_media, request->ifdm_media_present, media, 1);
  kmlib_ifdm_build_msg(request, {options, options_len});
  return request.send();
}

int kmlib_ifdm_add(kmlib_cookie* handle, const char* name, uint16_t index, uint16_t value11, const ifmedia* media,
                   const kmlib_sockaddr* addr, const kmlib_sockaddr* haddr) {
  return kmlib_ifdm_add_with_tlvs(handle, name, index, value11, 0, 0, media, addr, haddr, nullptr, 0);
}

int kmlib_ifdm_change_flags(kmlib_cookie* handle, uint16_t index, uint32_t flags, uint32_t clear) {
  if (handle == nullptr) return KMLIB_EINVAL;
  return change_device(handle, index, [&](DeviceRequest& request, const ifdev_msg& current) {
    request->ifdm_flags = clear != 0 ? current.ifdm_flags & ~flags : current.ifdm_flags | flags;
    keep_alternate_address(request, current);
  });
}

int kmlib_ifdm_change_addr(kmlib_cookie* handle, uint16_t index, uint32_t /*flags*/, const kmlib_sockaddr* addr,
                           const kmlib_sockaddr* haddr) {
  if (handle == nullptr || (addr == nullptr && haddr == nullptr)) return KMLIB_EINVAL;
  return change_device(handle, index, [&](DeviceRequest& request, const ifdev_msg& /*current*/) {
    request->ifdm_dinfotype = kDeviceInfoPresent;
    set_addresses(request, addr, haddr);
  });
}

int kmlib_ifdm_change_tlvs(kmlib_cookie* handle, uint16_t index, uint32_t /*flags*/, const void* options,
                           uint32_t options_len) {
  if (handle == nullptr || options == nullptr) return KMLIB_EINVAL;
  return change_device(handle, index, [&](DeviceRequest& request, const ifdev_msg& current) {
    request->ifdm_sflags = current.ifdm_sflags;
    keep_alternate_address(request, current);
    kmlib_ifdm_build_msg(request, {options, options_len});
  });
}

int kmlib_ifdm_pointchange(kmlib_cookie* handle, uint16_t index, uint32_t flags, kmlib_ifdm_pointchange_fn callback,
                           const void* options, uint32_t options_len) {
  if (handle == nullptr || options == nullptr) return KMLIB_EINVAL;
  DeviceRequest request(handle, KMLIB_TYPE_IFDEV, KMLIB_OP_CHANGE);
  if (!request) return KMLIB_ENOMEM;
  request.number();
  request->ifdm_index = index;
  request->ifdm_value13 = kPointChange;
  request->ifdm_flags = request->ifdm_value23 = flags;
  if (flags != 0) request->ifdm_value22 = kPointChangeHasFlags;
  if (callback != nullptr) callback(handle, &*request);
  add_point_change_options(request, {options, options_len});
  return request.send();
}

int kmlib_ifdm_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_IFDEV}, arg, handler);
}

int kmlib_ifdest_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_IFDEST}, arg, handler);
}

int kmlib_ifdalm_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_IFDALARM}, arg, handler);
}
