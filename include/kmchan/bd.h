/// @file
/// Bridge domains. `sender` travels as the request's sender identity. A name is cut to 127 characters (128 bytes with
/// its NUL) without an error: names that differ only beyond them reach the kernel as one.
///
/// All calls return 0 or an error number: KMLIB_EINVAL for a null handle or another null pointer that is not said to be
/// optional, KMLIB_ENOMEM, or the error of the write or the read (see <kmchan/io.h>). Nothing is sent for a bad
/// argument or a request that does not fit.
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/async.h>
#include <kmchan/idl/bridge_domain.h>
#include <kmchan/idl/bridge_domain_option.h>

KMLIB_BEGIN_DECLS

/// The settings of a new bridge domain. Each goes to the field of `bd_msg` that ends alike.
struct kmlib_bd_config {
  struct bridge_vtag cfg_vtag;
  uint16_t cfg_attr8;
  uint8_t reserved10[6];
  uint32_t cfg_attr13;
  uint32_t cfg_attr14;
  uint32_t cfg_flags;  ///< goes to `bd_cfg_flags`
  uint16_t cfg_attr12;
  uint8_t reserved30[10];
  char cfg_text[384];  ///< goes to `bd_text6`, cut to 383 characters
  uint8_t reserved424[4];
  uint32_t cfg_attr19;
  uint8_t reserved432[8];
  uint32_t cfg_attr22;
  uint8_t reserved444[12];
  uint32_t cfg_attr24;
  uint8_t cfg_bits25[16];
  uint32_t cfg_bits25_len;  ///< in bytes
  uint32_t cfg_attr26;
  uint8_t cfg_bits27[16];
  uint32_t cfg_bits27_len;  ///< in bytes
  uint8_t cfg_attr28;
  uint8_t cfg_attr29;
  uint8_t reserved506[2];
  uint32_t cfg_attr30;
  uint16_t cfg_attr31;
};
KMLIB_ASSERT_OFFSET(kmlib_bd_config, cfg_text, 40);
KMLIB_ASSERT_OFFSET(kmlib_bd_config, cfg_bits25, 460);
KMLIB_ASSERT_OFFSET(kmlib_bd_config, cfg_attr31, 512);

/// Adds a bridge domain to the route table `rtb` and reads it back. A bit string longer than its array is KMLIB_EINVAL.
/// The caller releases `*reply` with kmlib_msg_idl_release(); after a failed write or read it is null.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_bd_add(struct kmlib_cookie* handle, uint32_t sender, const char* name, uint16_t rtb,
                           const struct kmlib_bd_config* config, struct bd_msg** reply, uint32_t** mask);

/// Deletes a bridge domain.
KMLIB_API int kmlib_bd_delete(struct kmlib_cookie* handle, uint32_t sender, uint16_t index);

/// Changes single settings. `options` holds one or more options back to back, each on a multiple of 4: a `struct
/// kmlib_option_head` with the low 16 bits of an RMI_BDTLV_* code, then that code's record.
///
/// An unknown code, RMI_BDTLV_SERVICEID, a value shorter than its record, and an option that runs past the list are
/// KMLIB_EINVAL; more than KMLIB_MAX_OPTIONS options are KMLIB_ENOMEM.
KMLIB_API int kmlib_bd_pointchange(struct kmlib_cookie* handle, uint16_t index, const void* options,
                                   uint32_t options_len);

/// Get a bridge domain; `name` is optional. The caller releases `*reply` with kmlib_msg_idl_release(); after a failure
/// other than a bad argument it is null.
///
/// They send any `op`, and read a reply whatever it is: an `op` other than a get is carried out by the kernel
/// (KMLIB_OP_ADD adds, KMLIB_OP_DELETE deletes), and the read then gives KMLIB_EAGAIN if no answer is queued.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_bd_get(struct kmlib_cookie* handle, uint32_t sender, uint8_t op, uint16_t index,
                           struct bd_msg** reply, uint32_t** mask);
KMLIB_API int kmlib_bd_get_by_name(struct kmlib_cookie* handle, uint32_t sender, uint8_t op, const char* name,
                                   uint16_t rtb, struct bd_msg** reply, uint32_t** mask);

/// Registers for bridge domains (`bd_msg`, KMLIB_TYPE_BRIDGE_DOMAIN).
KMLIB_API int kmlib_bd_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

KMLIB_END_DECLS
