// The routes that all benchmarks use: IPv4 prefixes of 24 bits, each with a gateway and a next hop.
#pragma once

#include <kmchan/route.h>

#include <array>
#include <vector>

namespace bench {

/// A benchmark of more routes goes round these, so that it does not measure the cache misses of its own input.
constexpr size_t kSampleCount = 1000;

class SampleRoutes {
 public:
  SampleRoutes();
  SampleRoutes(const SampleRoutes&) = delete;
  SampleRoutes& operator=(const SampleRoutes&) = delete;

  /// The request that adds the `n`th route.
  rt_msg& operator[](size_t n) { return records_[n % kSampleCount]; }

 private:
  kmlib_sockaddr gateway_{sizeof gateway_, KMLIB_AF_INET};
  sockaddr_idl gateway_item_{.saidl_native = &gateway_};
  std::vector<std::array<uint8_t, 4>> prefixes_;
  std::vector<rt_msg> records_;
};

}  // namespace bench
