// The rules of the fixed-layout encoder. The schema compiler has worked out the gaps between fixed-size fields, and
// gathered those fields into runs.
#pragma once

#include <span>

#include "codec/type_info.h"

namespace kmchan::codec {

/// The bytes of one run, all of which may be written.
class RunWriter {
 public:
  KM_INLINE explicit RunWriter(uint8_t* bytes) : bytes_(bytes) {}

  template <class D, class T>
  KM_INLINE void integer(uint32_t offset, T value) const {
    D::store(bytes_ + offset, value);
  }
  KM_INLINE void bytes(uint32_t offset, const void* from, uint32_t size) const {
    std::memcpy(bytes_ + offset, from, size);
  }
  KM_INLINE void gap(uint32_t offset, uint32_t size) const { std::memset(bytes_ + offset, 0, size); }

 private:
  uint8_t* bytes_;
};

class FixedWriter {
 public:
  KM_INLINE FixedWriter(void* out, uint32_t out_len) : size_(out_len), out_(out, size_) {}

  /// Has `fill` write `Size` bytes. Bit N of `ends` is set where a field or a gap ends with byte N: a buffer that ends
  /// inside the run gets those that fit whole.
  template <uint32_t Size, class Fill>
  KM_INLINE void run(uint64_t ends, Fill fill) {
    uint8_t spill[Size];
    const bool fits = out_.fits(Size);
    fill(RunWriter(KM_USUALLY(fits) ? out_.at() : spill));
    if (!fits) [[unlikely]]
      write_whole_pieces(out_, spill, ends);
    out_.skip(Size);
  }

  KM_INLINE void align(uint32_t unit) { out_.gap(out_.padding_to(unit, size_)); }

  template <class D, class T>
  KM_INLINE void integer_array(const void* items, uint32_t count) {
    out_ = integers<D>(out_, items, count, sizeof(T));
  }

  template <class D, class T>
  KM_INLINE void integer_list(const T* items, uint32_t count) {
    if (items == nullptr) return length<D>(0);
    out_ = counted_integers<D>(out_, items, count, sizeof(T));
  }

  KM_INLINE void byte_pointer(const uint8_t* byte) {
    if (out_.fits(1)) *out_.at() = byte != nullptr ? *byte : 0;
    out_.skip(1);
  }

  template <class T>
  KM_INLINE void nested(const T& record) {
    out_.skip(out_.delegate(0, [&](void* out, uint32_t room) { return Codec<T>::idr_encode(&record, out, room); }));
  }

  template <class T>
  KM_INLINE void record_pointer(T* const& record) {
    pointers(&record, 1);
  }

  template <class T>
  KM_INLINE void record_array(const T* items, uint32_t count) {
    out_ = records(out_, items, count, kTypeInfo<T>);
  }

  template <class D, class T>
  KM_INLINE void record_list(const T* items, uint32_t count) {
    if (items == nullptr) return length<D>(0);
    length<D>(count);
    record_array(items, count);
  }

  template <class D, class T>
  KM_INLINE void pointer_list(T* const* items, uint32_t count) {
    if (items == nullptr) return length<D>(0);
    length<D>(count);
    pointers(items, count);
  }

  KM_INLINE uint32_t result() const { return out_.position(size_); }

 private:
  /// The largest record that may be held by a pointer outside a union.
  static constexpr size_t kLargestMissingRecord = 4096;

  template <class D>
  KM_INLINE void length(uint32_t count) {
    if (KM_USUALLY(out_.fits(kWordSize))) D::store(out_.at(), count);
    out_.skip(kWordSize);
  }

  template <class T>
  KM_INLINE void pointers(T* const* items, uint32_t count) {
    static_assert(sizeof(T) <= kLargestMissingRecord);
    for (const T* item : std::span(items, count)) {
      nested(KM_USUALLY(item != nullptr) ? *item : *static_cast<const T*>(missing_record(Codec<T>::kIsUnion)));
    }
  }

  /// What is sent in place of a null record pointer, since the layout has no way to leave a record out.
  static const void* missing_record(bool is_union);

  [[gnu::cold]] static void write_whole_pieces(Output out, const uint8_t* run, uint64_t ends);
  template <class D>
  static Output integers(Output out, const void* items, uint32_t count, uint32_t width);
  template <class D>
  static Output counted_integers(Output out, const void* items, uint32_t count, uint32_t width);
  static Output records(Output out, const void* items, uint32_t count, const TypeInfo& type);

  uint32_t size_;
  Output out_;
};

}  // namespace kmchan::codec
