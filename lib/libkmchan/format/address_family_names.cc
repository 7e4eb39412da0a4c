/*
 * Turns an address family number into a printable name through one constant table, with "unknown"
 * for numbers that have no entry, such as 22 or 40.
 */
#include <kmchan/format.h>

#include "format/tables.h"

namespace {

// clang-format off
constexpr kmchan::format::Named kFamilies[] = {
    {0, "unspec"}, {1, "unix"}, {2, "inet"}, {3, "imp"}, {4, "pup"}, {5, "chaos"}, {6, "netbios"}, {7, "iso"},
    {8, "ecma"}, {9, "datakit"}, {10, "ccitt"}, {11, "sna"}, {12, "DECnet"}, {13, "DLI"}, {14, "LAT"}, {15, "hylink"},
    {16, "apltlk"}, {17, "route"}, {18, "link"}, {19, "xtp"}, {20, "coip"}, {21, "cnt"}, {23, "ipx"}, {24, "sip"},
    {25, "pip"}, {26, "isdn"}, {27, "key"}, {28, "inet6"}, {29, "natm"}, {30, "atm"}, {31, "hdrcmpl"},
    {32, "netgraph"}, {39, "mpls"}, {41, "tnp"}, {43, "cyclotron"}, {45, "ccc"}, {47, "raw-if"}, {49, "mlppp"},
    {51, "mlfr"}, {53, "aenet"}, {55, "apos"}, {57, "tcc"}, {59, "auth"}, {61, "mlfr-uni-nni"}, {63, "vpls"},
    {65, "any"}, {67, "rlsq"}, {69, "comp-dev"}, {71, "msvc"}, {73, "ethernet-switching"}, {75, "vmembers"},
    {77, "device-route"}, {79, "ethernet-io"}, {81, "container"}, {83, "MSTI"}, {85, "dhcp-snooping"}, {87, "rms"},
    {89, "fibre-channel"}, {91, "fc-fmembers"}, {93, "fabric-multicast"}, {95, "fabric-replication"},
    {97, "dc-fabric"}, {99, "relay"}, {101, "pppoe"}, {107, "multi-services-load-balancing"}, {109, "inetvpn"},
    {111, "gtp-u"}, {113, "steering"}, {115, "queltlocal"}, {117, "inet6vpn"}, {119, "mcsnoop-inet"},
    {121, "mcsnoop-inet6"}, {123, "dhcpv6-snooping"}, {125, "ppp"}, {127, "satellite-vpls"}, {129, "satellite-inet"},
    {131, "satellite-inet6"}, {133, "aggregated inline-services"}, {135, "svcs-inet"}, {137, "svcs-inet6"},
    {139, "evpn-mcsnoop"}, {141, "evpn-mcsnoop-v6"},
};
// clang-format on

}  // namespace

const char* kmlib_format_af(uint32_t family) {
  // The cast keeps the low 8 bits alone: 258 is 0x102, becomes 2 and prints as "inet", and 256
  // prints as "unspec". A family above 255 is therefore not reported as unknown on account of its
  // size, and a table entry above 255 could not be found.
  return kmchan::format::name_or(kFamilies, static_cast<uint8_t>(family), "unknown");
}
