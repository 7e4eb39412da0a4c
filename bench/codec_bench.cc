// The codecs of the route record, in both encodings, without frame or handle.
#include "per_route.h"
#include "sample_routes.h"

namespace bench {
namespace {

/// Enough for a sample route in either encoding, and for what its decoding allocates.
constexpr uint32_t kRoom = 2048;

// Fixed and Tagged wrap the two codecs in the same static signatures, so that Encode and Decode
// take either as their template argument.
struct Fixed {
  static uint32_t encode(const rt_msg& route, void* out) { return idr_encode_rt_msg_0(&route, out, kRoom); }
  static int32_t decode(rt_msg& route, const void* in, uint32_t size, idl_alloc_fn allocate, void* context) {
    return idr_decode_rt_msg_0(&route, in, size, allocate, context);
  }
};

struct Tagged {
  static uint32_t encode(const rt_msg& route, void* out) { return tlv_encode_rt_msg_0(&route, nullptr, out, kRoom); }
  static int32_t decode(rt_msg& route, const void* in, uint32_t size, idl_alloc_fn allocate, void* context) {
    return tlv_decode_rt_msg_0(&route, nullptr, in, size, allocate, context);
  }
};

/// The memory of one decoded route. The channel, too, decodes into an arena.
struct Arena {
  static void* allocate(uint32_t size, void* context) {
    auto& self = *static_cast<Arena*>(context);
    const size_t start = self.used;
    // Rounds up to whole words, which keeps every block aligned for a uint64_t: 13 bytes take (13
    // + 7) / 8 = 2 words, so the next block starts at words[2]. A request that does not fit still
    // raises used, so later ones get null too.
    self.used += (size + sizeof(uint64_t) - 1) / sizeof(uint64_t);
    return self.used <= std::size(self.words) ? &self.words[start] : nullptr;
  }

  // Left uninitialised, so that a new Arena for each decode does not pay for clearing 2048 bytes.
  uint64_t words[kRoom / sizeof(uint64_t)];
  size_t used = 0;
};

template <class Encoding>
class Encode {
 public:
  explicit Encode(size_t count) : count_(count) {}

  bool run() {
    uint8_t out[kRoom];
    for (size_t n = 0; n < count_; ++n) {
      if (Encoding::encode(routes_[n], out) > kRoom) return false;
    }
    return true;
  }

 private:
  size_t count_;
  SampleRoutes routes_;
};

template <class Encoding>
class Decode {
 public:
  explicit Decode(size_t count) : count_(count) {
    SampleRoutes routes;
    uint8_t out[kRoom];
    // Both arguments are evaluated before the vector is built, so the encoder has filled out by
    // the time its bytes are copied.
    for (size_t n = 0; n < kSampleCount; ++n) inputs_.emplace_back(out, out + Encoding::encode(routes[n], out));
  }

  bool run() {
    for (size_t n = 0; n < count_; ++n) {
      const std::vector<uint8_t>& in = inputs_[n % kSampleCount];
      const auto size = static_cast<uint32_t>(in.size());
      rt_msg route;
      Arena arena;
      // The decoder must consume exactly the whole input, or the run fails. std::ssize keeps the
      // comparison signed, so a negative result matches no size.
      if (Encoding::decode(route, in.data(), size, Arena::allocate, &arena) != std::ssize(in)) return false;
    }
    return true;
  }

 private:
  size_t count_;
  std::vector<std::vector<uint8_t>> inputs_;
};

BENCHMARK(per_route<Encode<Fixed>>)->Name("encode_fixed")->Apply(route_counts);
BENCHMARK(per_route<Decode<Fixed>>)->Name("decode_fixed")->Apply(route_counts);
BENCHMARK(per_route<Encode<Tagged>>)->Name("encode_tagged")->Apply(route_counts);
BENCHMARK(per_route<Decode<Tagged>>)->Name("decode_tagged")->Apply(route_counts);

}  // namespace
}  // namespace bench
