// Tagged decoding of a wide record whose elements arrive in declaration order, and in the reverse order. A peer may
// send its elements in any order; the decoder should not take much longer for that.
#include <benchmark/benchmark.h>
#include <kmchan/idl/ifd_media.h>

#include <cstring>
#include <vector>

namespace bench {
namespace {

/// Far more than the caches hold, so that each pass reads the input from memory.
constexpr size_t kInputBytes = size_t{8} << 20;

constexpr uint32_t kHeaderSize = 8;

uint32_t load_u32(const uint8_t* at) {
  return uint32_t{at[0]} | uint32_t{at[1]} << 8 | uint32_t{at[2]} << 16 | uint32_t{at[3]} << 24;
}

/// The encoding of a media record with every field set.
std::vector<uint8_t> in_order() {
  ifmedia record{};
  auto* bytes = reinterpret_cast<uint8_t*>(&record);
  for (size_t i = 0; i < sizeof record; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  std::vector<uint8_t> out(tlv_encode_ifmedia_0(&record, nullptr, nullptr, 0));
  tlv_encode_ifmedia_0(&record, nullptr, out.data(), static_cast<uint32_t>(out.size()));
  return out;
}

/// The same elements, each with its fill, last first.
std::vector<uint8_t> reversed(const std::vector<uint8_t>& in) {
  std::vector<std::vector<uint8_t>> elements;
  for (size_t at = 0; at < in.size();) {
    const size_t end = at + kHeaderSize + ((load_u32(&in[at + 4]) + 3) & ~size_t{3});
    elements.emplace_back(in.begin() + static_cast<ptrdiff_t>(at), in.begin() + static_cast<ptrdiff_t>(end));
    at = end;
  }
  std::vector<uint8_t> out;
  for (auto element = elements.rbegin(); element != elements.rend(); ++element) {
    out.insert(out.end(), element->begin(), element->end());
  }
  return out;
}

template <std::vector<uint8_t> (*Order)()>
void decode_media(benchmark::State& state) {
  const std::vector<uint8_t> one = Order();
  const size_t count = kInputBytes / one.size();
  std::vector<uint8_t> input;
  for (size_t n = 0; n < count; ++n) input.insert(input.end(), one.begin(), one.end());
  const auto size = static_cast<uint32_t>(one.size());

  for (auto _ : state) {
    for (size_t n = 0; n < count; ++n) {
      ifmedia record;
      ifmedia_mask mask;
      if (tlv_decode_ifmedia_0(&record, &mask, &input[n * size], size, nullptr, nullptr) !=
          static_cast<int32_t>(size)) {
        return state.SkipWithError("the library refused a record");
      }
      benchmark::DoNotOptimize(record);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * count * size));
}

std::vector<uint8_t> forward() { return in_order(); }
std::vector<uint8_t> backward() { return reversed(in_order()); }

BENCHMARK(decode_media<forward>)->Name("decode_media_in_order")->Unit(benchmark::kMillisecond);
BENCHMARK(decode_media<backward>)->Name("decode_media_reversed")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
