/// @file
/// Physical interface cards (PICs), each named by its FPC and its slot there.
///
/// All calls return 0 or an error number: KMLIB_EINVAL for a null handle, KMLIB_ENOMEM, or the error of the write or
/// the read (see <kmchan/io.h>).
///
/// On a handle that hears notifications, one that comes while the kernel answers can be taken for the answer:
/// docs/guide.md ("A handle that asks, and one that hears") says why, and on which handle to make these calls.
#pragma once

#include <kmchan/async.h>
#include <kmchan/idl/pic.h>

KMLIB_BEGIN_DECLS

/// Starts each element of the list that kmlib_pic_add_with_tlvs() takes. Both fields are in host order.
struct kmlib_pic_option_head {
  uint16_t kind;   ///< KMLIB_PIC_OPTION_*
  uint16_t words;  ///< the length of this head and the value, in units of 4 bytes
};

/// Gets a PIC; an `op` other than KMLIB_OP_GET and KMLIB_OP_GETNEXT is KMLIB_EINVAL. The caller releases `*reply` with
/// kmlib_msg_idl_release(); a failure leaves it as it was.
/// On a handle that hears notifications, see the warning at the top of this file.
KMLIB_API int kmlib_pic_get(struct kmlib_cookie* handle, uint16_t fpc, uint16_t pic, uint8_t op, struct pic_msg** reply,
                            uint32_t** mask);

/// Adds a PIC. `options` may be null; it holds `options_len` bytes: a KMLIB_PIC_OPTION_OTHER element with one byte, a
/// KMLIB_PIC_OPTION_MSP element with a `pictlv_msp_options`, or both in that order. Any other element is ignored with
/// all that follows it. An element whose value does not lie inside both its own `words` and the list adds no option;
/// the element after its `words` is still read, if the list goes on.
KMLIB_API int kmlib_pic_add_with_tlvs(struct kmlib_cookie* handle, uint16_t fpc, uint16_t pic, uint16_t pic_id,
                                      uint16_t pic_flags, uint16_t field_4, uint8_t field_12, const void* options,
                                      uint16_t options_len);

/// Changes one option: KMLIB_PIC_OPTION_APP_MODE, KMLIB_PIC_OPTION_PRESENCE, or KMLIB_PIC_OPTION_BOUNCE, which ignores
/// `value`. Any other `kind` is KMLIB_EINVAL.
KMLIB_API int kmlib_pic_change(struct kmlib_cookie* handle, uint16_t fpc, uint16_t pic, uint8_t kind, uint8_t value);

/// Deletes a PIC.
KMLIB_API int kmlib_pic_delete(struct kmlib_cookie* handle, uint16_t fpc, uint16_t pic);

/// Registers for PICs (`pic_msg`, KMLIB_TYPE_PIC).
KMLIB_API int kmlib_picm_async_register(struct kmlib_cookie* handle, void* arg, kmlib_async_handler handler);

KMLIB_END_DECLS
