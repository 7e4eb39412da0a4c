/// @file
/// Protection against denial-of-service attacks: configuring it, reading its state, and its notifications.
#pragma once

#include <kmchan/async.h>
#include <kmchan/idl/ddos.h>

KMLIB_BEGIN_DECLS

/// Sends one request. What `data` holds depends on the operation and on one of the two types:
///
/// | `op`           | type                              | `data`                                  |
/// | -------------- | --------------------------------- | --------------------------------------- |
/// | change, delete | KMLIB_DDOS_CONFIG_NONE            | ignored                                 |
/// |                | KMLIB_DDOS_CONFIG_GLOBAL_CTRL     | one `ddos_global_ctrl`                  |
/// |                | KMLIB_DDOS_CONFIG_GLOBAL_STATES   | one `ddos_global_states`                |
/// |                | KMLIB_DDOS_CONFIG_PROTOCOL_PARAMS | `count` `ddos_protocol_params`, or null |
/// | clear          | KMLIB_DDOS_CONFIG_CLEAR_ITEM      | one `ddos_item_ids`                     |
/// | any other      | KMLIB_DDOS_REQUEST_NO_ITEMS       | ignored                                 |
/// |                | KMLIB_DDOS_REQUEST_ITEMS_*        | `count` `ddos_item_ids`, or null        |
///
/// Only a get and a get-next read an answer; the caller releases `*reply` with kmlib_msg_idl_release(). Any other
/// operation returns the write's result, and if the write succeeds leaves `*reply` alone; it needs the pointer all the
/// same. The kernel's answer to one that it answers, such as KMLIB_OP_ADD_GET, is owed to nobody: on a plain handle the
/// next request drops it with the report "dropped a message of type %u, %u bytes, that no request awaits", unless the
/// daemon reads it first with kmlib_long_msg_read_idl() and releases it; on a handle that hears, it reaches the
/// handlers as a notification (see <kmchan/io.h>).
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
///
/// Returns KMLIB_EINVAL for a null handle or reply pointer. After the other failures `*reply` is null: KMLIB_EINVAL for
/// any other type, a missing record or a payload that does not fit KMLIB_MSG_SIZE; KMLIB_ENOMEM; or the error of the
/// write or the read (see <kmchan/io.h>).
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_ddos_request(struct kmlib_cookie* handle, const void* data, uint32_t count, uint8_t op,
                                 uint8_t config_type, uint8_t config_arg, uint8_t request_type, uint8_t request_arg,
                                 struct ddos_msg** reply, uint32_t** mask);

/// Registers for `ddos_msg` (KMLIB_TYPE_DDOS).
KMLIB_API int kmlib_ddos_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

KMLIB_END_DECLS
