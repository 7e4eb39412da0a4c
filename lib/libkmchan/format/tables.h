// Looking numbers up in tables of names.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kmchan::format {

/// For a table whose last row names every number from there on.
template <size_t N>
constexpr const char* row_or_last(const char* const (&table)[N], uint32_t number) {
  return table[std::min<size_t>(number, N - 1)];
}

/// For a table that may have null rows.
template <size_t N>
constexpr const char* row_or(const char* const (&table)[N], uint32_t number, const char* otherwise) {
  return number < N && table[number] != nullptr ? table[number] : otherwise;
}

/// A row of a sparse table: a number, or a flag bit, and its name.
struct Named {
  uint32_t value;
  const char* name;
};

constexpr const char* name_or(std::span<const Named> table, uint32_t value, const char* otherwise) {
  const auto found = std::ranges::find(table, value, &Named::value);
  return found != table.end() ? found->name : otherwise;
}

/// Calls `visit(name)` for each flag of the table that is set in `flags`, in the table's order.
template <class Visit>
void for_each_flag(std::span<const Named> table, uint32_t flags, Visit visit) {
  for (const Named& flag : table) {
    if ((flags & flag.value) != 0) visit(flag.name);
  }
}

}  // namespace kmchan::format
