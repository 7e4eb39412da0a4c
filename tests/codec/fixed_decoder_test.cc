// That a cut fixed layout is refused, wherever the cut is, is tested for every type in catalog_test.cc.
#include "codec/coding.h"
#include "codecs/actor.h"
#include "codecs/af_options.h"
#include "codecs/commit_relay.h"
#include "codecs/common.h"
#include "codecs/header.h"
#include "codecs/ifd_accounting.h"
#include "codecs/nexthop.h"
#include "codecs/nexthop_info.h"
#include "codecs/nexthop_member.h"
#include "codecs/nexthop_rpf.h"
#include "codecs/notify.h"
#include "codecs/opaque.h"
#include "codecs/option.h"
#include "codecs/route_opaque.h"
#include "codecs/sysstats.h"
#include "codecs/vlan_tag.h"

namespace test {
namespace {

using enum Coding;

constexpr int32_t kGarbled = IDL_GARBLED_MESSAGE;

TEST(FixedDecoder, ReadsOneRecord) {
  check_decoding({
      {"what follows is left", kTypeInfo<vnode_ppfeid>, kFixed, hex("3412 0000 ffffffff"), 4, hex("3412 0000")},
      {"gaps may hold anything", kTypeInfo<prefix>, kFixed, hex("1800 ffff 01000000 c0 ffffff"), kWhole,
       hex("1800 0000 01000000 c0 000000")},
      {"bit fields keep their low bits", kTypeInfo<actor_cntl_msg_hdr>, kFixed, hex("00000000 ff fe 0000 00000000"),
       kWhole, hex("00000000 7f 00 0000 00000000")},
      {"a family is not translated", kTypeInfo<af_fixup>, kFixed, word(37), kWhole, word(37)},
  });
}

TEST(FixedDecoder, RefusesACutUnion) {
  const Bytes cut = without_last(wide_union(77, zeros(8)), 4);
  check_decoding({
      {"a nested union that is missing", kTypeInfo<notify_msg>, kFixed, zeros(28), kGarbled},
      {"a nested union", kTypeInfo<notify_msg>, kFixed, zeros(28) + cut, kGarbled},
      {"a union item", kTypeInfo<rts_hdr>, kFixed, zeros(24) + word(1) + cut, kGarbled},
  });
}

// A union ends with its arm, and a peer may send an arm whose length is no multiple of 4. What follows it is placed at
// its own alignment all the same, and a record still ends on a word.
TEST(FixedDecoder, RealignsAfterAUnion) {
  const Bytes odd_arm = hex("0102030405");
  const Bytes unknown_option = wide_union(0x03000001, odd_arm);
  check_decoding({
      {"a record that ends in a union", kTypeInfo<notify_msg>, kFixed, zeros(28) + wide_union(9, odd_arm), kGarbled},
      {"with its fill", kTypeInfo<notify_msg>, kFixed, zeros(28) + wide_union(9, odd_arm) + zeros(3), kWhole},
      {"a record that ends in a union list", kTypeInfo<rts_hdr>, kFixed, zeros(24) + word(1) + unknown_option,
       kGarbled},
      {"with its fill", kTypeInfo<rts_hdr>, kFixed, zeros(24) + word(1) + unknown_option + zeros(3), kWhole},
      // Room for two headers, but the input ends where the first arm's fill would.
      {"a list cut before the fill of an item", kTypeInfo<rts_hdr>, kFixed,
       zeros(24) + word(2) + wide_union(0x03000001, hex("0102030405060708090a0b0c0d")), kGarbled},
  });

  Decoded next_hop(kTypeInfo<rnh_msg>, kFixed,
                   zeros(76) + wide_union(14, odd_arm) + zeros(3) + word(0x11223344) + hex("6655") + zeros(594));
  EXPECT_EQ(next_hop.result(), 696);
  EXPECT_EQ(next_hop.record<rnh_msg>()->rnhm_info.choice, 14U);
  EXPECT_EQ(next_hop.record<rnh_msg>()->rnhm_info_len, 0x11223344U);
  EXPECT_EQ(next_hop.record<rnh_msg>()->rnhm_tid, 0x5566);

  // A u16 needs only an even offset, a u32 a multiple of 4.
  Decoded element(kTypeInfo<mcast_rpf_element_info>, kFixed,
                  word(7) + wide_union(9, odd_arm) + zeros(1) + hex("3412 7856") + zeros(2) + word(1) + word(2) +
                      word(3) + wide_union(9, hex("aa")) + zeros(3) + word(0xabcd) + word(0x55) + word(0));
  EXPECT_EQ(element.result(), 68);
  const auto& rpf = *element.record<mcast_rpf_element_info>();
  EXPECT_EQ(std::tuple(rpf.wt, rpf.flags, rpf.session_id, rpf.status, rpf.ref, rpf.gen_num),
            std::tuple(0x1234, 0x5678, 1U, 3U, 0xabcdU, 0x55U));

  Decoded options(kTypeInfo<rts_hdr>, kFixed,
                  zeros(24) + word(2) + unknown_option + zeros(3) + wide_union(RMI_IFLIDX_FIXUP, word(5)));
  EXPECT_EQ(options.result(), 64);
  const rts_hdr& header = *options.record<rts_hdr>();
  ASSERT_EQ(header.rtsh_info_len, 2U);
  EXPECT_EQ(header.rtsh_info[1]->rmi_code, RMI_IFLIDX_FIXUP) << "the second item starts on a word";
  EXPECT_EQ(header.rtsh_info[1]->rmi_arm.iflidx_fixup, 5U);
}

// Items of a list that end in a union list, followed by a second list and by bytes, which need no alignment.
TEST(FixedDecoder, RealignsInsideListItems) {
  const Bytes address = wide_union(7, hex("0102030405"));
  const Bytes first = hex("0102030405060708 1100 2200 33 00") + zeros(2) + word(1) + address + zeros(3) + word(0) +
                      hex("44 55") + zeros(2);
  const Bytes second = zeros(16) + word(0) + word(1) + address + hex("66 77") + zeros(1);
  Decoded list(kTypeInfo<rnh_info_limd>, kFixed, word(2) + first + second);
  EXPECT_EQ(list.result(), 4 + 48 + 44);
  const rnh_info_limd& info = *list.record<rnh_info_limd>();
  ASSERT_EQ(info.limd_list_count, 2U);
  EXPECT_EQ(std::tuple(info.limd_list[0].limd_field3, info.limd_list[0].limd_addrs1_count,
                       info.limd_list[0].limd_field8, info.limd_list[0].limd_field10),
            std::tuple(0x11, 1U, 0x44, 0x55));
  EXPECT_EQ(
      std::tuple(info.limd_list[1].limd_addrs2_count, info.limd_list[1].limd_field8, info.limd_list[1].limd_field10),
      std::tuple(1U, 0x66, 0x77));
}

TEST(FixedDecoder, AllocatesNothingForACountThatTheInputCannotHold) {
  const struct {
    const char* what;
    const TypeInfo& type;
    Bytes input;
  } kCases[] = {
      {"bytes", kTypeInfo<opaque_data>, word(9) + zeros(8)},
      {"bytes whose end wraps", kTypeInfo<opaque_data>, word(0xfffffffc) + zeros(8)},
      {"integers", kTypeInfo<vlan_tag_idl>, word(9) + zeros(16)},
      {"integers whose size wraps", kTypeInfo<stats_id_grp_gencfg>, hex("[20000001]") + zeros(8)},
      {"records", kTypeInfo<peer_conn_info>, word(0) + word(2) + zeros(20)},
      {"records whose size wraps", kTypeInfo<peer_conn_info>, word(0) + word(0x40000001) + zeros(12)},
      {"pointers", kTypeInfo<fpc_ifl_account>, word(0) + word(2) + zeros(52)},
      {"unions", kTypeInfo<rts_hdr>, zeros(24) + word(2) + zeros(20)},
  };
  for (const auto& row : kCases) {
    Decoded decoded(row.type, kFixed, row.input);
    EXPECT_EQ(decoded.result(), kGarbled) << row.what;
    EXPECT_EQ(decoded.heap().requests().size(), 0U) << row.what;
  }
}

TEST(FixedDecoder, ClearsBytesOfNoField) {
  Decoded decoded(kTypeInfo<devrt_info>, kFixed, Bytes(5544, uint8_t{0xff}));
  EXPECT_EQ(decoded.result(), 5540);
  EXPECT_EQ(Bytes(decoded.record() + 5536, 8), hex("ffffffff 00000000"));
}

}  // namespace
}  // namespace test
