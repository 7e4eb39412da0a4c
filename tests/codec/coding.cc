#include "codec/coding.h"

namespace test {
namespace {

Bytes filled(const Bytes& value) { return value + zeros(kmchan::codec::padding(value.size())); }

}  // namespace

void PrintTo(Coding coding, std::ostream* out) {
  *out << (coding == Coding::kTagged ? "tagged" : coding == Coding::kMasked ? "tagged with a mask" : "fixed layout");
}

Bytes word(uint32_t value) { return {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)}; }

Bytes wide(uint32_t tag, const Bytes& value) { return word(tag) + word(value.length()) + filled(value); }

Bytes compact(uint16_t tag, const Bytes& value) {
  return zeros(4).put(0, tag).put(2, static_cast<uint16_t>(value.size())) + filled(value);
}

Bytes wide_union(uint32_t discriminator, const Bytes& arm, uint32_t magic) {
  return word(magic) + word(arm.length()) + word(discriminator) + arm;
}

Bytes repeat(const Bytes& bytes, size_t times) {
  Bytes all;
  while (times-- != 0) all = std::move(all) + bytes;
  return all;
}

Bytes without_last(Bytes bytes, size_t count) {
  // A copy of exactly that size, so that the sanitizer sees a read past the end.
  return {bytes.data(), bytes.size() - count};
}

uint32_t encode_into(const TypeInfo& type, Coding coding, const void* record, const void* mask, void* out,
                     uint32_t out_len) {
  if (coding == Coding::kFixed) return type.idr_encode(record, out, out_len);
  return type.tlv_encode(record, coding == Coding::kMasked ? mask : nullptr, out, out_len);
}

Bytes encode(const TypeInfo& type, Coding coding, const void* record, const void* mask) {
  Bytes bytes(encode_into(type, coding, record, mask, nullptr, 0), kUnwritten);
  EXPECT_EQ(encode_into(type, coding, record, mask, bytes.data(), bytes.length()), bytes.size());
  return bytes;
}

Decoded::Decoded(const TypeInfo& type, Coding coding)
    : type_(type), coding_(coding), record_(type.size + kBeyond, kRubbish), mask_(type.mask_size + kBeyond, kRubbish) {}

Decoded::~Decoded() {
  if (must_release_) release(Heap::release, &heap_);
  EXPECT_EQ(heap_.live_blocks(), 0U) << "leaked";
  const Bytes rubbish(kBeyond, kRubbish);
  EXPECT_EQ(Bytes(record_.data() + type_.size, kBeyond), rubbish) << "written past the record";
  EXPECT_EQ(Bytes(mask_.data() + type_.mask_size, kBeyond), rubbish) << "written past the mask";
}

int32_t Decoded::decode(const Bytes& input, idl_alloc_fn alloc_fn) {
  // At an odd address, and ending where its block ends.
  Bytes copy = zeros(1 + input.size());
  std::copy(input.begin(), input.end(), copy.begin() + 1);
  const uint8_t* const in = copy.data() + 1;
  must_release_ = true;
  return result_ = coding_ == Coding::kFixed
                       ? type_.idr_decode(record(), in, input.length(), {alloc_fn, &heap_})
                       : type_.tlv_decode(record(), mask(), in, input.length(), {alloc_fn, &heap_});
}

void Decoded::release(idl_free_fn free_fn, void* context) {
  must_release_ = false;
  if (type_.release != nullptr) type_.release(record(), mask(), {free_fn, context});
}

void check_decoding(std::initializer_list<DecodeCase> cases) {
  for (const DecodeCase& row : cases) {
    SCOPED_TRACE(row.what);
    Decoded decoded(row.type, row.coding, row.input);
    EXPECT_EQ(decoded.result(), row.result == kWhole ? std::ssize(row.input) : row.result);
    if (row.holds) {
      EXPECT_EQ(encode(row.type, Coding::kFixed, decoded.record()), *row.holds);
    }
    if (row.mask_word) {
      EXPECT_EQ(*decoded.mask(), *row.mask_word);
    }
  }
}

}  // namespace test
