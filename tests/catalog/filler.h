// Makes records of any type in which every field holds something.
#pragma once

#include <memory>
#include <random>
#include <vector>

#include "catalog/catalog.h"

namespace kmchan::catalog {

/// Owns the records that it makes. They depend on nothing but the seed, and each decodes to what was encoded: lists
/// are not empty, pointers are set, families survive translation, and socket addresses are raw bytes.
class Filler {
 public:
  enum class Fields {
    kAll,        ///< without a mask
    kAllMasked,  ///< with a mask that selects everything
    kSome,       ///< with a mask; what that leaves out is zero
  };

  Filler(uint32_t seed, Fields fields) : random_(seed + 1), fields_(fields) {}

  /// A union gets `arm`, or any arm if that is null. Nested unions get any arm.
  Instance make(const Type& type, const Member* arm = nullptr);

 private:
  uint32_t below(size_t limit);
  void* zeroed(size_t size);
  void* attach(void* slot, size_t size);
  void fill(const Type& type, Instance instance, const Member* arm = nullptr);
  void fill_arm(const Member& arm, Instance holder);
  void fill_field(const Member& field, Instance holder);
  void fill_integers(const Member& field, void* items, uint32_t count);
  void fill_records(const Type& type, Instance first, uint32_t count, codec::Items layout);

  std::minstd_rand random_;
  Fields fields_;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
};

}  // namespace kmchan::catalog
