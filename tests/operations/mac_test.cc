#include <kmchan/mac.h>

#include "support/call_table.h"

namespace test {
namespace {

Bytes database(uint8_t op, uint32_t length) { return native_bytes({'e', 51, op, 0, length, 2, 0, 64}); }
Bytes statistics(uint8_t op, uint32_t length) { return native_bytes({'e', 52, op, 0, length, 2, 0, 360}); }

constexpr uint64_t kWide = 0x0102030405060708;

using MacTables = OperationsTest;

TEST_F(MacTables, Requests) {
  echo(KMLIB_TYPE_MAC_DB);
  echo(KMLIB_TYPE_MAC_STATS);
  const std::string long_name(100, 'n');

  expect_sent({
      {"get by index", [&] { return kmlib_mac_db_get_by_index(handle, 0x10009, 28, 5, 30, kept<kmlib_mac_db_msg>()); },
       database(5, 64).put<uint8_t>(28, 28).put<uint16_t>(30, 30).put<uint16_t>(32, 9).put(36, 0x10009)},
      {"get by name", [&] { return kmlib_mac_db_get_by_name(handle, "ge0", 28, 4, 30, kept<kmlib_mac_db_msg>()); },
       database(4, 68).put<uint8_t>(28, 28).put<uint8_t>(29, 4).put<uint16_t>(30, 30).put_text(64, "ge0")},
      {"clear by index", [&] { return kmlib_mac_db_clear_by_index(handle, 32, 36, 28, kWide, 'a', 'b'); },
       database(6, 64).put<uint8_t>(28, 28).put<uint16_t>(32, 32).put(36, 36).put_text(54, "ab").put(56, kWide)},
      {"clear by an empty name", [&] { return kmlib_mac_db_clear_by_name(handle, "", 52, 28, kWide, 'a', 'b'); },
       database(6, 68).put<uint8_t>(28, 28).put<uint8_t>(29, 1).put<uint16_t>(52, 52).put_text(54, "ab").put(56,
                                                                                                             kWide)},
      {"statistics by index",
       [&] { return kmlib_mac_stats_get_by_index(handle, 28, 37, 5, kWide, kept<kmlib_mac_stats_msg>()); },
       statistics(5, 360).put(28, 28).put<uint8_t>(37, 37).put(48, kWide)},
      {"statistics by name",
       [&] { return kmlib_mac_stats_get_by_name(handle, "ge10", 37, 4, kWide, kept<kmlib_mac_stats_msg>()); },
       statistics(4, 368).put<uint8_t>(37, 37).put<uint8_t>(38, 5).put(48, kWide).put_text(360, "ge10")},
      {"clear statistics by index", [&] { return kmlib_mac_stats_clear_by_index(handle, 26, 28, 'b', 'a'); },
       statistics(6, 360).put<uint16_t>(26, 26).put(28, 28).put_text(36, "ab")},
      {"clear statistics by a name that is too long",
       [&] { return kmlib_mac_stats_clear_by_name(handle, long_name.c_str(), 32, 'b', 'a'); },
       statistics(6, 424).put(32, 32).put_text(36, "ab").put<uint8_t>(38, 61).put_text(360, long_name.substr(0, 60))},
  });
}

TEST_F(MacTables, Refusals) {
  occupy_request_buffer(handle);
  auto* reply = untouched<kmlib_mac_db_msg>();
  expect_refused({
      {"get without a handle", [&] { return kmlib_mac_db_get_by_index(nullptr, 1, 0, 4, 0, kept<kmlib_mac_db_msg>()); },
       22},
      {"clear without a handle", [&] { return kmlib_mac_stats_clear_by_index(nullptr, 1, 1, 0, 0); }, 22},
      {"no reply pointer", [&] { return kmlib_mac_stats_get_by_index(handle, 1, 0, 4, 0, nullptr); }, 22},
      {"no memory", [&] { return heap.fail_allocation(), kmlib_mac_db_get_by_index(handle, 1, 0, 4, 0, &reply); }, 12},
  });
  EXPECT_EQ(reply, untouched<kmlib_mac_db_msg>());
}

TEST_F(MacTables, AFailedGetPrintsItsError) {
  const auto expect_failure = [&](int error, const char* text) {
    auto* reply = untouched<kmlib_mac_db_msg>();
    testing::internal::CaptureStdout();
    const int result = kmlib_mac_db_get_by_index(handle, 1, 0, 4, 0, &reply);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), text);
    EXPECT_EQ(result, error);
    EXPECT_EQ(reply, nullptr);
  };
  kernel.refuse(KMLIB_ENOENT);
  expect_failure(2, "Error in kmlib_write 2\n");
  kernel.inject(handle->fd, Message(database(4, 64)).numbered(99));
  expect_failure(-2, "Error in kmlib_long_msg_read -2\n");
}

}  // namespace
}  // namespace test
