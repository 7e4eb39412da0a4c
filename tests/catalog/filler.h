// Makes records of any type in which every field holds something.
#pragma once

#include <memory>
#include <random>
#include <vector>

#include "catalog/catalog.h"

namespace kmchan::catalog {

/// Owns the records that it makes. They depend on nothing but the seed: an integer holds the same number on every
/// host, and socket addresses are raw bytes. Random records decode to what was encoded: lists are not empty, pointers
/// are set, and families survive translation.
class Filler {
 public:
  enum class Fields {
    kAll,        ///< without a mask
    kAllMasked,  ///< with a mask that selects everything
    kSome,       ///< with a mask; what that leaves out is zero
  };

  enum class Values {
    kRandom,  ///< no byte of an integer is zero
    /// Every integer and family is the seed, below kRounds, except that the last round sets all bits, which often
    /// stands for none. Over the rounds each field that selects something takes every value. Counts go round below
    /// their limits, from 0; a nested union takes the arm at the seed; byte strings hold a run of items of every type
    /// below kItemTypes, as messages carry data of kinds that no schema names; and a socket address has the seed as
    /// its family.
    kCycled,
  };
  static constexpr uint32_t kRounds = 40;
  static constexpr uint16_t kItemTypes = 16;

  Filler(uint32_t seed, Fields fields, Values values = Values::kRandom)
      : random_(seed + 1), fields_(fields), values_(values), round_(seed % kRounds) {}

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
  uint32_t count_below(uint32_t most);
  uint32_t cycled_value() const;
  std::vector<uint8_t> byte_string() const;
  void fill_records(const Type& type, Instance first, uint32_t count, codec::Items layout);

  std::minstd_rand random_;
  Fields fields_;
  Values values_;
  uint32_t round_;
  bool in_address_ = false;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
};

}  // namespace kmchan::catalog
