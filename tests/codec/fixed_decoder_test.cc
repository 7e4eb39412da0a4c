// That a cut fixed layout is refused, wherever the cut is, is tested for every type in catalog_test.cc.
#include "codec/coding.h"
#include "codecs/actor.h"
#include "codecs/af_options.h"
#include "codecs/commit_relay.h"
#include "codecs/common.h"
#include "codecs/header.h"
#include "codecs/ifd_accounting.h"
#include "codecs/notify.h"
#include "codecs/opaque.h"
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
