#include "format/trace_test.h"

namespace test {
namespace {

using Addresses = TraceTest;

TEST_F(Addresses, FamilyNames) {
  for (const auto& [family, name] : std::map<uint32_t, std::string>{{0, "unspec"},
                                                                    {258, "inet"},
                                                                    {22, "unknown"},
                                                                    {28, "inet6"},
                                                                    {40, "unknown"},
                                                                    {141, "evpn-mcsnoop-v6"},
                                                                    {200, "unknown"}}) {
    EXPECT_EQ(kmlib_format_af(family), name);
  }
}

TEST_F(Addresses, Prefixes) {
  const struct {
    uint32_t family, bits;
    const char *key, *text;
    uint32_t style = 0;
  } rows[] = {
      {2, 8, "0a000000", "10.0.0.0"},
      {2, 0, "0a000000", ""},
      {2, 64, "e8010101 0a000001", "232.1.1.1,10.0.0.1"},
      {2, 40, "e8010101 0a000000", "232.1.1.1,10.0.0.0"},
      {2, 8, "0a000000", "0x0a/8", 2},
      {28, 32, "20010db8 00000000 00000000 00000000", "2001:db8::"},
      {119, 32, "e0000001", "224.0.0.1/32"},
      {39, 32, "[00000064]", "100"},
      {39, 20, "000141", "20"},
      {39, 40, "0000 000141", "20(S=1)"},
      {39, 52, "00000000 000140", "20"},
      {39, 56, "00000000 000141", "20(S=1)"},
      {39, 16, "0102", "1.2/16"},
      {63, 32, "[00000007]", "7"},
      {127, 24, "0a00ff", "a.0.ff", 2},
      {73, 64, "[0064] 001122aabbcc", "100, 00:11:22:aa:bb:cc"},
      {73, 48, "[0064] e0000005", "100, 224.0.0.5"},
      {73, 20, "[0064] ef", "100, 224.0.0.0"},
      {73, 16, "[0064]", "100, *"},
      {75, 80, "00000102 [0001] 0000 [0009]", "258, 9"},
      {91, 80, "00000102 [0002]", ""},
      {83, 48, "00000102 [0003]", "258, 3"},
      {89, 48, "[0005] 0a0b0cfd", "5, 0a, 0b:0c:fd"},
      {89, 2, "[0005]", "5, *"},
      {93, 64, "00000001 00000002", "1:2"},
      {95, 96, "00000001 00000002 00000003", "1:2:3"},
      {85, 96, "001122aabbcc 0a000001 [000c]", "12/00:11:22:aa:bb:cc/10.0.0.1"},
      {123, 192, "001122aabbcc 20010db8 00000000 00000000 00000001 [000c]", "12/00:11:22:aa:bb:cc/2001:db8::1"},
      {17, 12, "0a0b", "10.11/12"},
  };
  for (const auto& [family, bits, digits, text, style] : rows) {
    const Bytes spare = hex(digits);
    const Bytes key(spare.data(), spare.size());
    for (size_t size = 1; size <= std::strlen(text) + 1; ++size) {
      std::vector<char> buffer(size, '?');
      EXPECT_EQ(kmlib_format_prefix(buffer.data(), size, key.data(), bits, family, style),
                std::string(text).substr(0, size - 1));
    }
  }
}

// The text is of no more bytes than the caller gives, nor than the length byte says: an address in a received record
// may be shorter than its length byte.
TEST_F(Addresses, SocketAddresses) {
  std::string longest = " af=0x12";
  for (int pair = 0; pair < 49; ++pair) longest += " 0000";
  const struct {
    Bytes address;
    std::string text;
    uint32_t numeric = 0;
    uint32_t length = 0;  ///< given, where it is not the length byte
  } rows[] = {
      {hex("08 02 0000 0a010203"), "10.1.2.3"},
      {hex("08 02 0000 0a000001"), "gateway"},
      {hex("08 02 0000 0a000001"), "10.0.0.1", 1},
      {hex("08 02 0000 0a000001"), "gateway", 0x100},
      {hex("08 02 0000 0a000002"), "peer.elsewhere.example"},
      {hex("05 02 0000 0b"), "11.0.0.0"},
      {hex("08 29 0000 [00000005]"), "0x05/8"},
      {hex("07 1c 0000 2001 db"), " af=0x1c 0000 2001 db"},
      {hex("ff 12") + zeros(253), longest},
      {hex("00 02"), ""},
      {hex("ff 12 0102 0304 0506 0708 090a 0b0c 0d0e"), " af=0x12 0102 0304 0506 0708 090a 0b0c 0d0e", 0, 16},
      {hex("ff 12 0102 0304 0506 0708 090a 0b0c 0d0e"), " af=0x12 0102 0304 05", 0, 7},
      {hex("08 02 0000 0a010203"), "10.1.0.0", 1, 6},
      {hex("07 1c 0000 2001 db ffff"), " af=0x1c 0000 2001 db", 0, 9},
  };
  for (const auto& [digits, text, numeric, length] : rows) {
    const Bytes address(digits.data(), digits.size());  // no spare room past the bytes
    char buffer[KMLIB_FORMAT_ADDRESS_SIZE];
    EXPECT_EQ(kmlib_format_sockaddr(buffer, reinterpret_cast<const kmlib_sockaddr*>(address.data()),
                                    length != 0 ? length : address[0], numeric),
              text);
  }
}

}  // namespace
}  // namespace test
