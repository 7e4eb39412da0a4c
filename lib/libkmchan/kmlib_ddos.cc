// Protection against denial-of-service attacks.
#include <kmchan/ddos.h>

#include "async/registration.h"
#include "channel/request.h"
#include "codecs/ddos.h"

using namespace kmchan;

namespace {

using DdosRequest = Request<ddos_msg>;

/// A payload of one record, which must be there.
template <class T>
void set_record(DdosRequest& request, T& field, const void* data) {
  if (data == nullptr) return request.refuse();
  field = *static_cast<const T*>(data);
}

/// A payload of any number of records, and of none if `data` is null.
template <class T>
void set_records(DdosRequest& request, T*& field, uint32_t& length, const void* data, uint32_t count) {
  request.set_list(field, length, static_cast<const T*>(data), data != nullptr ? count : 0);
}

void set_protocol_params(DdosRequest& request, const void* data, uint32_t count) {
  set_records(request, request->protocol_params, request->proto_params_count, data, count);
  for (ddos_protocol_params& copy : list_view(request->protocol_params, request->proto_params_count))
    set_records(request, copy.fpc_params, copy.fpc_params_count, copy.fpc_params, copy.fpc_params_count);
}

void set_configuration(DdosRequest& request, const void* data, uint32_t count) {
  switch (request->config_type) {
    case KMLIB_DDOS_CONFIG_NONE: return;
    case KMLIB_DDOS_CONFIG_GLOBAL_CTRL: return set_record(request, request->global_ctrl, data);
    case KMLIB_DDOS_CONFIG_GLOBAL_STATES: return set_record(request, request->global_states, data);
    case KMLIB_DDOS_CONFIG_PROTOCOL_PARAMS: return set_protocol_params(request, data, count);
    default: return request.refuse();
  }
}

void set_item_to_clear(DdosRequest& request, const void* data) {
  if (request->config_type != KMLIB_DDOS_CONFIG_CLEAR_ITEM || data == nullptr) return request.refuse();
  set_records(request, request->item_ids, request->item_id_count, data, 1);
}

void set_query(DdosRequest& request, const void* data, uint32_t count) {
  switch (request->request_type) {
    case KMLIB_DDOS_REQUEST_NO_ITEMS: return;
    case KMLIB_DDOS_REQUEST_ITEMS_2:
    case KMLIB_DDOS_REQUEST_ITEMS_3:
    case KMLIB_DDOS_REQUEST_ITEMS_4:
    case KMLIB_DDOS_REQUEST_ITEMS_8:
      return set_records(request, request->item_ids, request->item_id_count, data, count);
    default: return request.refuse();
  }
}

}  // namespace

int kmlib_ddos_request(kmlib_cookie* handle, const void* data, uint32_t count, uint8_t op, uint8_t config_type,
                       uint8_t config_arg, uint8_t request_type, uint8_t request_arg, ddos_msg** reply,
                       uint32_t** mask) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  DdosRequest request(handle, KMLIB_TYPE_DDOS, op);
  if (!request) return fail(reply, KMLIB_ENOMEM);
  request.number();
  request.state_length();
  request->config_type = config_type;
  request->config_arg = config_arg;
  request->request_type = request_type;
  request->request_arg = request_arg;
  if (op == KMLIB_OP_CHANGE || op == KMLIB_OP_DELETE) {
    set_configuration(request, data, count);
  } else if (op == KMLIB_OP_CLEAR) {
    set_item_to_clear(request, data);
  } else {
    set_query(request, data, count);
  }
  return request.get(read_if(is_get(op), Read::kStandard), reply, mask);
}

int kmlib_ddos_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_DDOS}, arg, handler);
}
