// The firewall log.
#include "channel/request.h"
#include "kmlib_dfw_answer.h"

using namespace kmchan;

namespace {

bool is_whole(ByteView part) { return part.size() >= sizeof(kmlib_dfwlog_msg); }

}  // namespace

int kmlib_dfwlm_request(kmlib_cookie* handle, uint8_t sel, uint8_t op, uint8_t time_sel, const void* time,
                        uint32_t filter_index, uint32_t if_index, kmlib_msg_list_t** list) {
  const bool answered = op != KMLIB_OP_CLEAR;
  if (handle == nullptr || (answered && list == nullptr)) return KMLIB_EINVAL;
  if (list != nullptr) *list = nullptr;
  dfw::Answer<kmlib_dfwlog_msg> answer(handle, KMLIB_TYPE_FIREWALL_LOG, is_whole);
  if (!answer) return KMLIB_ENOMEM;

  auto request = native_message<kmlib_dfwlog_msg>(KMLIB_TYPE_FIREWALL_LOG, op);
  request.hdr.rtsh_seq = next_seq(handle);
  request.hdr.rtsh_tag = sel;
  request.time_sel = time_sel;
  ByteView(time, sizeof request.time).copy_to(request.time);
  request.if_index = if_index;
  request.filter_index = filter_index;
  // A clear has no answer, and reads none; for any other operation the call gathers parts of the log's type.
  if (const int error = write_native(handle, &request, sizeof request, answered, KMLIB_TYPE_FIREWALL_LOG)) return error;
  answer.expect(request.hdr.rtsh_seq);
  return answered ? answer.collect(list) : 0;
}

int kmlib_dfwlm_clear_all(kmlib_cookie* handle, uint8_t sel) {
  return kmlib_dfwlm_request(handle, sel, KMLIB_OP_CLEAR, 0, nullptr, 0, 0, nullptr);
}

int kmlib_dfwlm_get_all(kmlib_cookie* handle, uint8_t sel, kmlib_msg_list_t** list) {
  return kmlib_dfwlm_request(handle, sel, KMLIB_OP_GET, 0, nullptr, 0, 0, list);
}

int kmlib_dfwlm_get_by_if_index(kmlib_cookie* handle, uint8_t sel, uint8_t op, uint32_t if_index,
                                kmlib_msg_list_t** list) {
  return kmlib_dfwlm_request(handle, sel, op, 0, nullptr, 0, if_index, list);
}

int kmlib_dfwlm_get_by_filter_index(kmlib_cookie* handle, uint8_t sel, uint8_t op, uint32_t filter_index,
                                    kmlib_msg_list_t** list) {
  return kmlib_dfwlm_request(handle, sel, op, 0, nullptr, filter_index, 0, list);
}

int kmlib_dfwlm_get_by_time(kmlib_cookie* handle, uint8_t sel, uint8_t op, uint8_t time_sel, const void* time,
                            kmlib_msg_list_t** list) {
  if (handle == nullptr) return KMLIB_EINVAL;
  if (time == nullptr) return fail(list, KMLIB_EINVAL);
  return kmlib_dfwlm_request(handle, sel, op, time_sel, time, 0, 0, list);
}
