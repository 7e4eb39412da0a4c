#include <gmock/gmock.h>

#include "codec/coding.h"
#include "codecs/actor.h"
#include "codecs/af_options.h"
#include "codecs/analytics.h"
#include "codecs/commit.h"
#include "codecs/commit_relay.h"
#include "codecs/common.h"
#include "codecs/cos_sched_common.h"
#include "codecs/ddos.h"
#include "codecs/firewall_config.h"
#include "codecs/header.h"
#include "codecs/ifd.h"
#include "codecs/ifd_accounting.h"
#include "codecs/ifd_aggregate.h"
#include "codecs/ifl_options.h"
#include "codecs/ifl_services.h"
#include "codecs/label.h"
#include "codecs/link_info.h"
#include "codecs/media_otn.h"
#include "codecs/nexthop.h"
#include "codecs/opaque.h"
#include "codecs/option.h"
#include "codecs/pktinject.h"
#include "codecs/resolve.h"
#include "codecs/route_opaque.h"
#include "codecs/route_option.h"
#include "codecs/sockaddr.h"
#include "codecs/sysconf.h"
#include "codecs/sysstats.h"
#include "codecs/tunnel.h"
#include "codecs/vlan_tag.h"

namespace test {
namespace {

using enum Coding;

constexpr int32_t kGarbled = IDL_GARBLED_MESSAGE;

TEST(TaggedDecoder, WalksElements) {
  const TypeInfo& time = kTypeInfo<idl_timeval>;
  const Bytes one = wide(1, word(1));
  const Bytes two = wide(2, word(2));
  const Bytes both = word(1) + word(2);
  const Bytes first = word(1) + word(0);
  check_decoding({
      {"no input clears record and mask", time, kMasked, {}, 0, zeros(8), 0},
      {"less than a header", time, kMasked, without_last(one, 5), 0, zeros(8), 0},
      {"only present fields get their bit", time, kMasked, two, kWhole, word(0) + word(2), 0x40000000},
      {"any order", time, kMasked, two + one, kWhole, both, 0xc0000000},
      {"a cut value is not consumed", time, kMasked, one + without_last(two, 1), 12, first, 0x80000000},
      {"nor is a cut value of no field", time, kTagged, one + without_last(wide(9, word(9)), 1), 12, first},
      {"a length that would wrap", time, kTagged, one + word(2) + word(0xfffffff8) + two, 12, first},
      {"unknown tags are skipped with their fill", time, kMasked,
       wide(0, word(9)) + wide(3, hex("09")) + two + wide(0x10001, word(9)) + wide(7) + one, kWhole, both, 0xc0000000},
      {"without a mask the last element wins", time, kTagged, wide(1, word(9)) + two + one, kWhole, both},
      {"with a mask the first", time, kMasked, one + wide(1, word(9)) + two, kWhole, both},
      {"also against a whole second record", time, kMasked, one + two + wide(1, word(9)) + wide(2, word(9)), kWhole,
       both},
      {"and a later one is not even checked", time, kMasked, one + wide(1, hex("09")), kWhole, first},
      {"the last element may lack its fill", kTypeInfo<vnode_ppfeid>, kTagged, without_last(wide(1, hex("3412")), 2),
       10, hex("3412 0000")},
      {"part of the fill is not consumed", kTypeInfo<vnode_ppfeid>, kTagged, without_last(wide(1, hex("3412")), 1), 10},
      {"tag 0 where a field has it", kTypeInfo<rt_tlv_arpnh_vrrp_info>, kMasked,
       wide(1, hex("02")) + wide(0, hex("01")), kWhole, hex("01 02 0000"), 0xc0000000},
      {"bits follow the declaration, not the tags", kTypeInfo<cos_element_index>, kMasked,
       compact(4, hex("[00000002]")), kWhole, hex("00000000 [00000002] 00000000 00000000"), 0x40000000},
      {"a gap in the tags", kTypeInfo<l2al_rtinfo>, kMasked, compact(3, hex("[00000009]")), kWhole, zeros(28), 0},
      {"a compact header is four bytes", kTypeInfo<rt_cookie_info>, kTagged, compact(7), kWhole},
      {"the native dialect", kTypeInfo<_dfw_filter_term_key_idl>, kMasked, hex("[00000002] [00000001] aa000000"),
       kWhole, std::nullopt, 0x40000000},
  });
}

TEST(TaggedDecoder, ReadsIntegers) {
  const TypeInfo& widths = kTypeInfo<actor_outer_hdr>;
  const TypeInfo& flexible = kTypeInfo<rts_sysconf>;
  const Bytes nine = hex("010203040506070809");
  check_decoding({
      {"an empty u8", widths, kMasked, wide(1), kGarbled, zeros(16), 0},
      {"a short u16", widths, kTagged, wide(3, hex("01")), kGarbled},
      {"a short u32", widths, kTagged, wide(4, hex("010203")), kGarbled},
      {"a u64 is not flexible by itself", widths, kTagged, wide(5, word(1)), kGarbled},
      {"a failure ends the walk", widths, kTagged, wide(1, hex("07")) + wide(2) + wide(4, word(1)), kGarbled,
       hex("07") + zeros(15)},
      {"longer values give their first bytes", widths, kTagged,
       wide(1, nine) + wide(3, nine) + wide(4, nine) + wide(5, nine), kWhole,
       hex("01 00 0102 01020304 0102030405060708")},
      {"also in host order", kTypeInfo<rt_cookie_info>, kTagged, compact(1, hex("[01020304] 0506")), kWhole,
       hex("[01020304]")},

      {"flexible, 1 byte", flexible, kTagged, wide(1, hex("ff")), kWhole, hex("ff000000 00000000")},
      {"flexible, 2 bytes", flexible, kTagged, wide(1, hex("3492")), kWhole, hex("34920000 00000000")},
      {"flexible, 4 bytes", flexible, kTagged, wide(1, hex("010203f4")), kWhole, hex("010203f4 00000000")},
      {"another width is 0 and present", flexible, kMasked, wide(1, hex("010203")), kWhole, zeros(8), 0x80000000},
      {"and overwrites", flexible, kTagged, wide(1, word(1)) + wide(1, nine), kWhole, zeros(8)},
      {"so is none", flexible, kMasked, wide(1), kWhole, zeros(8), 0x80000000},
      {"a wider value keeps its low bits", kTypeInfo<l2al_rtinfo>, kTagged, compact(6, hex("[0000000100000002]")),
       kWhole, zeros(28).put<uint32_t>(16, 2)},
      {"a flexible u8 leaves its neighbours alone", kTypeInfo<ddos_global_ctrl>, kTagged, wide(6, hex("01020304")),
       kWhole, zeros(21) + hex("01 00 00")},

      {"a family is translated", kTypeInfo<af_fixup>, kTagged, wide(1, {37}), kWhole, word(39)},
      {"a short family", kTypeInfo<rts_commit_msg>, kTagged, wide(9, hex("0200")), kGarbled},
      {"a wide family is its low byte", kTypeInfo<rts_commit_msg>, kTagged, wide(9, {37, 1, 2, 3}), kWhole,
       zeros(3484).put<uint8_t>(60, 39)},

      {"a bit field keeps its low bits and spares the next", kTypeInfo<actor_cntl_msg_hdr>, kTagged,
       wide(4, hex("fe")) + wide(3, hex("81")), kWhole, hex("00000000 01 00 0000 00000000")},
      {"a repeated bit field, with a mask", kTypeInfo<actor_cntl_msg_hdr>, kMasked,
       wide(3, hex("05")) + wide(3, hex("02")), kWhole, hex("00000000 05 00 0000 00000000"), 0x20000000},
      {"and without", kTypeInfo<actor_cntl_msg_hdr>, kTagged, wide(3, hex("05")) + wide(3, hex("02")), kWhole,
       hex("00000000 02 00 0000 00000000")},
      {"a short wide bit field", kTypeInfo<msg_tag_label>, kTagged, wide(3, hex("0102")), kGarbled},
  });
}

TEST(TaggedDecoder, PlacesBitFieldsAndPackedMembers) {
  const Bytes policers = wide(2) + wide(2, wide(1, word(0x01020304)));
  Decoded block(kTypeInfo<tagp>, kTagged, wide(1, wide(8, word(0xfffabcde))) + policers);
  EXPECT_EQ(Bytes(block.record(), sizeof(tagp)),
            zeros(80).put<uint32_t>(8, 0xabc).put<uint32_t>(12, 0xde000000).put<uint32_t>(38, 0x01020304));
}

TEST(TaggedDecoder, ReadsArraysOfIntegers) {
  const TypeInfo& ether = kTypeInfo<idl_ether_addr>;
  const TypeInfo& block = kTypeInfo<opaque_data>;
  const TypeInfo& optional = kTypeInfo<rts_pktinject_tx_params>;
  const Bytes aa = wide(1, hex("aa"));
  const Bytes bb = wide(1, hex("bb"));
  check_decoding({
      {"short bytes leave zeros", ether, kTagged, wide(1, hex("01020304")), kWhole, hex("01020304 00000000")},
      {"long bytes are cut", ether, kTagged, wide(1, hex("0102030405060708")), kWhole, hex("01020304 05060000")},
      {"only whole items", kTypeInfo<an_ipvx_addr_s>, kTagged, compact(1, hex("[00000001] ffff")), kWhole,
       hex("[00000001]") + zeros(16)},
      {"at most the array's items", kTypeInfo<an_ipvx_addr_s>, kTagged, compact(1, repeat(hex("[00000001]"), 5)),
       kWhole, repeat(hex("[00000001]"), 4) + zeros(4)},

      {"empty owned bytes are present", block, kMasked, wide(1), kWhole, word(0), 0x80000000},
      {"and may be followed by more", block, kTagged, wide(1) + aa, kWhole, word(1) + hex("aa000000")},
      {"owned bytes twice", block, kTagged, aa + bb, kGarbled, word(1) + hex("aa000000")},
      {"even if the second are empty", block, kTagged, aa + wide(1), kGarbled},
      {"owned bytes twice, with a mask", block, kMasked, aa + bb, kWhole, word(1) + hex("aa000000")},
      {"a list drops a partial item", kTypeInfo<vlan_tag_idl>, kTagged, wide(1, hex("0102 0304 05")), kWhole,
       word(2) + hex("0102 0304") + zeros(16)},

      {"a byte by pointer", optional, kTagged, wide(4, hex("07080900")), kWhole, zeros(16).put<uint8_t>(8, 7)},
      {"an empty byte by pointer", optional, kTagged, wide(2), kGarbled},
      {"a byte by pointer twice", optional, kTagged, repeat(wide(2, hex("07")), 2), kGarbled},
  });
}

TEST(TaggedDecoder, ReadsNestedRecords) {
  const TypeInfo& outer = kTypeInfo<localized_table_nh_index>;
  const TypeInfo& resolve = kTypeInfo<res_msg_evo>;
  const Bytes five = wide(1, word(5));
  const Bytes owning = wide(8, wide(2, hex("aa")));
  const Bytes pointed = wide(2, wide(1, hex("07")));
  check_decoding({
      {"an empty one is present", outer, kMasked, wide(1), kWhole, word(0), 0x80000000},
      {"it must use up its element", outer, kMasked, wide(1, five + zeros(4)), kGarbled, word(5), 0},
      {"it cannot reach past its element", outer, kTagged, wide(1, without_last(five, 4)) + word(5), kGarbled, word(0)},
      {"its failure is passed on", outer, kTagged, wide(1, wide(1, hex("05"))), kGarbled},
      {"a second one replaces the first", outer, kTagged, wide(1, five) + wide(1), kWhole, word(0)},
      {"but not with a mask", outer, kMasked, wide(1, five) + wide(1, wide(1, word(6))), kWhole, word(5)},
      {"nor if the first owns memory", resolve, kTagged, owning + wide(8), kGarbled},
      {"however deep", kTypeInfo<rts_base>, kTagged, wide(1, wide(11, wide_union(0))) + wide(1), kGarbled},
      {"one that only could own memory", resolve, kTagged, wide(8) + owning, kWhole},
      {"with a mask the second is skipped", resolve, kMasked, owning + owning, kWhole},
      {"it keeps its own dialect", kTypeInfo<vc_port>, kTagged, compact(4, five), kWhole, zeros(4) + word(5)},

      {"by pointer", kTypeInfo<lb_failure_opt>, kMasked, pointed, kWhole, word(0) + word(7) + zeros(8), 0x40000000},
      {"by pointer twice", kTypeInfo<lb_failure_opt>, kTagged, pointed + pointed, kGarbled},
      {"by pointer, not used up", kTypeInfo<lb_failure_opt>, kTagged, wide(2, zeros(4)), kGarbled},
  });
}

TEST(TaggedDecoder, ReadsFixedArraysOfRecords) {
  const TypeInfo& block = kTypeInfo<tagp>;
  const auto item = [](uint32_t value) { return wide(2, wide(1, word(value))); };
  const auto holding = [](uint32_t value, size_t items) {
    return zeros(40) + repeat(word(value) + zeros(4), items) + zeros(8 * (8 - items));
  };
  // In a message the label block's eight entries are followed by other fields, which a ninth must leave alone.
  rnhs_msg statistics{};
  for (tag_nh_auto_policer& policer : statistics.rnhsm_tag.policers) policer.field1 = 1;
  check_decoding({
      {"a ninth item in a message", kTypeInfo<rnhs_msg>, kMasked, wide(15, repeat(item(1), 8) + item(2)), kWhole,
       fixed(statistics)},
      {"missing items stay zero", block, kMasked, repeat(item(1), 3), kWhole, holding(1, 3)},
      {"surplus items are not even checked", block, kMasked, repeat(item(1), 8) + item(2) + wide(2, zeros(4)), kWhole,
       holding(1, 8)},
      {"a second run starts again", block, kTagged, item(1) + wide(9) + repeat(item(2), 2), kWhole, holding(2, 2)},
      {"or with a mask is skipped", block, kMasked, item(1) + wide(9) + repeat(item(2), 2), kWhole, holding(1, 1)},
      {"it does not replace an item that owns memory", kTypeInfo<if_ae_intf_options>, kTagged,
       wide(2, wide(1, hex("aa"))) + wide(99) + wide(2), kGarbled},
      {"a cut header ends the run", block, kTagged, item(1) + word(2), 20, holding(1, 1)},
      {"a cut first item", block, kTagged, without_last(item(1), 1), 0},
      {"an item not used up", block, kTagged, wide(2, zeros(4)), kGarbled},
  });
}

TEST(TaggedDecoder, ReadsListsOfRecords) {
  const Bytes id = wide(1, hex("0900"));
  const auto item = [](uint8_t value) { return wide(2, wide(1, word(value))); };
  // The same elements make sense to a list of records and to a list of pointers.
  const std::pair<const TypeInfo*, size_t> kLists[] = {{&kTypeInfo<peer_conn_info>, 12},
                                                       {&kTypeInfo<fpc_ifl_account>, 28}};
  for (const auto& [type, item_size] : kLists) {
    const Bytes one = word(1) + zeros(item_size - 4);
    const Bytes two = word(2) + zeros(item_size - 4);
    const Bytes unfilled = word(2) + word(13) + without_last(wide(1, hex("0100000000")), 3);
    check_decoding({
        {"a run", *type, kMasked, item(1) + item(2) + id, kWhole, word(9) + word(2) + one + two, 0xc0000000},
        {"no fill between items", *type, kTagged, unfilled + item(2), kWhole, word(0) + word(2) + one + two},
        {"fill after the last", *type, kTagged, unfilled + zeros(3) + id, kWhole, word(9) + word(1) + one},
        {"a second run", *type, kTagged, item(1) + id + item(2), kGarbled},
        {"a second run, with a mask", *type, kMasked, item(1) + id + item(2) + item(2), kWhole,
         word(9) + word(1) + one},
        {"a cut first item", *type, kTagged, id + without_last(item(1), 1), 12, word(9) + word(0)},
        // These two lists refuse an item that breaks off.
        {"a cut later item", *type, kTagged, item(1) + without_last(item(2), 1), kGarbled},
        {"a later item longer than the input", *type, kMasked, item(1) + word(2) + word(4096) + zeros(8), kGarbled},
        {"a cut element of another field", *type, kTagged, item(1) + without_last(id, 3), 20},
        {"an item not used up", *type, kMasked, item(1) + wide(2, zeros(4)) + item(2), kGarbled},
    });
  }
  // This one ends where the input does, and so does the record: at the cut item's header.
  const TypeInfo& blocks = kTypeInfo<opaquetlv_block>;
  const auto block = [](uint8_t type) { return wide(1, wide(1, {type, 0})); };
  const Bytes first = word(1) + hex("0100 0000") + word(0);
  check_decoding({
      {"a list that ends before a cut item", blocks, kMasked, block(1) + without_last(block(2), 1), 20, first,
       0x80000000},
      {"and before one longer than the input", blocks, kTagged, block(1) + word(1) + word(4096) + zeros(8), 20, first},
      {"a cut first item there", blocks, kMasked, without_last(block(1), 1), 0, word(0), 0},
  });
}

/// Bytes of one family's records, to which each family's rule for a cut item applies.
TEST(TaggedDecoder, GivesACutItemTheRuleOfItsList) {
  // A device address of raw bytes: a union of kind 0 whose arm holds them in its one element.
  const Bytes address = wide(17, wide_union(0, wide(1, hex("04020000"))));
  // A header option whose arm is a bare u32: one element of tag 1.
  const Bytes option = wide(11, wide_union(0x05000002, wide(1, word(7))));
  check_decoding({
      {"a device refuses an address that breaks off", kTypeInfo<ifdev_msg>, kTagged, address + without_last(address, 4),
       kGarbled},
      {"a header ends its options before one", kTypeInfo<rts_hdr>, kTagged, option + without_last(option, 4), 32},
      {"which its message then refuses", kTypeInfo<ifdev_msg>, kTagged, wide(1, option + without_last(option, 4)),
       kGarbled},
      // One family, two rules: an option of no arm that their lists hold alike.
      {"encapsulation options refuse one", kTypeInfo<ud_options>, kTagged,
       wide(1, wide_union(9)) + without_last(wide(1, wide_union(9)), 4), kGarbled},
      {"control-word options end before one", kTypeInfo<ud_cw_tlvs>, kTagged,
       wide(1, wide_union(9)) + without_last(wide(1, wide_union(9)), 4), 20},
  });

  Decoded addresses(kTypeInfo<ifdev_msg>, kTagged, address + address);
  EXPECT_EQ(addresses.result(), 2 * std::ssize(address));
  EXPECT_EQ(addresses.record<ifdev_msg>()->ifdm_addr_count, 2U);
  // The cut address is counted: the list gets room for it before it turns out to break off.
  Decoded cut(kTypeInfo<ifdev_msg>, kMasked, address + without_last(address, 4));
  EXPECT_THAT(cut.heap().requests(), testing::ElementsAre(2 * sizeof(sockaddr_idl), 2 * sizeof(sockaddr_idl_mask), 4U));
  Decoded options(kTypeInfo<rts_hdr>, kTagged, option + without_last(option, 4));
  EXPECT_EQ(options.record<rts_hdr>()->rtsh_info_len, 1U);
}

TEST(TaggedDecoder, GivesACutItemTheRuleOfItsArray) {
  // An empty item, then one that claims 64 bytes where 4 are left.
  const auto empty_then_cut = [](uint32_t tag) { return wide(tag) + word(tag) + word(64) + zeros(4); };
  const Bytes policer = wide(2, wide(1, word(1)));
  check_decoding({
      {"a label block ends its entries before one", kTypeInfo<tagp>, kTagged, empty_then_cut(2), 8, zeros(104)},
      {"and keeps those before it", kTypeInfo<tagp>, kTagged, policer + without_last(policer, 1), 20,
       zeros(40) + word(1) + zeros(60)},
      {"which the statistics that hold the block then refuse", kTypeInfo<rnhs_msg>, kTagged,
       wide(15, empty_then_cut(2)), kGarbled},
      {"a virtual path refuses one", kTypeInfo<vpci_info>, kTagged, empty_then_cut(14), kGarbled},
      {"so does connection monitoring", kTypeInfo<if_pfe_otn_tcm_options>, kTagged, empty_then_cut(2), kGarbled},
      {"but not one that comes first", kTypeInfo<if_pfe_otn_tcm_options>, kTagged, word(2) + word(64) + zeros(4), 0},
      {"a device route refuses one", kTypeInfo<devrt_info>, kTagged, compact(3) + hex("[0003][0040]") + zeros(4),
       kGarbled},
      {"under either rule a cut header ends the run", kTypeInfo<if_llc2_options>, kTagged, wide(11) + word(11), 8},
      {"before the label block's too", kTypeInfo<tagp>, kTagged, policer + word(2), 20},
  });

  // The entries that came whole are the array's: it is present.
  Decoded block(kTypeInfo<tagp>, kMasked, empty_then_cut(2));
  EXPECT_TRUE(IDL_HAS(tagp, block.mask<tagp_mask>(), policers));
}

TEST(TaggedDecoder, ReadsImages) {
  const TypeInfo& route = kTypeInfo<vc_route>;
  const Bytes port = hex("01 02 [0003] 04000000");
  check_decoding({
      {"missing images stay zero", route, kMasked, compact(4, repeat(port, 10)), kWhole,
       zeros(12) + repeat(port, 10) + zeros(14 * 8), 0x10000000},
      {"surplus bytes are ignored", route, kTagged, compact(4, repeat(port, 25) + hex("01")), kWhole,
       zeros(12) + repeat(port, 24)},
      {"a partial image", route, kTagged, compact(4, repeat(port, 10) + zeros(4)), kGarbled},
      {"a single image", kTypeInfo<devrt_info>, kTagged, compact(11, hex("010203040506 0000")), kWhole},
      {"without its closing gap", kTypeInfo<devrt_info>, kTagged, compact(11, zeros(6)), kGarbled},
      {"with more", kTypeInfo<devrt_info>, kTagged, compact(11, zeros(12)), kGarbled},
  });
}

TEST(TaggedDecoder, FillsTheMasksOfItemsAndNestedRecords) {
  Decoded decoded(kTypeInfo<msg_tagp>, kMasked,
                  wide(1, wide(5, wide(3, word(1))) + wide(5, wide(6, hex("01"))) + wide(7, hex("ff"))));
  const auto* mask = decoded.mask<msg_tagp_mask>();
  EXPECT_TRUE(IDL_HAS(msg_tagp, mask, tag));
  EXPECT_FALSE(IDL_HAS(msg_tagp, mask, policers));
  EXPECT_EQ(mask->policers, nullptr);
  EXPECT_EQ(mask->tag.idl_bits0, 0x08000000U);
  EXPECT_EQ(mask->tag.idl_bits1, 0x40000000U) << "the field after a list starts a new word";
  EXPECT_EQ(mask->tag.mti_labels[0].idl_bits0, 0x20000000U);
  EXPECT_EQ(mask->tag.mti_labels[1].idl_bits0, 0x04000000U);
  EXPECT_EQ(decoded.record<msg_tagp>()->tag.mti_offset, -1);
}

}  // namespace
}  // namespace test
