#include "support/bytes.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace test {

Bytes::Bytes(const void* data, size_t size)
    : vector(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}

Bytes& Bytes::put_bytes(size_t offset, const void* from, size_t count) {
  for (size_t i = 0; i < count; ++i) at(offset + i) = static_cast<const uint8_t*>(from)[i];
  return *this;
}

Bytes operator+(Bytes left, const Bytes& right) {
  for (const uint8_t byte : right) left.push_back(byte);
  return left;
}

void PrintTo(const Bytes& bytes, std::ostream* out) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  *out << bytes.size() << " bytes:";
  for (size_t i = 0; i < bytes.size(); ++i)
    *out << (i % 4 == 0 ? " " : "") << kDigits[bytes[i] >> 4] << kDigits[bytes[i] & 15];
}

Bytes hex(std::string_view digits) {
  Bytes bytes;
  ptrdiff_t integer_start = 0;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (digits[i] == '[') {
      integer_start = std::ssize(bytes);
    } else if (digits[i] == ']') {
      if (!kBigEndian) std::reverse(bytes.begin() + integer_start, bytes.end());
    } else if (digits[i] != ' ') {
      size_t used = 0;
      bytes.push_back(static_cast<uint8_t>(std::stoul(std::string(digits.substr(i++, 2)), &used, 16)));
      if (used != 2) throw std::invalid_argument("half a byte in " + std::string(digits));
    }
  }
  return bytes;
}

Bytes zeros(size_t size) {
  Bytes bytes;
  bytes.resize(size);
  return bytes;
}

}  // namespace test
