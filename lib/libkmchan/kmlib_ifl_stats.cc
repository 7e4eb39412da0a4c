// The statistics of logical interfaces, and interface state.
#include <kmchan/ifl_stats.h>

#include "interface_stats.h"

using namespace kmchan;

namespace {

/// The subtypes of KMLIB_TYPE_IFSCLINFO, whose byte follows the header.
constexpr uint8_t kEndOfChain = 0;
constexpr uint8_t kClientInfoSubtypes = 1;

int register_for_client_info(kmlib_cookie* handle, bool all_subtypes, void* arg, kmlib_async_handler handler) {
  return kmlib_async_subtype_handler_register(handle, KMLIB_TYPE_IFSCLINFO, kEndOfChain, kClientInfoSubtypes,
                                              kNativeHeaderSize, all_subtypes, 0, 0, arg, handler);
}

}  // namespace

decltype(kmlib_iflsm_get_by_index) kmlib_iflsm_get_by_index = __kmlib_iflsm_get_by_index;
decltype(kmlib_iflsm_get_by_index_and_subtype) kmlib_iflsm_get_by_index_and_subtype =
    __kmlib_iflsm_get_by_index_and_subtype;
decltype(kmlib_iflsm_get_by_name) kmlib_iflsm_get_by_name = __kmlib_iflsm_get_by_name;
decltype(kmlib_iflsm_get_by_name_and_subtype) kmlib_iflsm_get_by_name_and_subtype =
    __kmlib_iflsm_get_by_name_and_subtype;
decltype(kmlib_iflsm_clear_by_index) kmlib_iflsm_clear_by_index = __kmlib_iflsm_clear_by_index;
decltype(kmlib_iflsm_cleanup) kmlib_iflsm_cleanup = __kmlib_iflsm_cleanup;

int __kmlib_iflsm_get_common(kmlib_cookie* handle, uint32_t index, const char* name, uint32_t unit, uint8_t subtype,
                             uint8_t op, void** reply) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  NativeRequest<kmlib_iflstats_msg> request(handle, KMLIB_TYPE_IFLSTATS, op, Read::kLong);
  if (!request) return fail(reply, KMLIB_ENOMEM);
  request.number();
  request->iflsm_index = index;
  request->iflsm_subtype = subtype;
  if (name != nullptr) request->iflsm_unit = unit;
  request.append_text(request->iflsm_name_len, name, kLongestNativeName);
  return request.get(reply);
}

int __kmlib_iflsm_get_by_index(kmlib_cookie* handle, uint32_t index, uint8_t subtype, uint8_t op, void** reply) {
  return __kmlib_iflsm_get_common(handle, index, nullptr, 0, subtype, op, reply);
}

int __kmlib_iflsm_get_by_index_and_subtype(kmlib_cookie* handle, uint32_t index, uint32_t /*hook_word*/,
                                           uint8_t subtype, uint8_t op, void** reply) {
  return __kmlib_iflsm_get_by_index(handle, index, subtype, op, reply);
}

int __kmlib_iflsm_get_by_name(kmlib_cookie* handle, const char* name, uint32_t unit, uint8_t subtype, uint8_t op,
                              void** reply) {
  return name != nullptr ? __kmlib_iflsm_get_common(handle, 0, name, unit, subtype, op, reply) : KMLIB_EINVAL;
}

int __kmlib_iflsm_get_by_name_and_subtype(kmlib_cookie* handle, const char* name, uint32_t unit, uint32_t /*hook_word*/,
                                          uint8_t subtype, uint8_t op, void** reply) {
  return __kmlib_iflsm_get_by_name(handle, name, unit, subtype, op, reply);
}

int __kmlib_iflsm_clear_by_index(kmlib_cookie* handle, uint32_t index, uint8_t subtype) {
  if (handle == nullptr) return KMLIB_EINVAL;
  auto request = native_message<kmlib_iflstats_msg>(KMLIB_TYPE_IFLSTATS, KMLIB_OP_CLEAR);
  request.hdr.rtsh_seq = next_seq(handle);
  request.iflsm_index = index;
  request.iflsm_subtype = subtype;
  return write_native(handle, &request, sizeof request);
}

void __kmlib_iflsm_cleanup() {}

int async_kmlib_iflsm_get_by_index_kernel(kmlib_cookie* handle, uint32_t index, const char* device, uint8_t subtype,
                                          uint8_t op, uint32_t cookie) {
  if (handle == nullptr || device == nullptr) return KMLIB_EINVAL;
  if (op == KMLIB_OP_CLEAR || !has_any_prefix(device, {"ae", "fe", "et", "ge", "xe", "ot", "sxe", "mge"})) {
    return KMLIB_EOPNOTSUPP;
  }
  NativeRequest<kmlib_iflstats_msg> request(handle, KMLIB_TYPE_IFLSTATS, op, Read::kNone);
  if (!request) return KMLIB_ENOMEM;
  // On a handle that is set aside for statistics, answers numbered 0 pass the sequence check.
  if (!is_asynchronous(handle) || handle->used_by_stats == 0) request.number();
  request->iflsm_index = index;
  request->iflsm_subtype = subtype;
  request->iflsm_req_flags = KMLIB_IFLSM_ASYNC;
  request->iflsm_cookie = cookie;
  return request.send();
}

int kmlib_iflsm_async_kernel_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_for_statistics(handle, KMLIB_TYPE_IFLSTATS, arg, handler);
}

int kmlib_ifsm_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_IFSTATE}, arg, handler);
}

int kmlib_ifsclim_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_for_client_info(handle, true, arg, handler);
}

int kmlib_ifstate_eochain_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_for_client_info(handle, false, arg, handler);
}
