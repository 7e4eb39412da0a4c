// Traffic sampling and monitoring.
#include <kmchan/sampling.h>

#include "async/registration.h"
#include "channel/request.h"
#include "codecs/sampling.h"

using namespace kmchan;

namespace {

/// The `op_bd_id` of every add and delete: these calls choose no output bridge domain.
constexpr uint16_t kNoBridgeDomain = 0x8000;

constexpr size_t kLongestMonitorName = 60;

/// A numbered request with the three keys of an instance.
sample_msg sample_request(kmlib_cookie* handle, uint8_t op, uint16_t sample_class, uint8_t proto, uint16_t inst_id) {
  auto request = numbered_record<sample_msg>(handle, KMLIB_TYPE_SAMPLING, op);
  request.sample_class = sample_class;
  request.proto = proto;
  request.inst_id = inst_id;
  return request;
}

int kmlib_sample_op(kmlib_cookie* handle, uint32_t nh_index, uint32_t sender, uint32_t field_2, uint16_t sample_class,
                    uint32_t rate, uint16_t max_pps, uint16_t field_5, uint8_t proto, uint8_t run_len,
                    uint16_t ifd_index, uint8_t field_11, uint16_t inst_id, const char* inst_name, uint8_t op) {
  if (handle == nullptr || inst_name == nullptr) return KMLIB_EINVAL;
  sample_msg request = sample_request(handle, op, sample_class, proto, inst_id);
  request.hdr.rtsh_id = sender;
  request.field_2 = field_2;
  request.rate = rate;
  request.field_5 = field_5;
  request.max_pps = max_pps;
  request.nh_index = nh_index;
  request.run_len = run_len;
  request.ifd_index = ifd_index;
  request.field_11 = field_11;
  request.op_bd_id = kNoBridgeDomain;
  std::ranges::copy(text_view(inst_name, sizeof request.inst_name), request.inst_name);
  return write_framed(handle, &request);
}

}  // namespace

int kmlib_sample_add(kmlib_cookie* handle, uint32_t nh_index, uint32_t sender, uint32_t field_2, uint16_t sample_class,
                     uint32_t rate, uint16_t max_pps, uint16_t field_5, uint8_t proto, uint8_t run_len,
                     uint16_t ifd_index, uint8_t field_11, uint16_t inst_id, const char* inst_name) {
  return kmlib_sample_op(handle, nh_index, sender, field_2, sample_class, rate, max_pps, field_5, proto, run_len,
                         ifd_index, field_11, inst_id, inst_name, KMLIB_OP_ADD);
}

int kmlib_sample_delete(kmlib_cookie* handle, uint32_t nh_index, uint32_t sender, uint32_t field_2,
                        uint16_t sample_class, uint32_t rate, uint16_t max_pps, uint16_t field_5, uint8_t proto,
                        uint8_t run_len, uint16_t ifd_index, uint8_t field_11, uint16_t inst_id,
                        const char* inst_name) {
  return kmlib_sample_op(handle, nh_index, sender, field_2, sample_class, rate, max_pps, field_5, proto, run_len,
                         ifd_index, field_11, inst_id, inst_name, KMLIB_OP_DELETE);
}

int kmlib_sample_get(kmlib_cookie* handle, uint8_t op, uint16_t sample_class, uint8_t proto, uint16_t inst_id,
                     sample_msg** reply, uint32_t** mask) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  const sample_msg request = sample_request(handle, op, sample_class, proto, inst_id);
  return exchange(handle, &request, Read::kStandard, reply, mask);
}

int kmlib_mon_get(kmlib_cookie* handle, uint8_t op, mon_msg** reply, const char* name, uint32_t unit, uint8_t hdr_byte,
                  uint32_t serv) {
  if (handle == nullptr || reply == nullptr || name == nullptr) return KMLIB_EINVAL;
  NativeRequest<mon_msg> request(handle, KMLIB_TYPE_MONITORING, op, Read::kStandard);
  if (!request) return fail(reply, KMLIB_ENOMEM);
  request.number();
  request->hdr.rtsh_param = hdr_byte;
  request->unit = unit;
  request->serv = serv;
  if (*name != '\0') request.append_text(request->name_len, name, kLongestMonitorName);
  return request.get(reply);
}

int kmlib_monstats_get_by_index(kmlib_cookie* handle, uint16_t mon_index, uint32_t stat_flags, uint8_t op,
                                monstats_msg** reply) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  NativeRequest<monstats_msg> request(handle, KMLIB_TYPE_MON_STATS, op, Read::kStandard);
  if (!request) return fail(reply, KMLIB_ENOMEM);
  request.number();
  request->mon_index = mon_index;
  request->stat_flags = stat_flags;
  return request.get(reply);
}

int kmlib_sample_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_SAMPLING}, arg, handler);
}

int kmlib_monitor_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_MONITORING}, arg, handler);
}

int kmlib_monitor_state_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_MON_STATS}, arg, handler);
}
