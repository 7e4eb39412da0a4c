/// @file
/// Looking up interface sets, which are published as generic configuration: KMLIB_GENCFG_MAJOR_IFLSET, minor type 0,
/// with the set's index as key and an `iflset_blob` in the tagged encoding as blob.
///
/// The calls return 0, an error of kmlib_gencfg_get(), or KMLIB_EINVAL for a blob that does not decode. They write
/// `*set` only on success, and leave nothing allocated.
#pragma once

#include <kmchan/gencfg.h>
#include <kmchan/idl/ifset.h>

KMLIB_BEGIN_DECLS

/// Get the set with an index, or with KMLIB_OP_GETNEXT the one after it. `set` may be null. The two are alike.
///
/// An `op` other than KMLIB_OP_GET and KMLIB_OP_GETNEXT goes to kmlib_gencfg_get() as it is, and no reply is decoded
/// for it: if that call succeeds, `*set` is all zeros.
KMLIB_API int kmlib_iflsetm_get_by_index(struct kmlib_cookie* handle, uint32_t index, uint8_t op,
                                         struct iflset_blob* set);
KMLIB_API int kmlib_iflsetm_get_common(struct kmlib_cookie* handle, uint32_t index, uint8_t op,
                                       struct iflset_blob* set);

/// Walks the sets for the first one of a name, or with KMLIB_OP_GETNEXT the one after it; only the first 128 bytes of a
/// name count. Returns KMLIB_EINVAL for a null pointer or another operation. Each step asks for the set after the index
/// that the last blob gives, in the kernel's order, which need not be that of the numbers. If there is no such set, it
/// returns the error with which the kernel ends the walk, or KMLIB_ENOENT where it would ask after an index that it has
/// asked after already: the same answer would come again.
KMLIB_API int kmlib_iflsetm_get_by_name(struct kmlib_cookie* handle, const char* name, uint32_t op,
                                        struct iflset_blob* set);

KMLIB_END_DECLS
