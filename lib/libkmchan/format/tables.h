// Looking numbers up in tables of names.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kmchan::format {

/// For a table whose last row names every number from there on.
template <size_t N>
constexpr const char* row_or_last(const char* const (&table)[N], uint32_t number) {
  return table[std::min<size_t>(number, N - 1)];
}

}  // namespace kmchan::format
