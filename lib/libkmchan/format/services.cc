// What is done to traffic besides forwarding it: filters, sampling, monitoring, security associations and injection.
#include <kmchan/asp.h>
#include <kmchan/firewall.h>
#include <kmchan/sadb.h>
#include <kmchan/sampling.h>

#include "format/addresses.h"
#include "format/bodies.h"
#include "format/tables.h"

namespace kmchan::format {
namespace {

constexpr Named kDirections[] = {{KMLIB_SA_INBOUND, "inbound"}, {KMLIB_SA_OUTBOUND, "outbound"}};

/// The items that follow the fixed part of a native message, each filled up to a word.
class VariablePart {
 public:
  explicit VariablePart(ByteView message) : rest_(message.sub(message.read<kmlib_native_hdr>().rtsh_fixed_len)) {}

  std::string_view next_text(size_t length) { return next(round_up(length)).text(0, length); }

  Scratch<> next_prefix(uint32_t bits, uint8_t family) {
    return prefix_text(next(round_up(prefix_size(bits))), bits, family);
  }

 private:
  ByteView next(size_t size) {
    const ByteView item = rest_.sub(0, size);
    rest_ = rest_.sub(size);
    return item;
  }

  ByteView rest_;
};

/// The addresses with which an ARP packet ends.
struct ArpAddresses {
  uint8_t sender_mac[6];
  uint8_t sender_ip[4];
  uint8_t target_mac[6];
  uint8_t target_ip[4];
};

/// The data that come with an injected ARP packet.
struct ArpTransmit {
  uint32_t l2;
  uint32_t l3;
  uint32_t reserved;
};

/// Nothing in the message says what the packet is: ARP is told by who sends it, and by its sizes.
bool injects_arp(const pktinject_msg& injection) {
  constexpr uint32_t kArpSender = 26;
  constexpr uint32_t kShortestPacket = 29;
  return injection.pi_hdr.rtsh_id == kArpSender && injection.pi_proto == 0 && injection.pi_plen >= kShortestPacket &&
         injection.pi_dlen == sizeof(ArpTransmit);
}

}  // namespace

void print_firewall(Line line, const dfw_msg& filter) {
  const ByteView data(filter.data, filter.data_len);
  if (data.empty()) return;
  const auto head = data.read<kmlib_dfw_compiled_head>();
  line.print("name=%.*s af=%d idx=%d fulllen=%d", KM_TEXT(text_view(head.name)), filter.af, filter.idx, filter.fulllen);
}

void print_sampling(Line line, const sample_msg& sampling) {
  line.print(
      "proto=%d, rate=%d, max-pps=%d, NH-index=%d, class=%d, run-len=%d, num_ingr_ifl %d, num_egr_ifl %d, "
      "num_ingr_vlan %d, num_egr_vlan %d, ifd-index=%d, op_bd_id %d, inst_id=%d, inst_name=%.*s, flags=%#x",
      sampling.proto, sampling.rate, sampling.max_pps, sampling.nh_index, sampling.sample_class, sampling.run_len,
      sampling.num_ingr_ifl, sampling.num_egr_ifl, sampling.num_ingr_vlan, sampling.num_egr_vlan, sampling.ifd_index,
      sampling.op_bd_id, sampling.inst_id, KM_TEXT(text_view(sampling.inst_name)), sampling.flags);
}

void print_analyzer(Line line, const analyzer_msg& analyzer) {
  line.print("an_index=%u op_nh=%u num_ingr_ifl=%u num_egr_ifl=%u num_ingr_vlan=%u num_egr_vlan=%u op_vlan_id=%u",
             analyzer.an_index, analyzer.op_nh.value, analyzer.num_ingr_ifl, analyzer.num_egr_ifl,
             analyzer.num_ingr_vlan, analyzer.num_egr_vlan, analyzer.op_vlan_id);
}

void print_monitoring(Line line, ByteView message) {
  const auto entry = message.read<mon_msg>();
  VariablePart items(message);
  const std::string_view name = items.next_text(entry.name_len);
  line.print("%.*s.%d, af=%d, at=%u, it=%d, agg int=%d, serv %d, aggr 0x%x", KM_TEXT(name), entry.unit, entry.af,
             entry.at, entry.it, entry.agg_int, entry.serv, entry.aggr);
  for (size_t i = 0; const uint32_t bits : array_view(entry.dst_plen, entry.num_dst))
    line.print("dst (%s:%u)", items.next_prefix(bits, entry.af).c_str(), entry.dst_port[i++]);
  const Scratch<> source = items.next_prefix(entry.src_plen, entry.af);
  const std::string_view group = items.next_text(entry.group_len);
  line.print("src (%s:%u) group (%.*s)", source.c_str(), entry.src_port, KM_TEXT(group));
}

void print_security_association(Line line, ByteView message) {
  const auto association = message.read<kmlib_sa_msg>();
  const std::string_view name =
      association.name_len != 0 ? VariablePart(message).next_text(association.name_len) : "null";
  line.print("sadb name=%.*s direc=%s spi=%d proto=%d idx=%d iflidx=%d", KM_TEXT(name),
             name_or(kDirections, association.direction, "passthru"), association.spi, association.protocol,
             association.index, association.ifl_index);
}

void print_service_pic_config(Line line, ByteView message) {
  const auto config = message.read<kmlib_asp_cfg_msg>();
  line.print("picidx=%d, cfgtype=%d, cfgidx=%d", config.pic_index, config.cfg_type, config.cfg_index);
}

void print_packet_injection(Line line, const pktinject_msg& injection) {
  line.print("proto=%d id=%d seq-no=%d plen=%d dlen=%d", injection.pi_proto, injection.pi_hdr.rtsh_id,
             injection.pi_hdr.rtsh_seq, injection.pi_plen, injection.pi_dlen);
  if (!injects_arp(injection)) return;
  const auto transmit = ByteView(injection.pi_data, injection.pi_dlen).read<ArpTransmit>();
  const ByteView arp = ByteView(injection.pi_pkt, injection.pi_plen).sub(injection.pi_plen - sizeof(ArpAddresses));
  line.print(" l2=%d l3=%d sip=%s smac=%s tip=%s tmac=%s", transmit.l2, transmit.l3,
             ipv4_text(arp.sub(offsetof(ArpAddresses, sender_ip))).c_str(),
             mac_text(arp.sub(offsetof(ArpAddresses, sender_mac))).c_str(),
             ipv4_text(arp.sub(offsetof(ArpAddresses, target_ip))).c_str(),
             mac_text(arp.sub(offsetof(ArpAddresses, target_mac))).c_str());
}

}  // namespace kmchan::format
