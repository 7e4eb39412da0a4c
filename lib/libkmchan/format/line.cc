#include "format/line.h"

#include <climits>
#include <cstdarg>
#include <cstdio>

namespace {

[[gnu::format(printf, 3, 0)]] void append(char** position, int* remaining, const char* format, va_list arguments) {
  if (*position == nullptr) return;
  // A count that is already negative bounds the text at nothing, and still drops by what the text needs, so that
  // it tells how much room the whole line would have wanted.
  const int length = std::vsnprintf(*position, static_cast<size_t>(std::max(*remaining, 0)), format, arguments);
  if (length < 0) {
    *position = nullptr;
    return;
  }
  *remaining = *remaining >= INT_MIN + length ? *remaining - length : INT_MIN;
  *position = *remaining >= 0 ? *position + length : nullptr;
}

}  // namespace

void kmlib_fill_format_buf(char** position, int* remaining, const char* format, ...) {
  if (position == nullptr || remaining == nullptr) return;
  va_list arguments;
  va_start(arguments, format);
  append(position, remaining, format, arguments);
  va_end(arguments);
}

namespace kmchan::format {

void Line::print(const char* format, ...) const {
  va_list arguments;
  va_start(arguments, format);
  append(position_, remaining_, format, arguments);
  va_end(arguments);
}

void Line::print_hex(ByteView bytes, const char* separator) const {
  for (const uint8_t& byte : bytes) print("%s%02x", &byte == bytes.begin() ? "" : separator, byte);
}

}  // namespace kmchan::format
