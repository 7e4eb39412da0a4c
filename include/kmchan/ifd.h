/// @file
/// Physical interfaces (devices): reading, walking, adding and changing them, and their notifications.
///
/// All calls return 0 or an error number: KMLIB_EINVAL for a null handle or a request that does not fit its buffer,
/// KMLIB_ENOMEM, or the error of the write or the read (see <kmchan/io.h>). Nothing is sent for a bad argument or a
/// request that does not fit.
///
/// A name is cut to 59 characters (60 bytes with its NUL) without an error: names that differ only beyond them reach
/// the kernel as one.
///
/// An *option list* holds options back to back, each on a multiple of 4: a `struct kmlib_option_head`, then the value.
/// An option that runs past the list is KMLIB_EINVAL. More than KMLIB_MAX_OPTIONS options are KMLIB_ENOMEM, counted as
/// they go out, after conversion (see kmlib_ifdm_add()): an option of a code that the library converts counts one, the
/// six codes never sent count none, and all the others travel together in one option, however many they are. An option
/// whose `length` is less than 4, the size of its head (0 among them), ends the list without an error or a report: the
/// request carries the options before it, and neither that option nor any after it. A point change sends its list as
/// it is, but for a first RMI_AF_FE (see kmlib_ifdm_pointchange()).
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/async.h>
#include <kmchan/idl/ifd.h>
#include <kmchan/idl/ifd_media.h>
#include <kmchan/msg_list.h>
#include <kmchan/sockaddr.h>

KMLIB_BEGIN_DECLS

/// What kmlib_ifxm_get_all() walks.
#define KMLIB_WALK_DEVICES 1
#define KMLIB_WALK_LOGICAL_INTERFACES 2

/// Fills further fields of a point change before its options are added. The result is ignored.
typedef int (*kmlib_ifdm_pointchange_fn)(struct kmlib_cookie* handle, struct ifdev_msg* request);

/// Get one device with KMLIB_OP_GET or KMLIB_OP_GETNEXT. They send any other `op` as well, and the kernel carries it
/// out (KMLIB_OP_ADD adds the device, KMLIB_OP_DELETE deletes it); they then read a reply all the same, and the read
/// gives KMLIB_EAGAIN if no answer is queued. By SNMP index, an `op` other than KMLIB_OP_GET is a bad argument.
///
/// The caller releases `*reply` with kmlib_msg_idl_release(); after a failure other than a bad argument it is null.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_ifdm_get_by_name(struct kmlib_cookie* handle, const char* name, uint8_t op,
                                     struct ifdev_msg** reply, uint32_t** mask);
KMLIB_API int kmlib_ifdm_get_by_index(struct kmlib_cookie* handle, uint16_t index, uint8_t op, struct ifdev_msg** reply,
                                      uint32_t** mask);
KMLIB_API int kmlib_ifdm_get_by_snmp_index(struct kmlib_cookie* handle, uint32_t snmp_index, uint8_t op,
                                           struct ifdev_msg** reply, uint32_t** mask);

/// The same with all keys; those that are not meant are 0 or null.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_ifdm_get_common(struct kmlib_cookie* handle, uint16_t index, uint32_t snmp_index, const char* name,
                                    uint8_t op, struct ifdev_msg** reply, uint32_t** mask);

/// Read all devices, or all interfaces of one KMLIB_WALK_* kind, through a kernel variable. The caller frees `*list`,
/// which may be empty, with kmlib_msg_list_free(); after a failure it is null. A null handle can allocate no list, so
/// here it gives KMLIB_ENOMEM.
///
/// The list holds messages of the walked type alone, all of one version: KMLIB_TYPE_IFDEV for devices and
/// KMLIB_TYPE_IFLOGICAL for logical interfaces; native messages as the kernel wrote them, or records decoded from
/// frames, as the variable holds them. A variable that holds a message of any other type, messages of several
/// versions, or a native message shorter than its fixed part gives KMLIB_EINVAL. A walk of another kind takes messages
/// of any one type.
///
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_ifdm_get_all(struct kmlib_cookie* handle, kmlib_msg_list_t** list);
KMLIB_API int kmlib_ifxm_get_all(struct kmlib_cookie* handle, kmlib_msg_list_t** list, uint32_t kind);

/// Add a device. `name` and `media` are required; the addresses and `options` may be null. `value11` fills
/// `ifdm_value11`, passed through to the kernel as it is: what the kernel takes it to mean is not fixed here.
///
/// The value of an option is the memory image of its arm (of the pointer, for an arm held by pointer), zero-filled if
/// it is shorter. The exceptions: the value of an `if_opcode` option is its words, that of RMI_AF_FE the whole record,
/// six codes are never sent, and the codes that the library does not convert travel together in one RMI_IFTLV_GENERIC.
KMLIB_API int kmlib_ifdm_add(struct kmlib_cookie* handle, const char* name, uint16_t index, uint16_t value11,
                             const struct ifmedia* media, const struct kmlib_sockaddr* addr,
                             const struct kmlib_sockaddr* haddr);
KMLIB_API int kmlib_ifdm_add_with_tlvs(struct kmlib_cookie* handle, const char* name, uint16_t index, uint16_t value11,
                                       uint32_t flags, uint32_t sflags, const struct ifmedia* media,
                                       const struct kmlib_sockaddr* addr, const struct kmlib_sockaddr* haddr,
                                       const void* options, uint32_t options_len);

/// The three changes first get the device, and send nothing if that fails.
///
/// Sets the given interface flags, or clears them if `clear` is not 0.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_ifdm_change_flags(struct kmlib_cookie* handle, uint16_t index, uint32_t flags, uint32_t clear);

/// Changes one address or both. The device keeps its flags: `flags` has no effect.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_ifdm_change_addr(struct kmlib_cookie* handle, uint16_t index, uint32_t flags,
                                     const struct kmlib_sockaddr* addr, const struct kmlib_sockaddr* haddr);

/// Adds options, converted as for an add. The device keeps its flags: `flags` has no effect.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_ifdm_change_tlvs(struct kmlib_cookie* handle, uint16_t index, uint32_t flags, const void* options,
                                     uint32_t options_len);

/// Changes a device without reading it first. If the first option is RMI_AF_FE, only that one is sent; otherwise the
/// whole list is, unconverted, in one RMI_IFTLV_GENERIC. `options` is required even if empty; `callback` may be null.
KMLIB_API int kmlib_ifdm_pointchange(struct kmlib_cookie* handle, uint16_t index, uint32_t flags,
                                     kmlib_ifdm_pointchange_fn callback, const void* options, uint32_t options_len);

/// Register for devices (`ifdev_msg`, KMLIB_TYPE_IFDEV), for interface destinations (`ifdest_msg`,
/// KMLIB_TYPE_IFDEST), and for device alarms (native, KMLIB_TYPE_IFDALARM).
KMLIB_API int kmlib_ifdm_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);
KMLIB_API int kmlib_ifdest_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);
KMLIB_API int kmlib_ifdalm_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

KMLIB_END_DECLS
