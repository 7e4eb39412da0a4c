/// @file
/// The trace text of the data that the routing daemon attaches to a next hop. kmlib_format_output() uses it by itself.
#pragma once

#include <kmchan/format.h>
#include <kmchan/idl/opaque.h>

KMLIB_BEGIN_DECLS

/// Writes the text of the last EVPN item of `data` into KMLIB_FORMAT_FULL_SIZE bytes. The text is empty if there is
/// none, or if the low byte of `nexthop_type` is neither KMLIB_NH_TYPE_ULST nor KMLIB_NH_TYPE_INDR. Only the low 16
/// bits of the data's length count.
KMLIB_API void rnh_decode_opaque_tlv(const struct opaque_data* data, char* text, uint32_t nexthop_type);

/// Names the kind of EVPN item in the low 16 bits. The text lasts until the next call of either function.
KMLIB_API char* get_indr_nh_evpn_tlv_str(uint32_t kind);

KMLIB_END_DECLS
