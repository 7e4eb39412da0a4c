// The option lists that callers hand to the add, change and point-change calls.
#pragma once

#include <kmchan/io.h>

#include <optional>

#include "channel/views.h"

namespace kmchan {

/// A list holds options back to back, each starting on a multiple of 4: a `kmlib_option_head`, then the value.
class CallerOptions {
 public:
  static constexpr size_t kHeadSize = sizeof(kmlib_option_head);

  struct Option {
    uint16_t code;
    ByteView whole;  ///< head and value, without fill
    ByteView value;
  };

  explicit CallerOptions(ByteView list) : rest_(list) {}

  /// The next option, or none where the list ends or an option is not whole; ending() tells which.
  std::optional<Option> next() {
    if (rest_.empty()) return std::nullopt;
    const auto [code, length] = rest_.read<kmlib_option_head>();
    if (rest_.size() < kHeadSize || length > rest_.size()) {
      ending_ = Ending::kOverrun;
    } else if (length < kHeadSize) {
      ending_ = length == 0 ? Ending::kZeroLength : Ending::kShortLength;
    } else {
      const ByteView whole = rest_.sub(0, length);
      rest_ = rest_.sub(round_up(length));
      return Option{code, whole, whole.sub(kHeadSize)};
    }
    return std::nullopt;
  }

  /// Families differ in which of these they take for the end of the list and which for an error.
  enum class Ending {
    kExhausted,
    kZeroLength,
    kShortLength,  ///< 1 to 3: less than the head itself
    kOverrun,      ///< a head or a value runs past the list
  };
  Ending ending() const { return ending_; }

 private:
  ByteView rest_;
  Ending ending_ = Ending::kExhausted;
};

}  // namespace kmchan
