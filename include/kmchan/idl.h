/// @file
/// What the codecs of all record types have in common. The types themselves are in <kmchan/idl/FAMILY.h>.
///
/// A type X has three functions for the tagged encoding (`tlv_`) and, most types, three for the fixed layout (`idr_`),
/// which has no masks.
///
/// `tlv_encode_X_0(record, mask, out, out_len)`, `idr_encode_X_0(record, out, out_len)`
///   Return the size of the complete encoding and write nothing at or beyond `out + out_len`. If the result is larger
///   than `out_len`, `out` holds an incomplete encoding: call again with more room. To measure, pass null and 0. A null
///   mask selects every field. No null pointer is followed: a list without items is empty whatever its count, and the
///   fixed layout, which cannot leave a record out, sends a missing one as all zeros (a union: without an arm).
///   IDL_TOO_LONG means that the record cannot be encoded at all.
///
/// `tlv_decode_X_0(record, mask, in, in_len, alloc_fn, ctx)`, `idr_decode_X_0(record, in, in_len, alloc_fn, ctx)`
///   Clear the record and the mask (of a union only the arm that arrives), fill them, and return the bytes consumed or
///   an IDL_* status. They read nothing beyond `in + in_len`, allocate only through `alloc_fn`, and refuse a count that
///   the input cannot hold before allocating for it. With a mask the first element of a field wins, without one the
///   last. Tagged input that stops inside an element is not an error: the decoder stops before that element (a list
///   or an array of records keeps the items before it), so compare the result with `in_len`. Two cuts are
///   IDL_GARBLED_MESSAGE: an item after the first of a fixed array or a list of records of the families that send them
///   whole, which docs/schema.md names (nearly every fixed array, and many lists); and an element that runs past the
///   nested value that holds it, since a nested value must be used up.
///
/// `tlv_release_X_0(record, mask, free_fn, ctx)`, `idr_release_X_0(record, free_fn, ctx)`
///   Free what the decoder allocated, also after a failed decode. They reset nothing and do not free the record.
///
/// `tlv_rtti_sizeof_X_0` and `idr_rtti_sizeof_X_0` are the record's size on this host, `tlv_rtti_sizeof_map_X_0` that
/// of its mask.
#pragma once

#include <kmhost/api.h>

KMLIB_BEGIN_DECLS

/// Returns `size` bytes aligned for any record, or null.
typedef void* (*idl_alloc_fn)(uint32_t size, void* ctx);
typedef void (*idl_free_fn)(void* block, void* ctx);

/// The first word of a frame, little-endian.
#define IDL_TLV_MAGIC 0x5011
#define IDL_IDR_MAGIC 0x5022

/// What a decoder returns in place of a byte count.
#define IDL_INVALID_BUFFER_SIZE 0    ///< unions only: the input is shorter than the header, or than the header says
#define IDL_GARBLED_MESSAGE (-1)     ///< the input is malformed
#define IDL_ALLOCATION_FAILURE (-2)  ///< memory is needed, and there is no callback or it failed
#define IDL_INVALID_MAGIC (-3)       ///< a top-level union starts with another word than its own

/// What an encoder returns when a compact value exceeds 65,535 bytes, or the whole 32 bits. No buffer is that large.
#define IDL_TOO_LONG 0xffffffffu

/// The discriminator of a union whose header could not be read.
#define IDL_NO_ARM 0xffffffffu

/// The mask of a bare-integer arm that is present.
#define IDL_ARM_PRESENT 0x80000000u

/// The size of a record on the 32-bit target: the value of the length words that carry it, on every host.
#define IDL_TARGET_SIZEOF(type) IDL_TARGET_SIZEOF_##type

/// Test, set and clear the presence bit of `field` in a `struct type_mask *`.
#define IDL_HAS(type, mask, field) IDL_APPLY_(IDL_HAS_, mask, IDL_PRESENCE_##type##_FIELD_##field)
#define IDL_SET(type, mask, field) IDL_APPLY_(IDL_SET_, mask, IDL_PRESENCE_##type##_FIELD_##field)
#define IDL_CLEAR(type, mask, field) IDL_APPLY_(IDL_CLEAR_, mask, IDL_PRESENCE_##type##_FIELD_##field)

#define IDL_APPLY_(macro, mask, ...) macro(mask, __VA_ARGS__)
#define IDL_HAS_(mask, word, bit) (((mask)->word >> (bit)&1u) != 0)
#define IDL_SET_(mask, word, bit) ((void)((mask)->word |= 1u << (bit)))
#define IDL_CLEAR_(mask, word, bit) ((void)((mask)->word &= ~(1u << (bit))))

/// Reads `width` bits, the first of which lies `first` bits from the top of `words[0]`.
static inline uint32_t idl_bits_get(const uint32_t* words, unsigned first, unsigned width) {
  uint32_t value = 0;
  for (unsigned bit = first; bit < first + width; ++bit) value = value << 1 | (words[bit / 32] >> (31 - bit % 32) & 1u);
  return value;
}

/// Stores the low `width` bits of `value` where idl_bits_get() reads them.
static inline void idl_bits_set(uint32_t* words, unsigned first, unsigned width, uint32_t value) {
  for (unsigned bit = first + width; bit-- > first; value >>= 1) {
    const unsigned shift = 31 - bit % 32;
    words[bit / 32] = (words[bit / 32] & ~(1u << shift)) | (value & 1u) << shift;
  }
}

/// The encoders of the bare-integer arms of `rts_msg_info`: each is coded as a record whose only field has tag 1.
KMLIB_API uint32_t tlv_encode_u32_arm(const uint32_t* value, const uint32_t* mask, void* out, uint32_t out_len);
KMLIB_API uint32_t tlv_encode_u16_arm(const uint16_t* value, const uint32_t* mask, void* out, uint32_t out_len);
KMLIB_API uint32_t idr_encode_u32_arm(const uint32_t* value, void* out, uint32_t out_len);
KMLIB_API uint32_t idr_encode_u16_arm(const uint16_t* value, void* out, uint32_t out_len);

KMLIB_END_DECLS
