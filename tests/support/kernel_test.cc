/*
 * Translates between messages, comparable headers and byte strings, and runs the handles of the
 * fixture. Every handle opened here is listed in `handles` until a test disowns it, and the
 * destructor closes those that remain. The library's callbacks get the fixture as their context,
 * through which they fill `reports` and `notifications`.
 */
#include "support/kernel_test.h"

#include <stdexcept>

namespace test {

// The unary plus prints the one-byte fields as numbers; a stream would write them as characters.
void PrintTo(const Header& header, std::ostream* out) {
  *out << "{version '" << header.version << "', type " << +header.type << ", op " << +header.op << ", flags "
       << +header.flags << ", length " << header.length << ", seq " << header.seq << ", sender " << header.sender
       << ", fixed length " << header.fixed_length << "}";
}

Header header_of(const Message& message) {
  const kmlib_native_hdr h = message.header();
  return {static_cast<char>(h.rtsh_version),
          h.rtsh_type,
          h.rtsh_op,
          h.rtsh_flags,
          h.rtsh_msglen,
          h.rtsh_seq,
          h.rtsh_id,
          h.rtsh_fixed_len};
}

Bytes bytes_of(const Message& message) { return {message.bytes().data(), message.bytes().size()}; }

Bytes native_bytes(const Header& header) {
  return zeros(header.length)
      .put(4, header.version)
      .put(5, header.type)
      .put(6, header.op)
      .put(7, header.flags)
      .put(8, header.length)
      .put(12, header.seq)
      .put(16, header.sender)
      .put(20, header.fixed_length);
}

Bytes option_list(std::initializer_list<std::pair<uint16_t, Bytes>> options) {
  Bytes list;
  for (const auto& [code, value] : options) {
    // The length counts the four header bytes and the value but not the padding. A value of 5
    // bytes gets length 9, and -5 % 4 in unsigned arithmetic adds 3 zeros, 12 bytes in all.
    list = list + zeros(4).put(0, code).put<uint16_t>(2, 4 + value.size()) + value + zeros(-value.size() % 4);
  }
  return list;
}

// `handle` is the last member, so the kernel, the heap watch and `handles` already exist when
// `open_handle` uses them.
KernelTest::KernelTest() : handle(open_handle()) {}

// The handles are closed in the body, while the heap watch still lives to see their memory freed.
KernelTest::~KernelTest() {
  for (kmlib_cookie* opened : handles) kmlib_close(opened);
  EXPECT_EQ(heap.live_blocks(), 0U) << "the library has leaked memory";
}

kmlib_cookie* KernelTest::open_handle() {
  constexpr uint8_t kSender = 7;
  kmlib_cookie* opened = kmlib_open_set_liberr(kSender, this, note_report);
  if (opened == nullptr) throw std::runtime_error("cannot open a handle");
  return handles.emplace_back(opened);
}

kmlib_cookie* KernelTest::open_listener() {
  kmlib_cookie* listener = open_handle();
  EXPECT_EQ(kmlib_set_async_info_nocontext(listener, nullptr), 0);
  return listener;
}

kmlib_cookie* KernelTest::disown(kmlib_cookie* opened) {
  std::erase(handles, opened);
  return opened;
}

// Takes the requests out of the kernel, so a second call sees only later ones.
Message KernelTest::sent() {
  const std::vector<Message> requests = kernel.take_requests();
  if (requests.size() != 1) throw std::runtime_error(std::to_string(requests.size()) + " requests were sent, not one");
  return requests.front();
}

void KernelTest::collect(kmlib_cookie* listener, void* test, void* message, uint32_t native_type) {
  Notification seen{.native_type = native_type};
  // The header is copied out because the message is freed below.
  std::memcpy(&seen.header, message, sizeof seen.header);
  static_cast<KernelTest*>(test)->notifications.push_back(seen);
  kmlib_msg_free(listener, message);
}

void KernelTest::drain(kmlib_cookie* listener) const {
  // Once at least, for what the handle keeps.
  kmlib_async_event_process(listener);
  // `left` bounds the loop by what was queued at its start, so it ends even if a call takes
  // nothing; the second condition stops it early when one call takes several messages.
  for (size_t left = kernel.queued(listener->fd).value(); left != 0 && kernel.queued(listener->fd) != 0; --left) {
    kmlib_async_event_process(listener);
  }
}

std::pair<uint32_t, uint32_t> KernelTest::listen_bits(const kmlib_cookie* listener) const {
  kmstandin::Blob value = kernel.option(listener->fd, ROUTE_OPTION_LEVEL, ROUTE_LISTEN_BITS).value();
  uint32_t words[2];
  // Brings the value to exactly two words, so that the copy does not read past a shorter one.
  value.resize(sizeof words);
  std::memcpy(words, value.data(), sizeof words);
  return {words[0], words[1]};
}

std::vector<uint8_t> KernelTest::heard_types(const kmlib_cookie* listener) {
  std::vector<uint8_t> heard;
  for (uint8_t type = 0; type < KMLIB_TYPE_COUNT; ++type) {
    // Earlier messages stay queued, so a type counts as heard when the queue's length changes.
    const size_t before = kernel.queued(listener->fd).value();
    kernel.notify(Message(native_bytes({.type = type, .length = sizeof(kmlib_native_hdr)})));
    if (kernel.queued(listener->fd) != before) heard.push_back(type);
  }
  return heard;
}

void KernelTest::note_report(kmlib_cookie* /*from*/, void* test, uint32_t /*level*/, const char* text) {
  // "kmlib: ERROR text" is kept as "ERROR text".
  static_cast<KernelTest*>(test)->reports.push_back(std::string(text).substr(std::strlen("kmlib: ")));
}

}  // namespace test
