/// @file
/// The router's checksums.
#pragma once

#include <kmhost/errors.h>

KMLIB_BEGIN_DECLS

#define KMHOST_MD5_SIZE 16

/// Stores the MD5 digest (RFC 1321) of `length` bytes in the KMHOST_MD5_SIZE bytes at `digest`, and returns 0. The
/// message must come in one piece, with `total_length` equal to `length` and a null `state`; anything else, and a null
/// pointer that would be followed, is KMLIB_EINVAL.
KMLIB_API int md5_cksum(const void* data, size_t length, size_t total_length, void* digest, void* state);

KMLIB_END_DECLS
