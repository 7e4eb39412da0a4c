#include <kmhost/attach.h>
#include <kmhost/product.h>

namespace {

constexpr product_info kDevelopmentRecord{.platform = KMHOST_PLATFORM_DEVELOPMENT};
constexpr kmhost_product kDevelopment{.record = &kDevelopmentRecord};

const kmhost_product* product = &kDevelopment;

}  // namespace

void kmhost_set_product(const kmhost_product* other) { product = other != nullptr ? other : &kDevelopment; }

const product_info* product_info_data() { return product->record; }

int product_is_platform_zqx(int, int) { return product->is_zqx; }

int kmhost_platform_has_async_stats(uint16_t platform) { return platform == KMHOST_PLATFORM_DEVELOPMENT; }
