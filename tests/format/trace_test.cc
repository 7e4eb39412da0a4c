/*
 * Checks the text that kmlib_format_output makes of a message. Each row's line is first formatted
 * with ample room and compared past its common columns. That same line is then the reference for
 * ever smaller buffers, and last the message is formatted again with its end cut off. All of these
 * go through one helper that picks the pointer to hand over.
 */
#include "format/trace_test.h"

#include <kmchan/idl/gencfg.h>

namespace test {
namespace {

constexpr size_t kCommonColumns = 35;
constexpr int kAmple = 16384;

constexpr kmhost_resolver kResolver = {
    "router.lab.example", [](const uint8_t* address) -> const char* {
      if (Bytes(address, 3) != hex("0a 00 00")) return nullptr;
      return address[3] == 1 ? "gateway.Lab.example" : address[3] == 2 ? "peer.elsewhere.example" : nullptr;
    }};

/// Every length below `size` while that is cheap, and a few hundred of them otherwise.
size_t step_for(size_t size) { return size / 400 + 1; }

}  // namespace

TraceTest::TraceTest() { kmhost_attach_resolver(&kResolver); }

// The resolver is attached without a handle, so it is detached here rather than left for whatever
// runs next.
TraceTest::~TraceTest() { kmhost_attach_resolver(nullptr); }

int TraceTest::format(const Bytes& message, char* buffer, int size, uint32_t flags) {
  // Both forms have each piece in a block of its own size, so that the sanitizer sees any read beyond it.
  const Message decoded(message);
  const Bytes native(message.data(), message.size());
  return kmlib_format_output(handle, buffer, size, flags,
                             decoded.is_frame() ? static_cast<const void*>(&decoded.as<rts_hdr>()) : native.data());
}

std::string TraceTest::line_of(const Bytes& message, uint32_t flags) {
  std::vector<char> buffer(kAmple);
  EXPECT_EQ(format(message, buffer.data(), kAmple, flags), 0);
  return buffer.data();
}

void TraceTest::expect_traces(const std::vector<TraceRow>& rows) {
  for (const TraceRow& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string line = line_of(row.message, row.flags);
    // The min keeps substr from throwing when a line is shorter than the common columns.
    EXPECT_EQ(line.substr(std::min(line.size(), kCommonColumns)), row.body + "\n");
    expect_every_budget_kept(row.message, line, row.flags);
    format_every_cut(row.message, row.flags);
  }
}

void TraceTest::expect_every_budget_kept(const Bytes& message, const std::string& line, uint32_t flags) {
  for (size_t missing = 0; missing < line.size(); missing += step_for(line.size())) {
    // The terminating null needs a byte too, so even `missing` 0 is one short: a line of 100
    // characters gets 100 bytes and keeps 99.
    std::vector<char> buffer(line.size() - missing, '?');
    // Without this, warnings of earlier rounds would add up and ElementsAre, which wants exactly
    // one, would fail.
    reports.clear();
    ASSERT_EQ(format(message, buffer.data(), std::ssize(buffer), flags), -1) << buffer.size();
    ASSERT_EQ(buffer.data(), line.substr(0, buffer.size() - 1));
    ASSERT_THAT(reports, testing::ElementsAre("WARNING output brief buffer too small for format!\n"));
  }
}

void TraceTest::format_every_cut(const Bytes& message, uint32_t flags) {
  const Message whole(message);
  if (!whole.is_frame()) {
    // Starts at a whole header, and writes each cut's length into it so that the two agree.
    // line_of still expects success.
    for (uint32_t length = sizeof(kmlib_native_hdr); length < message.size(); length += step_for(message.size())) {
      line_of(Bytes(message.data(), length).put(offsetof(kmlib_native_hdr, rtsh_msglen), length), flags);
    }
  } else if (whole.header().rtsh_type == KMLIB_TYPE_GENCFG) {
    gencfg_msg cut = whole.as<gencfg_msg>();
    // Saved first, because the loop counts in blob_len itself.
    const uint32_t size = cut.blob_len;
    for (cut.blob_len = 0; cut.blob_len < size; cut.blob_len += step_for(size))
      line_of(bytes_of(Message::framed(&cut)), flags);
  }
}

}  // namespace test
