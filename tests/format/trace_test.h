// The fixture of the formatter's tests.
#pragma once

#include <kmchan/format.h>

#include "support/call_table.h"

namespace test {

struct TraceRow {
  const char* what;
  Bytes message;     ///< as it arrives: a frame, or a native message
  std::string body;  ///< what follows the four common columns, without the last newline
  uint32_t flags = 0;
};

/// The frame of a record of object type `type` whose fields `fill` sets.
template <class T>
Bytes traced(uint8_t type, const std::function<void(T&)>& fill) {
  return frame<T>({.version = 'x', .type = type, .op = KMLIB_OP_ADD}, fill);
}

/// Its resolver knows 10.0.0.1 as gateway.Lab.example and 10.0.0.2 as peer.elsewhere.example; the machine is
/// router.lab.example.
class TraceTest : public KernelTest {
 protected:
  TraceTest();
  ~TraceTest() override;

  /// The whole line of a message, which is handed over in a block of just its size.
  std::string line_of(const Bytes& message, uint32_t flags = 0);

  /// Each message gives its text. Each is also formatted into every smaller buffer, which must hold the start of the
  /// text and fail; and with its end cut off at every length, which must not read beyond what is left.
  void expect_traces(const std::vector<TraceRow>& rows);

 private:
  int format(const Bytes& message, char* buffer, int size, uint32_t flags);
  void expect_every_budget_kept(const Bytes& message, const std::string& line, uint32_t flags);
  void format_every_cut(const Bytes& message, uint32_t flags);
};

}  // namespace test
