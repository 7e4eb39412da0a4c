// Byte orders, dialects, and the two cursors through which every codec reaches its buffer.
#pragma once

#include <kmchan/idl.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <limits>
#include <type_traits>

/// For the rules that run once for each field: their callers' cursors must stay in registers.
#define KM_INLINE [[gnu::always_inline]] inline

/// Makes the compiler branch where it would compute both outcomes. A predicted branch costs nothing, while each
/// conditional move lengthens the one chain of dependencies that runs through a codec: its position.
#define KM_USUALLY(condition) (__builtin_expect_with_probability(static_cast<bool>(condition), true, 0.999) != 0)

namespace kmchan::codec {

/// Elements and fixed layouts end on a multiple of this.
constexpr uint32_t kWordSize = 4;

constexpr uint32_t padding(uint64_t size, uint32_t unit = kWordSize) {
  return static_cast<uint32_t>(-size & (unit - 1));
}

template <class T>
constexpr T reverse_bytes(T value) {
  const auto bits = static_cast<std::make_unsigned_t<T>>(value);
  if constexpr (sizeof(T) == 2) return static_cast<T>(__builtin_bswap16(bits));
  if constexpr (sizeof(T) == 4) return static_cast<T>(__builtin_bswap32(bits));
  if constexpr (sizeof(T) == 8) return static_cast<T>(__builtin_bswap64(bits));
  return value;
}

/// memcpy that accepts null pointers with a size of 0. Most byte strings are addresses, and shorter than a call.
KM_INLINE void copy_bytes(void* to, const void* from, size_t size) {
  const auto copy_both_ends = [&](size_t width) {
    std::memcpy(to, from, width);
    std::memcpy(static_cast<uint8_t*>(to) + size - width, static_cast<const uint8_t*>(from) + size - width, width);
  };
  if (size >= sizeof(uint32_t) && size <= 2 * sizeof(uint32_t)) return copy_both_ends(sizeof(uint32_t));
  if (size != 0) std::memcpy(to, from, size);
}

/// For a record of some size the compiler would pick a string instruction, which takes longer to start than the C
/// library takes to finish.
void clear_large(void* bytes, size_t size);

template <class T>
KM_INLINE void clear(T* record) {
  constexpr size_t kLargestInline = 64;
  if constexpr (sizeof(T) > kLargestInline) return clear_large(record, sizeof(T));
  std::memset(record, 0, sizeof(T));
}

/// A byte order and the width of the two words, tag and length, that head an element. Nothing here needs alignment.
template <std::endian Order, class HeaderWord>
struct Dialect {
  static constexpr uint32_t kHeaderSize = 2 * sizeof(HeaderWord);
  static constexpr uint32_t kLongestValue = std::numeric_limits<HeaderWord>::max();

  template <class T>
  KM_INLINE static T load(const void* from) {
    T value;
    std::memcpy(&value, from, sizeof value);
    return Order == std::endian::native ? value : reverse_bytes(value);
  }

  template <class T>
  KM_INLINE static void store(void* to, T value) {
    if (Order != std::endian::native) value = reverse_bytes(value);
    std::memcpy(to, &value, sizeof value);
  }

  /// An unsigned integer of `width` bytes; 0 for a width that no integer has.
  static uint64_t load_integer(const void* from, uint32_t width) {
    switch (width) {
      case 1: return load<uint8_t>(from);
      case 2: return load<uint16_t>(from);
      case 4: return load<uint32_t>(from);
      case 8: return load<uint64_t>(from);
      default: return 0;
    }
  }

  /// Copies `count` integers between memory and the wire; the conversion is the same either way.
  KM_INLINE static void copy_integers(void* to, const void* from, size_t count, uint32_t width) {
    copy_bytes(to, from, count * width);
    if (Order == std::endian::native || width == 1) return;
    for (auto* item = static_cast<uint8_t*>(to); count != 0; --count, item += width) std::reverse(item, item + width);
  }

  KM_INLINE static uint32_t tag_of(const uint8_t* header) { return load<HeaderWord>(header); }
  KM_INLINE static uint32_t length_of(const uint8_t* header) { return load<HeaderWord>(header + sizeof(HeaderWord)); }

  KM_INLINE static void store_header(uint8_t* at, uint32_t tag, uint32_t length) { store(at, header(tag, length)); }
  KM_INLINE static bool is_header(const uint8_t* at, uint32_t tag, uint32_t length) {
    return load<Header>(at) == header(tag, length);
  }

  /// An integer and the zeros that fill it up to a word.
  template <class T>
  KM_INLINE static void store_filled(void* to, T value) {
    if constexpr (sizeof(T) >= kWordSize) {
      store(to, value);
    } else {
      store(to, uint32_t{value} << (Order == std::endian::big ? CHAR_BIT * padding(sizeof(T)) : 0));
    }
  }

 private:
  /// Tag and length as one integer.
  using Header = std::conditional_t<sizeof(HeaderWord) == 2, uint32_t, uint64_t>;

  static constexpr Header header(uint32_t tag, uint32_t length) {
    const Header first = static_cast<HeaderWord>(tag);
    const Header second = static_cast<HeaderWord>(length);
    constexpr int kShift = std::numeric_limits<HeaderWord>::digits;
    return Order == std::endian::big ? first << kShift | second : second << kShift | first;
  }
};

struct Wide : Dialect<std::endian::little, uint32_t> {};
struct Compact : Dialect<std::endian::native, uint16_t> {};
struct Native : Dialect<std::endian::native, uint32_t> {};

/// Stores the low `width` bytes of `value` as a host-order integer.
inline void store_integer(void* member, uint32_t width, uint64_t value) {
  switch (width) {
    case 1: return Native::store(member, static_cast<uint8_t>(value));
    case 2: return Native::store(member, static_cast<uint16_t>(value));
    case 4: return Native::store(member, static_cast<uint32_t>(value));
    default: return Native::store(member, value);
  }
}

/// The write position. It runs on past the end of the buffer, so that an encoder measures what it cannot write.
///
/// Both cursors are two words and are passed and returned by value, so a rule can be a real call without forcing its
/// caller's cursor into memory.
class Output {
 public:
  KM_INLINE Output(void* out, uint32_t size) : end_(static_cast<uint8_t*>(out) + size), offset_(-int64_t{size}) {}

  KM_INLINE bool fits(uint64_t size) const { return offset_ <= -static_cast<int64_t>(size); }
  // These two only where fits() holds.
  KM_INLINE uint8_t* at() const { return end_ + offset_; }
  KM_INLINE uint32_t room() const { return static_cast<uint32_t>(-offset_); }
  KM_INLINE void skip(uint64_t size) { offset_ += static_cast<int64_t>(size); }

  /// Writes `size` zeros if all of them fit.
  KM_INLINE void gap(uint32_t size) {
    if (!KM_USUALLY(size == 0)) *this = after_gap(*this, size);
  }

  /// Runs a nested encoder on what lies `ahead` bytes further on, or has it measure if that is beyond the buffer.
  template <class Encode>
  KM_INLINE uint32_t delegate(uint32_t ahead, Encode encode) const {
    if (KM_USUALLY(fits(ahead))) return encode(at() + ahead, room() - ahead);
    return encode(nullptr, 0);
  }

  /// Makes position() IDL_TOO_LONG, which in turn does the same to every enclosing encoder.
  KM_INLINE void overflow() { skip(IDL_TOO_LONG); }

  /// How far the cursor is from the start of its buffer of `size` bytes.
  KM_INLINE uint32_t position(uint32_t size) const {
    if (KM_USUALLY(offset_ + size < IDL_TOO_LONG)) return static_cast<uint32_t>(offset_ + size);
    return IDL_TOO_LONG;
  }

  /// The bytes from here to the next multiple of `unit` in that buffer.
  KM_INLINE uint32_t padding_to(uint32_t unit, uint32_t size) const {
    return padding(static_cast<uint64_t>(offset_ + size), unit);
  }

 private:
  static Output after_gap(Output out, uint32_t size);

  uint8_t* end_;
  int64_t offset_;  ///< from the end of the buffer: negative while inside
};

/// The read position. A failure is kept as a negative number of bytes left, so that nothing further is read and the
/// generated code need not check after each field.
class Input {
 public:
  KM_INLINE Input(const void* in, uint32_t size)
      : at_(static_cast<const uint8_t*>(in)), left_(static_cast<int32_t>(std::min<uint32_t>(size, INT32_MAX))) {}

  KM_INLINE bool has(uint64_t size) const { return left_ >= static_cast<int64_t>(size); }
  KM_INLINE bool failed() const { return left_ < 0; }
  KM_INLINE const uint8_t* at() const { return at_; }
  /// Only where failed() does not hold.
  KM_INLINE uint32_t left() const { return static_cast<uint32_t>(left_); }

  /// Only where has() holds.
  KM_INLINE void skip(uint32_t size) {
    at_ += size;
    left_ -= static_cast<ptrdiff_t>(size);
  }

  /// Ends the input here, without an error.
  KM_INLINE void stop() { left_ = 0; }

  /// The first failure stands.
  KM_INLINE void fail(int32_t status) {
    if (!failed()) left_ = status;
  }

  /// The bytes consumed since `start`, or the failure.
  KM_INLINE int32_t result(const uint8_t* start) const { return static_cast<int32_t>(failed() ? left_ : at_ - start); }

 private:
  const uint8_t* at_;
  ptrdiff_t left_;
};

}  // namespace kmchan::codec
