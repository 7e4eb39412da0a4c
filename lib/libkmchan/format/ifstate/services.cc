// The state of filters, protection, services and generic configuration.
#include <kmchan/idl/gencfg.h>

#include "format/ifstate/objects.h"

namespace kmchan::format::ifstate {
namespace {

struct Filter {
  uint32_t index;
  uint8_t af;
  uint8_t flavor;
};
KMLIB_ASSERT_OFFSET(Filter, flavor, 5);

enum DdosSubtype : uint32_t { kGlobalControl, kGlobalStates, kProtocol, kProtocolStates };

struct Ddos {
  uint32_t subtype;
  uint32_t global_flags;
  uint16_t protocol;
  uint8_t reserved[2];
  uint32_t protocol_states;
};
KMLIB_ASSERT_OFFSET(Ddos, protocol_states, 12);

struct Monitor {
  char name[60];
  uint16_t unit;
  uint8_t reserved1[250];
  uint16_t source_port;
  uint16_t group_index;
  uint16_t inactive_timeout;
  uint16_t active_timeout;
  uint16_t tcp_fin_timeout;
  uint16_t export_interval;
  uint8_t reserved2;
  uint8_t engine_type;
  uint8_t reserved3[2];
  uint32_t service;
};
KMLIB_ASSERT_OFFSET(Monitor, service, 328);

/// The name follows.
struct SecurityAssociation {
  uint8_t reserved1[4];
  uint32_t unit_index;
  uint16_t channel;
  uint8_t reserved2[2];
  uint32_t spi;
  uint8_t reserved3[4];
  uint16_t index;
  uint8_t direction;
  uint8_t protocol;
};
KMLIB_ASSERT_OFFSET(SecurityAssociation, protocol, 23);

struct ServiceConfig {
  uint16_t pic_index;
  uint16_t type;
  uint16_t index;
  uint16_t length;
};
KMLIB_ASSERT_OFFSET(ServiceConfig, length, 6);

struct Collector {
  char monitor_name[60];
  char name[60];
  char input_name[60];
  char file_spec_name[60];
};
KMLIB_ASSERT_OFFSET(Collector, file_spec_name, 180);

/// The name follows.
struct Aggregator {
  uint32_t id;
  uint32_t address;
  uint32_t pic;
  uint32_t nic;
};
KMLIB_ASSERT_OFFSET(Aggregator, nic, 12);

/// The key follows its length directly.
struct GenericConfig {
  uint16_t major_type;
  uint16_t minor_type;
  uint32_t kid;
  uint32_t flags;
  uint8_t key_length;
};
KMLIB_ASSERT_OFFSET(GenericConfig, key_length, 12);

constexpr size_t kKeyOffset = offsetof(GenericConfig, key_length) + 1;

/// Holds the numbers and the longest key.
constexpr int kGenericConfigTextSize = 128 + 2 * UINT8_MAX;

}  // namespace

void print_filter(Line line, ByteView info) {
  const auto filter = info.read<Filter>();
  line.print("\t\t dfw  af %d filter %u flav %d\n", filter.af, filter.index, filter.flavor);
}

void print_ddos(Line line, ByteView info) {
  const auto ddos = info.read<Ddos>();
  switch (ddos.subtype) {
    case kGlobalControl: return line.print("\t\t global ctrl flag 0x%x\n", ddos.global_flags);
    case kGlobalStates: return line.print("\t\t global states 0x%x\n", ddos.global_flags);
    case kProtocol: return line.print("\t\t proto 0x%x\n", ddos.protocol);
    case kProtocolStates: return line.print("\t\t proto 0x%x, states 0x%x\n", ddos.protocol, ddos.protocol_states);
    default: return;
  }
}

void print_monitor(Line line, ByteView info) {
  const auto monitor = info.read<Monitor>();
  line.print(
      "\tname %.*s %d src_port %d grp_idx %d act %u inact %u tcp_fin %u agg exp_int %d eng_type %d, service %u\n",
      KM_TEXT(text_view(monitor.name)), monitor.unit, monitor.source_port, monitor.group_index, monitor.active_timeout,
      monitor.inactive_timeout, monitor.tcp_fin_timeout, monitor.export_interval, monitor.engine_type, monitor.service);
}

void print_security_association(Line line, ByteView info) {
  const auto sa = info.read<SecurityAssociation>();
  line.print("\tsadb index %d channel %d spi %d direc %d proto %d ifl %u name %.*s\n", sa.index, sa.channel, sa.spi,
             sa.direction, sa.protocol, sa.unit_index, KM_TEXT(info.text(sizeof sa)));
}

void print_service_config(Line line, ByteView info) {
  const auto config = info.read<ServiceConfig>();
  line.print("\t type (%u) idx (%u) len (%u) picidx (%u)\n", config.type, config.index, config.length,
             config.pic_index);
}

void print_collector(Line line, ByteView info) {
  const auto collector = info.read<Collector>();
  line.print("\t cp_name (%.*s) mo_name (%.*s) iif_name (%.*s) fspec_name (%.*s)\n", KM_TEXT(text_view(collector.name)),
             KM_TEXT(text_view(collector.monitor_name)), KM_TEXT(text_view(collector.input_name)),
             KM_TEXT(text_view(collector.file_spec_name)));
}

void print_aggregator(Line line, ByteView info) {
  const auto aggregator = info.read<Aggregator>();
  line.print("\t id (%d) ipaddr (%d) pic/nic (%d/%d) name (%.*s)\n", aggregator.id, aggregator.address, aggregator.pic,
             aggregator.nic, KM_TEXT(info.text(sizeof aggregator)));
}

void print_generic_config(Line line, ByteView info) {
  const auto config = info.read<GenericConfig>();
  const Scratch<kGenericConfigTextSize> text;
  text.print("\tmajor 0x%x minor 0x%x kid 0x%x flags 0x%x", config.major_type, config.minor_type, config.kid,
             config.flags);
  if ((config.flags & KMLIB_GENCFG_FLAG_KEY) != 0) {
    text.print(" keylen %d key 0x", config.key_length);
    text.print_hex(info.sub(kKeyOffset, config.key_length));
  }
  // A long key gives way to the line's end. For this kind alone, the position then moves past the NUL.
  const int room = std::max(line.remaining() - static_cast<int>(sizeof "\n"), 0);
  line.print("%.*s\n%c", room, text.c_str(), '\0');
}

}  // namespace kmchan::format::ifstate
