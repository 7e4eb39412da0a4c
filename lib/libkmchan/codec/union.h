// The rules of unions: a header of three words (magic or 0, arm length, discriminator), then the arm.
#pragma once

#include "codec/type_info.h"

namespace kmchan::codec {

constexpr uint32_t kUnionHeaderSize = 12;
constexpr uint32_t kUnionLengthOffset = 4;
constexpr uint32_t kUnionDiscriminatorOffset = 8;

/// The codecs of one union. They touch nothing but the discriminator and the selected arm, so a union that is built in
/// a message buffer may end where its arm ends. A magic of 0 is written but not checked.
template <class D, const Arm& (*ArmOf)(uint32_t), size_t ArmOffset, uint32_t TaggedMagic, uint32_t FixedMagic>
class Union {
 public:
  // The mask mirrors the record: a by-value arm's mask lies in place, while a by-pointer arm has a
  // pointer there, so follow() must resolve it before the arm's codec sees it.
  KM_INLINE static uint32_t tlv_encode(const void* record, const void* mask, void* out, uint32_t out_len) {
    return encode(record, TaggedMagic, out, out_len, [&](const Arm& arm, const void* value, void* to, uint32_t room) {
      return arm.type->tlv_encode(value, follow(arm, mask), to, room);
    });
  }

  KM_INLINE static uint32_t idr_encode(const void* record, void* out, uint32_t out_len) {
    return encode(record, FixedMagic, out, out_len, [](const Arm& arm, const void* value, void* to, uint32_t room) {
      return arm.type->idr_encode(value, to, room);
    });
  }

  KM_INLINE static int32_t tlv_decode(void* record, void* mask, const void* in, uint32_t in_len, Allocator allocator) {
    return decode(record, mask, TaggedMagic, {in, in_len}, allocator,
                  [&](const Arm& arm, void* value, const uint8_t* from, uint32_t length) {
                    return arm.type->tlv_decode(value, follow(arm, mask), from, length, allocator);
                  });
  }

  KM_INLINE static int32_t idr_decode(void* record, const void* in, uint32_t in_len, Allocator allocator) {
    return decode(record, nullptr, FixedMagic, {in, in_len}, allocator,
                  [&](const Arm& arm, void* value, const uint8_t* from, uint32_t length) {
                    return arm.type->idr_decode(value, from, length, allocator);
                  });
  }

  static void tlv_release(void* record, void* mask, Deallocator deallocator) {
    const Arm& arm = ArmOf(Native::load<uint32_t>(record));
    void* value = arm_value(arm, record);
    if (value == nullptr) return;
    // The arm's own contents go first, since the block at value still holds the pointers to them.
    // An arm kept by value ends here, as its storage belongs to the union's record.
    if (arm.type->release != nullptr) arm.type->release(value, follow(arm, mask), deallocator);
    if (!arm.by_pointer) return;
    deallocator.free(value);
    deallocator.free(follow(arm, mask));
  }

 private:
  /// The arm's record or mask, given the place where the union keeps it or the pointer to it.
  template <class Void>
  KM_INLINE static Void* follow(const Arm& arm, Void* storage) {
    return KM_USUALLY(!arm.by_pointer) ? storage : PointerSlot::read(storage);
  }

  template <class Void>
  KM_INLINE static Void* arm_value(const Arm& arm, Void* record) {
    return KM_USUALLY(arm.type != nullptr) ? follow(arm, offset_by(record, ArmOffset)) : nullptr;
  }

  template <class EncodeArm>
  KM_INLINE static uint32_t encode(const void* record, uint32_t magic, void* buffer, uint32_t size,
                                   EncodeArm encode_arm) {
    Output out(buffer, size);
    const auto discriminator = Native::load<uint32_t>(record);
    const Arm& arm = ArmOf(discriminator);
    uint32_t length = 0;
    // The arm is encoded before the header because the header holds its length. Take a 16-byte
    // buffer and an arm that needs 20: delegate() hands over the 4 bytes past the header, the
    // arm's codec reports 20, the header still fits and is written, and the result is 32, the size
    // the caller would need.
    if (const void* value = arm_value(arm, record)) {
      length =
          out.delegate(kUnionHeaderSize, [&](void* to, uint32_t room) { return encode_arm(arm, value, to, room); });
    }
    if (KM_USUALLY(out.fits(kUnionHeaderSize))) {
      D::store(out.at(), magic);
      D::store(out.at() + kUnionLengthOffset, length);
      D::store(out.at() + kUnionDiscriminatorOffset, discriminator);
    }
    // The sum is made in 64 bits because length may be IDL_TOO_LONG; it then stays at or above
    // that mark, and position() passes the mark on instead of a wrapped number.
    out.skip(uint64_t{kUnionHeaderSize} + length);
    return out.position(size);
  }

  template <class DecodeArm>
  KM_INLINE static int32_t decode(void* record, void* mask, uint32_t magic, Input in, Allocator allocator,
                                  DecodeArm decode_arm) {
    // Stored before any check, so a rejected header leaves no stale discriminator by which
    // tlv_release() would pick an arm and follow its pointer.
    Native::store<uint32_t>(record, IDL_NO_ARM);
    if (!in.has(kUnionHeaderSize)) return IDL_INVALID_BUFFER_SIZE;
    if (magic != 0 && D::template load<uint32_t>(in.at()) != magic) return IDL_INVALID_MAGIC;
    const auto length = D::template load<uint32_t>(in.at() + kUnionLengthOffset);
    // Without this bound the 32-bit sum below could wrap: a length of 0xFFFFFFF8 plus 12 gives 4,
    // which has() would accept.
    if (length > UINT32_MAX - kUnionHeaderSize) return IDL_GARBLED_MESSAGE;
    if (!in.has(kUnionHeaderSize + length)) return IDL_INVALID_BUFFER_SIZE;

    const auto discriminator = D::template load<uint32_t>(in.at() + kUnionDiscriminatorOffset);
    Native::store(record, discriminator);
    // A discriminator whose arm has no type is not an error: its bytes are passed over and the
    // record keeps the number.
    if (const Arm& arm = ArmOf(discriminator); arm.type != nullptr) {
      if (arm.by_pointer && !allocate_arm(record, mask, *arm.type, allocator)) return IDL_ALLOCATION_FAILURE;
      const int32_t result =
          exactly(length, decode_arm(arm, arm_value(arm, record), in.at() + kUnionHeaderSize, length));
      if (result < 0) return result;
    }
    // Input holds at most INT32_MAX bytes and has() accepted this sum, so the cast cannot make it
    // negative and look like an error.
    return static_cast<int32_t>(kUnionHeaderSize + length);
  }

  static bool allocate_arm(void* record, void* mask, const TypeInfo& type, Allocator allocator) {
    // Cleared first because the second fill() is skipped when the first one fails, and the slot
    // would otherwise keep whatever pointer it held.
    if (mask != nullptr) PointerSlot(mask).set(nullptr);
    return PointerSlot(offset_by(record, ArmOffset)).fill(allocator, type.size) != nullptr &&
           (mask == nullptr || PointerSlot(mask).fill(allocator, type.mask_size) != nullptr);
  }
};

}  // namespace kmchan::codec
