/// @file
/// The indexes with which the platform says "none".
#pragma once

#include <kmhost/api.h>

KMLIB_BEGIN_DECLS

/// No next hop. In an add, it leaves the choice of the index to the kernel.
KMLIB_API extern const uint32_t null_nh_idx;

/// No logical interface.
KMLIB_API extern const uint32_t null_ifl_idx;

KMLIB_END_DECLS
