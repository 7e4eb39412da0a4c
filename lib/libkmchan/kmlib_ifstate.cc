// Asking for interface state.
#include <kmchan/ifstate.h>

#include "channel/judge.h"
#include "channel/request.h"

using namespace kmchan;

int kmlib_ifsm_get(kmlib_cookie* handle, uint64_t state_seq, uint8_t op, kmlib_ifstate_msg** reply) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  NativeRequest<kmlib_ifstate_msg> request(handle, KMLIB_TYPE_IFSTATE, op, Read::kStandard);
  if (!request) return fail(reply, KMLIB_ENOMEM);
  request.number();
  request->state_seq = state_seq;
  // The answer is of the request's own type: on a handle that hears, a native message of another type that carries
  // the request's number is a notification, and the get reads on for its answer.
  if (hears(handle)) request.answered_by(KMLIB_TYPE_IFSTATE);
  return request.get(reply);
}
