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

// Fields of several bytes are written out in texts of the process before they are appended, so that each piece of
// a trace is a single append. Like the rest of the formatter, this keeps it to one thread.

const char* ssci_text(const uint8_t (&ssci)[4]) {
  static char text[sizeof "ff:ff:ff:ff"];
  BufferLine(text, sizeof text).print_hex({ssci, sizeof ssci}, ":");
  return text;
}

const char* salt_text(const uint8_t (&salt)[12]) {
  static char text[sizeof "ff:ff:ff:ff:ff:ff:ff:ff:ff:ff:ff:ff"];
  BufferLine(text, sizeof text).print_hex({salt, sizeof salt}, ":");
  return text;
}

/// The value of a filter, written as its type says; empty for a type without a value.
const char* value_text(const gencfg_macsec_filter& filter) {
  static char text[128];
  const uint8_t* mac = filter.value;
  const auto number = ByteView(filter.value, sizeof filter.value).read<uint32_t>();
  const BufferLine value(text, sizeof text);
  text[0] = '\0';
  switch (filter.filter_type) {
    case KMLIB_MACSEC_FILTER_SRC_MAC:
    case KMLIB_MACSEC_FILTER_DST_MAC:
      value.print("%x%x%x%x%x%x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
      break;
    case KMLIB_MACSEC_FILTER_ETHER_TYPE: value.print("0x%x", number); break;
    case KMLIB_MACSEC_FILTER_VLAN_TAG: value.print("%d", number); break;
    default: break;
  }
  return text;
}

const char* switch_text(uint8_t status) { return status != 0 ? "enable" : "disable"; }

void print_head(Line line, const char* kind, uint16_t device) {
  line.print("\n minor-type: %s\n ifd_index: %d\n", kind, device);
}

/// The key must never reach a trace, so neither does any field that might hold it.
void print(Line line, const char* kind, const gencfg_interface_macsec& association) {
  line.print("\n minor-type: %s\n ifd_index: %d\n ", kind, association.ifd_index);
  line.print(" secure channel id: %s\n", kmlib_format_macsec_sci(association.sci));
  line.print(" association number: %d\n", association.an);
  line.print(" next pn: %d\n", association.next_pn);
  line.print(" ssci: %s\n", ssci_text(association.ssci));
  line.print(" salt: %s\n", salt_text(association.salt));
  line.print(" sak: <encrypted>\n");
}

void print(Line line, const char* kind, const gencfg_secy_params& channel) {
  print_head(line, kind, channel.ifd_index);
  line.print(" secure channel id: %s\n", kmlib_format_macsec_sci(channel.sci));
  line.print(" direction: %s\n", row_or_last(kChannelDirections, channel.direction));
  line.print(" encryption: %s\n", channel.encryption != 0 ? "enabled" : "disabled");
  line.print(" flags: %x\n", channel.flags);
  line.print(" cipher: %d\n", channel.cipher);
  line.print(" replay_protect_window_size: %d\n", channel.replay_protect_window_size);
  line.print(" max_frame_size: %d\n", channel.max_frame_size);
  line.print(" offset: %d\n", channel.offset);
}

void print(Line line, const char* kind, const gencfg_sc_params& pair) {
  print_head(line, kind, pair.ifd_index);
  line.print(" tx secure channel id: %s\n", kmlib_format_macsec_sci(pair.tx_sci));
  line.print(" rx secure channel id: %s\n", kmlib_format_macsec_sci(pair.rx_sci));
}

void print(Line line, const char* kind, const gencfg_sc_enable& channel) {
  print_head(line, kind, channel.ifd_index);
  line.print(" secure channel id: %s\n", kmlib_format_macsec_sci(channel.sci));
  line.print(" status: %s\n", switch_text(channel.status));
}

void print(Line line, const char* kind, const gencfg_macsec_filter& filter) {
  print_head(line, kind, filter.ifd_index);
  line.print(" filter direction: %s\n", row_or_last(kFilterDirections, filter.direction));
  line.print(" filter type: %s\n", row_or_last(kFilterTypes, filter.filter_type));
  line.print(" value: %s\n", value_text(filter));
  line.print(" priority: %d\n", filter.priority);
  line.print(" action: %s\n", row_or_last(kFilterActions, filter.action));
}

void print(Line line, const char* kind, const gencfg_global_disable& global) {
  line.print("\n minor-type: %s\n status: %s\n", kind, switch_text(global.status));
}

void print(Line line, const char* kind, const gencfg_macsec_config_status& device) {
  print_head(line, kind, device.ifd_index);
  line.print(" status: %s\n", switch_text(device.status));
  line.print(" fail-action: %s\n", device.fail_action != 0 ? "accept" : "discard");
  line.print(" feature-flags: 0x%016" PRIx64 "\n", device.feature_flags);
}

template <class Record>
void print_decoded(Line line, const gencfg_msg& message) {
  const char* kind = kmlib_format_macsec_minortype(static_cast<uint8_t>(message.minor_type));
  const Decoded<Record> record(blob_of(message));
  if (!record) return line.print(" minor-type: %s unable to IDL DECODE \n", kind);
  print(line, kind, *record);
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
