// The statistics and alarms of physical interfaces.
#include <kmchan/ifd_stats.h>

#include "interface_stats.h"

using namespace kmchan;

namespace {

int get_statistics(kmlib_cookie* handle, uint16_t index, const char* name, uint8_t kind, uint8_t op, uint16_t flags,
                   void** reply) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  NativeRequest<kmlib_ifdstats_msg> request(handle, KMLIB_TYPE_IFDSTATS, op, Read::kLong);
  if (!request) return KMLIB_ENOMEM;
  request.number();
  request->ifdsm_index = index;
  request->ifdsm_kind = kind;
  request->ifdsm_req_flags = flags;
  request.append_text(request->ifdsm_name_len, name, kLongestNativeName);
  return request.get(reply);
}

}  // namespace

int kmlib_ifdsm_get_common(kmlib_cookie* handle, uint16_t index, uint8_t kind, uint8_t op, const char* name,
                           void** reply) {
  return get_statistics(handle, index, name, kind, op, 0, reply);
}

int kmlib_ifdsm_get_by_name(kmlib_cookie* handle, const char* name, uint8_t kind, uint8_t op, void** reply) {
  return kmlib_ifdsm_get_common(handle, 0, kind, op, name, reply);
}

int kmlib_ifdsm_get_by_index(kmlib_cookie* handle, uint16_t index, uint8_t kind, uint8_t op, void** reply) {
  return kmlib_ifdsm_get_common(handle, index, kind, op, nullptr, reply);
}

int kmlib_ifdsm_voq_get_by_index(kmlib_cookie* handle, uint16_t index, uint8_t kind, uint8_t op, void** reply) {
  return get_statistics(handle, index, nullptr, kind, op, KMLIB_IFDSM_VOQ, reply);
}

int kmlib_ifdsm_clear_by_index(kmlib_cookie* handle, uint16_t index, uint8_t kind) {
  if (handle == nullptr) return KMLIB_EINVAL;
  auto request = native_message<kmlib_ifdstats_msg>(KMLIB_TYPE_IFDSTATS, KMLIB_OP_CLEAR);
  request.hdr.rtsh_seq = next_seq(handle);
  request.ifdsm_index = index;
  request.ifdsm_kind = kind;
  return write_native(handle, &request, sizeof request);
}

int async_kmlib_ifdsm_get_by_index_kernel(kmlib_cookie* handle, uint16_t flags, uint16_t index, const char* name,
                                          uint8_t kind, uint8_t op, uint32_t cookie) {
  if (handle == nullptr || name == nullptr) return KMLIB_EINVAL;
  const bool supported = is_get(op) && (flags == KMLIB_IFDSM_ASYNC_40 || flags == KMLIB_IFDSM_ASYNC_80) &&
                         has_any_prefix(name, {"xle", "ae", "af", "et", "fe", "ge", "xe", "sxe", "mge", "ot"});
  if (!supported) return KMLIB_EOPNOTSUPP;
  NativeRequest<kmlib_ifdstats_msg> request(handle, KMLIB_TYPE_IFDSTATS, op, Read::kNone);
  if (!request) return KMLIB_ENOMEM;
  request->ifdsm_index = index;
  request->ifdsm_kind = kind;
  request->ifdsm_req_flags = flags | KMLIB_IFDSM_ASYNC;
  request->ifdsm_cookie = cookie;
  return request.send();
}

int kmlib_ifdsm_async_kernel_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_for_statistics(handle, KMLIB_TYPE_IFDSTATS, arg, handler);
}

int kmlib_ifdalm_get_common(kmlib_cookie* handle, uint16_t index, const char* name, uint8_t op, void** reply) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  NativeRequest<kmlib_ifdalarm_msg> request(handle, KMLIB_TYPE_IFDALARM, op, Read::kStandard);
  if (!request) return fail(reply, KMLIB_ENOMEM);
  request.number();
  request->ifda_index = index;
  request.append_text(request->ifda_name_len, name, kLongestNativeName);
  return request.get(reply);
}

int kmlib_ifdalm_get_by_if_name(kmlib_cookie* handle, const char* name, uint8_t op, void** reply) {
  return kmlib_ifdalm_get_common(handle, 0, name, op, reply);
}

int kmlib_ifdalm_get_by_if_index(kmlib_cookie* handle, uint16_t index, uint8_t op, void** reply) {
  return kmlib_ifdalm_get_common(handle, index, nullptr, op, reply);
}
