// The text of a native socket address.
#include <kmhost/resolver.h>
#include <strings.h>

#include <algorithm>
#include <array>

#include "format/addresses.h"

namespace kmchan::format {
namespace {

/// Where the address proper lies in an IPv4 or TNP socket address: after length, family and port.
constexpr size_t kAddressOffset = 4;
constexpr size_t kHostNameSize = 256;

/// What follows the first dot of this machine's name. Asked once in the life of the process.
const char* local_domain() {
  static char own_name[kHostNameSize + 1];
  static const char* domain = nullptr;
  if (domain == nullptr) {
    const char* dot = kmhost_gethostname(own_name, kHostNameSize) == 0 ? std::strchr(own_name, '.') : nullptr;
    domain = dot != nullptr ? dot + 1 : "";
  }
  return domain;
}

/// Prints the address's name without the local domain, and returns whether it has one.
bool print_host_name(Line line, ByteView ipv4) {
  const auto address = ipv4.read<std::array<uint8_t, 4>>();
  char name[KMLIB_FORMAT_FULL_SIZE];
  if (kmhost_gethostbyaddr(address.data(), name, sizeof name) != 0) return false;
  const char* domain = local_domain();
  char* dot = std::strchr(name, '.');
  while (dot != nullptr && strcasecmp(dot + 1, domain) != 0) dot = std::strchr(dot + 1, '.');
  if (dot != nullptr && *domain != '\0') *dot = '\0';
  line.print("%s", name);
  return true;
}

/// In pairs of bytes, and only whole pairs where the text is full.
void print_dump(Line line, ByteView address) {
  const Scratch<> head([&](Line to) { to.print(" af=0x%x", address.read<kmlib_sockaddr>().sa_family); });
  line.print("%s", head.c_str());
  size_t room = KMLIB_FORMAT_ADDRESS_SIZE - 1 - std::strlen(head.c_str());
  for (ByteView rest = address.sub(offsetof(kmlib_sockaddr, sa_data)); !rest.empty(); rest = rest.sub(2)) {
    const ByteView pair = rest.sub(0, 2);
    const size_t width = 1 + 2 * pair.size();
    if (width > room) return;
    room -= width;
    line.print(" ");
    line.print_hex(pair);
  }
}

}  // namespace

ByteView first_address(const sockaddr_idl* items, uint32_t count) {
  if (items == nullptr || count == 0 || items->saidl_native == nullptr) return {};
  const ByteView claimed(items->saidl_native, *reinterpret_cast<const uint8_t*>(items->saidl_native));
  const sockaddr_idl_int& form = items->saidl_int;
  const bool raw = form.sai_kind == SAI_KIND_GENERIC && form.sai_gen.isg_bytes == claimed.data();
  return raw ? claimed.sub(0, form.sai_gen.isg_len) : claimed;
}

Scratch<> sockaddr_text(ByteView address, uint32_t flags) {
  return Scratch<>([&](Line line) {
    if (address.empty()) return;
    const ByteView host = address.sub(kAddressOffset);
    switch (address.read<kmlib_sockaddr>().sa_family) {
      case KMLIB_AF_INET:
        if ((flags & KMLIB_FORMAT_NUMERIC) != 0 || !print_host_name(line, host))
          line.print("%s", ipv4_text(host).c_str());
        return;
      case KMLIB_AF_TNP: return line.print("0x%02x/8", host.read<uint32_t>());
      default: return print_dump(line, address);
    }
  });
}

}  // namespace kmchan::format

char* kmlib_format_sockaddr(char* text, const kmlib_sockaddr* address, uint32_t length, uint32_t numeric) {
  if (text == nullptr) return nullptr;
  // The caller may hold fewer bytes than the length byte says, as a raw address in a received record may.
  const kmchan::ByteView bytes(address, address != nullptr ? std::min<uint32_t>(length, address->sa_len) : 0);
  const uint32_t flags = static_cast<uint8_t>(numeric) != 0 ? KMLIB_FORMAT_NUMERIC : 0;
  std::memcpy(text, kmchan::format::sockaddr_text(bytes, flags).c_str(), KMLIB_FORMAT_ADDRESS_SIZE);
  return text;
}
