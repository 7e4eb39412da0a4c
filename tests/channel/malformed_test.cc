// One table of malformed messages, through each of the four ways in which a message can be read.
#include "channel/channel_test.h"

namespace test {
namespace {

/// The error that a reader gives, and its first report; empty for none.
struct Verdict {
  int error;
  std::string report;
};

struct Row {
  const char* name;
  Bytes bytes;
  Verdict single, long_read, bulk, walk;

  friend void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }
};

/// A frame that gets as far as the decoder fares the same everywhere. Readers that must skip it say so themselves.
Row undecodable(const char* name, Bytes bytes, const std::string& report) {
  const auto or_else = [&](const char* own) { return Verdict{22, report.empty() ? own : report}; };
  return {name,
          std::move(bytes),
          {22, report},
          {22, report},
          or_else("FATAL ERROR kmlib_read_and_decode_bulk_iov: IDL decoding error(22) for msg 0\n"),
          or_else("ERROR Failed to decode the msg: error (22)\n")};
}

Verdict too_small(int length, const std::string& reader = "") {
  return {5, "FATAL ERROR " + reader + "msg read too small for header: " + std::to_string(length) + "\n"};
}

Verdict corrupted(int length, int left) {
  return {22,
          "FATAL ERROR corrupted msg_len (" + std::to_string(length) + ") (" + std::to_string(left) + " bytes left)"};
}

Row runt(const char* name, const Bytes& bytes) {
  const Verdict verdict = too_small(bytes.size());
  return {name, bytes, verdict, verdict, too_small(bytes.size(), "kmlib_bulkmsg_idl_decode: "), verdict};
}

/// A frame of another type than a batch's replies, in the place of the first, is that reply, damaged: a plain handle
/// owes nothing that came before its request.
Row of_another_type_in_a_batch(Row row) {
  row.bulk = {22, "FATAL ERROR kmlib_read_and_decode_bulk_iov: IDL decoding error(22) for msg 0\n"};
  return row;
}

/// A whole frame that does not decode, which the event processing reports and drops.
Row whole_in_a_walk(Row row) {
  row.walk = {22, "ERROR Failed to decode the msg: error (22)\n"};
  return row;
}

Bytes device_that_claims_type(uint8_t type) {
  constexpr size_t kTypeInFrame = 12 + 5;
  return device_frame(1).put(kTypeInFrame, type);
}

std::vector<Row> rows() {
  const Bytes fixed = device_frame(1);
  const Bytes tagged = device_frame(1, Encoding::kTagged);
  const Verdict fixed_cut{22, "DEBUG IDL IDR Decode Error 0(Invalid Buffer Size)"};
  const Verdict tagged_cut{22, "ERROR IDL TLV Decode Error 0(Invalid Buffer Size)"};
  const Verdict garbled{22, "DEBUG IDL IDR Decode Error -1(Garbled Message)"};
  const Verdict not_a_frame{45, "FATAL ERROR kmlib_read_and_decode_bulk_iov: IDL decoding error(45) for msg 0\n"};
  const auto too_short = [](const char* claim) {
    return Verdict{5, std::string("FATAL ERROR msg read too short got (120), expected ") + claim + "\n"};
  };
  const auto too_long = [](const char* claim) {
    return Verdict{5, std::string("WARNING msg read too long got (120), expected ") + claim + "\n"};
  };
  const auto claiming = [](uint32_t length) { return native(5, 120).put(8, length); };
  return {
      {"Empty",
       {},
       too_small(0),
       too_small(0),
       {22, "ERROR kmlib_read_and_decode_bulk_iov: read() errno 0, fd "},
       too_small(0)},
      runt("HalfAMagicWord", hex("2250")),
      runt("NativeRunt", Bytes(native(5, 24).data(), 23)),
      // A whole frame is judged by its header: one of another type than the replies' fails a batch's entry, and the
      // event processing takes it whole, to find that a type without a body has no record to decode it into.
      whole_in_a_walk(of_another_type_in_a_batch(runt("BareFrameHeader", hex("22500000 00000000 4f000000")))),

      {"NativeCutShort", claiming(200), too_short("200"), too_short("200"), not_a_frame, corrupted(200, 120)},
      {"NativeOfNegativeLength", claiming(-8), too_short("-8"), too_short("-8"), not_a_frame, corrupted(-8, 120)},
      {"NativeOfLengthZero", claiming(0), too_long("0"), too_small(0), not_a_frame, corrupted(0, 120)},
      {"NativeShorterThanItsHeader", claiming(8), too_long("8"), too_small(8), not_a_frame, corrupted(8, 120)},

      {"FixedCutShort", Bytes(fixed.data(), 100), fixed_cut, fixed_cut, fixed_cut, corrupted(144, 100)},
      {"TaggedCutShort", Bytes(tagged.data(), 100), tagged_cut, tagged_cut, tagged_cut, corrupted(432, 100)},
      {"FrameLengthWraps", with_frame_word(fixed, 1, -8), garbled, too_small(4), garbled, corrupted(4, 144)},

      undecodable("FixedBodyTooShort", with_frame_word(Bytes(fixed.data(), 100), 1, 88), garbled.report),
      undecodable("TaggedBodyGarbled", Bytes(tagged).put_bytes(12, Bytes(16, 0xff).data(), 16),
                  "ERROR IDL TLV Decode Error -1(Garbled Message)"),
      of_another_type_in_a_batch(undecodable("TypeWithoutBody", with_frame_word(fixed, 2, 79), "")),
      undecodable("HeaderNamesAnotherBody", device_that_claims_type(KMLIB_TYPE_GENCFG), ""),
      undecodable("HeaderNamesANativeType", device_that_claims_type(KMLIB_TYPE_ASYNC_OPAQUE), ""),
  };
}

/// The malformed message is queued, and a sound one behind it, which must then be the next that is read.
class Malformed : public ChannelTest, public testing::WithParamInterface<Row> {
 protected:
  Malformed() {
    inject(handle, GetParam().bytes);
    inject(handle, device_frame(1));
  }

  void expect_verdict(int error, const Verdict& expected) {
    EXPECT_EQ(error, expected.error);
    const Reports made = take_reports();
    ASSERT_EQ(made.empty(), expected.report.empty()) << testing::PrintToString(made);
    if (!made.empty()) {
      EXPECT_THAT(made.front(), StartsWith(expected.report));
    }
  }

  void expect_of_read(int (*read)(kmlib_cookie*, void**, uint32_t**), const Verdict& expected) {
    void* record = untouched<void>();
    uint32_t* mask = untouched<uint32_t>();
    expect_verdict(read(handle, &record, &mask), expected);
    EXPECT_EQ(record, untouched<void>());
    EXPECT_EQ(mask, untouched<uint32_t>());
    EXPECT_EQ(read(handle, kept(), nullptr), 0);
  }
};

TEST_P(Malformed, SingleRead) { expect_of_read(kmlib_msg_read_idl, GetParam().single); }

TEST_P(Malformed, LongRead) { expect_of_read(kmlib_long_msg_read_idl, GetParam().long_read); }

// The batch has two entries, whose replies the two queued messages are: the malformed one stands for the first, or, if
// it is no frame and so no reply, the sound one does. Either way nothing of the batch is left for the next.
TEST_P(Malformed, BulkRead) {
  ASSERT_EQ(kmlib_set_sync_mode(handle, 1), 0);
  kernel.serve(KMLIB_TYPE_IFDEV, [](const Message&) { return kmstandin::Answer{}; });
  Batch failing(handle, 2), next(handle, 1);
  EXPECT_EQ(failing.write(), 0);
  if (const Verdict& bulk = GetParam().bulk; bulk.error == 0) {
    // The sound one is then the first reply, and the second never comes.
    EXPECT_EQ(failing.outcome(), "1 r35");
    EXPECT_THAT(take_reports().front(), StartsWith(bulk.report));
  } else {
    expect_verdict(failing.entries[0].read_err, bulk);
    EXPECT_EQ(failing.entries[0].reply, &failing.entries[0].reply);
    EXPECT_EQ(failing.entries[1].reply, &failing.entries[1].reply);
  }
  EXPECT_EQ(kernel.queued(handle->fd), 0U);
  kernel.reply(Message(device_frame(1)));
  EXPECT_EQ(next.write(), 0);
  EXPECT_EQ(next.outcome(), "1");
}

TEST_P(Malformed, EventWalk) {
  ASSERT_EQ(kmlib_set_async_info_nocontext(handle, nullptr), 0);
  for (const uint8_t type : {5, 72, 79}) ASSERT_EQ(listen(handle, type), 0);
  const int result = kmlib_async_event_process(handle);
  const int error = errno;
  // Only a broken boundary fails the call; a message that cannot be decoded is merely dropped.
  EXPECT_EQ(result, GetParam().walk.report.starts_with("FATAL") ? -1 : 0);
  expect_verdict(error, GetParam().walk);
  EXPECT_THAT(notifications, IsEmpty());
  EXPECT_EQ(kmlib_async_event_process(handle), 0);
  EXPECT_THAT(take_types(), ElementsAre(5));
}

INSTANTIATE_TEST_SUITE_P(Messages, Malformed, testing::ValuesIn(rows()), testing::PrintToStringParamName());

}  // namespace
}  // namespace test
