// The blobs of the DHCP daemon: snooping, relay and router-advertisement guard.
#include "codecs/dhcp.h"

#include "format/addresses.h"
#include "format/gencfg/payloads.h"
#include "format/records.h"
#include "format/tables.h"

namespace kmchan::format {
namespace {

// Turns one DHCP gencfg message into text. print_dhcp_blob picks a record type from the minor
// type, print_decoded decodes the blob into that record, and overload resolution then selects the
// print function that writes it. The tables here pair a flag bit with the text for it, spaces
// included, and print_flags applies them to a flag word. Bits that need a value beside their name
// are left out of the tables and handled in the functions for circuit, remote and vendor ids and
// for DHCPv6 options. An unknown minor type adds no text.
constexpr Named kSecurityFlags[] = {
    {KMLIB_XDHCP_BD_NO_DHCP_SNOOP, "no-dhcp-snoop "},     {KMLIB_XDHCP_BD_ARP_INSPECTION, "arp-inspection "},
    {KMLIB_XDHCP_BD_IP_SOURCE_GUARD, "ip-source-guard "}, {KMLIB_XDHCP_BD_NO_DHCPV6_SNOOP, "no-dhcpv6-snoop "},
    {KMLIB_XDHCP_BD_ND_INSPECTION, "nd-inspection "},     {KMLIB_XDHCP_BD_IPV6_SOURCE_GUARD, "ipv6-source-guard "},
};
// The lr-name and ri-name bits of the circuit id are not listed, because print_circuit_id writes a
// value after each of those labels.
constexpr Named kCircuitIdFlags[] = {
    {KMLIB_XDHCP_BD_CIRCUIT_HOST_NAME, " host-name "},
    {KMLIB_XDHCP_BD_CIRCUIT_IFD_NAME, " ifd-name "},
    {KMLIB_XDHCP_BD_CIRCUIT_IFL_NAME, " ifl-name "},
    {KMLIB_XDHCP_BD_CIRCUIT_VLAN_ID, " use-vlan-id "},
};
constexpr Named kRemoteIdFlags[] = {
    {KMLIB_XDHCP_BD_REMOTE_HOST_NAME, " host-name "},
    {KMLIB_XDHCP_BD_REMOTE_MAC, " mac "},
    {KMLIB_XDHCP_BD_REMOTE_IFD_NAME, " ifd-name "},
    {KMLIB_XDHCP_BD_REMOTE_IFL_NAME, " ifl-name "},
};
// Bit positions are those of a single option. Option 37 uses them as they stand in config_flags2,
// option 18 after a shift, so one table serves both.
constexpr Named kV6OptionFlags[] = {
    {KMLIB_XDHCP_V6_HOST_NAME, "host-name "}, {KMLIB_XDHCP_V6_LR_NAME, "lr-name "},
    {KMLIB_XDHCP_V6_RI_NAME, "ri-name "},     {KMLIB_XDHCP_V6_VLAN_NAME, "vlan-name "},
    {KMLIB_XDHCP_V6_VLAN_ID, "vlan-id "},     {KMLIB_XDHCP_V6_IFD_MAC, "ifd-mac "},
    {KMLIB_XDHCP_V6_IFD_NAME, "ifd-name "},   {KMLIB_XDHCP_V6_IFL_NAME, "ifl-name "},
    {KMLIB_XDHCP_V6_IFD_INDEX, "ifd-index "}, {KMLIB_XDHCP_V6_IFL_INDEX, "ifl-index "},
    {KMLIB_XDHCP_V6_IFD_DESCR, "ifd-descr "}, {KMLIB_XDHCP_V6_IFL_DESCR, "ifl-descr "},
};
// The last three names have no trailing space, but whatever can follow them begins with one: two
// set bits give " no-option16 no-option18".
constexpr Named kInterfaceFlags[] = {
    {KMLIB_XDHCP_IFBD_TRUSTED, " trusted "},         {KMLIB_XDHCP_IFBD_UNTRUSTED, " untrusted "},
    {KMLIB_XDHCP_IFBD_NO_OPTION82, " no-option82 "}, {KMLIB_XDHCP_IFBD_NO_DHCPV6_OPTIONS, " no-dhcpv6_options "},
    {KMLIB_XDHCP_IFBD_NO_OPTION16, " no-option16"},  {KMLIB_XDHCP_IFBD_NO_OPTION18, " no-option18"},
    {KMLIB_XDHCP_IFBD_NO_OPTION37, " no-option37"},
};

void print_flags(Line line, std::span<const Named> table, uint32_t flags) {
  // The name goes through "%s" so that it is treated as data and not as a format.
  for_each_flag(table, flags, [&](const char* name) { line.print("%s", name); });
}

/// A text between two others; nothing at all if it is absent.
void print_if_present(Line line, const char* before, const char* text, uint32_t length, const char* after) {
  // The test is on the pointer, not the length, so a non-null text of length zero still prints
  // both delimiters, as in " ifd-desc :><". KM_TEXT fills the two arguments that "%.*s" takes.
  if (text != nullptr) line.print("%s%.*s%s", before, KM_TEXT(text_view(text, length)), after);
}

// Looks at config_flags alone. The content bits of the DHCPv6 options live in config_flags2 and
// are tested separately.
bool has(const xdhcp_msg_bd_cfg& domain, uint32_t flag) { return (domain.config_flags & flag) != 0; }

void print_circuit_id(Line line, const xdhcp_msg_bd_cfg& domain) {
  line.print("circuit-id {");
  // The flag controls the label and the pointer controls the value. With the flag set and the name
  // "a" the text is " lr-name >a<"; with a null name only the label appears.
  if (has(domain, KMLIB_XDHCP_BD_CIRCUIT_LR_NAME)) {
    line.print(" lr-name ");
    print_if_present(line, ">", domain.lr_name, domain.lr_name_len, "<");
  }
  if (has(domain, KMLIB_XDHCP_BD_CIRCUIT_RI_NAME)) {
    line.print(" ri-name ");
    print_if_present(line, ">", domain.ri_name, domain.ri_name_len, "<");
  }
  print_flags(line, kCircuitIdFlags, domain.config_flags);
  line.print("} ");
}

void print_remote_id(Line line, const xdhcp_msg_bd_cfg& domain) {
  line.print("remote-id {");
  print_flags(line, kRemoteIdFlags, domain.config_flags);
  // The string bit is absent from kRemoteIdFlags since it stands for the configured text itself,
  // which is printed in place of a name.
  if (has(domain, KMLIB_XDHCP_BD_REMOTE_STRING)) line.print(" %.*s ", KM_MEMBER_TEXT(domain.remote_id_string));
  line.print("} ");
}

void print_vendor_id(Line line, const xdhcp_msg_bd_cfg& domain) {
  line.print(" vendor-id {");
  if (has(domain, KMLIB_XDHCP_BD_VENDOR_STRING)) line.print(" %.*s ", KM_MEMBER_TEXT(domain.vendor_id_string));
  // Unlike in the circuit id, no flag is consulted for these two names: they appear whenever the
  // record carries them, so the same name can show up in both groups.
  print_if_present(line, " ", domain.lr_name, domain.lr_name_len, " ");
  print_if_present(line, " ", domain.ri_name, domain.ri_name_len, " ");
  line.print("}\n");
}

/// `content` has KMLIB_XDHCP_V6_* bits.
void print_v6_content(Line line, uint32_t content, const char* text, uint32_t length) {
  print_flags(line, kV6OptionFlags, content);
  // The text and its length matter only when the string bit is set; otherwise they are not looked
  // at and may be absent.
  if ((content & KMLIB_XDHCP_V6_STRING) != 0) line.print("use-string >%.*s< ", KM_TEXT(text_view(text, length)));
}

// The "--37--" style markers depend on config_flags while the contents depend on config_flags2, so
// either can appear without the other. The braces are printed even if both words are zero.
void print_v6_options(Line line, const xdhcp_msg_bd_cfg& domain) {
  const uint32_t content = domain.config_flags2;
  line.print("dhcpv6-options {");
  if (has(domain, KMLIB_XDHCP_BD_OPTION37)) line.print(" --37-- ");
  print_v6_content(line, content, domain.option37_string, domain.option37_string_len);
  if (has(domain, KMLIB_XDHCP_BD_OPTION18)) line.print(" --18-- ");
  // The shift moves option 18's bits down to the positions kV6OptionFlags expects:
  // KMLIB_XDHCP_V6_STRING << KMLIB_XDHCP_V6_OPTION18_SHIFT in the word arrives as
  // KMLIB_XDHCP_V6_STRING. The word is unsigned, so zeros come in from the top.
  print_v6_content(line, content >> KMLIB_XDHCP_V6_OPTION18_SHIFT, domain.option18_string, domain.option18_string_len);
  if (has(domain, KMLIB_XDHCP_BD_OPTION16)) line.print(" --16-- ");
  // Option 16 has a single bit of its own and no list of names. Passing the bare string bit makes
  // print_v6_content write just the text, for example "use-string >abc< ".
  if ((content & KMLIB_XDHCP_V6_OPTION16_STRING) != 0) {
    print_v6_content(line, KMLIB_XDHCP_V6_STRING, domain.option16_string, domain.option16_string_len);
  }
  line.print(" } ");
}

void print(Line line, int minor_type, const xdhcp_msg_bd_cfg& domain) {
  // Both flag words are also given in hex, so a bit without a name in the tables can still be
  // seen. The newline inside print_vendor_id puts the DHCPv6 options on a line of their own.
  line.print(" minor-type: %d bd_index: %d\n config_flags: %x config_flags2:%x ", minor_type, domain.bd_index,
             domain.config_flags, domain.config_flags2);
  print_flags(line, kSecurityFlags, domain.config_flags);
  print_circuit_id(line, domain);
  print_remote_id(line, domain);
  print_vendor_id(line, domain);
  print_v6_options(line, domain);
}

void print(Line line, int minor_type, const xdhcp_msg_ifbd_cfg& interface) {
  line.print(" minor-type: %d bd_index: %d\n ifl_index: %d config_flags: ", minor_type, interface.bd_index,
             interface.ifl_index);
  // The flags appear here by name alone, with no hex value beside them.
  print_flags(line, kInterfaceFlags, interface.config_flags);
  print_if_present(line, " ifd-desc :>", interface.ifd_desc, interface.ifd_desc_len, "<");
  print_if_present(line, " ifl-desc :>", interface.ifl_desc, interface.ifl_desc_len, "<");
}

// The unused minor type keeps the signature equal to that of the other overloads, which
// print_decoded calls in one way.
void print(Line line, int, const xdhcp_msg_host_name_cfg& host) {
  print_if_present(line, " host-name :>", host.host_name, host.host_name_len, "<");
}

void print(Line line, int minor_type, const xdhcp_msg_rt_relay_server_cfg& relay) {
  // Two minor types share this record and differ only in the label. Anything but the v4 type reads
  // as v6, which holds because print_dhcp_blob sends just those two here.
  line.print("\n minor-type: %s rt_index: %u \n",
             minor_type == KMLIB_XDHCP_MINOR_RT_V4_RELAY ? "rt_v4_relay" : "rt_v6_relay", relay.rt_index);
}

void print(Line line, int, const xdhcp_msg_chassis_mac_cfg& chassis) {
  // sizeof gives the length of the address because chassis_mac is an array member; with a pointer
  // it would give the pointer's size.
  line.print(" chassis-mac :%s", mac_text({chassis.chassis_mac, sizeof chassis.chassis_mac}).c_str());
}

/// The logical router and routing instance, which start the second line of the guard's records.
template <class Record>
void print_instance(Line line, const Record& record) {
  line.print("\n lr-name: %.*s ri-name:%.*s ", KM_MEMBER_TEXT(record.lr_name), KM_MEMBER_TEXT(record.ri_name));
}

void print(Line line, int minor_type, const xdhcp_msg_rag_policy& policy) {
  line.print(" minor-type: %d policy-name: %.*s", minor_type, KM_MEMBER_TEXT(policy.policy_name));
  // Ends the line begun above, so everything after it, up to the hop limits, shares the second
  // line.
  print_instance(line, policy);
  line.print("rt-index: %u config-flags %x ", policy.rt_index, policy.config_flags);
  line.print("discard-prefix-name: %.*s discard-address-name: %.*s discard-mac-name: %.*s ",
             KM_MEMBER_TEXT(policy.discard_prefix_name), KM_MEMBER_TEXT(policy.discard_address_name),
             KM_MEMBER_TEXT(policy.discard_mac_name));
  line.print("accept-prefix-name: %.*s accept-address-name: %.*s accept-mac-name: %.*s ",
             KM_MEMBER_TEXT(policy.accept_prefix_name), KM_MEMBER_TEXT(policy.accept_address_name),
             KM_MEMBER_TEXT(policy.accept_mac_name));
  line.print("hoplimit-minimum: %d hoplimit-maximum: %d\n", policy.hoplimit_minimum, policy.hoplimit_maximum);
}

// The common tail of the interface and bridge-domain bindings. Callers first print their own
// index, whose member name differs between the two records; the members used here must exist in
// both.
template <class Binding>
void print_binding(Line line, const Binding& binding) {
  print_instance(line, binding);
  line.print("policy-name: %.*s rt-index: %u config-state: %d config-mode: %d \n", KM_MEMBER_TEXT(binding.policy_name),
             binding.rt_index, binding.config_state, binding.config_mode);
}

void print(Line line, int minor_type, const xdhcp_msg_rag_ifl& binding) {
  line.print(" minor-type: %d ifl-index: %d", minor_type, binding.ifl_index);
  print_binding(line, binding);
}

void print(Line line, int minor_type, const xdhcp_msg_rag_bd& binding) {
  line.print(" minor-type: %d bd-index: %d", minor_type, binding.bd_index);
  print_binding(line, binding);
}

void print(Line line, int minor_type, const xdhcp_msg_rag_request& request) {
  line.print(" minor-type: %d", minor_type);
  print_instance(line, request);
  line.print("ifl-index: %u bd-index: %u duration: %d state: %d type: %d\n", request.ifl_index, request.bd_index,
             request.duration, request.state, request.type);
}

void print(Line line, int minor_type, const xdhcp_in6_prefix_list& list) {
  line.print(" minor-type: %d\n Prefixlist name: %.*s no. of prefixes: %d\n", minor_type, KM_MEMBER_TEXT(list.name),
             list.prefixes_count);
  for (const auto& [address, length] : list_view(list.prefixes, list.prefixes_count)) {
    // The four words are printed as stored, in hex and without padding: 0x20010db8, 0, 0, 1 gives
    // "20010db8/0/0/1". The prefix length is unpacked because a structured binding has to name
    // each member, but it is not shown.
    line.print("##########RAG Prefix %x/%x/%x/%x \n", address.word0, address.word1, address.word2, address.word3);
  }
}

void print(Line line, int minor_type, const xdhcp_mac_list& list) {
  line.print(" minor-type: %d\n Maclist name: %.*s no. of macs: %d\n", minor_type, KM_MEMBER_TEXT(list.name),
             list.macs_count);
  // The line shows only the first five of the six bytes.
  for (const auto& [mac] : list_view(list.macs, list.macs_count)) {
    line.print("##########RAG Mac: %x/%x/%x/%x/%x \n", mac[0], mac[1], mac[2], mac[3], mac[4]);
  }
}

/// Where the complaint about a blob that does not decode starts.
constexpr const char* kSameLine = "";
// Used for the routing-instance relays and the guard's records, while the other decoded kinds
// complain on the current line.
constexpr const char* kNewLine = "\n";

// The record type alone selects the print overload. Overloads for new records belong above this
// template, where the unqualified call can find them.
template <class Record>
void print_decoded(Line line, const gencfg_msg& message, const char* complaint_start) {
  const Decoded<Record> record(blob_of(message));
  // A blob that fails to decode yields this complaint and none of its fields, so a partly filled
  // record is never printed.
  if (!record) return line.print("%s minor-type: %d unable to IDL DECODE \n", complaint_start, message.minor_type);
  print(line, message.minor_type, *record);
}

}  // namespace

// The case label and the template argument must agree, since nothing later checks that the record
// type suits the minor type.
void print_dhcp_blob(Line line, const gencfg_msg& message) {
  switch (message.minor_type) {
    case KMLIB_XDHCP_MINOR_BD_CFG: return print_decoded<xdhcp_msg_bd_cfg>(line, message, kSameLine);
    case KMLIB_XDHCP_MINOR_IFBD_CFG: return print_decoded<xdhcp_msg_ifbd_cfg>(line, message, kSameLine);
    case KMLIB_XDHCP_MINOR_HOST_NAME: return print_decoded<xdhcp_msg_host_name_cfg>(line, message, kSameLine);
    case KMLIB_XDHCP_MINOR_CHASSIS_MAC: return print_decoded<xdhcp_msg_chassis_mac_cfg>(line, message, kSameLine);
    // The two global relay kinds are fully described by their minor type, so their blob is not
    // read.
    case KMLIB_XDHCP_MINOR_GLOBAL_V4_RELAY: return line.print("\n minor-type: global_v4_relay \n");
    case KMLIB_XDHCP_MINOR_GLOBAL_V6_RELAY: return line.print("\n minor-type: global_v6_relay \n");
    case KMLIB_XDHCP_MINOR_RT_V4_RELAY:
    case KMLIB_XDHCP_MINOR_RT_V6_RELAY: return print_decoded<xdhcp_msg_rt_relay_server_cfg>(line, message, kNewLine);
    case KMLIB_XDHCP_MINOR_RAG_POLICY: return print_decoded<xdhcp_msg_rag_policy>(line, message, kNewLine);
    case KMLIB_XDHCP_MINOR_RAG_IFL: return print_decoded<xdhcp_msg_rag_ifl>(line, message, kNewLine);
    case KMLIB_XDHCP_MINOR_RAG_BD: return print_decoded<xdhcp_msg_rag_bd>(line, message, kNewLine);
    case KMLIB_XDHCP_MINOR_RAG_REQUEST: return print_decoded<xdhcp_msg_rag_request>(line, message, kNewLine);
    case KMLIB_XDHCP_MINOR_PREFIX_LIST: return print_decoded<xdhcp_in6_prefix_list>(line, message, kNewLine);
    case KMLIB_XDHCP_MINOR_MAC_LIST: return print_decoded<xdhcp_mac_list>(line, message, kNewLine);
    // Minor types without a case leave the line untouched, with no complaint.
    default: return;
  }
}

}  // namespace kmchan::format
