/// @file
/// A cache of parsed device names and of three values of each device's media record (`struct kmlib_ifd_info`).
///
/// The daemon feeds it with the device messages that it receives. There is one cache for the process, for the life of
/// the process, and it is not locked. Records are copied out, so the caller never holds a pointer into it.
#pragma once

#include <kmchan/idl/ifd.h>
#include <kmhost/interface_names.h>

KMLIB_BEGIN_DECLS

/// Starts the cache, with an interest in the types related to KMHOST_IFTYPE_ANY_ETHERNET. Returns 0, or KMLIB_EEXIST
/// if it has been started.
KMLIB_API int kmlib_ifd_info_init(void);

/// Replaces the interface types of interest; all zeros means every type. Devices that are cached stay, but those that
/// are no longer of interest are neither refreshed nor removed. Returns 0, or KMLIB_EINVAL before the cache is started.
KMLIB_API int kmlib_ifd_info_set_mask(const uint64_t mask[KMHOST_IFTYPE_MASK_WORDS]);

/// Removes the device if `op` is KMLIB_OP_DELETE, and otherwise adds or refreshes it. Returns 0, also for a device that
/// is of no interest; KMLIB_ENOMEM; or KMLIB_EINVAL before the cache is started, for a name that is missing, longer
/// than 59 characters or does not parse, for another generation than the cached one, and for a message without media.
/// In the last case a new device is cached all the same.
KMLIB_API int kmlib_ifd_info_update(const struct ifdev_msg* message, uint32_t op);

/// Fills `info` from the cache. An uncached name is parsed; its media words are 0 unless `ask_kernel` is set, its type
/// is of interest, and the kernel knows it. Nothing is added to the cache. Returns 0, KMLIB_EINVAL for a name that does
/// not parse, or the error of opening a handle.
KMLIB_API int kmlib_ifd_info_get(const char* name, struct kmlib_ifd_info* info, uint32_t ask_kernel);

/// Fills `info` from a name and a message, without the cache. Returns 0, or KMLIB_EINVAL if the name does not parse.
KMLIB_API int kmlib_ifd_info_get_from_ifd_msg(const char* name, struct kmlib_ifd_info* info,
                                              const struct ifdev_msg* message);

KMLIB_END_DECLS
