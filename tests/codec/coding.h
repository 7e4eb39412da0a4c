// Building encodings by hand, and running the codecs on them.
#pragma once

#include <gtest/gtest.h>

#include "codec/type_info.h"
#include "support/bytes.h"
#include "support/heap.h"

namespace test {

using kmchan::codec::kTypeInfo;
using kmchan::codec::MaskOf;
using kmchan::codec::TypeInfo;

/// What an output buffer holds before an encoder runs.
constexpr uint8_t kUnwritten = 0xee;

enum class Coding { kTagged, kMasked, kFixed };

constexpr Coding kEveryCoding[] = {Coding::kTagged, Coding::kMasked, Coding::kFixed};

void PrintTo(Coding coding, std::ostream* out);

/// A little-endian word.
Bytes word(uint32_t value);

/// An element of the wide or the compact dialect, with its fill.
Bytes wide(uint32_t tag, const Bytes& value = {});
Bytes compact(uint16_t tag, const Bytes& value = {});

/// A union of the wide dialect.
Bytes wide_union(uint32_t discriminator, const Bytes& arm = {}, uint32_t magic = 0);

Bytes repeat(const Bytes& bytes, size_t times);
Bytes without_last(Bytes bytes, size_t count);

/// Runs an encoder. Only Coding::kMasked uses the mask.
uint32_t encode_into(const TypeInfo& type, Coding coding, const void* record, const void* mask, void* out,
                     uint32_t out_len);

/// Measures, then encodes into a buffer of exactly that size.
Bytes encode(const TypeInfo& type, Coding coding, const void* record, const void* mask = nullptr);

template <class T>
Bytes tagged(const T& record, const MaskOf<T>* mask = nullptr) {
  return encode(kTypeInfo<T>, Coding::kMasked, &record, mask);
}

template <class T>
Bytes fixed(const T& record) {
  return encode(kTypeInfo<T>, Coding::kFixed, &record);
}

/// A record and mask that start as rubbish, are decoded into, and must in the end give back all their memory. The
/// bytes after each of them must still be rubbish: a decoder writes nothing past what it is given.
class Decoded {
 public:
  static constexpr uint8_t kRubbish = 0xa5;
  static constexpr size_t kBeyond = 64;

  Decoded(const TypeInfo& type, Coding coding);
  Decoded(const TypeInfo& type, Coding coding, const Bytes& input) : Decoded(type, coding) { decode(input); }
  ~Decoded();

  int32_t decode(const Bytes& input, idl_alloc_fn alloc_fn = Heap::allocate);
  /// At most once, and only after decode().
  void release(idl_free_fn free_fn, void* context);

  int32_t result() const { return result_; }
  Heap& heap() { return heap_; }

  template <class T = uint8_t>
  T* record() {
    return reinterpret_cast<T*>(record_.data());
  }
  /// Null unless the coding is Coding::kMasked.
  template <class Mask = uint32_t>
  Mask* mask() {
    return coding_ == Coding::kMasked ? reinterpret_cast<Mask*>(mask_.data()) : nullptr;
  }

 private:
  const TypeInfo& type_;
  Coding coding_;
  Bytes record_;
  Bytes mask_;
  Heap heap_;
  int32_t result_ = 0;
  bool must_release_ = false;
};

/// As the result of a row: the whole input is consumed.
constexpr int32_t kWhole = INT32_MAX;

/// One input to a decoder, and what comes of it.
struct DecodeCase {
  const char* what;
  const TypeInfo& type;
  Coding coding;
  Bytes input;
  int32_t result;
  std::optional<Bytes> holds = {};         ///< the fixed layout of the decoded record
  std::optional<uint32_t> mask_word = {};  ///< the first of the mask
};

void check_decoding(std::initializer_list<DecodeCase> cases);

}  // namespace test
