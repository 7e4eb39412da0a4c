// The table of known encodings. Each file in examples/ adds the rows of one family:
//
//   const bool kAdded = add_examples("Common", {
//       example<prefix>("PrefixOfThreeBytes", {.fixed = "18 00 00 00 03 00 00 00 c0 a8 01 00"}, [](auto& r) {
//         r.pfx_plen = 24;
//         set_list(r.pfx_addr, r.pfx_addr_len, {0xc0, 0xa8, 0x01});
//       }),
//   });
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "codec/type_info.h"

namespace test {

/// What a record encodes to without a mask: the bytes, as hex() reads them, or just their number.
struct Encodings {
  const char* tagged = nullptr;
  const char* fixed = nullptr;
  std::optional<uint32_t> tagged_size;
  std::optional<uint32_t> fixed_size;
};

struct Example {
  std::string name;
  Encodings expected;
  const kmchan::codec::TypeInfo* type;
  std::function<void(void*)> fill;  ///< is given a zeroed record
};

template <class T>
Example example(const char* name, Encodings expected, std::type_identity_t<void (*)(T&)> fill) {
  return {name, expected, &kmchan::codec::kTypeInfo<T>, [fill](void* record) { fill(*static_cast<T*>(record)); }};
}

/// Makes each row a test: the record encodes to the bytes, and the bytes decode to a record that does so again.
bool add_examples(const char* family, const std::vector<Example>& examples);

/// Zeroed memory that lasts to the end of the running example.
void* example_memory(size_t size);

/// Points `pointer` at a new zeroed record, and returns that.
template <class T>
T& make(T*& pointer) {
  return *(pointer = static_cast<T*>(example_memory(sizeof(T))));
}

/// Gives a list `length` zeroed items, and returns them.
template <class T>
T* make_list(T*& items, uint32_t& count, size_t length) {
  count = static_cast<uint32_t>(length);
  return items = static_cast<T*>(example_memory(length * sizeof(T)));
}

template <class T>
void set_list(T*& items, uint32_t& count, std::initializer_list<std::type_identity_t<T>> values) {
  std::copy(values.begin(), values.end(), make_list(items, count, values.size()));
}

}  // namespace test
