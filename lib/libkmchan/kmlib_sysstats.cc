// System statistics and interface accounting.
#include <kmchan/sysstats.h>

#include "async/listen_bits.h"
#include "channel/request.h"
#include "codecs/sysstats.h"

using namespace kmchan;

namespace {

/// 0 if the kernel keeps system statistics.
int check_enabled() {
  int32_t enabled = 0;
  size_t size = sizeof enabled;
  if (sysctlbyname("net.sysstats_enable", &enabled, &size, nullptr, 0) != 0) return KMLIB_EINVAL;
  return enabled != 0 ? 0 : KMLIB_EOPNOTSUPP;
}

}  // namespace

int kmlib_ifl_get_accounting(kmlib_cookie* handle, uint8_t op, sysstats_msg** reply, uint32_t** mask) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  Request<sysstats_msg> request(handle, KMLIB_TYPE_SYSSTATS, op);
  if (!request) return fail(reply, KMLIB_ENOMEM);
  request.number();
  request.state_length();
  request->request_flags = KMLIB_SYSSTATS_IFL_ACCOUNTING;
  return request.get(Read::kLong, reply, mask);
}

int kmlib_get_systemstats(kmlib_cookie* handle, uint8_t selector, uint8_t op, uint64_t value) {
  if (const int error = check_enabled()) return error;
  if (handle == nullptr) return KMLIB_EINVAL;
  Request<sysstats_msg> request(handle, KMLIB_TYPE_SYSSTATS, op);
  if (!request) return KMLIB_ENOMEM;
  request.number();
  request.state_length();
  request->request_flags = KMLIB_SYSSTATS_SYSTEM;
  request->stats_selector = selector;
  request->request_value = value;
  return request.send();
}

int kmlib_sysstatsm_async_register(kmlib_cookie* handle, uint32_t flags, void* arg, kmlib_async_handler handler) {
  // Only interface accounting is sent to whoever listens.
  const bool accounting = (flags & KMLIB_SYSSTATS_IFL_ACCOUNTING) != 0;
  const auto [word0, word1] = accounting ? listen_bits_of(KMLIB_TYPE_SYSSTATS) : ListenBits{};
  return kmlib_setup_async_registration(handle, KMLIB_TYPE_SYSSTATS, word0, word1, arg, handler);
}
