// Small blobs of forwarding state: IPsec tunnels, interface sets, layer-2 tokens and bindings, periodic packets.
#include "codecs/evpn.h"
#include "codecs/ifset.h"
#include "codecs/service_blobs.h"
#include "format/addresses.h"
#include "format/gencfg/payloads.h"
#include "format/records.h"

namespace kmchan::format {
namespace {

struct IpsecKey {
  uint32_t tunnel_id;
  uint32_t spi;
};

struct L2Token {
  uint32_t token;
  uint16_t type;
  uint16_t reserved;
  uint32_t ifl_index;
  uint16_t route_table;
};
KMLIB_ASSERT_OFFSET(L2Token, route_table, 12);

enum PeriodicPacketType : uint16_t { kBfd = 0, kVrrp = 1 };

struct PeriodicPacketRule {
  uint32_t reserved;
  uint32_t nexthop_index;
};

/// A word that the key does not hold whole is 0.
uint32_t key_word(const gencfg_msg& message, size_t index) {
  const ByteView word = key_of(message).sub(index * sizeof(uint32_t));
  return word.has(0, sizeof(uint32_t)) ? word.read<uint32_t>() : 0;
}

Scratch<> address_text(const gencfg_mac_ip& binding, uint16_t minor_type) {
  const ByteView address(binding.ip, sizeof binding.ip);
  switch (minor_type) {
    case KMLIB_MAC_IP_MINOR_INET: return ipv4_text(address);
    case KMLIB_MAC_IP_MINOR_INET6: return ipv6_text(address);
    default: return {};
  }
}

}  // namespace

void print_ipsec_blob(Line line, const gencfg_msg& message) {
  const auto key = whole_key<IpsecKey>(message);
  line.print(" Type %s tunnel id %x spi %x", kmlib_gencfg_format_ipsectype(message.minor_type), key.tunnel_id, key.spi);
}

void print_interface_set_blob(Line line, const gencfg_msg& message) {
  const Decoded<iflset_blob> set(blob_of(message));
  line.print(" iflset name: %.*s, index: %u, interface name: %.*s, devindex %u, dynamic: %s",
             KM_TEXT(text_view(set->iflset_name)), set->index, KM_TEXT(text_view(set->ifname)), set->devindex,
             set->dynamic != 0 ? "yes" : "no");
}

void print_l2_token_blob(Line line, const gencfg_msg& message) {
  const auto token = blob_of(message).read<L2Token>();
  line.print(" token: 0x%x, type: %s, iflidx: %u, rtt: %d", token.token, kmlib_gencfg_format_l2token_type(token.type),
             token.ifl_index, token.route_table);
}

void print_periodic_packet_blob(Line line, const gencfg_msg& message) {
  const char* type = kmlib_format_ppm_type(message.minor_type);
  const auto rule = blob_of(message).read<PeriodicPacketRule>();
  switch (message.minor_type) {
    case kBfd:
      return line.print(" PPM minor type = %s, Key(discriminator) %u, NH-Index %u", type, key_word(message, 0),
                        rule.nexthop_index);
    case kVrrp:
      return line.print(" PPM minor type = %s, Key(IFL:Group:IP-Ver) %u::%u::%u, NH-Index %u", type,
                        key_word(message, 0), key_word(message, 1), key_word(message, 2), rule.nexthop_index);
    default: return line.print("\nPPM minor type %d [UNKNOWN ?!]", message.minor_type);
  }
}

void print_evpn_blob(Line line, const gencfg_msg& message) {
  // The other minor types get the same line, with zeros.
  const bool is_leaf = message.minor_type == KMLIB_EVPN_MINOR_ETREE_LEAF;
  const Decoded<rpd_evpn_etree_leaf_gencfg> leaf(is_leaf ? blob_of(message) : ByteView());
  line.print(" version %d lsys_id %d label %d", leaf->version, leaf->lsys_id, leaf->label);
}

void print_mac_ip_blob(Line line, const gencfg_msg& message) {
  const Decoded<gencfg_mac_ip> binding(blob_of(message));
  if (binding.result() < 0) return;
  line.print("IP: %s, MAC: %s BD %u IFL index %u", address_text(*binding, message.minor_type).c_str(),
             short_mac_text(binding->mac).c_str(), binding->bd, binding->ifl_index);
}

}  // namespace kmchan::format
