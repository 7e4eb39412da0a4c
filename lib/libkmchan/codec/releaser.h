// The rules of the release functions of both encodings: inner memory before the memory that holds it.
#pragma once

#include "codec/type_info.h"

namespace kmchan::codec {

/// `masks` is the offset, in the record's mask, of the field's nested masks or of the pointer to them.
class Releaser {
 public:
  Releaser(void* mask, Deallocator deallocator) : mask_(mask), deallocator_(deallocator) {}

  void block(void* memory) const { deallocator_.free(memory); }

  template <class T>
  void nested(T& record, size_t masks) const {
    auto* mask = static_cast<MaskOf<T>*>(offset_by(mask_, masks));
    Codec<T>::tlv_release(&record, mask, deallocator_.function, deallocator_.context);
  }

  template <class T>
  void image(T& record) const {
    image_array(&record, 1);
  }

  template <class T>
  void record_pointer(T*& record, size_t masks) const {
    release_items(&record, 1, offset_by(mask_, masks), kTypeInfo<T>, Items::kByPointer);
  }

  template <class T>
  void record_array(T* items, uint32_t count, size_t masks) const {
    release_items(items, count, offset_by(mask_, masks), kTypeInfo<T>, Items::kInPlace);
  }

  template <class T>
  void image_array(T* items, uint32_t count) const {
    release_items(items, count, nullptr, kTypeInfo<T>, Items::kInPlace);
  }

  template <class T>
  void record_list(T* items, uint32_t count, size_t masks) const {
    release_list(items, count, masks, kTypeInfo<T>, Items::kInPlace);
  }

  template <class T>
  void pointer_list(T** items, uint32_t count, size_t masks) const {
    release_list(items, count, masks, kTypeInfo<T>, Items::kByPointer);
  }

 private:
  void release_items(void* items, uint32_t count, void* masks, const TypeInfo& type, Items layout) const;
  void release_list(void* items, uint32_t count, size_t masks, const TypeInfo& type, Items layout) const;

  void* mask_;
  Deallocator deallocator_;
};

}  // namespace kmchan::codec
