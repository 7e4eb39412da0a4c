#include "codec/releaser.h"

namespace kmchan::codec {

void Releaser::release_items(void* items, uint32_t count, void* masks, const TypeInfo& type, Items layout) const {
  for (uint32_t i = 0; i < count; ++i) {
    void* item = item_at(items, i, type, layout);
    if (item == nullptr) continue;
    if (type.release != nullptr) type.release(item, item_mask_at(masks, i, type), deallocator_);
    if (layout == Items::kByPointer) block(item);
  }
}

void Releaser::release_list(void* items, uint32_t count, size_t masks, const TypeInfo& type, Items layout) const {
  void* item_masks = PointerSlot::read(offset_by(mask_, masks));
  if (items != nullptr) release_items(items, count, item_masks, type, layout);
  block(items);
  block(item_masks);
}

}  // namespace kmchan::codec
