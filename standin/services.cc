#include "services.h"

#include <kmchan/async.h>

#include "channel/reply.h"

namespace kmstandin {
namespace {

Answer pass_opaque_on(const Message& request) {
  Answer answer{.notifications = {request}};
  if ((request.native_as<kmlib_opaque_msg>().flags & KMLIB_OPAQUE_WANTS_REPLY) != 0) answer.replies = {request};
  return answer;
}

}  // namespace

Answer echo(const Message& request) {
  return kmchan::is_get_like(request.header().rtsh_op) ? Answer{.replies = {request}} : Answer{};
}

void add_services(Kernel& kernel) {
  kernel.serve(KMLIB_TYPE_ASYNC_OPAQUE, pass_opaque_on);
  add_interface_services(kernel);
}

}  // namespace kmstandin
