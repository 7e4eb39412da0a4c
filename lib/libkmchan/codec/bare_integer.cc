/*
 * Gives the encoders of a lone 32-bit or 16-bit integer plain function names, by handing every
 * argument on unchanged to the type info of the matching Wide BareInteger. The integer's address
 * serves as the record's, whose only field lies at offset 0.
 */
#include "codec/bare_integer.h"

using kmchan::codec::BareInteger;
using kmchan::codec::kTypeInfo;
using kmchan::codec::Wide;

uint32_t tlv_encode_u32_arm(const uint32_t* value, const uint32_t* mask, void* out, uint32_t out_len) {
  return kTypeInfo<BareInteger<Wide, uint32_t>>.tlv_encode(value, mask, out, out_len);
}

uint32_t tlv_encode_u16_arm(const uint16_t* value, const uint32_t* mask, void* out, uint32_t out_len) {
  return kTypeInfo<BareInteger<Wide, uint16_t>>.tlv_encode(value, mask, out, out_len);
}

uint32_t idr_encode_u32_arm(const uint32_t* value, void* out, uint32_t out_len) {
  return kTypeInfo<BareInteger<Wide, uint32_t>>.idr_encode(value, out, out_len);
}

uint32_t idr_encode_u16_arm(const uint16_t* value, void* out, uint32_t out_len) {
  return kTypeInfo<BareInteger<Wide, uint16_t>>.idr_encode(value, out, out_len);
}
