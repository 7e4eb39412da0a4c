// Content-processing PICs.
#include <kmchan/cpic.h>

#include "async/registration.h"
#include "channel/request.h"

using namespace kmchan;

namespace {

void set_name(char (&field)[KMLIB_CP_NAME_SIZE], const char* name) {
  std::ranges::copy(text_view(name, sizeof field - 1), field);
}

constexpr auto kNoKey = [](auto& /*request*/) {};

auto by_name(const char* name) {
  return [name](auto& request) { set_name(request.name, name); };
}

/// Every get is a row: its object type, whether it accepts its arguments, and its key.
template <class Message, class SetKey>
int get(kmlib_cookie* handle, uint8_t op, Message** reply, uint8_t type, bool accepted, SetKey set_key) {
  const bool answered = is_get_like(op) && type != KMLIB_TYPE_CPIC_FILE_STATS;
  if (handle == nullptr || !accepted || (answered && reply == nullptr)) return fail(reply, KMLIB_EINVAL);
  NativeRequest<Message> request(handle, type, op, read_if(answered, Read::kStandard));
  if (!request) return fail(reply, KMLIB_ENOMEM);
  request.number();
  set_key(*request);
  return request.get(reply);
}

}  // namespace

int kmlib_cp_params_get(kmlib_cookie* handle, uint8_t op, kmlib_cp_params_msg** reply) {
  return get(handle, op, reply, KMLIB_TYPE_CPIC_PARAMS, is_get(op), kNoKey);
}

int kmlib_iif_cp_map_get(kmlib_cookie* handle, uint8_t op, const char* name, kmlib_iif_cp_map_msg** reply) {
  return get(handle, op, reply, KMLIB_TYPE_CPIC_IIF_CP_MAP, is_get(op), by_name(name));
}

int kmlib_cp_fspec_get(kmlib_cookie* handle, uint8_t op, kmlib_cp_fspec_msg** reply) {
  return get(handle, op, reply, KMLIB_TYPE_CPIC_FILE_SPEC, op == KMLIB_OP_GET, kNoKey);
}

int kmlib_iif_fspec_map_get(kmlib_cookie* handle, uint8_t op, const char* name, const char* second_name,
                            kmlib_iif_fspec_map_msg** reply) {
  return get(handle, op, reply, KMLIB_TYPE_CPIC_IIF_FSPEC_MAP, is_get(op) && name != nullptr, [&](auto& request) {
    set_name(request.name, name);
    set_name(request.second_name, second_name);
  });
}

int kmlib_cp_stats_get_by_name(kmlib_cookie* handle, uint8_t op, const char* name, kmlib_cp_stats_msg** reply) {
  return get(handle, op, reply, KMLIB_TYPE_CPIC_STATS, is_get(op), by_name(name));
}

int kmlib_cp_stats_get_by_index(kmlib_cookie* handle, uint8_t op, uint32_t index, kmlib_cp_stats_msg** reply) {
  return get(handle, op, reply, KMLIB_TYPE_CPIC_STATS, op != KMLIB_OP_GETNEXT && index != 0,
             [index](auto& request) { request.index = index; });
}

int kmlib_cp_file_stats_get_by_name(kmlib_cookie* handle, uint8_t op, const char* name) {
  return get<kmlib_cp_file_stats_msg>(handle, op, nullptr, KMLIB_TYPE_CPIC_FILE_STATS, op == KMLIB_OP_GET,
                                      by_name(name));
}

int kmlib_cp_config_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(
      handle,
      {KMLIB_TYPE_CPIC_PARAMS, KMLIB_TYPE_CPIC_FILE_SPEC, KMLIB_TYPE_CPIC_IIF_FSPEC_MAP, KMLIB_TYPE_CPIC_IIF_CP_MAP},
      arg, handler);
}

int kmlib_cp_pic_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle,
                          {KMLIB_TYPE_CPIC_DST_UNAVAIL, KMLIB_TYPE_CPIC_FILE_FAIL, KMLIB_TYPE_CPIC_OVLOAD,
                           KMLIB_TYPE_CPIC_STATS, KMLIB_TYPE_CPIC_FILE_STATS, KMLIB_TYPE_CPIC_MEM_OVLOAD},
                          arg, handler);
}
