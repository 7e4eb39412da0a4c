// Interface addresses, destinations and mismatches.
#include <arpa/inet.h>

#include "format/addresses.h"
#include "format/bodies.h"
#include "format/records.h"

namespace kmchan::format {
namespace {

template <class Subnet>
void print_subnet_mac(Line line, const char* title, const Subnet& subnet) {
  line.print(" %s TLV, status: %d, MAC: %s", title, subnet.status, short_mac_text(subnet.mac).c_str());
}

void print_preferred_source(Line line, const ifa_msg& address, const if_subnet_pref_src_ip_msg& source) {
  if (address.af != KMLIB_AF_INET && address.af != KMLIB_AF_INET6) return;
  const uint32_t ipv4 = htonl(source.ipv4_addr);
  const ByteView bytes =
      address.af == KMLIB_AF_INET ? ByteView(&ipv4, sizeof ipv4) : ByteView(source.ipv6_addr, sizeof source.ipv6_addr);
  line.print(" SUBNET_PREF_SRC_IP TLV, status: %d, IP: %s, MAC: %s", source.status,
             prefix_text(bytes, address.local.pfx_plen, address.af).c_str(), short_mac_text(source.mac).c_str());
}

void print_option(Line line, const ifa_msg& address, const rts_msg_info& option) {
  const auto& arm = option.rmi_arm;
  switch (option.rmi_code) {
    case RMI_IF_SUBNET_PROXY_MSG: return print_subnet_mac(line, "SUBNET_PROXY", arm.if_subnet_proxy_msg);
    case RMI_IF_SUBNET_PREF_SRC_MAC_MSG:
      return print_subnet_mac(line, "SUBNET_PREF_SRC_MAC", arm.if_subnet_pref_src_mac_msg);
    case RMI_IF_SUBNET_PREF_SRC_IP_MSG: return print_preferred_source(line, address, arm.if_subnet_pref_src_ip_msg);
    default: return;
  }
}

}  // namespace

void print_interface_address(Line line, const ifa_msg& address) {
  line.print("%s local=%s dest=%s idx=%u, gen=%d, flag=0x%x", kmlib_format_af(address.af),
             prefix_text(address.local, address.af).c_str(), prefix_text(address.dest, address.af).c_str(),
             address.idx.idx_value, address.gen, address.flags);
  for_each_option(address.hdr, [&](const rts_msg_info& option) { print_option(line, address, option); });
}

void print_interface_destination(Line line, const ifdest_msg& destination) {
  line.print("%.*s.%u, af %d, %s, pfx %s/%u", KM_TEXT(text_view(destination.ifde_name, destination.ifde_name_len)),
             destination.ifde_unit, destination.ifde_af,
             (destination.ifde_flags & KMLIB_IFDEST_FLAG_DOWN) != 0 ? "down" : "up",
             prefix_text(destination.ifde_prefix, destination.ifde_af).c_str(), destination.ifde_prefix.pfx_plen);
}

void print_interface_mismatch(Line line, const res_msg_evo& mismatch) {
  line.print("%s ifidx=%u plen=0x%x prefix=%s", kmlib_format_af(mismatch.res_af), mismatch.res_value4.idx_value,
             mismatch.res_prefix.pfx_plen,
             prefix_text(mismatch.res_prefix, mismatch.res_af, KMLIB_PREFIX_HEXADECIMAL).c_str());
}

}  // namespace kmchan::format
