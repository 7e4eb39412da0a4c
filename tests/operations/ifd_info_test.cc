#include <kmchan/ifd.h>
#include <kmchan/ifd_info.h>

#include "support/kernel_test.h"
#include "support/own_process.h"

namespace test {
namespace {

using testing::ElementsAre;

class DeviceCache : public KernelTest {
 protected:
  /// The name goes without a NUL, as it may in a received message.
  int update(std::string_view name, uint32_t generation, uint32_t op = KMLIB_OP_ADD, bool with_media = true) {
    std::vector<char> text(name.begin(), name.end());
    ifdev_msg device{.ifdm_generation = generation, .ifdm_name = text.data()};
    device.ifdm_name_len = text.size();
    if (with_media) device.ifdm_media = &media, device.ifdm_media_present = 1;
    return kmlib_ifd_info_update(&device, op);
  }

  static std::vector<uint32_t> media_of(const std::string& name, uint32_t ask_kernel = 0) {
    kmlib_ifd_info info;
    EXPECT_EQ(kmlib_ifd_info_get(name.c_str(), &info, ask_kernel), 0);
    EXPECT_EQ(info.ifi_name, name);
    return {info.ifi_media_word1, info.ifi_media_word2, info.ifi_media_word3};
  }

  ifmedia media{.ifm_value13 = 13, .ifm_value15 = 15, .ifm_value16 = 1600};
  const uint64_t every_type[3] = {};
};

TEST_F(DeviceCache, KeepsOneGenerationOfEachDevice) {
  in_own_process([&] {
    EXPECT_EQ(update("ge0", 1), 22);
    EXPECT_EQ(kmlib_ifd_info_set_mask(every_type), 22);
    ASSERT_EQ(kmlib_ifd_info_init(), 0);
    EXPECT_EQ(kmlib_ifd_info_init(), 17);
    const size_t blocks = heap.live_blocks();

    heap.fail_allocation();
    EXPECT_EQ(update("ge0", 1), 12);
    EXPECT_EQ(update("ge0", 1, KMLIB_OP_ADD, false), 22);
    EXPECT_EQ(update("ge0", 2), 22) << "the device was cached even without media";
    EXPECT_THAT(media_of("ge0", 1), ElementsAre(0, 0, 0));
    EXPECT_EQ(update("ge0", 1, KMLIB_OP_CHANGE), 0);
    EXPECT_EQ(update("ge0", 2, KMLIB_OP_DELETE), 22);
    EXPECT_THAT(media_of("ge0", 1), ElementsAre(13, 15, 1600));
    EXPECT_TRUE(nothing_sent());

    EXPECT_EQ(update("ge0", 1, KMLIB_OP_DELETE), 0);
    EXPECT_EQ(update("ge0", 1, KMLIB_OP_DELETE), 0);
    EXPECT_EQ(update("ge 0", 1), 22);
    EXPECT_THAT(media_of("ge0"), ElementsAre(0, 0, 0));
    EXPECT_EQ(heap.live_blocks(), blocks);
  });
}

TEST_F(DeviceCache, TakesOnlyNamesThatFitAndAreOfInterest) {
  in_own_process([&] {
    ASSERT_EQ(kmlib_ifd_info_init(), 0);
    EXPECT_EQ(update("lo0", 1), 0);
    EXPECT_THAT(media_of("lo0", 1), ElementsAre(0, 0, 0));
    EXPECT_TRUE(nothing_sent());

    ASSERT_EQ(kmlib_ifd_info_set_mask(every_type), 0);
    EXPECT_EQ(update(std::string(60, 'n'), 1), 22);
    EXPECT_EQ(update(std::string(59, 'n'), 1), 0);
    EXPECT_THAT(media_of(std::string(59, 'n')), ElementsAre(13, 15, 1600));
    const ifdev_msg nameless{};
    EXPECT_EQ(kmlib_ifd_info_update(&nameless, KMLIB_OP_ADD), 22);
    EXPECT_EQ(kmlib_ifd_info_update(&nameless, KMLIB_OP_DELETE), 0);
  });
}

TEST_F(DeviceCache, AnUncachedDeviceComesFromTheKernelOrAMessage) {
  ASSERT_EQ(kmlib_ifdm_add(handle, "ge0", 0, 0, &media, nullptr, nullptr), 0);
  EXPECT_THAT(media_of("ge0", 1), ElementsAre(13, 15, 1600));
  EXPECT_THAT(media_of("ge1", 1), ElementsAre(0, 0, 0));
  kmlib_ifd_info info;
  kernel.fail(Call::kSocket, KMLIB_EMFILE);
  EXPECT_EQ(kmlib_ifd_info_get("ge0", &info, 1), KMLIB_EMFILE);

  const ifdev_msg device{.ifdm_media = &media, .ifdm_media_present = 1};
  EXPECT_EQ(kmlib_ifd_info_get_from_ifd_msg(nullptr, &info, &device), 22);
  ASSERT_EQ(kmlib_ifd_info_get_from_ifd_msg("xe1", &info, &device), 0);
  EXPECT_EQ(info.ifi_media_word3, 1600U);
}

}  // namespace
}  // namespace test
