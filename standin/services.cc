/*
 * Fills a kernel with its starting services. Opaque messages go out again as notifications, a
 * fixed list of types shares the stateless echo, and the other families are registered by their
 * own functions.
 */
#include "services.h"

#include <kmchan/async.h>

#include "channel/reply.h"

namespace kmstandin {
namespace {

Answer pass_opaque_on(const Message& request) {
  Answer answer{.notifications = {request}};
  // The reply is the request unchanged; without the flag only the notification goes out.
  if ((request.native_as<kmlib_opaque_msg>().flags & KMLIB_OPAQUE_WANTS_REPLY) != 0) answer.replies = {request};
  return answer;
}

}  // namespace

Answer echo(const Message& request) {
  // An operation that is not get-like gets a default Answer, and nothing is stored.
  return kmchan::is_get_like(request.header().rtsh_op) ? Answer{.replies = {request}} : Answer{};
}

void add_services(Kernel& kernel) {
  kernel.serve(KMLIB_TYPE_ASYNC_OPAQUE, pass_opaque_on);
  for (const int type :
       {KMLIB_TYPE_SA_INFO, KMLIB_TYPE_SADB_STATS, KMLIB_TYPE_ASP_CONFIG, KMLIB_TYPE_L2TP_CONFIG,
        KMLIB_TYPE_CPIC_PARAMS, KMLIB_TYPE_CPIC_IIF_CP_MAP, KMLIB_TYPE_CPIC_FILE_SPEC, KMLIB_TYPE_CPIC_IIF_FSPEC_MAP,
        KMLIB_TYPE_CPIC_STATS, KMLIB_TYPE_XSR, KMLIB_TYPE_GENCFG_STATS, KMLIB_TYPE_MARKER}) {
    kernel.serve(static_cast<uint8_t>(type), echo);
  }
  add_gencfg_services(kernel);
  add_interface_services(kernel);
  add_next_hop_services(kernel);
  add_route_services(kernel);
}

}  // namespace kmstandin
