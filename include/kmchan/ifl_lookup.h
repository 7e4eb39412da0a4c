/// @file
/// Names and indexes of logical interfaces, for callers without a handle. A full name is "DEVICE.UNIT".
///
/// Unless it says otherwise, a call opens a handle for its own duration, and fails with -1 and one of the numbers of
/// <kmhost/errors.h> in `errno`. A name that is written is cut to `size` bytes with its NUL; a size of 0 writes
/// nothing.
///
/// The library also defines three calls that <net/if.h> declares, for programs that link it ahead of the C library.
/// Other libraries in the process keep the C library's. The two that ask the kernel share one handle that is not
/// locked, and that is closed, to be opened afresh by the next call, after a lookup through it fails; if_nameindex()
/// reads a kernel variable instead. They fail with 0 or null and KMLIB_ENXIO, whatever the cause.
///
/// - if_nametoindex() takes the whole name for that of a device, and gives the index of its unit 0. A name of
///   KMLIB_IFL_NAME_SIZE characters or more names none.
/// - if_indextoname() writes the full name. **Its buffer must hold KMLIB_IFL_NAME_SIZE bytes**, not just IF_NAMESIZE.
/// - if_nameindex() lists the index and the device name of every logical interface. The names lie in the same block:
///   **free it with free()**, never with if_freenameindex().
#pragma once

#include <kmhost/errors.h>
#include <net/if.h>

KMLIB_BEGIN_DECLS

#define KMLIB_IFL_NAME_SIZE 60

/// The unit of a name without a dot.
#define KMLIB_IFL_NO_UNIT 0xffffffffu

/// Splits a full name at its last dot, without asking the kernel. `unit` may be null. Returns 0, or -1 without setting
/// `errno` if the whole name does not fit `size` bytes, or its unit is not below KMLIB_IFL_NO_UNIT.
KMLIB_API int ifl_get_device_name(const char* name, char* device, size_t size, uint32_t* unit);

/// Return the index. A name without a dot means unit 0; one that is null, empty or too long is KMLIB_EINVAL: the
/// whole name must be shorter than KMLIB_IFL_NAME_SIZE characters, since it is split into a buffer of that size.
KMLIB_API int ifl_getindexbyifname(const char* name);
KMLIB_API int ifl_getindexbysnmpifindex(uint32_t snmp_index);

/// The same through a handle that is kept until a lookup fails, and is not locked. An empty name goes to the kernel.
KMLIB_API int ifl_getindexbyifname_cachesocket(const char* name);

/// Write the full name, and return 0.
KMLIB_API int ifl_getnamebyifindex(uint32_t index, char* name, size_t size);
KMLIB_API int ifl_getnamebysnmpifindex(uint32_t snmp_index, char* name, size_t size);

/// Return the index of the logical router.
KMLIB_API int ifl_getlrindexbyifindex(uint32_t index);
KMLIB_API int ifl_getlrindexbyifname(const char* name);

/// Writes the name of the device at the bottom of a stack of units, and returns 0; for index 0 it writes nothing. A
/// stack of more than 256 units is taken for a loop: KMLIB_EINVAL.
KMLIB_API int ifl_get_underlying_device_byifindex(uint32_t index, char* name, size_t size);

/// Read or set the bit of one incoming-interface subset, 0 to 15. Unlike the other calls, these *return* 0 or the error
/// number, and -1 only if no handle can be opened.
KMLIB_API int ifl_get_subset_iif(uint32_t index, uint32_t subset, uint8_t* bit);
KMLIB_API int ifl_set_subset_iif(uint32_t index, uint32_t subset, uint8_t value);

/// Make a socket of <kmhost/system.h> send through one interface, and return 0. A socket whose address cannot be read,
/// or is neither IPv4 nor IPv6, is KMLIB_EPROTONOSUPPORT.
KMLIB_API int ifl_setsendifbyifindex(int fd, uint32_t index);
KMLIB_API int ifl_setsendifbyifname(int fd, const char* name);
KMLIB_API int ifl_setsendifbysnmpifindex(int fd, uint32_t snmp_index);

KMLIB_END_DECLS
