// The text of a prefix, in the form that a reader expects for its family.
#include <arpa/inet.h>

#include "codec/wire.h"
#include "format/addresses.h"

namespace kmchan::format {
namespace {

using BigEndian = codec::Dialect<std::endian::big, uint32_t>;

constexpr size_t kMacSize = 6;
constexpr uint32_t kWordBits = 32;
constexpr uint32_t kLabelBits = 20;

template <class Address>
Scratch<> ip_text(int local_family, ByteView bytes) {
  const auto address = bytes.read<Address>();
  char text[INET6_ADDRSTRLEN];
  return Scratch<>([&](Line line) { line.print("%s", inet_ntop(local_family, &address, text, sizeof text)); });
}

/// A multicast route carries a group and a source together, and is longer than one address.
void print_ip(Line line, ByteView key, uint32_t bits, Scratch<> (*text_of)(ByteView), size_t size) {
  line.print("%s", text_of(key).c_str());
  if (bits > size * CHAR_BIT) line.print(",%s", text_of(key.sub(size)).c_str());
}

/// The label follows a prefix of 0, 16 or 32 bits, and may be followed by the rest of its byte.
void print_label(Line line, ByteView key, uint32_t bits) {
  if (bits == kWordBits) return line.print("%u", key.read<uint32_t>());
  const bool with_stack_bit = bits == 40 || bits == 56;
  const uint32_t label_end = with_stack_bit ? bits - 4 : bits;
  const size_t offset = label_end == 36 ? 2 : label_end == 52 ? 4 : 0;
  const uint32_t entry = key.sub(offset, 3).read_big_endian<uint32_t>();
  line.print("%u", entry >> (kWordBits - kLabelBits));
  if (with_stack_bit) line.print("(S=%u)", entry >> CHAR_BIT & 1);
}

void print_vpls(Line line, ByteView key, uint32_t bits) {
  if (bits == kWordBits) return line.print("%u", key.read<uint32_t>());
  for (size_t i = 0; i < prefix_size(bits) && !line.overflowed(); ++i)
    line.print("%s%x", i == 0 ? "" : ".", key.read<uint8_t>(i));
}

/// A VLAN, then a MAC address, an IPv4 group, or all multicast.
void print_switching(Line line, ByteView key, uint32_t bits) {
  const ByteView rest = key.sub(sizeof(uint16_t));
  line.print("%u, ", key.read<uint16_t>());
  switch (bits) {
    case 64: return line.print("%s", mac_text(rest).c_str());
    case 48: return line.print("%s", ipv4_text(rest).c_str());
    case 20: return line.print("%u.0.0.0", rest.read<uint8_t>() & 0xf0U);
    default: return line.print("*");
  }
}

void print_fibre_channel(Line line, ByteView key, uint32_t bits) {
  line.print("%u, ", key.read<uint16_t>());
  if (bits < 3) return line.print("*");
  line.print("%02x, %02x:%02x:%02x", key.read<uint8_t>(2), key.read<uint8_t>(3), key.read<uint8_t>(4),
             key.read<uint8_t>(5));
}

/// A MAC address, an IP address and a VLAN.
void print_snooping(Line line, ByteView key, Scratch<> (*text_of)(ByteView), size_t size) {
  line.print("%u/%s/%s", key.read<uint16_t>(kMacSize + size), mac_text(key).c_str(),
             text_of(key.sub(kMacSize)).c_str());
}

void print_dump(Line line, ByteView key, uint32_t bits, uint8_t style) {
  for (size_t i = 0; i < prefix_size(bits) && !line.overflowed(); ++i) {
    if (style == KMLIB_PREFIX_HEXADECIMAL) {
      line.print("%s%02x", i == 0 ? "0x" : "", key.read<uint8_t>(i));
    } else {
      line.print("%s%d", i == 0 ? "" : ".", key.read<uint8_t>(i));
    }
  }
  line.print("/%u", bits);
}

void print_prefix(Line line, ByteView key, uint32_t bits, uint8_t family, uint8_t style) {
  if (key.empty() || bits == 0) return;
  if (style == KMLIB_PREFIX_NATURAL) {
    if (family == KMLIB_AF_INET) return print_ip(line, key, bits, ipv4_text, sizeof(in_addr));
    if (family == KMLIB_AF_INET6) return print_ip(line, key, bits, ipv6_text, sizeof(in6_addr));
    if (family == KMLIB_AF_MPLS && bits >= kLabelBits) return print_label(line, key, bits);
  }
  switch (family) {
    case KMLIB_AF_VPLS:
    case KMLIB_AF_SATELLITE_VPLS: return print_vpls(line, key, bits);
    case KMLIB_AF_ETHERNET_SWITCHING: return print_switching(line, key, bits);
    case KMLIB_AF_VMEMBERS:
    case KMLIB_AF_FC_FMEMBERS:
      if (key.read<uint16_t>(4) == 1) line.print("%u, %d", key.read_big_endian<uint32_t>(0), key.read<uint16_t>(8));
      return;
    case KMLIB_AF_MSTI: return line.print("%u, %d", key.read_big_endian<uint32_t>(0), key.read<uint16_t>(4));
    case KMLIB_AF_FIBRE_CHANNEL: return print_fibre_channel(line, key, bits);
    case KMLIB_AF_FABRIC_MULTICAST:
      return line.print("%u:%u", key.read_big_endian<uint32_t>(0), key.read_big_endian<uint32_t>(4));
    case KMLIB_AF_FABRIC_REPLICATION:
      return line.print("%u:%u:%u", key.read_big_endian<uint32_t>(0), key.read_big_endian<uint32_t>(4),
                        key.read_big_endian<uint32_t>(8));
    case KMLIB_AF_DHCP_SNOOPING: return print_snooping(line, key, ipv4_text, sizeof(in_addr));
    case KMLIB_AF_DHCPV6_SNOOPING: return print_snooping(line, key, ipv6_text, sizeof(in6_addr));
    default: return print_dump(line, key, bits, style);
  }
}

}  // namespace

Scratch<> ipv4_text(ByteView bytes) { return ip_text<in_addr>(AF_INET, bytes); }

Scratch<> ipv6_text(ByteView bytes) { return ip_text<in6_addr>(AF_INET6, bytes); }

Scratch<> ipv4_text(uint32_t address) {
  uint8_t bytes[sizeof address];
  BigEndian::store(bytes, address);
  return ipv4_text(ByteView(bytes, sizeof bytes));
}

Scratch<> mac_text(ByteView bytes) {
  const auto mac = bytes.read<idl_ether_addr>();
  return Scratch<>([&](Line line) { line.print_hex({mac.octet, kMacSize}, ":"); });
}

Scratch<> short_mac_text(const uint8_t (&mac)[6]) {
  return Scratch<>([&](Line line) { line.print("%x:%x:%x:%x:%x:%x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]); });
}

Scratch<> esi_text(const Esi& esi) {
  return Scratch<>([&](Line line) { line.print_hex({esi, sizeof esi}, ":"); });
}

Scratch<> prefix_text(ByteView bytes, uint32_t length_in_bits, uint8_t family, uint8_t style) {
  return Scratch<>([&](Line line) { print_prefix(line, bytes, length_in_bits, family, style); });
}

Scratch<> prefix_text(const prefix& value, uint8_t family, uint8_t style) {
  return prefix_text({value.pfx_addr, value.pfx_addr_len}, value.pfx_plen, family, style);
}

}  // namespace kmchan::format

char* kmlib_format_prefix(char* text, uint32_t size, const void* addr, uint32_t plen, uint32_t family, uint32_t style) {
  if (text == nullptr || size == 0) return text;
  *text = '\0';
  // The caller vouches for the bytes that the family needs, and only those are read.
  kmchan::format::print_prefix(kmchan::format::BufferLine(text, static_cast<int>(std::min<uint32_t>(size, INT_MAX))),
                               {addr, INT_MAX}, plen, static_cast<uint8_t>(family), static_cast<uint8_t>(style));
  return text;
}
