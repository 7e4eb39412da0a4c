// Bounded views. Whatever reads data from the kernel or another daemon reads it through these.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

namespace kmchan {

constexpr size_t round_up(size_t size, size_t unit = sizeof(uint32_t)) { return (size + unit - 1) / unit * unit; }

/// The bytes that hold a prefix of `bits` bits. It travels filled up to whole words.
constexpr size_t prefix_size(uint32_t bits) { return bits / CHAR_BIT + (bits % CHAR_BIT != 0 ? 1 : 0); }

/// A text that ends at its first NUL or after `limit` bytes. A null one is empty.
inline std::string_view text_view(const void* text, size_t limit) {
  if (text == nullptr) return "";
  return {static_cast<const char*>(text), strnlen(static_cast<const char*>(text), limit)};
}

template <class Char, size_t N>
std::string_view text_view(const Char (&text)[N]) {
  return text_view(text, N);
}

/// The items of a list that are there: none if it is null, and no more than `wanted` if another field counts them too.
template <class T>
std::span<T> list_view(T* items, size_t count, size_t wanted = SIZE_MAX) {
  return {items, items != nullptr ? std::min(count, wanted) : 0};
}

/// The first `wanted` items of an array, or all of them.
template <class T, size_t N>
std::span<T> array_view(T (&items)[N], size_t wanted) {
  return {items, std::min(N, wanted)};
}

/// Bytes of any alignment. What lies outside them reads as zero or empty.
class ByteView {
 public:
  constexpr ByteView() = default;
  ByteView(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(data != nullptr ? size : 0) {}

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }

  /// Whether `size` bytes from `offset` on lie inside.
  bool has(uint64_t offset, uint64_t size) const { return offset <= size_ && size <= size_ - offset; }

  /// What there is of `size` bytes from `offset` on.
  ByteView sub(size_t offset, size_t size = SIZE_MAX) const {
    return offset < size_ ? ByteView(data_ + offset, std::min(size, size_ - offset)) : ByteView();
  }

  /// A copy of the host-order integer or plain struct at `offset`, zero-filled where the bytes end.
  template <class T>
  T read(size_t offset = 0) const {
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    // Where the bytes are all there, the copy is of a size known here, which takes no call.
    if (has(offset, sizeof value)) {
      std::memcpy(&value, data_ + offset, sizeof value);
      return value;
    }
    std::memset(&value, 0, sizeof value);
    sub(offset, sizeof value).copy_to(&value);
    return value;
  }

  /// The same for an unsigned number whose most significant byte comes first.
  template <class Number>
  Number read_big_endian(size_t offset = 0) const {
    Number value = 0;
    for (size_t i = 0; i < sizeof value; ++i)
      value = static_cast<Number>(value << CHAR_BIT | read<uint8_t>(offset + i));
    return value;
  }

  std::string_view text(size_t offset = 0, size_t limit = SIZE_MAX) const {
    const ByteView field = sub(offset, limit);
    return text_view(field.data_, field.size_);
  }

  void copy_to(void* destination) const {
    if (size_ != 0) std::memcpy(destination, data_, size_);
  }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace kmchan
