/// @file
/// The router's socket addresses and address families, which are the same on every host.
#pragma once

#include <kmchan/idl/sockaddr.h>

KMLIB_BEGIN_DECLS

#define KMLIB_AF_UNSPEC 0
#define KMLIB_AF_INET 2
#define KMLIB_AF_ROUTE 17
#define KMLIB_AF_LINK 18
#define KMLIB_AF_INET6 28
#define KMLIB_AF_MPLS 39
#define KMLIB_AF_TNP 41
#define KMLIB_AF_VPLS 63
#define KMLIB_AF_ETHERNET_SWITCHING 73
#define KMLIB_AF_VMEMBERS 75
#define KMLIB_AF_MSTI 83
#define KMLIB_AF_DHCP_SNOOPING 85
#define KMLIB_AF_FIBRE_CHANNEL 89
#define KMLIB_AF_FC_FMEMBERS 91
#define KMLIB_AF_FABRIC_MULTICAST 93
#define KMLIB_AF_FABRIC_REPLICATION 95
#define KMLIB_AF_DHCPV6_SNOOPING 123
#define KMLIB_AF_SATELLITE_VPLS 127

/// The start of every socket address. The address is `sa_len` bytes long, which may be more or less than this struct.
struct kmlib_sockaddr {
  uint8_t sa_len;
  uint8_t sa_family;
  uint8_t sa_data[14];
};

/// The head of a link-level address (KMLIB_AF_LINK). Name, address and selector follow it, and then the memory image
/// of the information record; for a VLAN tag map, the record comes first.
struct kmlib_sockaddr_dl {
  uint8_t sdl_len;
  uint8_t sdl_family;
  uint8_t sdl_info_kind;  ///< 0, or the discriminator of the `sdl_info` that the address carries
  uint8_t sdl_zero;
  uint32_t sdl_index;  ///< interface index
  uint8_t sdl_type;    ///< interface type
  uint8_t sdl_nlen;    ///< length of the name
  uint8_t sdl_alen;    ///< length of the address
  uint8_t sdl_slen;    ///< length of the selector
};
KMLIB_ASSERT_SIZE(kmlib_sockaddr_dl, 12);

/// The scratch memory that sockaddr_idl_split_dl() may take, on any host.
#define KMLIB_SOCKADDR_SCRATCH_SIZE (256 * sizeof(void*))

/// Fills `parts` from the link-level address `native`. What the parts point to is taken from the scratch memory at
/// `*cursor`, which is advanced. An address too short for its kind of information record gives parts without one, and
/// one shorter than its head gives zeroed parts; the codecs send both as raw bytes.
KMLIB_API void sockaddr_idl_split_dl(const struct kmlib_sockaddr* native, struct idl_sockaddr_dl* parts, void** cursor);

/// Returns the size of the link-level address that `parts` describe, and writes it to `out` unless that is null.
/// Returns 0 and writes nothing if it would exceed 255 bytes or its information records follow no native layout.
KMLIB_API uint32_t sockaddr_idl_build_dl(const struct idl_sockaddr_dl* parts, void* out);

/// Translate the low byte of `family` between the local numbering and that of the tagged encoding. A number beyond the
/// numbering is logged at the critical priority and returned unchanged.
KMLIB_API uint8_t rts_encode_af(uint32_t family);
KMLIB_API uint8_t rts_decode_af(uint32_t family);

KMLIB_END_DECLS
