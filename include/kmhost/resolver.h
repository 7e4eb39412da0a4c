/// @file
/// Host names, for traces.
#pragma once

#include <kmhost/api.h>

KMLIB_BEGIN_DECLS

/// Stores the name of the IPv4 address in the four bytes at `address`. Returns 0, or -1 if it has none. May block.
KMLIB_API int kmhost_gethostbyaddr(const uint8_t* address, char* name, size_t size);

/// Stores this machine's own name. Returns 0 or -1.
KMLIB_API int kmhost_gethostname(char* name, size_t size);

KMLIB_END_DECLS
