// The two tables that every family of operations has: calls against the requests they send, and against their errors.
#pragma once

#include <functional>

#include "support/kernel_test.h"

namespace test {

struct SentRow {
  const char* what;
  std::function<int()> call;
  Bytes request;  ///< the last one that the call sends, numbered as on a fresh handle
};

struct FailureRow {
  const char* what;
  std::function<int()> call;
  int error;
};

struct RegistrationRow {
  const char* what;
  std::function<int(kmlib_cookie*, void*, kmlib_async_handler)> call;
  std::vector<uint8_t> types;
  std::pair<uint32_t, uint32_t> listen_bits;
  std::vector<uint8_t> also_heard = {};  ///< types of other registrations, all of whose bits this one sets
};

template <class T>
struct GetRow {
  const char* what;
  std::function<int(T** reply)> call;
};

/// The fixed-layout frame of a record with `header` whose other fields `fill` sets.
template <class T>
Bytes frame(
    const Header& header, const std::function<void(T&)>& fill = [](T&) {}) {
  T record = record_with<T>(header);
  fill(record);
  return bytes_of(Message::framed(&record));
}

class OperationsTest : public KernelTest {
 protected:
  /// Each call returns 0, sends its request, and leaves no reply unread.
  void expect_sent(const std::vector<SentRow>& rows);

  /// Each call returns its error and sends nothing.
  void expect_refused(const std::vector<FailureRow>& rows);

  /// Each call registers for exactly its types with its listen bits, and checks its arguments. The kernel then sends
  /// the handle the notifications of those types if the bits are not 0, and of no others but `also_heard`; those of
  /// its types reach its handler.
  void expect_registered(const std::vector<RegistrationRow>& rows);

  /// Each get returns the error of a write that the kernel refuses, and that of a read when it answers nothing; after
  /// both its reply pointer is null.
  template <class T>
  void expect_failures_clear_reply(const std::vector<GetRow<T>>& rows) {
    for (const GetRow<T>& row : rows) {
      SCOPED_TRACE(row.what);
      for (const auto& [answer, error] : {std::pair(kmstandin::Answer{.error = KMLIB_EPERM}, KMLIB_EPERM),
                                          std::pair(kmstandin::Answer{}, KMLIB_EAGAIN)}) {
        kernel.script(answer);
        T* reply = untouched<T>();
        EXPECT_EQ(row.call(&reply), error);
        EXPECT_EQ(reply, nullptr);
      }
    }
  }

  /// Has the kernel answer every get-like request of a type with that request, and take all others.
  void echo(uint8_t type);

  /// The out-pointer for a reply that the fixture frees.
  template <class T>
  T** kept() {
    return reinterpret_cast<T**>(&replies_.emplace_back());
  }

  ~OperationsTest() override;

 private:
  std::deque<void*> replies_;
};

}  // namespace test
