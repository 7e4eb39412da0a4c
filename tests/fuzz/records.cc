#include "fuzz/records.h"

#include <cstdlib>

namespace kmchan::fuzz {
namespace {

constexpr uint8_t kRubbish = 0xa5;

void* allocate(uint32_t size, void* live_blocks) {
  ++*static_cast<size_t*>(live_blocks);
  return std::malloc(size);
}

void release(void* block, void* live_blocks) {
  --*static_cast<size_t*>(live_blocks);
  std::free(block);
}

}  // namespace

Coding coding_of(const catalog::Type& type, uint32_t number) {
  return static_cast<Coding>(number % (type.has_fixed_layout() ? kCodings : kCodings - 1));
}

catalog::Filler filler_for(Coding coding, uint32_t seed, catalog::Filler::Values values) {
  using Fields = catalog::Filler::Fields;
  return {seed, coding == Coding::kMasked ? Fields::kSome : Fields::kAll, values};
}

const catalog::Type& envelope_type() {
  static const catalog::Type& type = **std::ranges::find(catalog::exported_types(), "rts_msg", &catalog::Type::name);
  return type;
}

std::optional<Bytes> encode(const catalog::Type& type, Coding coding, catalog::Instance instance) {
  const auto encode_into = [&](void* out, uint32_t room) {
    return coding == Coding::kFixed ? type.codecs.idr_encode(instance.record, out, room)
                                    : type.codecs.tlv_encode(instance.record, instance.mask, out, room);
  };
  const uint32_t size = encode_into(nullptr, 0);
  if (size == IDL_TOO_LONG) return std::nullopt;
  Bytes bytes(size);
  require(encode_into(bytes.data(), size) == size, "an encoding has the size that was measured");
  return bytes;
}

Decoded::Decoded(const catalog::Type& type, Coding coding, View bytes)
    : type_(type), coding_(coding), record_(type.size, kRubbish), mask_(type.mask_size, kRubbish) {
  const auto [record, mask] = instance();
  const auto size = static_cast<uint32_t>(bytes.size());
  result_ = coding == Coding::kFixed
                ? type.codecs.idr_decode(record, bytes.data(), size, allocate, &live_blocks_)
                : type.codecs.tlv_decode(record, mask, bytes.data(), size, allocate, &live_blocks_);
  require(result_ <= std::ssize(bytes), "a decoder consumes no more than it is given");
}

Decoded::~Decoded() {
  const auto [record, mask] = instance();
  if (coding_ == Coding::kFixed) {
    type_.codecs.idr_release(record, release, &live_blocks_);
  } else {
    type_.codecs.tlv_release(record, mask, release, &live_blocks_);
  }
  require(live_blocks_ == 0, "a release frees what the decoder allocated");
}

}  // namespace kmchan::fuzz
