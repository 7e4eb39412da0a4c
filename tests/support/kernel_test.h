// The fixture of every test that talks to a kernel.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <kmchan/async.h>
#include <kmstandin/kernel.h>

#include <ostream>
#include <string>
#include <utility>

#include "support/bytes.h"
#include "support/heap_watch.h"

namespace test {

using kmstandin::Call;
using kmstandin::Encoding;
using kmstandin::Message;

/// The header words that tell one request from another. The others must be 0 unless a test looks at them itself.
struct Header {
  char version;
  uint8_t type;
  uint8_t op;
  uint8_t flags = 0;
  uint32_t length = 0;
  uint32_t seq = 0;
  uint32_t sender = 0;
  uint16_t fixed_length = 0;

  bool operator==(const Header&) const = default;
  friend void PrintTo(const Header& header, std::ostream* out);
};

Header header_of(const Message& message);
Bytes bytes_of(const Message& message);

/// `header` laid out by hand as the start of a native message of `header.length` bytes; the rest is zero.
Bytes native_bytes(const Header& header);

/// A body record that is zero but for `header`.
template <class T>
T record_with(const Header& header) {
  T record{};
  const rts_hdr fields{0,
                       static_cast<uint8_t>(header.version),
                       header.type,
                       header.op,
                       header.flags,
                       header.length,
                       header.seq,
                       header.sender,
                       header.fixed_length};
  std::memcpy(&record, &fields, sizeof fields);
  return record;
}

/// An option list as callers pass them: a code and a value for each option.
Bytes option_list(std::initializer_list<std::pair<uint16_t, Bytes>> options);

/// A value for out-pointers, to see whether a call has touched them.
template <class T>
T* untouched() {
  static std::max_align_t somewhere;
  return reinterpret_cast<T*>(&somewhere);
}

/// A notification as a handler got it.
struct Notification {
  kmlib_native_hdr header;
  uint32_t native_type;
};

/// Has a stand-in kernel and an open handle, whose first request gets the sequence number 2. At the end it closes its
/// handles, and fails the test if the library has not freed all its memory.
class KernelTest : public testing::Test {
 protected:
  KernelTest();
  ~KernelTest() override;

  /// Another handle that reports to `reports`; the second is asynchronous, without an event context.
  kmlib_cookie* open_handle();
  kmlib_cookie* open_listener();

  /// For a handle that the test closes itself.
  kmlib_cookie* disown(kmlib_cookie* opened);

  /// The one request sent since requests were last taken. Any other number of them fails the test.
  Message sent();
  bool nothing_sent() { return kernel.take_requests().empty(); }

  /// The reports since the last call, as "ERROR text" and so on.
  std::vector<std::string> take_reports() { return std::exchange(reports, {}); }

  /// A handler, with `this` as its argument, that notes each message in `notifications` and frees it.
  static void collect(kmlib_cookie* listener, void* test, void* message, uint32_t native_type);

  /// Hands everything that is queued for `listener`, or kept on it, to its handlers.
  void drain(kmlib_cookie* listener) const;

  /// The listen words that a handle has set in the kernel.
  std::pair<uint32_t, uint32_t> listen_bits(const kmlib_cookie* listener) const;

  /// The object types that the kernel sends to `listener`, found by notifying one native message of each type. The
  /// messages stay queued.
  std::vector<uint8_t> heard_types(const kmlib_cookie* listener);

  static void note_report(kmlib_cookie* from, void* test, uint32_t level, const char* text);

  /// From now on, the requests of `on` find its request buffer in use, as a call made from a callback inside another
  /// call finds it, and take memory of their own: so that a test can make that allocation fail.
  static void occupy_request_buffer(kmlib_cookie* on) { on->request_block = nullptr; }

  kmstandin::Kernel kernel;
  HeapWatch heap;
  std::vector<std::string> reports;
  std::vector<Notification> notifications;
  std::vector<kmlib_cookie*> handles;
  kmlib_cookie* handle;
};

}  // namespace test
