// What decoders allocate and how it is given back. catalog_test.cc makes every allocation of every type fail.
#include <gmock/gmock.h>

#include "codec/coding.h"
#include "codecs/common.h"
#include "codecs/envelope.h"
#include "codecs/header.h"
#include "codecs/ifl_services.h"
#include "codecs/object_types.h"
#include "codecs/opaque.h"
#include "codecs/option.h"
#include "codecs/pktinject.h"

namespace test {
namespace {

using enum Coding;
using testing::ElementsAre;

/// Releases `decoded`, and returns the blocks in the order in which they were freed.
std::vector<void*> release(Decoded& decoded) {
  std::vector<void*> freed;
  const Bytes before(decoded.record(), sizeof(rts_msg));
  decoded.release([](void* block, void* list) { static_cast<std::vector<void*>*>(list)->push_back(block); }, &freed);
  EXPECT_EQ(Bytes(decoded.record(), before.size()), before) << "a release resets nothing";
  for (void* block : freed) Heap::release(block, &decoded.heap());
  return freed;
}

TEST(CodecMemory, EmptyListsNeedNoAllocator) {
  for (const Coding coding : kEveryCoding) {
    const pktinject_msg empty{};
    const Bytes input = encode(kTypeInfo<pktinject_msg>, coding, &empty);
    Decoded decoded(kTypeInfo<pktinject_msg>, coding);
    EXPECT_EQ(decoded.decode(input, nullptr), std::ssize(input));
    EXPECT_EQ(decoded.record<pktinject_msg>()->pi_pkt, nullptr);
    EXPECT_EQ(decoded.record<pktinject_msg>()->pi_hdr.rtsh_info, nullptr);
  }
}

TEST(CodecMemory, AListIsAllocatedOnceForItsWholeItems) {
  Decoded whole(kTypeInfo<opaquetlv_block>, kMasked, repeat(wide(1), 3));
  EXPECT_THAT(whole.heap().requests(), ElementsAre(3 * sizeof(rts_opaque_info), 3 * sizeof(rts_opaque_info_mask)));
  Decoded cut(kTypeInfo<opaquetlv_block>, kMasked, wide(1) + word(1) + word(4));
  EXPECT_THAT(cut.heap().requests(), ElementsAre(sizeof(rts_opaque_info), sizeof(rts_opaque_info_mask)));
}

TEST(CodecMemory, IsReleasedFromTheInsideOut) {
  const Bytes items = wide(1, wide(3, hex("aa"))) + wide(1, wide(3, hex("bb")));
  const Bytes header = wide(11, wide_union(RMI_OPAQUETLV_BLOCK, items));
  // The fields arrive out of order; they are released in declaration order.
  const Bytes message = wide(4, hex("dd")) + wide(3, hex("cc")) + wide(1, header);
  Decoded decoded(kTypeInfo<rts_msg>, kMasked, wide_union(KMLIB_TYPE_PKT_INJECT, message, IDL_TLV_MAGIC));
  ASSERT_GT(decoded.result(), 0);

  pktinject_msg* body = decoded.record<rts_msg>()->pktinject_msg;
  pktinject_msg_mask* body_mask = decoded.mask<rts_msg_mask>()->pktinject_msg;
  rts_msg_info* option = body->pi_hdr.rtsh_info[0];
  rts_msg_info_mask* option_masks = body_mask->pi_hdr.rtsh_info;
  rts_opaque_info* list = option->rmi_arm.opaquetlv_block.otb_items;
  const std::vector<void*> expected = {list[0].roi_data,
                                       list[1].roi_data,
                                       list,
                                       option_masks->opaquetlv_block.otb_items,
                                       option,
                                       body->pi_hdr.rtsh_info,
                                       option_masks,
                                       body->pi_pkt,
                                       body->pi_data,
                                       body,
                                       body_mask};
  EXPECT_EQ(release(decoded), expected);
}

TEST(CodecMemory, ARecordHeldByPointerGoesAfterItsContents) {
  Decoded decoded(kTypeInfo<lb_ha_info>, kTagged, wide(2, wide(2, hex("aa"))));
  lb_ha_many_to_one* record = decoded.record<lb_ha_info>()->many_to_one;
  const std::vector<void*> expected = {record->m2o_data1, record};
  EXPECT_EQ(release(decoded), expected);
}

TEST(CodecMemory, ReleaseIgnoresPresenceBitsAndFreesMasksWithoutItems) {
  Heap heap;
  opaquetlv_block block{};
  opaquetlv_block_mask mask{0, static_cast<rts_opaque_info_mask*>(Heap::allocate(4, &heap))};
  tlv_release_opaquetlv_block_0(&block, &mask, Heap::release, &heap);
  EXPECT_EQ(heap.live_blocks(), 0U);
}

}  // namespace
}  // namespace test
