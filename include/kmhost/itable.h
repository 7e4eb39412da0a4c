/// @file
/// Tables of pointers, ordered by a 32-bit key. Null stands for "none", so store no null value. A table never frees its
/// values.
#pragma once

#include <kmhost/errors.h>

KMLIB_BEGIN_DECLS

struct itable32;

/// Returns an empty table, or null.
KMLIB_API struct itable32* itable32_create(void);
KMLIB_API void itable32_destroy(struct itable32* table);

/// Returns 0, KMLIB_EEXIST or KMLIB_ENOMEM.
KMLIB_API int itable32_insert(struct itable32* table, void* value, const uint32_t* key);

/// Returns 0 or KMLIB_ENOENT.
KMLIB_API int itable32_remove(struct itable32* table, const uint32_t* key);

KMLIB_API void* itable32_lookup(const struct itable32* table, const uint32_t* key);

/// The value with the least key above `*after`, which need not be in the table; that key is stored in `*key`. So a walk
/// from 0 misses the key 0, and survives any change to the table.
KMLIB_API void* itable32_getnext(const struct itable32* table, const uint32_t* after, uint32_t* key);

KMLIB_END_DECLS
