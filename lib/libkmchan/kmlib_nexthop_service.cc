// Service next hops, L2TP ones among them.
#include <cstdio>

#include "kmlib_nexthop.h"

using namespace kmchan;

namespace {

constexpr unsigned kSubkeyBits = 4;

/// The most characters of the caller's name in that of an L2TP next hop.
constexpr int kLongestL2tpName = 31;

constexpr NextHopKind kServiceKind{
    .includes = [](const rnh_msg& next_hop) { return next_hop.rnhm_type == KMLIB_NH_TYPE_SERVICE; },
    .key_of = [](const rnh_msg& next_hop) { return NextHopKey{.idx = next_hop.rnhm_idx.value}; },
    .resume_from = [](const NextHopKey& key, rnh_msg& request) { request.rnhm_idx.value = key.idx; },
};

constexpr uint32_t service_key(uint32_t key, uint8_t subkey) {
  return key << kSubkeyBits | (subkey & ((1U << kSubkeyBits) - 1));
}

/// What every L2TP request says, with or without an interface.
rnh_service_info l2tp_service() {
  rnh_service_info service{};
  service.svc_ifl_count = 1;
  service.svc_kind = KMLIB_NH_SERVICE_L2TP;
  return service;
}

bool is_valid_list(const uint32_t* interfaces, uint16_t count, uint8_t kind) {
  if ((interfaces == nullptr) != (count == 0) || count > KMLIB_NH_SERVICE_MAX_IFLS) return false;
  if (kind == KMLIB_NH_SERVICE_SINGLE_IFL && count != 1) return false;
  return std::ranges::count(list_view(interfaces, count), null_ifl_idx) == 0;
}

int refuse(rnh_msg** reply, uint32_t** mask) {
  clear_reply(reply, mask);
  return KMLIB_EINVAL;
}

int kmlib_rnhm_service_op(kmlib_cookie* handle, uint8_t op, uint32_t idx, uint8_t af, const rnh_service_info& service,
                          rnh_msg** reply, uint32_t** mask) {
  clear_reply(reply, mask);
  if (handle == nullptr || (is_get_like(op) && reply == nullptr)) return KMLIB_EINVAL;
  NextHopRequest request(handle, KMLIB_TYPE_NEXTHOP, op);
  if (!request) return KMLIB_ENOMEM;
  request.number();
  request->rnhm_idx.value = idx;
  request->rnhm_ifidx.ifl_index = null_ifl_idx;
  request->rnhm_af = af;
  request->rnhm_type = KMLIB_NH_TYPE_SERVICE;
  request->rnhm_info.choice = RNH_INFO_SERVICE;
  request->rnhm_info_len = sizeof service;
  attach_information(request, &service, sizeof service);
  return exchange_next_hop(handle, request, kServiceKind, reply, mask);
}

}  // namespace

int kmlib_rnhm_service_add(kmlib_cookie* handle, const uint32_t* ifl_list, uint16_t count, uint8_t af, uint8_t subkey,
                           const char* name, uint32_t key, uint8_t kind, uint8_t option,
                           const rnh_service_params* params, rnh_msg** reply, uint32_t** mask, uint32_t value1,
                           uint32_t value2, uint8_t ext_present, const rnh_service_ext* ext, uint32_t value3) {
  if (!is_valid_list(ifl_list, count, kind)) return refuse(reply, mask);
  rnh_service_info service{};
  service.svc_key = service_key(key, subkey);
  std::ranges::copy(list_view(ifl_list, count), service.svc_ifl);
  service.svc_ifl_count = static_cast<uint8_t>(count);
  service.svc_kind = kind;
  service.svc_option = option;
  std::ranges::copy(text_view(name, sizeof service.svc_name - 1), service.svc_name);
  ByteView(params, sizeof *params).copy_to(&service.svc_params);
  service.svc_value1 = value1;
  service.svc_value2 = value2;
  service.svc_value3 = value3;
  service.svc_ext_present = ext_present;
  if (ext_present != 0 && ext != nullptr) {
    std::ranges::copy(text_view(ext->text), service.svc_ext_text);
    service.svc_ext_byte1 = ext->byte1;
    service.svc_ext_byte2 = ext->byte2;
  }
  return kmlib_rnhm_service_op(handle, KMLIB_OP_ADD_GET, null_nh_idx, af, service, reply, mask);
}

int kmlib_rnhm_service_get_by_index(kmlib_cookie* handle, uint32_t idx, uint8_t af, uint8_t op, rnh_msg** reply,
                                    uint32_t** mask) {
  return kmlib_rnhm_service_op(handle, op, idx, af, {}, reply, mask);
}

int kmlib_rnhm_service_delete_by_index(kmlib_cookie* handle, uint32_t idx, uint8_t af) {
  return kmlib_rnhm_service_get_by_index(handle, idx, af, KMLIB_OP_DELETE, nullptr, nullptr);
}

int kmlib_rnhm_service_get_by_owner(kmlib_cookie* handle, uint32_t idx, uint8_t af, uint8_t subkey, uint8_t kind,
                                    rnh_msg** reply, uint32_t** mask) {
  if (!is_valid_list(nullptr, 0, kind)) return refuse(reply, mask);
  rnh_service_info service{};
  service.svc_key = service_key(0, subkey);
  service.svc_kind = kind;
  return kmlib_rnhm_service_op(handle, KMLIB_OP_GETNEXT, idx, af, service, reply, mask);
}

int kmlib_rnhm_l2tp_service_add(kmlib_cookie* handle, const uint32_t* ifl, uint8_t af, uint8_t subkey, const char* name,
                                uint16_t key, uint8_t option, uint16_t param1, uint16_t param2, rnh_msg** reply,
                                uint32_t** mask) {
  if (name == nullptr) return refuse(reply, mask);
  rnh_service_info service = l2tp_service();
  service.svc_key = service_key(key, subkey);
  if (ifl != nullptr) service.svc_ifl[0] = *ifl;
  service.svc_option = option;
  std::snprintf(service.svc_name, sizeof service.svc_name, "%.*s-%d-%d-%d", kLongestL2tpName, name, key, param1,
                param2);
  service.svc_params.l2tp[0] = param1;
  service.svc_params.l2tp[1] = param2;
  return kmlib_rnhm_service_op(handle, KMLIB_OP_ADD_GET, null_nh_idx, af, service, reply, mask);
}

int kmlib_rnhm_l2tp_service_get_by_index(kmlib_cookie* handle, uint32_t idx, uint8_t af, uint8_t op, rnh_msg** reply,
                                         uint32_t** mask) {
  return kmlib_rnhm_service_op(handle, op, idx, af, l2tp_service(), reply, mask);
}

int kmlib_rnhm_l2tp_service_delete_by_index(kmlib_cookie* handle, uint32_t idx, uint8_t af) {
  return kmlib_rnhm_l2tp_service_get_by_index(handle, idx, af, KMLIB_OP_DELETE, nullptr, nullptr);
}
