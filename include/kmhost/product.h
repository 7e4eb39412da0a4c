/// @file
/// Which router this is.
#pragma once

#include <kmhost/api.h>

KMLIB_BEGIN_DECLS

/// The platform of a machine that is not a router.
#define KMHOST_PLATFORM_DEVELOPMENT 1

struct product_info {
  uint16_t reserved;
  uint16_t platform;
};

/// The product record, which stays the host's; null if there is none.
KMLIB_API const struct product_info* product_info_data(void);

/// Whether this is a zqx platform. This host ignores the arguments: pass 0.
KMLIB_API int product_is_platform_zqx(int, int);

/// Whether a platform is among those configured to send interface statistics as notifications.
KMLIB_API int kmhost_platform_has_async_stats(uint16_t platform);

KMLIB_END_DECLS
