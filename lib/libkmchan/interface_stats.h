// What the statistics of devices and of logical interfaces have in common.
#pragma once

#include <kmhost/product.h>

#include "async/registration.h"
#include "channel/request.h"

namespace kmchan {

/// The most characters of a device name in a native request: one more than in a framed one.
constexpr size_t kLongestNativeName = 60;

inline bool has_any_prefix(std::string_view name, std::initializer_list<std::string_view> prefixes) {
  return std::ranges::any_of(prefixes, [&](std::string_view prefix) { return name.starts_with(prefix); });
}

/// Registers for statistics that come as notifications, which only some platforms send.
inline int register_for_statistics(kmlib_cookie* handle, uint8_t type, void* arg, kmlib_async_handler handler) {
  const product_info* product = product_info_data();
  if (product == nullptr || !is_asynchronous(handle) || handler == nullptr) return KMLIB_EINVAL;
  const bool sends = kmhost_platform_has_async_stats(product->platform) != 0 || product_is_platform_zqx(0, 0) != 0;
  return sends ? register_handler(handle, {type}, arg, handler) : KMLIB_EOPNOTSUPP;
}

}  // namespace kmchan
