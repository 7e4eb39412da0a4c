// A union arm that is just an integer is coded as a record whose only field has tag 1.
#pragma once

#include "codec/fixed_reader.h"
#include "codec/fixed_writer.h"
#include "codec/tagged_reader.h"
#include "codec/tagged_writer.h"

namespace kmchan::codec {

template <class D, class T>
struct BareInteger {
  T value;
};

template <class D, class T>
struct Codec<BareInteger<D, T>> {
  using Record = BareInteger<D, T>;
  using Mask = uint32_t;
  static constexpr bool kOwnsMemory = false;
  static constexpr bool kIsUnion = false;
  // The integer and its filling up to a whole word: 2 + 2 bytes for a 16-bit value, 4 + 0 for a
  // 32-bit one. FixedReader multiplies it by a list's count before it allocates.
  static constexpr uint32_t kLeastFixedSize = sizeof(T) + padding(sizeof(T));
  // The presence bit is bit 31 of the mask's first word.
  static constexpr IntegerField kValue[] = {{1, {0, 31}, 0, sizeof(T)}};

  static uint32_t tlv_encode(const Record* record, const Mask* mask, void* out, uint32_t out_len) {
    TaggedWriter<D> writer(mask, out, out_len);
    writer.template integers<kValue>(record);
    return writer.result();
  }

  static int32_t tlv_decode(Record* record, Mask* mask, const void* in, uint32_t in_len, idl_alloc_fn, void*) {
    const DecodeContext context{mask, {}};
    TaggedReader<D> reader(record, mask, in, in_len, context);
    while (reader.more()) {
      switch (reader.tag()) {
        // An unknown tag is passed over, not refused.
        default: reader.skip(); continue;
        case 1: reader.template integers<kValue>(record);
      }
    }
    return reader.result();
  }

  static uint32_t idr_encode(const Record* record, void* out, uint32_t out_len) {
    FixedWriter writer(out, out_len);
    // One bit for the last byte of the value and one for the last byte of the filling: 0b1010 for
    // 16 bits. A 32-bit value has no filling, and both terms are bit 3.
    constexpr uint64_t kEnds = 1U << (sizeof(T) - 1) | 1U << (kLeastFixedSize - 1);
    writer.run<kLeastFixedSize>(kEnds, [&](RunWriter run) {
      run.integer<D>(0, record->value);
      run.gap(sizeof(T), padding(sizeof(T)));
    });
    return writer.result();
  }

  static int32_t idr_decode(Record* record, const void* in, uint32_t in_len, idl_alloc_fn, void*) {
    FixedReader reader(record, in, in_len, {});
    // If the input is short, run() has recorded the failure that result() returns, and the value
    // is not written here.
    if (const RunReader run = reader.run(kLeastFixedSize)) record->value = run.integer<D, T>(0);
    return reader.result();
  }
};

}  // namespace kmchan::codec
