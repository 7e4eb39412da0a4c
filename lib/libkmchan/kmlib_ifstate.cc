// Asking for interface state.
#include <kmchan/ifstate.h>

#include "channel/request.h"

using namespace kmchan;

int kmlib_ifsm_get(kmlib_cookie* handle, uint64_t state_seq, uint8_t op, kmlib_ifstate_msg** reply) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  NativeRequest<kmlib_ifstate_msg> request(handle, KMLIB_TYPE_IFSTATE, op, Read::kStandard);
  if (!request) return fail(reply, KMLIB_ENOMEM);
  request.number();
  request->state_seq = state_seq;
  return request.get(reply);
}
