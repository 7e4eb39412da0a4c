// Class of service.
#include <kmchan/cos.h>
#include <kmchan/gencfg.h>

#include "async/registration.h"
#include "channel/judge.h"
#include "channel/request.h"
#include "codecs/cos_stats.h"

using namespace kmchan;

namespace {

/// The values of `by_object`.
constexpr uint8_t kByInterface = 0;
constexpr uint8_t kByObject = 1;

/// The second word of the key under which the traffic-control profile of a logical interface is published.
constexpr uint32_t kProfileKeySuffix = 0x40000000;

/// Every native get: a request that is all fixed part, whose keys `fill` sets, and one reply.
template <class Message, class Fill>
int get(kmlib_cookie* handle, uint8_t type, uint8_t op, Message** reply, Fill fill) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  NativeRequest<Message> request(handle, type, op, Read::kStandard);
  if (!request) return fail(reply, KMLIB_ENOMEM);
  request.number();
  fill(*request);
  // Replies and notifications of one type share one layout: on a handle that hears, a native message of another type
  // that carries the request's number is a notification, and the get reads on for its answer.
  if (hears(handle)) request.answered_by(type);
  return request.get(reply);
}

constexpr auto kNoKeys = [](auto& /*request*/) {};

int kmlib_ccm_get_common(kmlib_cookie* handle, uint32_t ifl, uint16_t table, uint8_t op, kmlib_cos_class_msg** reply,
                         uint8_t by_object, uint16_t type) {
  return get(handle, KMLIB_TYPE_COS_CLASS, op, reply, [&](kmlib_cos_class_msg& request) {
    request.ifl = ifl;
    request.table = table;
    request.type = type;
    request.by_object = by_object;
  });
}

int kmlib_crwm_get_common(kmlib_cookie* handle, uint32_t ifl, uint16_t id, uint16_t type, uint16_t qualifier,
                          uint8_t op, kmlib_cos_rewrite_msg** reply, uint8_t by_object) {
  return get(handle, KMLIB_TYPE_COS_REWRT, op, reply, [&](kmlib_cos_rewrite_msg& request) {
    request.ifl = ifl;
    request.id = id;
    request.type = type;
    request.qualifier = qualifier;
    request.by_object = by_object;
  });
}

}  // namespace

int kmlib_cim_get(kmlib_cookie* handle, uint8_t op, kmlib_cos_info_msg** reply) {
  return get(handle, KMLIB_TYPE_COS_INFO, op, reply, kNoKeys);
}

int kmlib_cfm_get(kmlib_cookie* handle, uint8_t op, kmlib_cos_fabric_msg** reply) {
  return get(handle, KMLIB_TYPE_COS_FABRIC, op, reply, kNoKeys);
}

int kmlib_ccm_get_ifl(kmlib_cookie* handle, uint32_t ifl, uint16_t type, uint8_t op, kmlib_cos_class_msg** reply) {
  return kmlib_ccm_get_common(handle, ifl, 0, op, reply, kByInterface, type);
}

int kmlib_ccm_get_object(kmlib_cookie* handle, uint16_t table, uint8_t op, kmlib_cos_class_msg** reply) {
  return kmlib_ccm_get_common(handle, 0, table, op, reply, kByObject, 0);
}

int kmlib_cpm_fab_chass_get(kmlib_cookie* handle, uint32_t key_a, uint32_t key_b, uint32_t key_c, uint32_t key_mode,
                            uint8_t op, kmlib_cos_policy_msg** reply) {
  if (key_mode == KMLIB_COS_KEY_MODE_C_ONLY) key_a = key_b = KMLIB_COS_KEY_UNUSED;
  return get(handle, KMLIB_TYPE_COS_POLICY, op, reply, [&](kmlib_cos_policy_msg& request) {
    request.key_a = key_a;
    request.key_b = key_b;
    request.key_c = key_c;
    request.key_mode = key_mode;
  });
}

int kmlib_crwm_get_ifl(kmlib_cookie* handle, uint32_t ifl, uint16_t type, uint16_t qualifier, uint8_t op,
                       kmlib_cos_rewrite_msg** reply) {
  return kmlib_crwm_get_common(handle, ifl, 0, type, qualifier, op, reply, kByInterface);
}

int kmlib_crwm_get_object(kmlib_cookie* handle, uint16_t id, uint8_t op, kmlib_cos_rewrite_msg** reply) {
  return kmlib_crwm_get_common(handle, 0, id, 0, 0, op, reply, kByObject);
}

int kmlib_cpom_get(kmlib_cookie* handle, uint32_t ifl, uint8_t op, kmlib_cos_rate_msg** reply) {
  return get(handle, KMLIB_TYPE_COS_POLICER, op, reply, [&](kmlib_cos_rate_msg& request) { request.ifl = ifl; });
}

int kmlib_csm_get(kmlib_cookie* handle, uint32_t ifl, uint8_t op, kmlib_cos_rate_msg** reply) {
  return get(handle, KMLIB_TYPE_COS_SHAPER, op, reply, [&](kmlib_cos_rate_msg& request) { request.ifl = ifl; });
}

int kmlib_cglb_get(kmlib_cookie* handle, uint8_t op, kmlib_cos_fc_queue_msg** reply) {
  return op == KMLIB_OP_GET ? get(handle, KMLIB_TYPE_COS_FC_Q, op, reply, kNoKeys) : KMLIB_EINVAL;
}

int kmlib_cfragmap_get(kmlib_cookie* handle, uint32_t ifl, uint16_t frag_map_id, uint8_t op,
                       kmlib_cos_fragmap_msg** reply, uint8_t by_object) {
  return get(handle, KMLIB_TYPE_COS_FRAGMAP, op, reply, [&](kmlib_cos_fragmap_msg& request) {
    request.ifl = ifl;
    request.frag_map_id = frag_map_id;
    request.by_object = by_object;
  });
}

int kmlib_cfragm_get_ifl(kmlib_cookie* handle, uint32_t ifl, uint8_t op, kmlib_cos_fragmap_msg** reply) {
  return kmlib_cfragmap_get(handle, ifl, 0, op, reply, kByInterface);
}

int kmlib_cfragm_get_object(kmlib_cookie* handle, uint16_t frag_map_id, uint8_t op, kmlib_cos_fragmap_msg** reply) {
  return kmlib_cfragmap_get(handle, 0, frag_map_id, op, reply, kByObject);
}

int kmlib_cvoqstats_get(kmlib_cookie* handle, uint8_t field_2, uint32_t field_3, rt_cos_voqstats_msg** reply) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  Request<rt_cos_voqstats_msg> request(handle, KMLIB_TYPE_VOQ_STATS, KMLIB_OP_GET);
  if (!request) return KMLIB_ENOMEM;
  request.number();
  request.state_length();
  request.header().rtsh_id = KMLIB_SENDER_LIBRARY;
  request->field_2 = field_2;
  request->field_3 = field_3;
  // Unlike any other, this request can be refused as unknown and still be answered; either way the call reads.
  const int sent = request.send_and_read_later(KMLIB_TYPE_VOQ_STATS, true);
  if (sent != 0 && sent != KMLIB_ENOENT) return sent;

  void* record = nullptr;
  if (const int error = read_reply(handle, Awaited::frame(KMLIB_TYPE_VOQ_STATS, request.header().rtsh_seq),
                                   Read::kStandard, &record, nullptr))
    return error;
  *reply = static_cast<rt_cos_voqstats_msg*>(record);
  return 0;
}

int kmlib_cos_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(
      handle,
      {KMLIB_TYPE_COS_INFO, KMLIB_TYPE_COS_FABRIC, KMLIB_TYPE_COS_CLASS, KMLIB_TYPE_COS_POLICER, KMLIB_TYPE_COS_SHAPER,
       KMLIB_TYPE_COS_POLICY, KMLIB_TYPE_COS_RED, KMLIB_TYPE_COS_REWRT, KMLIB_TYPE_COS_FC_Q, KMLIB_TYPE_COS_FRAGMAP},
      arg, handler);
}

int inf_ifl_is_cos_policy_attached(uint32_t ifl, kmlib_cookie* handle) {
  const uint32_t key[] = {ifl, kProfileKeySuffix};
  kmlib_gencfg_req req{.major_type = KMLIB_GENCFG_MAJOR_COS,
                       .minor_type = KMLIB_COS_MINOR_IFL_TCP,
                       .key_len = sizeof key,
                       .key = key,
                       .flags = KMLIB_GENCFG_FLAG_KEY};
  Reply<gencfg_msg> profile(KMLIB_TYPE_GENCFG);
  return profile.fetch(
             [&](gencfg_msg** reply) { return kmlib_gencfg_get(handle, &req, KMLIB_OP_GET, reply, nullptr); }) == 0;
}
