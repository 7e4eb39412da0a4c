// Bridge domains.
#include <kmchan/bd.h>

#include <climits>

#include "async/registration.h"
#include "channel/caller_options.h"
#include "channel/request.h"
#include "codecs/bridge_domain.h"
#include "codecs/option.h"

using namespace kmchan;

namespace {

using DomainRequest = Request<bd_msg>;

constexpr size_t kLongestName = 127;

/// What a get holds in the key that it does not go by.
constexpr uint16_t kNoIndex = 0x8000;
constexpr uint16_t kNoTable = 0xffff;

/// The upper half of every RMI_BDTLV_* code, which a caller's option head has no room for.
constexpr uint32_t kOptionCodeBase = 0x08000000;

void identify(DomainRequest& request, uint32_t sender, uint16_t index) {
  request.number();
  request.state_length();
  request.header().rtsh_id = sender;
  request->bd_index = index;
}

bool bit_strings_fit(const kmlib_bd_config& config) {
  return config.cfg_bits25_len <= sizeof config.cfg_bits25 && config.cfg_bits27_len <= sizeof config.cfg_bits27;
}

void configure(DomainRequest& request, const kmlib_bd_config& config) {
  request.set_text(request->bd_text6, request->bd_text6_len, config.cfg_text, sizeof config.cfg_text - 1);
  request.set_prefix(request->bd_bits25, config.cfg_bits25, static_cast<uint16_t>(config.cfg_bits25_len * CHAR_BIT));
  request.set_prefix(request->bd_bits27, config.cfg_bits27, static_cast<uint16_t>(config.cfg_bits27_len * CHAR_BIT));
  request->bd_vtag = config.cfg_vtag;
  request->bd_attr8 = config.cfg_attr8;
  request->bd_cfg_flags = config.cfg_flags;
  request->bd_attr12 = config.cfg_attr12;
  request->bd_attr13 = config.cfg_attr13;
  request->bd_attr14 = config.cfg_attr14;
  request->bd_attr19 = config.cfg_attr19;
  request->bd_attr22 = config.cfg_attr22;
  request->bd_attr24 = config.cfg_attr24;
  request->bd_attr26 = config.cfg_attr26;
  request->bd_attr28 = config.cfg_attr28;
  request->bd_attr29 = config.cfg_attr29;
  request->bd_attr30 = config.cfg_attr30;
  request->bd_attr31 = config.cfg_attr31;
}

void add_setting(DomainRequest& request, const CallerOptions::Option& option) {
  const uint32_t code = kOptionCodeBase | option.code;
  const auto* record = arm_of_rts_msg_info(code).type;
  if (record == nullptr || code == RMI_BDTLV_SERVICEID || option.value.size() < record->size) return request.refuse();
  request.add_option(code, option.value.sub(0, record->size));
}

int kmlib_bd_get_common(kmlib_cookie* handle, uint8_t op, uint32_t sender, uint16_t index, const char* name,
                        uint16_t rtb, bd_msg** reply, uint32_t** mask) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  DomainRequest request(handle, KMLIB_TYPE_BRIDGE_DOMAIN, op);
  if (!request) return fail(reply, KMLIB_ENOMEM);
  identify(request, sender, index);
  request->bd_rtb = rtb;
  request.set_text(request->bd_name, request->bd_name_len, name, kLongestName);
  return request.get(Read::kStandard, reply, mask);
}

}  // namespace

int kmlib_bd_add(kmlib_cookie* handle, uint32_t sender, const char* name, uint16_t rtb, const kmlib_bd_config* config,
                 bd_msg** reply, uint32_t** mask) {
  if (handle == nullptr || name == nullptr || reply == nullptr) return KMLIB_EINVAL;
  if (config == nullptr || !bit_strings_fit(*config)) return KMLIB_EINVAL;
  DomainRequest request(handle, KMLIB_TYPE_BRIDGE_DOMAIN, KMLIB_OP_ADD_GET);
  if (!request) return KMLIB_ENOMEM;
  identify(request, sender, 0);
  request->bd_rtb = rtb;
  request.set_text(request->bd_name, request->bd_name_len, name, kLongestName);
  configure(request, *config);
  return request.get(Read::kStandard, reply, mask);
}

int kmlib_bd_delete(kmlib_cookie* handle, uint32_t sender, uint16_t index) {
  if (handle == nullptr) return KMLIB_EINVAL;
  DomainRequest request(handle, KMLIB_TYPE_BRIDGE_DOMAIN, KMLIB_OP_DELETE);
  if (!request) return KMLIB_ENOMEM;
  identify(request, sender, index);
  return request.send();
}

int kmlib_bd_pointchange(kmlib_cookie* handle, uint16_t index, const void* options, uint32_t options_len) {
  if (handle == nullptr || options == nullptr) return KMLIB_EINVAL;
  DomainRequest request(handle, KMLIB_TYPE_BRIDGE_DOMAIN, KMLIB_OP_CHANGE);
  if (!request) return KMLIB_ENOMEM;
  identify(request, 0, index);
  request->bd_flags = KMLIB_BD_FLAG_POINT_CHANGE;
  CallerOptions list({options, options_len});
  while (const auto option = list.next()) add_setting(request, *option);
  if (options_len == 0 || list.ending() != CallerOptions::Ending::kExhausted) request.refuse();
  return request.send();
}

int kmlib_bd_get(kmlib_cookie* handle, uint32_t sender, uint8_t op, uint16_t index, bd_msg** reply, uint32_t** mask) {
  return kmlib_bd_get_common(handle, op, sender, index, nullptr, kNoTable, reply, mask);
}

int kmlib_bd_get_by_name(kmlib_cookie* handle, uint32_t sender, uint8_t op, const char* name, uint16_t rtb,
                         bd_msg** reply, uint32_t** mask) {
  return kmlib_bd_get_common(handle, op, sender, kNoIndex, name, rtb, reply, mask);
}

int kmlib_bd_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_BRIDGE_DOMAIN}, arg, handler);
}
