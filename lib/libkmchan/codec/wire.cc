/*
 * Zeroes large records and writes gaps in real calls, outside the inlined paths of codecs.
 */
#include "codec/wire.h"

namespace kmchan::codec {

void clear_large(void* bytes, size_t size) { std::memset(bytes, 0, size); }

Output Output::after_gap(Output out, uint32_t size) {
  if (out.fits(size)) std::memset(out.at(), 0, size);
  out.skip(size);
  return out;
}

}  // namespace kmchan::codec
