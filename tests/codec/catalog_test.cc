// What holds for every exported type, on filled records: one for each record type, and one for each arm of a union.
#include "catalog/catalog.h"

#include <algorithm>
#include <functional>

#include "catalog/compare.h"
#include "catalog/filler.h"
#include "codec/coding.h"

namespace test {
namespace {

using namespace kmchan::catalog;

/// One filled record and its encoding.
struct Sample {
  const Type& type;
  Coding coding;
  Instance instance;
  Bytes bytes;

  uint32_t encode(void* out, uint32_t out_len) const {
    return coding == Coding::kFixed ? type.codecs.idr_encode(instance.record, out, out_len)
                                    : type.codecs.tlv_encode(instance.record, instance.mask, out, out_len);
  }
};

/// The decode of the first `length` bytes of a sample, into rubbish. Its release must leave nothing.
class Trial {
 public:
  Trial(const Sample& sample, uint32_t length, Heap& heap, idl_alloc_fn alloc_fn = Heap::allocate)
      : sample_(sample), heap_(heap), record_(rubbish(sample.type.size)), mask_(rubbish(sample.type.mask_size)) {
    const std::unique_ptr<uint8_t[]> input = rubbish(length);
    kmchan::codec::copy_bytes(input.get(), sample.bytes.data(), length);
    const Codecs& codecs = sample.type.codecs;
    result_ = sample.coding == Coding::kFixed
                  ? codecs.idr_decode(record_.get(), input.get(), length, alloc_fn, &heap)
                  : codecs.tlv_decode(record_.get(), instance().mask, input.get(), length, alloc_fn, &heap);
  }

  ~Trial() {
    if (sample_.coding == Coding::kFixed) {
      sample_.type.codecs.idr_release(record_.get(), Heap::release, &heap_);
    } else {
      sample_.type.codecs.tlv_release(record_.get(), instance().mask, Heap::release, &heap_);
    }
    EXPECT_EQ(heap_.live_blocks(), 0U) << "leaked";
  }

  int32_t result() const { return result_; }
  Instance instance() const { return {record_.get(), sample_.coding == Coding::kMasked ? mask_.get() : nullptr}; }

 private:
  static std::unique_ptr<uint8_t[]> rubbish(size_t size) {
    auto block = std::make_unique_for_overwrite<uint8_t[]>(size);
    std::memset(block.get(), Decoded::kRubbish, size);
    return block;
  }

  const Sample& sample_;
  Heap& heap_;
  std::unique_ptr<uint8_t[]> record_;
  std::unique_ptr<uint8_t[]> mask_;
  int32_t result_;
};

using Check = std::function<void(const Sample&)>;

void check_type(const Type& type, Coding coding, Filler::Fields fields, uint32_t seed, const Check& check) {
  const bool is_union = type.form == Form::kUnion;
  for (const Member& member : type.members.first(is_union ? type.members.size() : 1)) {
    SCOPED_TRACE(std::string(type.name) + (is_union ? std::string(".") + member.name : "") + ", " +
                 testing::PrintToString(coding));
    Filler filler(seed++, fields);
    Sample sample{type, coding, filler.make(type, is_union ? &member : nullptr)};
    const uint32_t size = sample.encode(nullptr, 0);
    ASSERT_NE(size, IDL_TOO_LONG);
    sample.bytes.resize(size, kUnwritten);
    ASSERT_EQ(sample.encode(sample.bytes.data(), size), size);
    check(sample);
  }
}

/// Stops at the first type that fails, since a fault in the engine would show in hundreds.
void check_samples(std::initializer_list<Coding> codings, const Check& check,
                   Filler::Fields masked = Filler::Fields::kAllMasked) {
  uint32_t seed = 0;
  for (const Type* type : exported_types()) {
    for (const Coding coding : codings) {
      if (coding == Coding::kFixed && !type->has_fixed_layout()) continue;
      check_type(*type, coding, coding == Coding::kMasked ? masked : Filler::Fields::kAll, seed += 1000, check);
    }
    if (testing::Test::HasFailure()) return;
  }
}

/// Lengths below `size`: every one near the end, and before that in odd strides, which meet all four alignments.
std::vector<uint32_t> shorter_lengths(uint32_t size) {
  constexpr uint32_t kStrides = 48;
  constexpr uint32_t kEnd = 8;
  std::vector<uint32_t> lengths;
  const uint32_t end = size - std::min(size, kEnd);
  for (uint32_t length = 0; length < end; length += size / kStrides | 1) lengths.push_back(length);
  for (uint32_t length = end; length < size; ++length) lengths.push_back(length);
  return lengths;
}

size_t members_of(std::string_view name) {
  return (*std::ranges::find(exported_types(), name, &Type::name))->members.size();
}

TEST(EveryType, IsThere) {
  EXPECT_EQ(exported_types().size(), 897U);
  EXPECT_EQ(std::ranges::count_if(exported_types(), &Type::has_fixed_layout), 812);
  EXPECT_EQ(members_of("rts_msg_info"), 341U);
  EXPECT_EQ(members_of("rts_msg"), 45U);
}

TEST(EveryType, ExportsThisHostsSizes) {
  const auto value = [](const uint32_t* constant) { return constant != nullptr ? *constant : 0; };
  for (const Type* type : exported_types()) {
    if (type->form == Form::kCustom) continue;
    EXPECT_EQ(value(type->constants.tlv_sizeof), type->size) << type->name;
    EXPECT_EQ(value(type->constants.tlv_sizeof_map), type->mask_size) << type->name;
    EXPECT_EQ(value(type->constants.idr_sizeof), type->has_fixed_layout() ? type->size : 0) << type->name;
  }
}

TEST(EveryType, AllZeroTakesThePinnedSizes) {
  for (const Type* type : exported_types()) {
    const Bytes record = zeros(type->size);
    if (type->empty_tagged_size) {
      EXPECT_EQ(type->codecs.tlv_encode(record.data(), nullptr, nullptr, 0), type->empty_tagged_size) << type->name;
    }
    if (type->empty_fixed_size) {
      ASSERT_TRUE(type->has_fixed_layout()) << type->name;
      EXPECT_EQ(type->codecs.idr_encode(record.data(), nullptr, 0), type->empty_fixed_size) << type->name;
    }
  }
}

TEST(EveryType, SelectsAnArmOnlyByItsWholeDiscriminator) {
  for (const Type* type : exported_types()) {
    if (type->form != Form::kUnion) continue;
    // Any arm would make something of these bytes, or follow them as a pointer.
    Bytes record(type->size, Decoded::kRubbish);
    for (const Member& arm : type->members) {
      for (const uint32_t other : {arm.tag - 1, arm.tag + 1, arm.tag + 0x100, arm.tag + 0x10000, arm.tag ^ 0x3000000}) {
        if (type->arm(other) != nullptr) continue;
        ASSERT_EQ(type->codecs.tlv_encode(record.put(0, other).data(), nullptr, nullptr, 0), 12U)
            << type->name << " " << other;
      }
    }
  }
}

void check_round_trip(const Sample& sample) {
  EXPECT_EQ(sample.bytes.size() % 4, 0U);
  // Whatever the buffer held, so every gap is written.
  Bytes again = zeros(sample.bytes.size());
  sample.encode(again.data(), again.length());
  EXPECT_EQ(again, sample.bytes);

  Heap heap;
  const Trial trial(sample, sample.bytes.length(), heap);
  ASSERT_EQ(trial.result(), std::ssize(sample.bytes));
  EXPECT_EQ(first_difference(sample.type, sample.instance, trial.instance()), "");
}

TEST(EveryType, DecodesToWhatWasEncoded) {
  check_samples({Coding::kTagged, Coding::kMasked, Coding::kFixed}, check_round_trip);
}

TEST(EveryType, SendsOnlyWhatItsMaskSelects) {
  check_samples({Coding::kMasked}, check_round_trip, Filler::Fields::kSome);
}

struct FieldRun {
  uint32_t tag;
  Bytes elements;
};

/// A record's elements, with the items of one field's run kept together, in the reverse order.
std::vector<FieldRun> reversed_runs(const Type& type, const Bytes& encoding) {
  std::vector<FieldRun> runs;
  for (size_t at = 0; at < encoding.size();) {
    const ElementHeader header = type.header(&encoding[at]);
    const size_t end = at + header.size + header.length + kmchan::codec::padding(header.length);
    const Bytes element(&encoding[at], end - at);
    if (!runs.empty() && header.tag == runs.back().tag) {
      runs.back().elements = runs.back().elements + element;
    } else {
      runs.push_back({header.tag, element});
    }
    at = end;
  }
  std::ranges::reverse(runs);
  return runs;
}

Bytes joined(const std::vector<FieldRun>& runs) {
  Bytes all;
  for (const FieldRun& run : runs) all = std::move(all) + run.elements;
  return all;
}

bool holds_only_integers(const Type& type) {
  return std::ranges::all_of(type.members, [](const Member& member) {
    return member.kind == Kind::kInteger || member.kind == Kind::kIntegerArray || member.kind == Kind::kBitField;
  });
}

/// The decode of `input` must give the sample's record. With a mask, elements of a field that has one are skipped.
void check_decodes_to_sample(const Sample& sample, const Bytes& input, const char* what) {
  SCOPED_TRACE(what);
  Sample other = sample;
  other.bytes = input;
  Heap heap;
  const Trial trial(other, input.length(), heap);
  ASSERT_EQ(trial.result(), std::ssize(input));
  ASSERT_EQ(first_difference(sample.type, sample.instance, trial.instance()), "");
}

TEST(EveryType, TakesElementsInAnyOrder) {
  uint32_t seed = 0;
  check_samples({Coding::kTagged, Coding::kMasked}, [&](const Sample& sample) {
    if (sample.type.form != Form::kRecord) return;
    std::vector<FieldRun> runs = reversed_runs(sample.type, sample.bytes);
    check_decodes_to_sample(sample, joined(runs), "reversed");

    // Another record of the type, whose elements come before or after the sample's, in the reverse order but for the
    // first of them: next to the sample's last, it would lengthen that run.
    Filler filler(++seed, Filler::Fields::kAll);
    const Instance instance = filler.make(sample.type);
    Bytes other(sample.type.codecs.tlv_encode(instance.record, nullptr, nullptr, 0), kUnwritten);
    sample.type.codecs.tlv_encode(instance.record, nullptr, other.data(), other.length());
    std::vector<FieldRun> other_runs = reversed_runs(sample.type, other);
    if (other_runs.size() < 2) return;
    std::rotate(other_runs.begin(), other_runs.begin() + 1, other_runs.end());
    if (sample.coding == Coding::kMasked) {
      check_decodes_to_sample(sample, sample.bytes + joined(other_runs), "with a mask the first wins");
    } else if (holds_only_integers(sample.type)) {
      std::ranges::reverse(runs);
      check_decodes_to_sample(sample, joined(other_runs) + joined(runs), "without one the last");
    }
  });
}

TEST(EveryType, NeverTakesCutInputForWhole) {
  check_samples({Coding::kMasked, Coding::kFixed}, [](const Sample& sample) {
    for (const uint32_t length : shorter_lengths(sample.bytes.length())) {
      Heap heap;
      const int32_t result = Trial(sample, length, heap).result();
      if (sample.type.form != Form::kRecord) {
        ASSERT_EQ(result, IDL_INVALID_BUFFER_SIZE) << length;
      } else if (sample.coding == Coding::kFixed) {
        ASSERT_EQ(result, IDL_GARBLED_MESSAGE) << length;
      } else {
        ASSERT_TRUE(result >= IDL_GARBLED_MESSAGE && result <= static_cast<int32_t>(length)) << result << " " << length;
      }
    }
  });
}

TEST(EveryType, StaysInsideAShortBuffer) {
  check_samples({Coding::kTagged, Coding::kFixed}, [](const Sample& sample) {
    const uint32_t size = sample.bytes.length();
    const Bytes untouched(size, kUnwritten);
    Bytes out = untouched;
    for (const uint32_t room : shorter_lengths(size)) {
      ASSERT_EQ(sample.encode(out.data(), room), size) << room;
      ASSERT_EQ(std::memcmp(&out[room], &untouched[room], size - room), 0) << room;
    }
    for (uint32_t i = 0; i < size; ++i) {
      if (out[i] != kUnwritten && out[i] != sample.bytes[i]) FAIL() << "wrong byte at " << i;
    }
  });
}

TEST(EveryType, SurvivesEachAllocationFailing) {
  check_samples({Coding::kTagged, Coding::kMasked, Coding::kFixed}, [](const Sample& sample) {
    const uint32_t size = sample.bytes.length();
    size_t failing = 0;
    for (;; ++failing) {
      Heap heap;
      heap.fail_request(failing);
      const int32_t result = Trial(sample, size, heap).result();
      if (heap.requests().size() <= failing) break;
      ASSERT_EQ(result, IDL_ALLOCATION_FAILURE) << failing;
      ASSERT_EQ(heap.requests().size(), failing + 1) << "it went on after the failure";
    }
    Heap heap;
    EXPECT_EQ(Trial(sample, size, heap, nullptr).result(),
              failing != 0 ? IDL_ALLOCATION_FAILURE : static_cast<int32_t>(size));
  });
}

}  // namespace
}  // namespace test
