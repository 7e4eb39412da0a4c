/// @file
/// Linkage of the public declarations.
#pragma once

#include <stddef.h>
#include <stdint.h>

/// Marks what a library exports; everything else in it is hidden.
#define KMLIB_API __attribute__((visibility("default")))

#ifdef __cplusplus
#define KMLIB_BEGIN_DECLS extern "C" {
#define KMLIB_END_DECLS }
#define KMLIB_STATIC_ASSERT(condition) static_assert(condition, #condition)
#else
#define KMLIB_BEGIN_DECLS
#define KMLIB_END_DECLS
#define KMLIB_STATIC_ASSERT(condition) _Static_assert(condition, #condition)
#endif

/// Pins the place of a field in a structure whose memory image travels.
#define KMLIB_ASSERT_OFFSET(tag, field, offset) KMLIB_STATIC_ASSERT(offsetof(struct tag, field) == (offset))

/// Pins the size of a structure whose memory image travels.
#define KMLIB_ASSERT_SIZE(tag, size) KMLIB_STATIC_ASSERT(sizeof(struct tag) == (size))
