// Byte strings in tests: writing them as hexadecimal, and showing them so when a comparison fails.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string_view>
#include <vector>

namespace test {

constexpr bool kBigEndian = std::endian::native == std::endian::big;

struct Bytes : std::vector<uint8_t> {
  using vector::vector;
  Bytes(const void* data, size_t size);

  /// As the codecs take a length.
  uint32_t length() const { return static_cast<uint32_t>(size()); }

  /// Stores a host-order integer at `offset`, and returns the bytes for the next call.
  template <class T>
  Bytes& put(size_t offset, T value) {
    return put_bytes(offset, &value, sizeof value);
  }
  Bytes& put_text(size_t offset, std::string_view text) { return put_bytes(offset, text.data(), text.size()); }
  Bytes& put_bytes(size_t offset, const void* from, size_t count);

  friend Bytes operator+(Bytes left, const Bytes& right);
  friend void PrintTo(const Bytes& bytes, std::ostream* out);
};

/// "01 02 ff", with or without blanks. Digits in brackets are one host-order integer, written most significant first:
/// "[0001]" is 00 01 on the router and 01 00 on a little-endian host.
Bytes hex(std::string_view digits);

/// `size` zero bytes.
Bytes zeros(size_t size);

}  // namespace test
