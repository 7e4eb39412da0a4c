// The printers of generic-configuration blobs, one for each major type that has a text.
#pragma once

#include <kmchan/format_gencfg.h>

#include "format/line.h"

/// The two arguments of "%.*s" for a record's member of the kind `text`. An absent one is empty.
#define KM_MEMBER_TEXT(member) KM_TEXT(kmchan::text_view(member, member##_len))

namespace kmchan::format {

inline ByteView blob_of(const gencfg_msg& message) { return {message.blob, message.blob_len}; }
inline ByteView key_of(const gencfg_msg& message) { return {message.key, message.key_len}; }

/// The key if it has just the size of a `Key`, and zeros otherwise.
template <class Key>
Key whole_key(const gencfg_msg& message) {
  return message.key_len == sizeof(Key) ? key_of(message).read<Key>() : Key{};
}

using BlobPrinter = void(Line line, const gencfg_msg& message);

/// Runs a printer for an exported call, which has its caller's cursor.
inline void append_with(BlobPrinter& print, const gencfg_msg* message, char** position, int* remaining) {
  if (message != nullptr && position != nullptr && remaining != nullptr) print({position, remaining}, *message);
}

BlobPrinter print_cos_blob;
BlobPrinter print_firewall_blob;
BlobPrinter print_usp_blob;
BlobPrinter print_dhcp_blob;
BlobPrinter print_macsec_blob;
BlobPrinter print_multicast_filter_blob;

// access.cc
BlobPrinter print_l2tp_cos_blob;
BlobPrinter print_l2tp_policer_blob;
BlobPrinter print_ancp_blob;
BlobPrinter print_mobile_edge_blob;
BlobPrinter print_subscriber_interface_blob;
BlobPrinter print_broadband_edge_blob;
BlobPrinter print_object_in_use_blob;

// forwarding.cc
BlobPrinter print_ipsec_blob;
BlobPrinter print_interface_set_blob;
BlobPrinter print_l2_token_blob;
BlobPrinter print_periodic_packet_blob;
BlobPrinter print_evpn_blob;
BlobPrinter print_mac_ip_blob;

// fpdl.cc
BlobPrinter print_fpdl_definition_blob;
BlobPrinter print_fpdl_instance_blob;
BlobPrinter print_fpdl_item_blob;
BlobPrinter print_fpdl_binding_blob;

// platform.cc
BlobPrinter print_upgrade_blob;
BlobPrinter print_satellite_blob;
BlobPrinter print_redundancy_group_blob;
BlobPrinter print_led_blob;

// telemetry.cc
BlobPrinter print_lldp_blob;
BlobPrinter print_agent_blob;
BlobPrinter print_analytics_blob;

}  // namespace kmchan::format
