// Port-mirroring analyzers.
#include <kmchan/analyzer.h>

#include "async/registration.h"
#include "channel/request.h"
#include "codecs/analyzer.h"

using namespace kmchan;

namespace {

constexpr size_t kLongestName = 128;

}  // namespace

int kmlib_analyzer_get(kmlib_cookie* handle, uint8_t op, analyzer_msg** reply, const char* name) {
  if (handle == nullptr || reply == nullptr || name == nullptr) return KMLIB_EINVAL;
  Request<analyzer_msg> request(handle, KMLIB_TYPE_ANALYZER, op);
  if (!request) return fail(reply, KMLIB_ENOMEM);
  request.number();
  // The length word counts the name as it was given, also where less of it or none is sent.
  request.state_length(std::strlen(name) + 1);
  if (*name != '\0') request.set_text(request->an_name, request->an_name_len, name, kLongestName);
  return request.get(Read::kStandard, reply, nullptr);
}

int kmlib_analyzer_async_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler) {
  return register_handler(handle, {KMLIB_TYPE_ANALYZER}, arg, handler);
}
