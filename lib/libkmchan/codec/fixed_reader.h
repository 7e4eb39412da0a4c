// The rules of the fixed-layout decoder, the mirror of fixed_writer.h. Anything that is not in the input is malformed.
#pragma once

#include "codec/type_info.h"

namespace kmchan::codec {

/// The bytes of one run; false if the input does not hold all of them.
class RunReader {
 public:
  // The pointer is set even when `present` is false, so the view must be tested before anything is
  // read through it.
  KM_INLINE RunReader(const uint8_t* bytes, bool present) : bytes_(bytes), present_(present) {}
  KM_INLINE explicit operator bool() const { return present_; }

  template <class D, class T>
  KM_INLINE T integer(uint32_t offset) const {
    return D::template load<T>(bytes_ + offset);
  }
  KM_INLINE void bytes(uint32_t offset, void* to, uint32_t size) const { std::memcpy(to, bytes_ + offset, size); }
  KM_INLINE const uint8_t* data() const { return bytes_; }

 private:
  const uint8_t* bytes_;
  bool present_;
};

// Takes a record's parts from front to back, each from where the previous one ended, so the calls
// must follow the order on the wire. A failure is kept in in_ and comes out of result().
class FixedReader {
 public:
  template <class Record>
  KM_INLINE FixedReader(Record* record, const void* in, uint32_t in_len, Allocator allocator)
      : allocator_(allocator), in_(in, in_len), start_(in_.at()) {
    clear(record);
  }

  KM_INLINE RunReader run(uint32_t size) {
    const uint8_t* const bytes = in_.at();
    if (!in_.has(size)) [[unlikely]] {
      in_.fail(IDL_GARBLED_MESSAGE);
      return {bytes, false};
    }
    in_.skip(size);
    return {bytes, true};
  }

  // Counts from the record's first byte, not from the memory address: 6 bytes in, a unit of 4
  // skips 2.
  KM_INLINE void align(uint32_t unit) { align(in_, start_, unit); }

  template <class D, class T>
  KM_INLINE void integer_array(void* items, uint32_t count) {
    // The count is the caller's, not the input's, and `items` must already have room for it.
    if (const RunReader array = run(count * sizeof(T))) D::copy_integers(items, array.data(), count, sizeof(T));
  }

  template <class D, class T>
  KM_INLINE void integer_list(T*& items, uint32_t& count) {
    // An empty list leaves `items` and `count` untouched. Otherwise the helper works on a copy of
    // in_, and assigning it back is what moves the reader on.
    if (const uint32_t found = length<D>(); found != 0) {
      in_ = integers<D>(in_, {PointerSlot::of(items), &count}, found, sizeof(T), allocator_);
    }
  }

  KM_INLINE void byte_pointer(uint8_t*& byte) {
    // A lone byte is read as a list of one, with no length word before it; the count is only there
    // for the slot.
    uint32_t count = 0;
    in_ = integers<Native>(in_, {PointerSlot::of(byte), &count}, 1, 1, allocator_);
  }

  template <class T>
  KM_INLINE void nested(T& record) {
    if (in_.failed()) return;
    const int32_t result = Codec<T>::idr_decode(&record, in_.at(), in_.left(), allocator_.function, allocator_.context);
    step_over(in_, result, Codec<T>::kIsUnion);
  }

  template <class T>
  KM_INLINE void record_pointer(T*& record) {
    if (in_.failed()) return;
    // fill() has to set `record` first, as the nested decoder writes to what it points to.
    if (PointerSlot::of(record).fill(allocator_, sizeof(T)) == nullptr) return in_.fail(IDL_ALLOCATION_FAILURE);
    nested(*record);
  }

  template <class T>
  KM_INLINE void record_array(T* items, uint32_t count) {
    // The items are already in place, so the array itself gets no memory, and the slot refers to
    // this call's own copies of pointer and count.
    in_ = records(in_, start_, {PointerSlot::of(items), &count}, kTypeInfo<T>, Items::kInPlace, allocator_);
  }

  template <class D, class T>
  KM_INLINE void record_list(T*& items, uint32_t& count) {
    list<D>({PointerSlot::of(items), &count}, kTypeInfo<T>, Items::kInPlace);
  }

  template <class D, class T>
  KM_INLINE void pointer_list(T**& items, uint32_t& count) {
    list<D>({PointerSlot::of(items), &count}, kTypeInfo<T>, Items::kByPointer);
  }

  // A negative error, or the number of bytes taken, which an enclosing reader steps over.
  KM_INLINE int32_t result() const { return in_.result(start_); }

 private:
  /// The length or count that starts a list; 0 after a failure.
  template <class D>
  KM_INLINE uint32_t length() {
    const RunReader word = run(kWordSize);
    return word ? word.integer<D, uint32_t>(0) : 0;
  }

  template <class D>
  KM_INLINE void list(ListSlot slot, const TypeInfo& type, Items layout) {
    if (const uint32_t found = length<D>(); found != 0) {
      in_ = new_records(in_, start_, slot, found, type, layout, allocator_);
    }
  }

  /// Skips what lies between the position and the next multiple of `unit`, counted from `start`.
  KM_INLINE static void align(Input& in, const uint8_t* start, uint32_t unit) {
    if (const uint32_t gap = padding(static_cast<size_t>(in.at() - start), unit); in.has(gap)) [[likely]] {
      in.skip(gap);
    } else {
      in.fail(IDL_GARBLED_MESSAGE);
    }
  }

  /// Takes a nested decoder's result. A union says 0 when its input is cut, which here is as bad as any short input.
  KM_INLINE static void step_over(Input& in, int32_t result, bool is_union) {
    if (result < 0) return in.fail(result);
    // Without this check a cut union would count as zero bytes long, and decoding would go on from
    // the same place.
    if (is_union && result == IDL_INVALID_BUFFER_SIZE) return in.fail(IDL_GARBLED_MESSAGE);
    in.skip(static_cast<uint32_t>(result));
  }

  // Defined in fixed_reader.cc and instantiated there for Wide, Compact and Native; another D
  // would not link.
  template <class D>
  static Input integers(Input in, ListSlot list, uint32_t count, uint32_t width, Allocator allocator);
  static Input records(Input in, const uint8_t* start, ListSlot list, const TypeInfo& type, Items layout,
                       Allocator allocator);
  // Checks the count before it allocates: 1000 items of at least 4 bytes need 4000 bytes of input
  // left.
  static Input new_records(Input in, const uint8_t* start, ListSlot list, uint32_t count, const TypeInfo& type,
                           Items layout, Allocator allocator);

  Allocator allocator_;
  Input in_;
  const uint8_t* start_;
};

}  // namespace kmchan::codec
