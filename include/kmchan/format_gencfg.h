/// @file
/// The trace text of generic-configuration blobs, in pieces. kmlib_format_output() uses all of them by itself.
///
/// The calls that take `position` and `remaining` append as kmlib_fill_format_buf() does.
#pragma once

#include <kmchan/format.h>
#include <kmchan/idl/cos_sched_common.h>
#include <kmchan/idl/gencfg.h>

KMLIB_BEGIN_DECLS

/// The room that the description of a USP blob needs.
#define KMLIB_FORMAT_BLOBINFO_SIZE 257

/// Appends a message's types and numbers and, unless the blob is empty, what its major type has to say about it.
KMLIB_API void kmlib_format_gencfg(const struct gencfg_msg* message, char** position, int* remaining);

/// Each appends the blob of its major type. The key of a MACsec association is never shown.
KMLIB_API void kmlib_format_gencfg_macsec(const struct gencfg_msg* message, char** position, int* remaining);
KMLIB_API void kmlib_format_gencfg_fpdl_definition(const struct gencfg_msg* message, char** position, int* remaining);
KMLIB_API void kmlib_format_gencfg_fpdl_fpb(const struct gencfg_msg* message, char** position, int* remaining);
KMLIB_API void kmlib_format_gencfg_fpdl_api(const struct gencfg_msg* message, char** position, int* remaining);
KMLIB_API void kmlib_format_gencfg_fpdl_bind(const struct gencfg_msg* message, char** position, int* remaining);
KMLIB_API void kmlib_format_gencfg_agentd(const struct gencfg_msg* message, char** position, int* remaining);
KMLIB_API void kmlib_format_gencfg_analytics(const struct gencfg_msg* message, char** position, int* remaining);
KMLIB_API void format_lldpd_gencfg_output(const struct gencfg_msg* message, char** position, int* remaining);

/// Appends the line of a firewall blob, tagged or in its legacy layout.
KMLIB_API void kmlib_format_gencfg_dfw(const struct gencfg_msg* message, char** position, int* remaining);

/// The names of major types, and of the minor types and codes of some of them. Every number has one.
KMLIB_API const char* kmlib_gencfg_format_majortype(uint32_t major_type);
KMLIB_API const char* kmlib_gencfg_format_usptype(uint32_t minor_type);
KMLIB_API const char* kmlib_gencfg_format_ipsectype(uint32_t minor_type);
KMLIB_API const char* kmlib_gencfg_format_l2token_type(uint16_t type);
KMLIB_API const char* kmlib_format_macsec_minortype(uint8_t minor_type);

/// The 8 bytes of a secure channel identifier, as "0:11:22:33:44:55/01". The text lasts until the next call.
KMLIB_API const char* kmlib_format_macsec_sci(const uint8_t* sci);

/// Describes a USP blob in KMLIB_FORMAT_BLOBINFO_SIZE bytes and returns 1. Returns 0 and leaves them alone if the minor
/// type has no description, or an argument is null.
KMLIB_API int kmlib_gencfg_format_usptype_blobinfo(uint32_t minor_type, const struct gencfg_msg* message, char* text);

/// The descriptions that it chooses from. Each returns `text`.
KMLIB_API char* kmlib_usp_blobinfo_zone(char* text, const struct gencfg_msg* message);
KMLIB_API char* kmlib_usp_blobinfo_ids(char* text, const struct gencfg_msg* message);
KMLIB_API char* kmlib_usp_blobinfo_ifl_ext(char* text, const struct gencfg_msg* message);
KMLIB_API char* kmlib_usp_blobinfo_ifl_ext_all(char* text, const struct gencfg_msg* message);
KMLIB_API char* kmlib_usp_blobinfo_ssl_profile(char* text, const struct gencfg_msg* message);
KMLIB_API char* kmlib_usp_blobinfo_ssl_cert(char* text, const struct gencfg_msg* message);
KMLIB_API char* kmlib_usp_blobinfo_lsys(char* text, const struct gencfg_msg* message);
KMLIB_API char* kmlib_usp_blobinfo_ipsec_perf(char* text, const struct gencfg_msg* message);
KMLIB_API char* kmlib_usp_blobinfo_power_mode_ipsec(char* text, const struct gencfg_msg* message);

/// The name of a KMLIB_COS_ACTION_* value.
KMLIB_API const char* kmlib_format_gencfg_action(uint16_t action);

/// Writes rates by priority, as "(gh:1000,el:5)", into `size` bytes and returns them; empty for a null list.
KMLIB_API char* kmlib_format_cos_prio_rates(char* text, uint32_t size, const struct cos_pps_rate_s* rates,
                                            uint32_t count);

KMLIB_END_DECLS
