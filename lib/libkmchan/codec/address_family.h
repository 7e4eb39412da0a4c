// The translation of address families, for the codecs.
#pragma once

#include <kmchan/sockaddr.h>

namespace kmchan::codec {

/// Up to here, which covers IPv4 and link-level addresses, a family has the same number locally and on the wire.
constexpr uint32_t kLastUntranslatedFamily = 20;

inline uint8_t encode_family(uint32_t family) {
  return family <= kLastUntranslatedFamily ? static_cast<uint8_t>(family) : rts_encode_af(family);
}

inline uint8_t decode_family(uint32_t family) {
  return family <= kLastUntranslatedFamily ? static_cast<uint8_t>(family) : rts_decode_af(family);
}

}  // namespace kmchan::codec
