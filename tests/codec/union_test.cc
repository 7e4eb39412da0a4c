#include "codec/coding.h"
#include "codecs/analytics.h"
#include "codecs/common.h"
#include "codecs/envelope.h"
#include "codecs/header.h"
#include "codecs/nexthop_index.h"
#include "codecs/notify.h"
#include "codecs/option.h"
#include "codecs/route_opaque.h"

namespace test {
namespace {

using enum Coding;

constexpr int32_t kGarbled = IDL_GARBLED_MESSAGE;

TEST(Union, ReadsItsHeader) {
  const TypeInfo& option = kTypeInfo<rts_msg_info>;
  const Bytes undecoded = wide_union(IDL_NO_ARM);
  const auto header = [](uint32_t length) { return word(0) + word(length) + word(RMI_IFLIDX_FIXUP); };
  for (const Coding coding : kEveryCoding) {
    SCOPED_TRACE(testing::PrintToString(coding));
    check_decoding({
        {"a cut header", option, coding, zeros(11), IDL_INVALID_BUFFER_SIZE, undecoded},
        {"a cut arm", option, coding, header(4) + zeros(3), IDL_INVALID_BUFFER_SIZE, undecoded},
        {"the longest arm", option, coding, header(0xfffffff3), IDL_INVALID_BUFFER_SIZE, undecoded},
        {"a length that would wrap", option, coding, header(0xfffffff4), kGarbled, undecoded},
        {"an unknown arm is skipped", option, coding, wide_union(0x03000001, zeros(8)) + zeros(4), 20,
         wide_union(0x03000001)},
        {"an inner union has no magic to check", option, coding, wide_union(0, {}, 0x1234), kWhole},
        {"a host-order header", kTypeInfo<rt_opaque_info>, coding, hex("00000000 [00000004] [0000012c] 00000000"),
         kWhole, hex("00000000 00000000 [0000012c]")},
    });
  }
}

TEST(Union, AtTheTopChecksItsMagic) {
  const Bytes tagged_frame = wide_union(150, {}, IDL_TLV_MAGIC);
  const Bytes fixed_frame = wide_union(150, {}, IDL_IDR_MAGIC);
  for (const TypeInfo* type : {&kTypeInfo<rts_msg>, &kTypeInfo<resv_msg>}) {
    check_decoding({
        {"tagged", *type, kTagged, tagged_frame, kWhole},
        {"fixed", *type, kFixed, fixed_frame, kWhole},
        {"fixed as tagged", *type, kTagged, fixed_frame, IDL_INVALID_MAGIC, wide_union(IDL_NO_ARM, {}, IDL_IDR_MAGIC)},
        {"tagged as fixed", *type, kFixed, tagged_frame, IDL_INVALID_MAGIC},
        {"none, before the length is looked at", *type, kTagged, word(0) + word(~0U) + word(0), IDL_INVALID_MAGIC},
        {"but not before the header is whole", *type, kTagged, zeros(11), IDL_INVALID_BUFFER_SIZE},
    });
  }
  const TypeInfo& analytics = kTypeInfo<an_ipc_msg>;
  check_decoding({
      {"one host-order word, tagged", analytics, kTagged, hex("[00005011]") + zeros(8), kWhole},
      {"and fixed", analytics, kFixed, hex("[00005011]") + zeros(8), kWhole},
      {"not the usual fixed one", analytics, kFixed, hex("[00005022]") + zeros(8), IDL_INVALID_MAGIC},
  });
}

TEST(Union, HoldsItsArmToItsLength) {
  const TypeInfo& option = kTypeInfo<rts_msg_info>;
  const auto u32_arm = [](const Bytes& arm) { return wide_union(RMI_IFLIDX_FIXUP, arm); };
  const auto u16_arm = [](const Bytes& arm) { return wide_union(RMI_MESH_GROUP_ID, arm); };
  const Bytes one = wide(1, word(1));
  const Bytes two = wide(1, word(2));
  check_decoding({
      {"a record that leaves bytes", option, kTagged, wide_union(RMI_VNODE_PPFEID, one + zeros(4)), kGarbled},
      {"a fixed layout that leaves bytes", option, kFixed, wide_union(RMI_VNODE_PPFEID, zeros(8)), kGarbled},
      {"a fixed layout that reaches past it", option, kFixed, wide_union(RMI_PROTO_STATE, zeros(4)) + zeros(4),
       kGarbled},
      {"an empty tagged body", kTypeInfo<rts_msg>, kMasked, wide_union(0, {}, IDL_TLV_MAGIC), kWhole,
       wide_union(0, zeros(28), IDL_IDR_MAGIC)},
      {"an empty fixed body", kTypeInfo<rts_msg>, kFixed, wide_union(0, {}, IDL_IDR_MAGIC), kGarbled},

      {"an absent integer", option, kMasked, u32_arm({}), kWhole, u32_arm(word(0)), 0},
      {"with a mask the first integer wins", option, kMasked, u32_arm(one + two), kWhole, u32_arm(word(1)),
       IDL_ARM_PRESENT},
      {"without one the last", option, kTagged, u32_arm(one + wide(2) + two), kWhole, u32_arm(word(2))},
      {"a short integer", option, kTagged, u32_arm(wide(1, hex("0100"))), kGarbled},
      {"a long one without fill", option, kTagged, u32_arm(without_last(wide(1, hex("0100000009")), 3)), kWhole,
       u32_arm(word(1))},
      {"bytes behind an integer", option, kTagged, u32_arm(one + zeros(4)), kGarbled},
      {"a fixed u16", option, kFixed, u16_arm(hex("3412 ffff")), kWhole, u16_arm(hex("3412 0000"))},
      {"a fixed u16 without its gap", option, kFixed, u16_arm(hex("3412")), kGarbled},
  });
}

TEST(Union, InsideATaggedRecord) {
  const TypeInfo& message = kTypeInfo<notify_msg>;
  const Bytes owning = wide(2, wide_union(NTI_PFE_BROADCAST, wide(1, hex("aa"))));
  check_decoding({
      {"an empty element has no arm", message, kMasked, wide(2), kWhole, zeros(28) + wide_union(IDL_NO_ARM)},
      {"nor has an empty item", kTypeInfo<rts_hdr>, kMasked, wide(11), kWhole,
       zeros(24) + word(1) + wide_union(IDL_NO_ARM)},
      {"a cut header", message, kTagged, wide(2, zeros(6)), kGarbled},
      {"bytes behind the arm", message, kTagged, wide(2, wide_union(9) + zeros(4)), kGarbled},
      {"a second one after an arm that owns memory", message, kTagged, owning + wide(2, wide_union(9)), kGarbled},
  });
}

TEST(Union, DecoderTouchesOnlyTheArmThatArrives) {
  constexpr size_t kArm = offsetof(rts_msg_info, rmi_arm);
  const Bytes rubbish(sizeof(rts_msg_info), Decoded::kRubbish);
  Decoded unknown(kTypeInfo<rts_msg_info>, kMasked, wide_union(5, zeros(8)));
  EXPECT_EQ(Bytes(unknown.record(), rubbish.size()), Bytes(rubbish).put<uint32_t>(0, 5));
  EXPECT_EQ(Bytes(unknown.mask(), 4), Bytes(4, Decoded::kRubbish));

  Decoded narrow(kTypeInfo<rts_msg_info>, kMasked, wide_union(RMI_MESH_GROUP_ID));
  EXPECT_EQ(Bytes(narrow.record(), rubbish.size()),
            Bytes(rubbish).put<uint32_t>(0, RMI_MESH_GROUP_ID).put<uint16_t>(kArm, 0));
}

TEST(Union, EncoderReadsNoFurtherThanTheArm) {
  constexpr size_t kArm = offsetof(rts_msg_info, rmi_arm);
  const Bytes option = zeros(kArm + 2).put<uint32_t>(0, RMI_MESH_GROUP_ID).put<uint16_t>(kArm, 0x1234);
  EXPECT_EQ(encode(kTypeInfo<rts_msg_info>, kFixed, option.data()), wide_union(RMI_MESH_GROUP_ID, word(0x1234)));
}

TEST(Union, HandsItsMaskToTheArm) {
  rts_msg_info option{RMI_IFLIDX_FIXUP};
  const rts_msg_info_mask nothing{};
  EXPECT_EQ(tagged(option, &nothing), wide_union(RMI_IFLIDX_FIXUP));

  rts_base body{};
  rts_msg frame{};
  frame.rtsm_body = &body;
  rts_msg_mask mask{};
  EXPECT_EQ(tagged(frame, &mask), wide_union(0, tagged(body), IDL_TLV_MAGIC)) << "a null arm mask selects everything";
  rts_base_mask body_mask{};
  IDL_SET(rts_base, &body_mask, rtsb_hdr);
  mask.rtsm_body = &body_mask;
  EXPECT_EQ(tagged(frame, &mask), wide_union(0, wide(1), IDL_TLV_MAGIC));
}

TEST(Union, ExportsTheEncodersOfBareIntegers) {
  const uint32_t wider = 5;
  const uint16_t narrower = 0x1234;
  const uint32_t absent = 0;
  Bytes out(32, kUnwritten);
  EXPECT_EQ(tlv_encode_u32_arm(&wider, nullptr, &out[0], 12), 12U);
  EXPECT_EQ(tlv_encode_u16_arm(&narrower, nullptr, &out[12], 12), 12U);
  EXPECT_EQ(idr_encode_u32_arm(&wider, &out[24], 4), 4U);
  EXPECT_EQ(idr_encode_u16_arm(&narrower, &out[28], 4), 4U);
  EXPECT_EQ(tlv_encode_u32_arm(&wider, &absent, out.data(), 12), 0U);
  EXPECT_EQ(out, wide(1, word(5)) + wide(1, hex("3412")) + word(5) + hex("3412 0000"));
}

}  // namespace
}  // namespace test
