// Any bytes into any type's decoders. What decodes must encode, and that encoding must survive a round trip unchanged.
// The head's subject is the type, and its variant the coding.
#include "fuzz/records.h"

namespace kmchan::fuzz {
namespace {

using catalog::exported_types;

const catalog::Type& type_of(const Head& head) { return *exported_types()[head.subject % exported_types().size()]; }

}  // namespace

uint32_t seed_count() { return static_cast<uint32_t>(exported_types().size()) * kCodings; }

Input sample(uint32_t number) {
  const Head head{.subject = static_cast<uint16_t>(number / kCodings % exported_types().size()),
                  .variant = static_cast<uint16_t>(number % kCodings)};
  const catalog::Type& type = type_of(head);
  const Coding coding = coding_of(type, head.variant);
  return {head, encode(type, coding, filler_for(coding, number).make(type)).value()};
}

void run(const Head& head, View bytes) {
  const catalog::Type& type = type_of(head);
  const Coding coding = coding_of(type, head.variant);
  Decoded first(type, coding, bytes);
  if (first.result() <= 0) return;

  // The input itself need not come back: it may repeat or omit fields, or spell a link-level address in another way.
  const std::optional<Bytes> encoded = encode(type, coding, first.instance());
  if (!encoded) {
    require(coding == Coding::kTagged, "only the fields that a null mask adds make a decoded record too long");
    return;
  }
  Decoded second(type, coding, *encoded);
  require(second.result() == std::ssize(*encoded), "an encoding decodes whole");
  require(encode(type, coding, second.instance()) == encoded, "a round trip keeps the bytes");
}

}  // namespace kmchan::fuzz
