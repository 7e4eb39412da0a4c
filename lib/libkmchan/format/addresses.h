// Addresses and prefixes as text. Bytes that an address lacks read as zero.
#pragma once

#include <kmchan/idl/common.h>

#include "format/line.h"

namespace kmchan::format {

Scratch<> ipv4_text(ByteView bytes);
Scratch<> ipv6_text(ByteView bytes);

/// An IPv4 address that is held as a host-order number.
Scratch<> ipv4_text(uint32_t address);

/// Six bytes, as 00:11:22:aa:bb:cc.
Scratch<> mac_text(ByteView bytes);

/// The same without leading zeros, as 0:11:22:aa:bb:c.
Scratch<> short_mac_text(const uint8_t (&mac)[6]);

/// An Ethernet segment identifier. All zero stands for no segment.
using Esi = uint8_t[10];

Scratch<> esi_text(const Esi& esi);

/// Empty without bytes or with a length of 0.
Scratch<> prefix_text(ByteView bytes, uint32_t length_in_bits, uint8_t family, uint8_t style = KMLIB_PREFIX_NATURAL);
Scratch<> prefix_text(const prefix& value, uint8_t family, uint8_t style = KMLIB_PREFIX_NATURAL);

/// The native form of the first address of a list, as far as its bytes are there; empty if there is none.
ByteView first_address(const sockaddr_idl* items, uint32_t count);

/// A native socket address. `flags` are the formatting flags.
Scratch<> sockaddr_text(ByteView address, uint32_t flags);

}  // namespace kmchan::format
