#include <gtest/gtest.h>
#include <kmhost/checksum.h>

#include <string>

#include "support/bytes.h"

namespace test {
namespace {

TEST(Md5, GivesTheKnownDigests) {
  std::string digits;
  for (int i = 0; i < 8; ++i) digits += "1234567890";
  const std::pair<std::string, const char*> vectors[] = {
      // The test suite of RFC 1321.
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {digits, "57edf4a22be3c955ac49da2e2107b67a"},
      // The longest message whose padding fits its block, and the next.
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
  };
  for (const auto& [message, expected] : vectors) {
    Bytes digest = zeros(16);
    EXPECT_EQ(md5_cksum(message.data(), message.size(), message.size(), digest.data(), nullptr), 0);
    EXPECT_EQ(digest, hex(expected)) << message;
  }
}

TEST(Md5, RefusesAMessageInPieces) {
  uint8_t digest[16];
  EXPECT_EQ(md5_cksum("abc", 3, 6, digest, nullptr), KMLIB_EINVAL);
}

}  // namespace
}  // namespace test
