/// @file
/// The names that traces give to numbers. No call fails: a number without a name gives a word such as "unknown".
#pragma once

#include <kmchan/idl/object_types.h>

KMLIB_BEGIN_DECLS

/// By object type, and by operation; the last row of each stands for all that are unknown.
KMLIB_API extern const char* const rtm_types[KMLIB_TYPE_COUNT + 1];
KMLIB_API extern const char* const rtm_ops[11];
KMLIB_API extern const char* const rtm_ops_brief[11];

KMLIB_API const char* kmlib_format_rtm_type(uint32_t type);
KMLIB_API const char* kmlib_format_op(uint32_t op);
KMLIB_API const char* kmlib_format_msg_sender_id(uint32_t sender_id);
KMLIB_API const char* kmlib_format_route_type(uint32_t type);
KMLIB_API const char* kmlib_format_nexthop_type(uint32_t type);
KMLIB_API const char* kmlib_format_lb_attr(uint32_t attribute);
KMLIB_API const char* kmlib_format_cos_type(uint32_t minor_type);
KMLIB_API const char* kmlib_format_ppm_type(uint32_t type);
KMLIB_API const char* kmlib_format_chassisd_issu_state(uint32_t state);
KMLIB_API const char* kmlib_format_daemon_issu_state(uint32_t state);
KMLIB_API const char* kmlib_format_ifstate_type(uint32_t kind);
KMLIB_API const char* kmlib_format_ifstate_event(uint32_t event);
KMLIB_API const char* kmlib_format_mtype_rcv(uint32_t scope);
KMLIB_API const char* kmlib_format_ifsclim_subtype(uint32_t subtype);

/// These two look only at the low byte.
KMLIB_API const char* kmlib_format_context(uint32_t context);
KMLIB_API const char* kmlib_format_ops_stat_kind(uint32_t kind);

/// "ALL", "None", or names such as "DAEMON/PFE". The text lasts until the next call.
KMLIB_API const char* kmlib_format_ifstate_client_mask(uint32_t mask);

KMLIB_END_DECLS
