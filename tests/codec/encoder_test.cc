// What the table of examples cannot show of the encoders: masks, short buffers, null pointers and limits.
#include "codec/coding.h"
#include "codecs/actor.h"
#include "codecs/commit_relay.h"
#include "codecs/common.h"
#include "codecs/cos_misc.h"
#include "codecs/firewall_policer.h"
#include "codecs/header.h"
#include "codecs/ifd_accounting.h"
#include "codecs/ifl_services.h"
#include "codecs/label.h"
#include "codecs/opaque.h"
#include "codecs/option.h"
#include "codecs/pktinject.h"
#include "codecs/route_opaque.h"
#include "codecs/vlan_tag.h"

namespace test {
namespace {

using enum Coding;

TEST(EncoderMask, SelectsFields) {
  const idl_timeval time{1, 2};
  timeval_mask mask{};
  EXPECT_EQ(tagged(time, &mask), Bytes());
  IDL_SET(timeval, &mask, tv_usec);
  EXPECT_EQ(mask.idl_bits0, 0x40000000U);
  EXPECT_EQ(tagged(time, &mask), wide(2, word(2)));
  IDL_SET(timeval, &mask, tv_sec);
  IDL_CLEAR(timeval, &mask, tv_usec);
  EXPECT_EQ(tagged(time, &mask), wide(1, word(1)));
}

TEST(EncoderMask, ReachesNestedRecordsAndEachItemOfAnArray) {
  tagp block{};
  block.policers[1].field2 = 7;
  tagp_mask mask{};
  IDL_SET(tag_int, &mask.tag, field13);
  EXPECT_EQ(tagged(block, &mask), Bytes()) << "a nested mask counts only with its record's bit";
  IDL_SET(tagp, &mask, tag);
  EXPECT_EQ(tagged(block, &mask), wide(1, wide(13, word(0))));

  mask = {};
  IDL_SET(tagp, &mask, tag);
  IDL_SET(tagp, &mask, policers);
  IDL_SET(tag_nh_auto_policer, &mask.policers[1], field2);
  EXPECT_EQ(tagged(block, &mask), wide(1) + wide(2) + wide(2, wide(2, {7})) + repeat(wide(2), 6));
}

TEST(EncoderMask, OfAListItemGoesByItsPlaceAndMayBeMissing) {
  pic_ifl_account_stats stats{.pias_value1 = 1, .pias_value6 = 6};
  pic_ifl_account_stats* items[] = {nullptr, &stats};
  const fpc_ifl_account account{0, items, 2};
  fpc_ifl_account_mask mask{};
  IDL_SET(fpc_ifl_account, &mask, fia_stats);
  EXPECT_EQ(tagged(account, &mask), wide(2, tagged(stats)));

  pic_ifl_account_stats_mask item_masks[2] = {};
  IDL_SET(pic_ifl_account_stats, &item_masks[0], pias_value1);
  IDL_SET(pic_ifl_account_stats, &item_masks[1], pias_value6);
  mask.fia_stats = item_masks;
  EXPECT_EQ(tagged(account, &mask), wide(2, wide(6, word(6))));
}

TEST(EncoderMask, DoesNotReachIntoImages) {
  vc_route route{};
  route.vcr_ports[0] = {1, 2, 3, {4}};
  vc_route_mask mask{};
  IDL_SET(vc_route, &mask, vcr_ports);
  EXPECT_EQ(tagged(route, &mask), compact(4, hex("01 02 [0003] 04000000") + zeros(23 * 8)));
}

TEST(Encoder, FollowsNoNullPointer) {
  pic_ifl_account_stats* no_stats[] = {nullptr};
  rts_msg_info* no_option[] = {nullptr};
  const lb_failure_opt records{};
  const rts_pktinject_tx_params bytes{};
  const fpc_ifl_account item{0, no_stats, 1};
  const rts_hdr option{.rtsh_info = no_option, .rtsh_info_len = 1};
  const opaque_data block{nullptr, 5};
  const opaquetlv_block list{nullptr, 5};
  const fpc_ifl_account pointers{0, nullptr, 5};

  const struct {
    const char* what;
    const TypeInfo& type;
    const void* record;
    Bytes tagged;
    Bytes fixed;
  } kCases[] = {
      {"records", kTypeInfo<lb_failure_opt>, &records, wide(1, {0}), zeros(16)},
      {"bytes", kTypeInfo<rts_pktinject_tx_params>, &bytes, wide(1, {0}) + wide(3, word(0)) + wide(5, word(0)),
       zeros(16)},
      {"an item", kTypeInfo<fpc_ifl_account>, &item, wide(1, {0, 0}), word(0) + word(1) + zeros(28)},
      {"a union item", kTypeInfo<rts_hdr>, &option, tagged(rts_hdr{}), zeros(24) + word(1) + wide_union(IDL_NO_ARM)},
      {"owned bytes with a length", kTypeInfo<opaque_data>, &block, wide(1), word(0)},
      {"a list with a count", kTypeInfo<opaquetlv_block>, &list, {}, word(0)},
      {"a pointer list with a count", kTypeInfo<fpc_ifl_account>, &pointers, wide(1, {0, 0}), zeros(8)},
  };
  for (const auto& row : kCases) {
    EXPECT_EQ(encode(row.type, kTagged, row.record), row.tagged) << row.what;
    EXPECT_EQ(encode(row.type, kFixed, row.record), row.fixed) << row.what;
  }
}

TEST(Encoder, WritesOnlyWholePiecesIntoAShortBuffer) {
  uint8_t address[] = {0xc0, 0xa8, 0x01, 0x02, 0x03};
  uint16_t tags[] = {0x0201, 0x0403};
  const prefix owned{24, address, 5};
  const localized_table_nh_index nested{{5}};
  const actor_cntl_msg_hdr integers{.ach_value1 = 1, .ach_value2 = 0x0302, .ach_value5 = 4};
  const vlan_tag_idl list{tags, 2};
  const vc_egress_filter images{1};
  rts_msg_info option{RMI_MESH_GROUP_ID};
  option.rmi_arm.mesh_group_id = 0x0201;

  const struct {
    const TypeInfo& type;
    Coding coding;
    const void* record;
    std::vector<std::pair<uint32_t, uint32_t>> room_and_written;
  } kCases[] = {
      // An element is written without its fill if only that does not fit, and fill is never written in part.
      {kTypeInfo<prefix>, kTagged, &owned, {{9, 0}, {10, 10}, {11, 10}, {12, 12}, {24, 12}, {25, 25}, {27, 25}}},
      {kTypeInfo<actor_cntl_msg_hdr>, kTagged, &integers, {{8, 0}, {9, 9}, {11, 9}, {59, 48}}},
      // The header of a nested encoding has the full length even if nothing of the value fits.
      {kTypeInfo<localized_table_nh_index>, kTagged, &nested, {{7, 0}, {8, 8}, {19, 8}}},
      {kTypeInfo<vc_egress_filter>, kTagged, &images, {{100, 8}, {523, 8}}},
      {kTypeInfo<rts_msg_info>, kTagged, &option, {{11, 0}, {12, 12}, {21, 12}, {23, 22}}},
      {kTypeInfo<rts_msg_info>, kFixed, &option, {{11, 0}, {13, 12}, {15, 14}}},
      {kTypeInfo<actor_cntl_msg_hdr>, kFixed, &integers, {{1, 1}, {3, 2}, {5, 5}, {7, 6}, {11, 8}}},
      // A length goes only together with its bytes, a count by itself.
      {kTypeInfo<prefix>, kFixed, &owned, {{3, 2}, {12, 4}, {13, 13}, {15, 13}}},
      {kTypeInfo<vlan_tag_idl>, kFixed, &list, {{3, 0}, {5, 4}, {7, 6}}},
  };
  for (const auto& [type, coding, record, steps] : kCases) {
    const Bytes whole = encode(type, coding, record);
    for (const auto& [room, written] : steps) {
      SCOPED_TRACE(testing::PrintToString(whole) + " into " + std::to_string(room));
      Bytes out(whole.size(), kUnwritten);
      EXPECT_EQ(encode_into(type, coding, record, nullptr, out.data(), room), whole.size());
      EXPECT_EQ(out, Bytes(whole.data(), written) + Bytes(whole.size() - written, kUnwritten));
    }
  }
}

TEST(Encoder, RefusesACompactValueThatItsLengthCannotHold) {
  std::vector<uint32_t> ids(16384);
  cos_vcg_map_msg map{0, ids.data(), 16383};
  EXPECT_EQ(tlv_encode_cos_vcg_map_msg_0(&map, nullptr, nullptr, 0), 8U + 4 + 65532);
  ++map.id_list_count;
  Bytes out = zeros(70000);
  EXPECT_EQ(tlv_encode_cos_vcg_map_msg_0(&map, nullptr, nullptr, 0), IDL_TOO_LONG);
  EXPECT_EQ(tlv_encode_cos_vcg_map_msg_0(&map, nullptr, out.data(), out.length()), IDL_TOO_LONG);
  EXPECT_EQ(idr_encode_cos_vcg_map_msg_0(&map, nullptr, 0), 8U + 65536) << "the fixed layout has 32-bit counts";

  std::string name(65535, 'x');
  _dfw_psa holder{};
  holder.key = {0, name.data(), 65535};
  EXPECT_EQ(tlv_encode__dfw_psa_key_idl_0(&holder.key, nullptr, nullptr, 0), 8U + 4 + 65536);
  EXPECT_EQ(tlv_encode__dfw_psa_0(&holder, nullptr, nullptr, 0), IDL_TOO_LONG) << "a nested record is a value too";
}

TEST(Encoder, NeverWrapsItsResult) {
  // The bytes are not read, since they do not fit.
  uint8_t byte = 0;
  rts_opaque_info halves[] = {{0, 0, &byte, 0x80000000}, {0, 0, &byte, 0x80000000}};
  rts_msg_info option{RMI_OPAQUETLV_BLOCK};
  option.rmi_arm.opaquetlv_block = {halves, 2};
  rts_msg_info* options[] = {&option};
  const rts_base message{{.rtsh_info = options, .rtsh_info_len = 1}};
  Bytes out = zeros(256);
  EXPECT_EQ(tlv_encode_rts_base_0(&message, nullptr, out.data(), out.length()), IDL_TOO_LONG);
  EXPECT_EQ(idr_encode_rts_base_0(&message, out.data(), out.length()), IDL_TOO_LONG);

  uint32_t id = 0;
  const cos_vcg_map_msg map{0, &id, 0x40000001};
  EXPECT_EQ(tlv_encode_cos_vcg_map_msg_0(&map, nullptr, out.data(), out.length()), IDL_TOO_LONG);
  EXPECT_EQ(idr_encode_cos_vcg_map_msg_0(&map, out.data(), 8), IDL_TOO_LONG);
}

}  // namespace
}  // namespace test
