// Firewall counters.
#include <syslog.h>

#include "async/registration.h"
#include "channel/request.h"
#include "kmlib_dfw_answer.h"

using namespace kmchan;

namespace {

constexpr size_t kLongestName = 128;

/// The keys of a request. Those that a call does not take stay 0 or null.
struct Keys {
  uint32_t filter_index;
  uint8_t sel;
  uint8_t ctr_type;
  const char* counter_name;
  const char* name2;
  uint32_t arg1;
  uint32_t arg2;
  uint8_t set_flag;
};

/// It reads nothing itself: an answer is a CounterAnswer's to gather, or the handlers', or collected later.
struct CounterRequest : NativeRequest<kmlib_dfwstats_msg> {
  CounterRequest(kmlib_cookie* handle, uint8_t op, const Keys& keys)
      : NativeRequest(handle, KMLIB_TYPE_DFWSTATS, op, Read::kNone) {
    if (!*this) return;
    // Whoever takes it, the answer to a counter request comes in parts of the request's own type.
    answered_by(KMLIB_TYPE_DFWSTATS);
    kmlib_dfwstats_msg& message = **this;
    message.hdr.rtsh_param = keys.ctr_type;
    message.hdr.rtsh_tag = keys.sel;
    message.filter_index = keys.filter_index;
    message.arg1 = keys.arg1;
    message.arg2 = keys.arg2;
    message.flags = keys.set_flag != 0 ? KMLIB_DFWSTATS_FLAG : 0;
    append_text(message.data_len, keys.counter_name, kLongestName);
    append_text(message.name2_len, keys.name2, kLongestName);
  }
};

bool is_whole(ByteView part) {
  const auto fixed = part.read<kmlib_dfwstats_msg>();
  return part.size() >= sizeof fixed && part.has(fixed.hdr.rtsh_fixed_len, fixed.data_len);
}

struct CounterAnswer : dfw::Answer<kmlib_dfwstats_msg> {
  explicit CounterAnswer(kmlib_cookie* handle) : Answer(handle, KMLIB_TYPE_DFWSTATS, is_whole) {}
};

/// `sent` receives the request's number, and so does `*seq` if given, once there is a request.
int send_get(kmlib_cookie* handle, uint8_t op, const Keys& keys, bool no_wait, uint32_t* seq, uint32_t& sent) {
  CounterRequest request(handle, op, keys);
  if (!request) return KMLIB_ENOMEM;
  // Such a handle takes answers numbered 0 whenever they come, between the numbered notifications.
  if (!no_wait || handle->used_by_stats == 0) request.number();
  request->async = no_wait;
  // A get that waits gathers its answer itself, on any handle: the handlers never see it.
  if (!no_wait) request.reads_later();
  // The answer to a get that does not wait is kept for kmlib_get_dfwsm_list(), wherever it comes.
  if (no_wait) request.collected_later();
  sent = request->hdr.rtsh_seq;
  if (seq != nullptr) *seq = sent;
  return request.send();
}

void report_read_error(kmlib_cookie* handle, int error) {
  kmlib_err(handle, KMLIB_LEVEL_FATAL, "kmlib_long_msg_read failed error [%s]\n", kmhost_strerror(error));
}

/// The messages of a counter list; none for any other.
std::span<void*> parts_of(const kmlib_msg_list_t* list) {
  if (list == nullptr || list->type != KMLIB_TYPE_DFWSTATS) return {};
  return list_view(list->msgs, list->count);
}

}  // namespace

int kmlib_dfwsm_clear_common(kmlib_cookie* handle, uint8_t sel, uint32_t filter_index, const char* counter_name,
                             uint8_t ctr_type) {
  if (handle == nullptr) return KMLIB_EINVAL;
  if (filter_index == 0 && ctr_type != KMLIB_DFW_COUNTER_BY_NAME) counter_name = nullptr;
  CounterRequest request(handle, KMLIB_OP_CLEAR, {filter_index, sel, ctr_type, counter_name});
  if (!request) return KMLIB_ENOMEM;
  request.number();
  return request.send();
}

int kmlib_dfwsm_clear_all(kmlib_cookie* handle, uint8_t sel) {
  return kmlib_dfwsm_clear_common(handle, sel, 0, nullptr, KMLIB_DFW_COUNTER_ALL);
}

int kmlib_dfwsm_clear_by_index(kmlib_cookie* handle, uint8_t sel, uint32_t filter_index, const char* counter_name) {
  return kmlib_dfwsm_clear_common(handle, sel, filter_index, counter_name, KMLIB_DFW_COUNTER_ALL);
}

int kmlib_dfwsm_clear_by_counter_type(kmlib_cookie* handle, uint8_t sel, const char* counter_name, uint8_t ctr_type) {
  return kmlib_dfwsm_clear_common(handle, sel, 0, counter_name, ctr_type);
}

int kmlib_dfwsm_get_common(kmlib_cookie* handle, uint32_t filter_index, uint8_t sel, uint8_t op, const char* name2,
                           const char* counter_name, uint32_t arg1, uint32_t arg2, uint8_t ctr_type,
                           kmlib_msg_list_t** list, uint8_t no_wait, uint8_t set_flag, uint32_t* seq) {
  // Refused before anything is written: without a handle the caller's list pointer stays as it was.
  if (handle == nullptr || list == nullptr) return KMLIB_EINVAL;
  *list = nullptr;
  const Keys keys{filter_index, sel, ctr_type, counter_name, name2, arg1, arg2, set_flag};
  uint32_t sent = 0;
  if (no_wait != 0) {
    const int error = send_get(handle, op, keys, true, seq, sent);
    // The parts of an earlier answer collected later would not be collected any more: those that a collection found,
    // and those that came before this request, which its sweep has kept by the earlier number, so that none of them
    // is taken for this one's.
    drop_parts(handle);
    // Its answer is collected later, by the number that it went out with, wherever notifications take the count.
    handle->later_seq = sent;
    handle->collects_later = error == 0 ? 1 : 0;
    handle->later_lost = 0;
    return error;
  }

  CounterAnswer answer(handle);
  if (!answer) return KMLIB_ENOMEM;
  if (const int error = send_get(handle, op, keys, false, seq, sent)) return error;
  answer.expect(sent);
  return answer.collect(list);
}

int kmlib_dfwsm_get_by_index(kmlib_cookie* handle, uint32_t filter_index, uint8_t sel, uint8_t op, uint32_t arg1,
                             uint8_t ctr_type, uint8_t set_flag, kmlib_msg_list_t** list) {
  return kmlib_dfwsm_get_common(handle, filter_index, sel, op, nullptr, nullptr, arg1, 0, ctr_type, list, 0, set_flag,
                                nullptr);
}

int kmlib_dfwsm_get_psa_by_index(kmlib_cookie* handle, uint32_t filter_index, uint8_t sel, uint8_t op,
                                 const char* psa_name, uint32_t arg1, uint32_t arg2, uint8_t ctr_type,
                                 kmlib_msg_list_t** list) {
  return kmlib_dfwsm_get_common(handle, filter_index, sel, op, psa_name, nullptr, arg1, arg2, ctr_type, list, 0, 0,
                                nullptr);
}

int kmlib_dfwsm_get_by_filter_index_counter_name(kmlib_cookie* handle, uint32_t filter_index, const char* counter_name,
                                                 uint8_t sel, uint8_t ctr_type, kmlib_msg_list_t** list,
                                                 uint8_t no_wait, uint8_t set_flag, uint32_t* seq) {
  if (handle == nullptr) return KMLIB_EINVAL;
  if (counter_name == nullptr) return fail(list, KMLIB_EINVAL);
  return kmlib_dfwsm_get_common(handle, filter_index, sel, KMLIB_OP_GET, nullptr, counter_name, 0, 0, ctr_type, list,
                                no_wait, set_flag, seq);
}

int kmlib_get_dfwsm_list(kmlib_cookie* handle, kmlib_msg_list_t** list, uint64_t* user_data) {
  if (handle == nullptr || list == nullptr) return KMLIB_EINVAL;
  CounterAnswer answer(handle);
  // The answer came after the request that asked for it, and perhaps before this call.
  answer.expect(collected_answer_number(handle), true);
  if (answer) answer.collect_later();
  // Without memory for the list, or for a part that came before it, the answer cannot be handed over whole.
  if (!answer || handle->later_lost != 0) {
    // The answer is queued already, and would answer the next request; what an earlier call found of it goes too.
    kmlib_msg_list_free(handle, take_parts(handle, KMLIB_TYPE_DFWSTATS, collected_answer_number(handle)));
    answer.give_up(nullptr, KMLIB_ENOMEM);
    end_collection(handle);
    handle->later_lost = 0;
    return fail(list, KMLIB_ENOMEM);
  }
  const int error = answer.collect(list);
  if (user_data != nullptr && answer.last()) *user_data = answer.last()->user_data;
  // Until its last part has come, and while nothing of it is lost, the answer is only not all there yet.
  if (!answer.pending()) end_collection(handle);
  return error;
}

int kmlib_dfwsm_get_async_common(kmlib_cookie* handle, uint32_t filter_index, uint8_t sel, uint8_t op,
                                 const char* name2, const char* counter_name, uint32_t arg1, uint32_t arg2,
                                 uint8_t ctr_type, kmlib_msg_list_t** list, uint8_t set_flag, uint32_t cookie) {
  if (handle == nullptr || list == nullptr) return KMLIB_EINVAL;
  *list = nullptr;
  CounterRequest request(handle, op, {filter_index, sel, ctr_type, counter_name, name2, arg1, arg2, set_flag});
  if (!request) return KMLIB_ENOMEM;
  request->async = true;
  request->user_data = cookie;
  return request.send();
}

int kmlib_dfwsm_get_by_index_async(kmlib_cookie* handle, uint32_t filter_index, uint8_t sel, uint8_t op, uint32_t arg1,
                                   uint8_t ctr_type, uint8_t set_flag, kmlib_msg_list_t** list, uint32_t cookie) {
  return kmlib_dfwsm_get_async_common(handle, filter_index, sel, op, nullptr, nullptr, arg1, 0, ctr_type, list,
                                      set_flag, cookie);
}

int kmlib_dfwsm_get_by_filter_index_counter_name_async(kmlib_cookie* handle, uint32_t filter_index,
                                                       const char* counter_name, uint8_t sel, uint8_t ctr_type,
                                                       kmlib_msg_list_t** list, uint8_t set_flag, uint32_t cookie) {
  if (handle == nullptr) return KMLIB_EINVAL;
  if (counter_name == nullptr) return fail(list, KMLIB_EINVAL);
  return kmlib_dfwsm_get_async_common(handle, filter_index, sel, KMLIB_OP_GET, nullptr, counter_name, 0, 0, ctr_type,
                                      list, set_flag, cookie);
}

int kmlib_dfwstatsm_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_DFWSTATS}, arg, handler);
}

int kmlib_dfwsm_get_async_cb(kmlib_cookie* handle, void* first_part, kmlib_msg_list_t** list, uint32_t* seq,
                             uint16_t* flags, uint32_t* cookie) {
  Owned<void> message(first_part);
  if (list == nullptr || !message) return fail(list, KMLIB_EINVAL);
  // The list is taken through the handle, so that without one there is never a list.
  CounterAnswer answer(handle);
  // The rest may have come with the first part, and been kept.
  answer.expect(header_of(message.get()).rtsh_seq, true);
  if (!answer) {
    kmlib_err(handle, KMLIB_LEVEL_WARNING, "Malloc failure for kmlib_msg_list_t");
    // Without a handle there is no socket that could hold the rest of the answer.
    if (handle != nullptr) answer.give_up(message.get(), KMLIB_ENOMEM);
    return fail(list, KMLIB_ENOMEM);
  }
  if (const int error = answer.add(std::move(message))) return fail(list, error);

  const kmlib_dfwstats_msg first = *answer.last();
  if (seq != nullptr) *seq = first.hdr.rtsh_seq;
  if (flags != nullptr) *flags = first.flags;
  if (cookie != nullptr) {
    *cookie = static_cast<uint32_t>(first.user_data);
    syslog(LOG_DEBUG, "%s: kmlib_dfwsm_get_async_cb:u_data:%lx k_usr_d:%llx \n", __func__,
           static_cast<unsigned long>(*cookie), static_cast<unsigned long long>(first.user_data));
  }
  return answer.collect(list, report_read_error);
}

uint32_t kmlib_dfwsm_list_to_counter_len(kmlib_cookie* /*handle*/, const kmlib_msg_list_t* list) {
  uint32_t length = 0;
  for (const void* part : parts_of(list))
    length += native_view(part, KMLIB_TYPE_DFWSTATS).read<kmlib_dfwstats_msg>().data_len;
  return length;
}

int kmlib_dfwsm_list_get_counters(kmlib_cookie* handle, const kmlib_msg_list_t* list, void** buffer, uint32_t* length) {
  if (buffer != nullptr) *buffer = nullptr;
  if (length != nullptr) *length = 0;
  if (list == nullptr || buffer == nullptr) return KMLIB_EINVAL;
  const uint32_t total = kmlib_dfwsm_list_to_counter_len(handle, list);
  if (total == 0) return 0;
  // Through the handle, which is the caller's to free it with: without one there is no buffer.
  Owned<uint8_t> counters(static_cast<uint8_t*>(kmlib_size_alloc(handle, total)));
  if (!counters) return KMLIB_ENOMEM;

  uint8_t* end = counters.get();
  for (const void* message : parts_of(list)) {
    // The caller may have put the list together from messages that nobody has checked.
    const ByteView part = native_view(message, KMLIB_TYPE_DFWSTATS);
    if (!is_whole(part)) return KMLIB_EIO;
    const auto fixed = part.read<kmlib_dfwstats_msg>();
    end = std::ranges::copy(part.sub(fixed.hdr.rtsh_fixed_len, fixed.data_len), end).out;
  }
  *buffer = counters.release();
  if (length != nullptr) *length = total;
  return 0;
}
