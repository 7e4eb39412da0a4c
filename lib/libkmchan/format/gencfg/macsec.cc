// MACsec blobs, one field a line.
#include "codecs/macsec.h"

#include <cinttypes>

#include "format/gencfg/payloads.h"
#include "format/records.h"
#include "format/tables.h"

namespace kmchan::format {
namespace {

constexpr const char* kChannelDirections[] = {"unknown", "receive", "transmit", "unknown"};
constexpr const char* kFilterDirections[] = {"unknown", "ingress", "egress", "both", "unknown"};
constexpr const char* kFilterTypes[] = {"unknown", "src_mac", "dst_mac", "ether_type", "vlan_tag", "unknown"};
constexpr const char* kFilterActions[] = {"unknown", "allow", "drop", "port_down", "unknown"};

void print_sci(Line line, const uint8_t* sci) {
  line.print("%x:%x:%x:%x:%x:%x/%x%x", sci[0], sci[1], sci[2], sci[3], sci[4], sci[5], sci[6], sci[7]);
}

void print_channel(Line line, const char* label, const uint8_t* sci) {
  line.print(" %s: ", label);
  print_sci(line, sci);
  line.print("\n");
}

void print_status(Line line, uint8_t status) { line.print(" status: %s\n", status != 0 ? "enable" : "disable"); }

/// The key must never reach a trace, so neither does any field that might hold it.
void print(Line line, const gencfg_interface_macsec& association) {
  line.print(" ");
  print_channel(line, "secure channel id", association.sci);
  line.print(" association number: %d\n next pn: %d\n ssci: ", association.an, association.next_pn);
  line.print_hex({association.ssci, sizeof association.ssci}, ":");
  line.print("\n salt: ");
  line.print_hex({association.salt, sizeof association.salt}, ":");
  line.print("\n sak: <encrypted>\n");
}

void print(Line line, const gencfg_secy_params& channel) {
  print_channel(line, "secure channel id", channel.sci);
  line.print(" direction: %s\n encryption: %s\n", row_or_last(kChannelDirections, channel.direction),
             channel.encryption != 0 ? "enabled" : "disabled");
  line.print(" flags: %x\n cipher: %d\n replay_protect_window_size: %d\n max_frame_size: %d\n offset: %d\n",
             channel.flags, channel.cipher, channel.replay_protect_window_size, channel.max_frame_size, channel.offset);
}

void print(Line line, const gencfg_sc_params& pair) {
  print_channel(line, "tx secure channel id", pair.tx_sci);
  print_channel(line, "rx secure channel id", pair.rx_sci);
}

void print(Line line, const gencfg_sc_enable& channel) {
  print_channel(line, "secure channel id", channel.sci);
  print_status(line, channel.status);
}

void print_value(Line line, const gencfg_macsec_filter& filter) {
  const uint8_t* mac = filter.value;
  const auto number = ByteView(filter.value, sizeof filter.value).read<uint32_t>();
  switch (filter.filter_type) {
    case KMLIB_MACSEC_FILTER_SRC_MAC:
    case KMLIB_MACSEC_FILTER_DST_MAC: return line.print("%x%x%x%x%x%x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    case KMLIB_MACSEC_FILTER_ETHER_TYPE: return line.print("0x%x", number);
    case KMLIB_MACSEC_FILTER_VLAN_TAG: return line.print("%d", number);
    default: return;
  }
}

void print(Line line, const gencfg_macsec_filter& filter) {
  line.print(" filter direction: %s\n filter type: %s\n value: ", row_or_last(kFilterDirections, filter.direction),
             row_or_last(kFilterTypes, filter.filter_type));
  print_value(line, filter);
  line.print("\n priority: %d\n action: %s\n", filter.priority, row_or_last(kFilterActions, filter.action));
}

void print(Line line, const gencfg_global_disable& global) { print_status(line, global.status); }

void print(Line line, const gencfg_macsec_config_status& device) {
  print_status(line, device.status);
  line.print(" fail-action: %s\n feature-flags: 0x%016" PRIx64 "\n", device.fail_action != 0 ? "accept" : "discard",
             device.feature_flags);
}

template <class Record>
void print_decoded(Line line, const gencfg_msg& message) {
  const char* kind = kmlib_format_macsec_minortype(static_cast<uint8_t>(message.minor_type));
  const Decoded<Record> record(blob_of(message));
  if (!record) return line.print(" minor-type: %s unable to IDL DECODE \n", kind);
  line.print("\n minor-type: %s\n", kind);
  if constexpr (requires { record->ifd_index; }) line.print(" ifd_index: %d\n", record->ifd_index);
  print(line, *record);
}

}  // namespace

void print_macsec_blob(Line line, const gencfg_msg& message) {
  switch (message.minor_type) {
    case KMLIB_MACSEC_MINOR_SA: return print_decoded<gencfg_interface_macsec>(line, message);
    case KMLIB_MACSEC_MINOR_SC: return print_decoded<gencfg_secy_params>(line, message);
    case KMLIB_MACSEC_MINOR_SC_ASSOCIATION: return print_decoded<gencfg_sc_params>(line, message);
    case KMLIB_MACSEC_MINOR_SC_ENABLE: return print_decoded<gencfg_sc_enable>(line, message);
    case KMLIB_MACSEC_MINOR_FILTER: return print_decoded<gencfg_macsec_filter>(line, message);
    case KMLIB_MACSEC_MINOR_GLOBAL_DISABLE: return print_decoded<gencfg_global_disable>(line, message);
    case KMLIB_MACSEC_MINOR_CONFIG_STATUS: return print_decoded<gencfg_macsec_config_status>(line, message);
    default: return;
  }
}

}  // namespace kmchan::format

using namespace kmchan::format;

void kmlib_format_gencfg_macsec(const gencfg_msg* message, char** position, int* remaining) {
  append_with(print_macsec_blob, message, position, remaining);
}

const char* kmlib_format_macsec_sci(const uint8_t* sci) {
  static char text[sizeof "ff:ff:ff:ff:ff:ff/ffff"];
  if (sci == nullptr) return "";
  print_sci(BufferLine(text, sizeof text), sci);
  return text;
}
