// Records into frames and back, and the arenas that hold decoded ones.
#include <kmchan/idl/option.h>
#include <malloc.h>

#include <cstddef>

#include "channel/channel_test.h"

namespace test {
namespace {

class Framing : public ChannelTest {
 protected:
  /// Leaves the sizes of the decode's allocations in `heap`.
  int decode(const Bytes& frame, uint32_t** mask = nullptr) {
    void** slot = kept();
    heap.take_sizes();
    const int error = kmlib_msg_idl_decode(handle, frame.data(), frame.length(), slot, mask);
    record = *slot;
    return error;
  }

  /// A frame that takes much more room decoded: each peer is 20 bytes or so on the wire, and 40 in memory.
  static Bytes frame_with_peers(uint32_t count, Encoding encoding = Encoding::kFixed) {
    std::vector<gencfg_peerinfo> peers(count);
    auto message = record_with<gencfg_msg>({.type = KMLIB_TYPE_GENCFG});
    message.peerinfo = peers.data();
    message.peerinfo_count = count;
    return bytes_of(Message::framed(&message, encoding));
  }

  const std::string growing = "DEBUG Insufficient buffer. Growing the buffer and retrying";
  void* record = nullptr;
};

TEST_F(Framing, AMaskSelectsTheTaggedEncoding) {
  const ifdev_msg request = device(7);
  ASSERT_EQ(kmlib_msg_write_idl(handle, &request, nullptr), 0);
  const Bytes fixed = bytes_of(sent());
  EXPECT_EQ(Bytes(fixed.data(), 12), hex("22500000 84000000 05000000"));
  uint32_t* mask = untouched<uint32_t>();
  ASSERT_EQ(decode(fixed, &mask), 0);
  EXPECT_EQ(mask, untouched<uint32_t>());
  EXPECT_EQ(static_cast<rts_hdr*>(record)->rtsh_msglen, 144U);

  ifdev_msg_mask only_index{};
  IDL_SET(ifdev_msg, &only_index, ifdm_index);
  kernel.script({});
  ASSERT_EQ(kmlib_msg_write_idl(handle, &request, reinterpret_cast<uint32_t*>(&only_index)), 0);
  const Bytes tagged = bytes_of(sent());
  EXPECT_EQ(Bytes(tagged.data(), 4), hex("11500000"));
  ASSERT_EQ(decode(tagged, &mask), 0) << "a header that is left out names type 0, which any record can pass for";
  EXPECT_EQ(index_of(record), 7);
  EXPECT_TRUE(IDL_HAS(ifdev_msg, reinterpret_cast<ifdev_msg_mask*>(mask), ifdm_index));
  EXPECT_FALSE(IDL_HAS(ifdev_msg, reinterpret_cast<ifdev_msg_mask*>(mask), ifdm_flags));
}

TEST_F(Framing, ALargeFrameIsEncodedAgainAtItsExactSize) {
  const Bytes expected = blob_frame(Bytes(20000, 7));
  const Message large(expected);
  void** frame = kept();
  uint32_t length = 0;
  heap.take_sizes();
  ASSERT_EQ(kmlib_msg_idl_encode(handle, &large.as<gencfg_msg>(), nullptr, frame, &length), 0);
  EXPECT_THAT(heap.take_sizes(), ElementsAre(16384, expected.size()));
  EXPECT_TRUE(Bytes(*frame, length) == expected);
  EXPECT_EQ(kmlib_msglen, length);

  ASSERT_EQ(kmlib_msg_idl_encode(handle, native(79, 32).data(), nullptr, frame = kept(), &length), 0);
  EXPECT_EQ(Bytes(*frame, length), hex("22500000 00000000 4f000000")) << "a type without a body record";
}

TEST_F(Framing, EncodingIntoTheCallersBuffer) {
  const ifdev_msg request = device(7);
  Bytes buffer(144, 0xee);
  uint32_t length = 143;
  EXPECT_EQ(kmlib_msg_idl_encode_pa(handle, &request, buffer.data(), &length), 12);
  EXPECT_EQ(length, 144U);
  EXPECT_EQ(buffer[143], 0xee);
  EXPECT_EQ(kmlib_msg_idl_encode_pa(handle, &request, buffer.data(), &length), 0);
  EXPECT_EQ(buffer, device_frame(7));
  EXPECT_EQ(kmlib_msg_idl_encode_pa(handle, &request, buffer.data(), &(length = 0)), 22);
  EXPECT_EQ(length, 0U) << "not the size needed";
  EXPECT_THAT(reports, ElementsAre("ERROR Invalid parameters"));
}

TEST_F(Framing, WhatIsNotAFrame) {
  for (const char* bytes : {"225000", "22500000 000000", "00000000 00", "01020304 ffffff7f"}) {
    EXPECT_EQ(decode(hex(bytes)), 45) << bytes;
  }
  EXPECT_THAT(reports, ElementsAre("ERROR Failed to peek magic", "ERROR Failed to peek message"));

  const Bytes start = hex("11500000 64000000");
  uint32_t word = 0;
  EXPECT_EQ(kmlib_idl_peek_magic(&word, start.data(), 3), nullptr);
  EXPECT_EQ(kmlib_idl_peek_length(&word, start.data(), 7), nullptr);
  EXPECT_EQ(*kmlib_idl_peek_magic(&word, start.data(), 4), 0x5011U);
  EXPECT_EQ(*kmlib_idl_peek_length(&word, start.data(), 8), 112U);
}

// A frame of its 12-byte header alone, of a type that has a body. In the tagged encoding a field that does not come is
// absent and zero, so it decodes to a record of zeros, but for the length of the frame in its header, with no field
// present; and a get takes it for its answer, as it takes any frame of its answer's type. The fixed layout leaves out
// no field, so the body is cut short: the decode refuses it, and so does the get.
TEST_F(Framing, AFrameOfItsHeaderAlone) {
  struct Row {
    Encoding encoding;
    const char* frame;
    int error;
    Reports reports;
  };
  for (const Row& row :
       {Row{Encoding::kTagged, "11500000 00000000 05000000", 0, {}},
        Row{Encoding::kFixed, "22500000 00000000 05000000", 22, {"DEBUG IDL IDR Decode Error -1(Garbled Message)"}}}) {
    SCOPED_TRACE(row.frame);
    uint32_t* mask = nullptr;
    ASSERT_EQ(decode(hex(row.frame), &mask), row.error);
    if (row.error == 0) {
      Bytes zeros_but_the_length(sizeof(ifdev_msg), 0);
      zeros_but_the_length.put(offsetof(ifdev_msg, ifdm_hdr.rtsh_msglen), uint32_t{12});
      EXPECT_EQ(Bytes(record, sizeof(ifdev_msg)), zeros_but_the_length);
      EXPECT_EQ(Bytes(mask, tlv_rtti_sizeof_map_ifdev_msg_0), zeros(tlv_rtti_sizeof_map_ifdev_msg_0)) << "no field";
    }
    EXPECT_EQ(take_reports(), row.reports);

    kernel.reply(Message(hex(row.frame)));
    EXPECT_EQ(device_get(handle, 7), -row.error) << "the index of the record that the get took, 0, or its error";
    EXPECT_EQ(kernel.queued(handle->fd), 0U);
    take_reports();
  }
  EXPECT_EQ(decode(hex("11500000 00000000 4f000000")), 22) << "a type without a body record has nothing to decode into";
}

// A decoded record's block is about the size of its frame, whatever the frame claims, and not an arena of the most
// that a message may hold: most records take little more memory than their frame.
TEST_F(Framing, ARecordsBlockFollowsItsFrame) {
  const size_t overhead = blob_frame({}).size();
  for (const size_t length : {size_t{16384}, size_t{16388}}) {
    SCOPED_TRACE(length);
    const Bytes frame = blob_frame(zeros(length - overhead));
    ASSERT_EQ(decode(frame), 0);
    EXPECT_THAT(heap.take_sizes(),
                ElementsAre(testing::AllOf(testing::Ge(length - overhead), testing::Lt(length + length / 2))));
  }

  const Bytes device = device_frame(1);
  ASSERT_EQ(decode(device), 0);
  EXPECT_THAT(heap.take_sizes(), ElementsAre(testing::AllOf(testing::Ge(sizeof(ifdev_msg)), testing::Lt(1024))));
  EXPECT_EQ(decode(with_frame_word(device, 1, 0x7000'0000)), 22);
  EXPECT_THAT(heap.take_sizes(), ElementsAre(testing::Lt(1024))) << "a mere claim gets no memory";
}

// A record that takes much more memory than its frame is decoded in arenas that grow, as long as it does not fit, by
// sixteen steps and then by doubling, and then once more in a block of the size that it took, which the caller gets.
TEST_F(Framing, AnArenaGrowsInSixteenStepsAndThenDoublesAndTheRecordGetsWhatItTook) {
  const Bytes frame = frame_with_peers(20000);
  ASSERT_EQ(decode(frame), 0);
  EXPECT_EQ(static_cast<gencfg_msg*>(record)->peerinfo_count, 20000U);

  std::vector<size_t> arenas;
  for (size_t step = 1; step <= 17; ++step) arenas.push_back(frame.size() + 1024 * step);
  while (arenas.back() < 20000 * sizeof(gencfg_peerinfo)) arenas.push_back(2 * arenas.back());
  ASSERT_GT(arenas.size(), 17U);
  const auto words = [](size_t size) { return (size + 7) / 8 * 8; };
  const size_t taken = words(sizeof(gencfg_msg)) + words(20000 * sizeof(gencfg_peerinfo));
  const std::vector<size_t> sizes = heap.take_sizes();
  ASSERT_EQ(sizes.size(), arenas.size() + 2);
  EXPECT_LT(sizes.front(), taken) << "a first block, after the frame, that the record did not fit";
  EXPECT_EQ(std::vector(sizes.begin() + 1, sizes.end() - 1), arenas);
  EXPECT_EQ(sizes.back(), taken);
  EXPECT_EQ(reports, Reports(arenas.size() - 1, growing));
}

TEST_F(Framing, OnlyTheTaggedDecoderReportsAnArenaThatWillGrow) {
  const std::string failure = " Decode Error -2(Allocation Failure)";

  // An option is 16 bytes or so on the wire, and a whole union in memory.
  rts_msg_info option{};
  std::vector<rts_msg_info*> options(16384 / sizeof option + 1, &option);
  ifdev_msg message = device(1);
  message.ifdm_hdr.rtsh_info = options.data();
  message.ifdm_hdr.rtsh_info_len = options.size();
  ASSERT_EQ(decode(bytes_of(Message::framed(&message, Encoding::kTagged))), 0);
  ASSERT_GE(reports.size(), 2U);
  EXPECT_EQ(reports[0], "ERROR IDL TLV" + failure);
  EXPECT_EQ(take_reports()[1], growing);

  const Bytes fixed = device_frame(1);
  uint64_t arena[4];
  EXPECT_EQ(kmlib_msg_idl_decode_pa(handle, fixed.data(), fixed.length(), &record, nullptr, arena, sizeof arena), 12);
  EXPECT_THAT(reports, ElementsAre("DEBUG IDL IDR" + failure));
}

// A device owns nothing outside its record, so the record's own size is all the room its decode takes: one byte less
// is too little. The arena is on the heap and no larger, so that the sanitizers see any write past it.
TEST_F(Framing, TheCallersArenaMayHoldExactlyTheRoomNeeded) {
  static_assert(sizeof(ifdev_msg) % alignof(uint64_t) == 0, "the record ends where an aligned block could start");
  const Bytes frame = device_frame(7);
  constexpr uint32_t kNeeded = sizeof(ifdev_msg);
  std::vector<uint64_t> arena(kNeeded / sizeof(uint64_t));
  EXPECT_EQ(kmlib_msg_idl_decode_pa(handle, frame.data(), frame.length(), &record, nullptr, arena.data(), kNeeded - 1),
            12);
  EXPECT_EQ(record, nullptr);
  ASSERT_EQ(kmlib_msg_idl_decode_pa(handle, frame.data(), frame.length(), &record, nullptr, arena.data(), kNeeded), 0);
  EXPECT_EQ(record, arena.data()) << "the record is the arena's first block";
  EXPECT_EQ(index_of(record), 7);
  EXPECT_EQ(static_cast<rts_hdr*>(record)->rtsh_msglen, frame.length());
}

TEST_F(Framing, AnArenaDoesNotGrowWithoutBound) {
  EXPECT_EQ(decode(frame_with_peers(KMLIB_MAX_DECODED_SIZE / sizeof(gencfg_peerinfo) + 1)), 12);
  EXPECT_EQ(heap.take_sizes().back(), KMLIB_MAX_DECODED_SIZE);
  EXPECT_EQ(record, nullptr);
}

TEST_F(Framing, ArenaBlocksAreAlignedForAnyRecord) {
  uint8_t blob[3] = {};
  gencfg_depinfo dependency{};
  auto message = record_with<gencfg_msg>({.type = KMLIB_TYPE_GENCFG});
  message.blob = blob, message.blob_len = sizeof blob, message.depinfo = &dependency, message.depinfo_count = 1;
  ASSERT_EQ(decode(bytes_of(Message::framed(&message))), 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(static_cast<gencfg_msg*>(record)->depinfo) % alignof(gencfg_depinfo), 0U);
}

TEST_F(Framing, ADecodedRecordReadsTheSameInMemoryThatWasNotCleared) {
#ifndef M_PERTURB
  GTEST_SKIP() << "the heap cannot be told to hand out memory that is not cleared";
#else
  // An option record is allocated whole, and its decoder writes its code and its arm alone.
  iftlv_opcode opcode{1, 2};
  rts_msg_info option{};
  option.rmi_code = RMI_IF_OPCODE_1;
  option.rmi_arm.if_opcode = {&opcode, 1};
  rts_msg_info* options[] = {&option};
  ifdev_msg message = device(1);
  message.ifdm_hdr.rtsh_info = options;
  message.ifdm_hdr.rtsh_info_len = 1;
  const Bytes frame = bytes_of(Message::framed(&message));

  // Meanwhile every block of the heap that is not zeroed comes filled with 0x5a, the complement of the byte given. A
  // heap of the sanitizers' own takes no such setting.
  if (mallopt(M_PERTURB, 0xa5) != 1) GTEST_SKIP() << "the heap cannot be told to hand out memory that is not cleared";
  const int error = decode(frame);
  mallopt(M_PERTURB, 0);
  ASSERT_EQ(error, 0);
  const rts_hdr& header = *static_cast<rts_hdr*>(record);
  ASSERT_EQ(header.rtsh_info_len, 1U);
  const rts_msg_info& decoded = *header.rtsh_info[0];
  EXPECT_EQ(decoded.rmi_code, RMI_IF_OPCODE_1);
  ASSERT_EQ(decoded.rmi_arm.if_opcode.opcode_count, 1U);
  EXPECT_EQ(decoded.rmi_arm.if_opcode.opcodes[0].opcode_h2, 2);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&decoded);
  const size_t arm_end = offsetof(rts_msg_info, rmi_arm) + sizeof(if_opcode);
  EXPECT_THAT(std::vector(bytes + arm_end, bytes + sizeof decoded), testing::Each(0)) << "what lies beyond the arm";
#endif
}

TEST_F(Framing, TheOptionTableHolds128Pointers) {
  rts_hdr header{};
  rts_msg_info* option = untouched<rts_msg_info>();
  void* cursor = nullptr;
  EXPECT_EQ(rtsm_info_user_add(&header, option, &cursor), 12);
  EXPECT_EQ(header.rtsh_info, nullptr);

  std::vector<rts_msg_info*> table(128);
  cursor = table.data();
  for (int i = 0; i < 128; ++i) ASSERT_EQ(rtsm_info_user_add(&header, option, &cursor), 0);
  EXPECT_EQ(rtsm_info_user_add(&header, option, &cursor), 12);
  EXPECT_EQ(header.rtsh_info_len, 128U);
  EXPECT_EQ(cursor, table.data() + 128);
  EXPECT_THAT(table, testing::Each(option));
}

}  // namespace
}  // namespace test
