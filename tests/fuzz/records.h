// Encoding and decoding records of any type.
#pragma once

#include <optional>

#include "catalog/filler.h"
#include "fuzz/fuzzer.h"

namespace kmchan::fuzz {

enum class Coding : uint8_t { kTagged, kMasked, kFixed };
constexpr uint32_t kCodings = 3;

/// The coding that any number selects among those that `type` has.
Coding coding_of(const catalog::Type& type, uint32_t number);

/// A filler whose records suit `coding`.
catalog::Filler filler_for(Coding coding, uint32_t seed,
                           catalog::Filler::Values values = catalog::Filler::Values::kRandom);

/// The type of `rts_msg`.
const catalog::Type& envelope_type();

/// Nothing if the record is too long to be encoded.
std::optional<Bytes> encode(const catalog::Type& type, Coding coding, catalog::Instance instance);

/// A record decoded into rubbish, with each of its pieces in a block of its own. Its release must leave none.
class Decoded {
 public:
  Decoded(const catalog::Type& type, Coding coding, View bytes);
  Decoded(const Decoded&) = delete;
  Decoded& operator=(const Decoded&) = delete;
  ~Decoded();

  int32_t result() const { return result_; }
  catalog::Instance instance() { return {record_.data(), coding_ == Coding::kMasked ? mask_.data() : nullptr}; }

 private:
  const catalog::Type& type_;
  Coding coding_;
  Bytes record_;
  Bytes mask_;
  size_t live_blocks_ = 0;
  int32_t result_;
};

}  // namespace kmchan::fuzz
