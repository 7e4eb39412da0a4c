// defined_encodings: encodes filled records of every exported type, and of every arm of a union, into memory that
// nobody wrote, in the fixed layout, tagged, and tagged with a mask that leaves fields out, and has memcheck say
// whether each byte of every encoding is defined. Frames are encoded into buffers that are not cleared first, so an
// encoder that left a byte unwritten, padding included, would send whatever lay there. Runs under
// `valgrind --tool=memcheck` alone, and refuses to run without it.
#include <valgrind/memcheck.h>

#include <cstdio>
#include <memory>
#include <string>

#include "catalog/filler.h"

namespace {

using namespace kmchan::catalog;

/// Each record is filled this many times, with random values and with the cycled ones that give every count and arm.
constexpr uint32_t kRandomSeeds = 4;

struct Tally {
  size_t encodings = 0;
  size_t undefined = 0;
};

/// Measures, then encodes into a block that is undefined, and reports the first byte of the encoding that is not.
template <class Encode>
void check(Tally& tally, const std::string& name, const char* encoding, Encode encode) {
  const uint32_t size = encode(nullptr, 0);
  const std::unique_ptr<uint8_t[]> out(new uint8_t[size]);
  VALGRIND_MAKE_MEM_UNDEFINED(out.get(), size);
  ++tally.encodings;
  if (encode(out.get(), size) != size) {
    ++tally.undefined;
    std::printf("%s, %s: the second pass needs another size\n", name.c_str(), encoding);
    return;
  }
  const auto* first = reinterpret_cast<const uint8_t*>(VALGRIND_CHECK_MEM_IS_DEFINED(out.get(), size));
  if (first == nullptr) return;
  ++tally.undefined;
  std::printf("%s, %s: byte %td of %u is not defined\n", name.c_str(), encoding, first - out.get(), size);
}

void check_fillings(Tally& tally, const Type& type, const Member* arm, const std::string& name) {
  for (uint32_t seed = 0; seed < kRandomSeeds + Filler::kRounds; ++seed) {
    const Filler::Values values = seed < kRandomSeeds ? Filler::Values::kRandom : Filler::Values::kCycled;
    Filler whole(seed, Filler::Fields::kAll, values);
    const Instance all = whole.make(type, arm);
    Filler part(seed, Filler::Fields::kSome, values);
    const Instance some = part.make(type, arm);
    const Codecs& codecs = type.codecs;
    if (type.has_fixed_layout()) {
      check(tally, name, "fixed", [&](void* out, uint32_t size) { return codecs.idr_encode(all.record, out, size); });
    }
    check(tally, name, "tagged",
          [&](void* out, uint32_t size) { return codecs.tlv_encode(all.record, nullptr, out, size); });
    check(tally, name, "masked",
          [&](void* out, uint32_t size) { return codecs.tlv_encode(some.record, some.mask, out, size); });
  }
}

}  // namespace

int main() {
  if (RUNNING_ON_VALGRIND == 0) {
    std::fprintf(stderr, "run me under valgrind --tool=memcheck: elsewhere nothing can tell\n");
    return 2;
  }
  Tally tally;
  size_t kinds = 0;
  for (const Type* type : exported_types()) {
    if (type->form != Form::kUnion) {
      ++kinds;
      check_fillings(tally, *type, nullptr, std::string(type->name));
      continue;
    }
    for (const Member& arm : type->members) {
      ++kinds;
      check_fillings(tally, *type, &arm, std::string(type->name) + "." + arm.name + "=" + std::to_string(arm.tag));
    }
  }
  std::printf("%zu encodings of %zu types and arms, %zu with a byte that is not defined\n", tally.encodings, kinds,
              tally.undefined);
  return tally.undefined == 0 ? 0 : 1;
}
