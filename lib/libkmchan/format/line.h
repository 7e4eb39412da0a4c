// The output cursor through which all trace text is written.
#pragma once

#include <kmchan/format.h>

#include <climits>

#include "channel/views.h"

/// The two arguments of "%.*s" for a std::string_view, such as text_view() returns. Evaluates `view` twice.
#define KM_TEXT(view) static_cast<int>((view).size()), (view).data()

namespace kmchan::format {

/// Appends to a buffer by the rules of kmlib_fill_format_buf(). It refers to its caller's position and count.
class Line {
 public:
  Line(char** position, int* remaining) : position_(position), remaining_(remaining) {}

  [[gnu::format(printf, 2, 3)]] void print(const char* format, ...) const;

  /// Two hexadecimal digits for each byte.
  void print_hex(ByteView bytes, const char* separator = "") const;

  /// Ends the line as an append that does not fit would.
  void overflow() const { *position_ = nullptr; }

  int remaining() const { return *remaining_; }

  /// Text that fills the buffer exactly has lost its last character to the NUL, and counts as an overflow.
  bool overflowed() const { return *position_ == nullptr || *remaining_ <= 0; }

 private:
  char** position_;
  int* remaining_;
};

/// A line in someone else's buffer, which it leaves alone until the first append.
class BufferLine : public Line {
 public:
  BufferLine(char* buffer, int size) : Line(&position_, &remaining_), position_(buffer), remaining_(size) {}
  BufferLine(const BufferLine&) = delete;
  BufferLine& operator=(const BufferLine&) = delete;

 private:
  mutable char* position_;
  mutable int remaining_;
};

/// A piece of text that is made before it is printed. What does not fit is cut.
template <int Size = KMLIB_FORMAT_ADDRESS_SIZE>
class Scratch : public BufferLine {
 public:
  Scratch() : BufferLine(text_, Size) {}

  /// Starts with what `write(Line)` writes.
  template <class Write>
  explicit Scratch(Write write) : Scratch() {
    write(*this);
  }

  const char* c_str() const { return text_; }

 private:
  mutable char text_[Size] = {};
};

}  // namespace kmchan::format
