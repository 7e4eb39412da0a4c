/// @file
/// The options of the routing socket, and the calls that set a handle up.
#pragma once

#include <kmchan/handle.h>

KMLIB_BEGIN_DECLS

/// The level of the routing socket's own options, and their numbers. Values are in host order.
#define ROUTE_OPTION_LEVEL 17
#define ROUTE_LISTEN_BITS 1            ///< two uint32_t
#define ROUTE_ASYNC_SEQ 3              ///< uint32_t, read only: the number of the next notification
#define ROUTE_SENDER_ID 4              ///< uint8_t
#define ROUTE_VERSION_INFO 5           ///< up to KMLIB_VERSION_INFO_SIZE bytes, read only
#define ROUTE_ASYNC_MODE 7             ///< uint32_t
#define ROUTE_SLAVE_MODE 8             ///< uint32_t
#define ROUTE_LISTEN_SUBTYPES 9        ///< KMLIB_SUBTYPE_BLOCK_SIZE bytes
#define ROUTE_FILTERS 10               ///< the listen bits, then KMLIB_FILTER_BLOCK_SIZE bytes
#define ROUTE_MASTER_MODE 11           ///< uint32_t
#define ROUTE_LOCAL_SLAVE_MODE 16      ///< uint32_t
#define ROUTE_LR_ID 20                 ///< uint16_t
#define ROUTE_SYNC_SND_MIN_ELAPSE 22   ///< uint32_t
#define ROUTE_ASYNC_RCV_MIN_ELAPSE 23  ///< uint32_t
#define ROUTE_SYNC_MODE 24             ///< uint32_t
#define ROUTE_BULKW_INFO 25            ///< struct kmlib_bulkw_info, read only

#define KMLIB_VERSION_INFO_SIZE 130
#define KMLIB_SUBTYPE_BLOCK_SIZE 16
#define KMLIB_FILTER_BLOCK_SIZE 728

/// The asynchronous mode bits on which the library itself acts. The kernel gives the others their meaning.
#define KMLIB_ASYNC_ENABLE 0x1          ///< required with any other bit; forbids socket buffers below the default
#define KMLIB_ASYNC_ONE_PER_READ 0x400  ///< each read holds one notification
#define KMLIB_ASYNC_ALT_SELECT 0x4000   ///< the first registration selects the handle's `alt_select`
#define KMLIB_ASYNC_VALID_BITS 0x1ff9f

/// What kmlib_set_io_min_elapse() paces.
#define KMLIB_IO_SYNC_SEND 0
#define KMLIB_IO_ASYNC_RECEIVE 1

/// Sets one of the routing socket's options. Returns 0, -1 with `errno` set, or KMLIB_EINVAL for a null handle.
KMLIB_API int kmlib_setsockopt(struct kmlib_cookie* handle, int option, const void* value, uint32_t length);

/// Sizes the socket's buffers, and the handle's receive buffer if it has one. Returns KMLIB_EINVAL for a size below 1
/// (or below the default under KMLIB_ASYNC_ENABLE), the kernel's error, or KMLIB_ENOMEM.
///
/// A callback that runs inside a read may call it: a reporter, a sequence callback, a handler or a compression hook.
/// The socket's sizes hold at once. The read in progress goes on with the message that it holds, in the old receive
/// buffer, and with the rest of its read, in its order, which moves to the new one; the old buffer is freed once no
/// read is in progress, and the new one serves from the next read of the socket, in the same call too.
KMLIB_API int kmlib_set_buffers(struct kmlib_cookie* handle, int32_t send_size, int32_t receive_size);

/// A refusal by the kernel is only a warning: these return 0 for any handle but a null one, which is KMLIB_EINVAL.
KMLIB_API int kmlib_set_sender_id(struct kmlib_cookie* handle, uint8_t sender_id);
KMLIB_API int kmlib_set_lr_id(struct kmlib_cookie* handle, uint16_t logical_router);

/// These return -1 if the kernel refuses.
KMLIB_API int kmlib_setup_master_mode(struct kmlib_cookie* handle, uint32_t value);
KMLIB_API int kmlib_setup_slave_mode(struct kmlib_cookie* handle, uint32_t value);
KMLIB_API int kmlib_setup_local_slave_mode(struct kmlib_cookie* handle, uint32_t value);

/// Returns KMLIB_EINVAL unless the handle is asynchronous and `mode` is 0 or valid, and -1 if the kernel refuses. With
/// KMLIB_ASYNC_ALT_SELECT, set the handle's `alt_select` before the first registration, which is KMLIB_EINVAL without
/// it.
KMLIB_API int kmlib_set_async_mode(struct kmlib_cookie* handle, uint32_t mode);

/// Sets the least time between two sends or receives. Returns -1 for a null handle or if the kernel refuses. An
/// unknown `kind` is a fatal report, after which the result is 0.
KMLIB_API int kmlib_set_io_min_elapse(struct kmlib_cookie* handle, uint32_t value, int32_t kind);

KMLIB_END_DECLS
