#include "codec/example.h"

#include <gtest/gtest.h>

#include "support/bytes.h"
#include "support/heap.h"

namespace test {
namespace {

using kmchan::codec::TypeInfo;

class ExampleTest : public testing::Test {
 public:
  explicit ExampleTest(Example example) : example_(std::move(example)) { running = this; }
  ~ExampleTest() override { running = nullptr; }

  void* zeroed(size_t size) { return std::memset(Heap::allocate(static_cast<uint32_t>(size), &memory_), 0, size); }

  static inline ExampleTest* running = nullptr;

 private:
  void TestBody() override {
    void* record = zeroed(example_.type->size);
    example_.fill(record);
    const auto& [tagged, fixed, tagged_size, fixed_size] = example_.expected;
    ASSERT_TRUE(tagged || fixed || tagged_size || fixed_size) << "the row expects nothing";
    if (tagged || tagged_size) check(true, record, tagged, tagged_size);
    if (fixed || fixed_size) check(false, record, fixed, fixed_size);
  }

  Bytes encode(bool tagged, const void* record) const {
    const auto run = [&](void* out, uint32_t size) {
      return tagged ? example_.type->tlv_encode(record, nullptr, out, size)
                    : example_.type->idr_encode(record, out, size);
    };
    Bytes bytes(run(nullptr, 0), uint8_t{0xee});
    EXPECT_EQ(run(bytes.data(), bytes.length()), bytes.size());
    return bytes;
  }

  void check(bool tagged, const void* record, const char* digits, std::optional<uint32_t> size) {
    SCOPED_TRACE(tagged ? "tagged" : "fixed layout");
    const Bytes bytes = encode(tagged, record);
    if (digits != nullptr) {
      ASSERT_EQ(bytes, hex(digits));
    }
    ASSERT_EQ(bytes.size(), size.value_or(bytes.length()));

    const TypeInfo& type = *example_.type;
    Heap heap;
    void* decoded = zeroed(type.size);
    const int32_t consumed =
        tagged ? type.tlv_decode(decoded, nullptr, bytes.data(), bytes.length(), {Heap::allocate, &heap})
               : type.idr_decode(decoded, bytes.data(), bytes.length(), {Heap::allocate, &heap});
    ASSERT_EQ(consumed, std::ssize(bytes));
    EXPECT_EQ(encode(tagged, decoded), bytes);
    if (type.release != nullptr) type.release(decoded, nullptr, {Heap::release, &heap});
    EXPECT_EQ(heap.live_blocks(), 0U);
  }

  Example example_;
  Heap memory_;
};

}  // namespace

bool add_examples(const char* family, const std::vector<Example>& examples) {
  const std::string suite = std::string(family) + "Examples";
  for (const Example& row : examples) {
    testing::RegisterTest(suite.c_str(), row.name.c_str(), nullptr, nullptr, __FILE__, __LINE__,
                          [row]() -> ExampleTest* { return new ExampleTest(row); });
  }
  return true;
}

void* example_memory(size_t size) { return ExampleTest::running->zeroed(size); }

}  // namespace test
