/// @file
/// The trace text of generic-configuration blobs, in pieces. kmlib_format_output() uses all of them by itself.
///
/// The calls that take `position` and `remaining` append as kmlib_fill_format_buf() does.
#pragma once

#include <kmchan/format.h>
#include <kmchan/idl/cos_sched_common.h>
#include <kmchan/idl/gencfg.h>

KMLIB_BEGIN_DECLS

/// Appends the line of a firewall blob, tagged or in its legacy layout.
KMLIB_API void kmlib_format_gencfg_dfw(const struct gencfg_msg* message, char** position, int* remaining);

/// The name of a KMLIB_COS_ACTION_* value.
KMLIB_API const char* kmlib_format_gencfg_action(uint16_t action);

/// Writes rates by priority, as "(gh:1000,el:5)", into `size` bytes and returns them; empty for a null list.
KMLIB_API char* kmlib_format_cos_prio_rates(char* text, uint32_t size, const struct cos_pps_rate_s* rates,
                                            uint32_t count);

KMLIB_END_DECLS
