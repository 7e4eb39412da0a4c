#include <kmchan/idl/route.h>

#include "format/trace_test.h"

namespace test {
namespace {

using Output = TraceTest;

TEST_F(Output, CommonColumns) {
  const auto line = [&](uint8_t type, uint8_t flags, uint32_t sender) {
    return line_of(
        native_bytes({.version = 'b', .type = type, .op = 5, .flags = flags, .length = 24, .sender = sender}));
  };
  EXPECT_EQ(line(103, 0x00, 3), "daemon3    P    macsec     getnext \n");
  EXPECT_EQ(line(45, 0x11, 145), "daemon145  ANY  pk-crypto- getnext \n");
  EXPECT_EQ(line(200, 0x05, 146), "unknown    L    unknown    getnext \n");
  EXPECT_EQ(line(9, 0x04, 0), "daemon0    CL   ifstats    getnext \n");
  EXPECT_EQ(line(9, 0xc1, 0), "daemon0    LIH  ifstats    getnext \n");
  EXPECT_EQ(line(9, 0xd0, 0), "daemon0    ANYI ifstats    getnext \n");
  EXPECT_STREQ(kmlib_brief_output_header(), "sender   flag    type       op");
}

TEST_F(Output, ABufferWithoutRoomIsNotTouched) {
  const rts_base message{};
  char buffer = '?';
  EXPECT_EQ(kmlib_format_output(handle, &buffer, 0, 0, &message), -1);
  EXPECT_EQ(kmlib_format_output(handle, &buffer, -1, 0, &message), -1);
  EXPECT_EQ(buffer, '?');
}

TEST_F(Output, TheBriefFormHas128Bytes) {
  const auto route = record_with<rt_msg>({'h', 2, 1});
  char buffer[128];
  EXPECT_EQ(kmlib_format_brief_output(handle, buffer, &route), -1);
  EXPECT_EQ(std::strlen(buffer), 127U);
}

TEST_F(Output, AnAppendMayUseUpTheBudgetButTheNextEndsIt) {
  char buffer[4];
  char* position = buffer;
  int remaining = sizeof buffer;
  kmlib_fill_format_buf(&position, &remaining, "%d", 1234);
  EXPECT_EQ(position, buffer + 4);
  EXPECT_EQ(remaining, 0);
  kmlib_fill_format_buf(&position, &remaining, "56");
  kmlib_fill_format_buf(&position, &remaining, "7");
  EXPECT_EQ(position, nullptr);
  EXPECT_EQ(remaining, -2);
  EXPECT_STREQ(buffer, "123");
}

TEST_F(Output, ACountBelowZeroStillDropsByEachText) {
  char buffer[4] = "xyz";
  char* position = buffer;
  int remaining = -3;
  kmlib_fill_format_buf(&position, &remaining, "ab");
  EXPECT_EQ(position, nullptr);
  EXPECT_EQ(remaining, -5);
  EXPECT_STREQ(buffer, "xyz");
}

TEST_F(Output, AStreamGetsTheLineAsDataOrAnError) {
  char* written = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&written, &size);
  auto route_class = record_with<ntbl_msg>({'c', 28, 1});
  for (std::string name : {std::string("%s%n"), std::string(2048, 'n')}) {
    route_class.ntbl_name = name.data();
    route_class.ntbl_name_len = name.size();
    kmlib_print_msg_to_file(handle, stream, 0, &route_class);
  }
  EXPECT_STREQ(written,
               "daemon0    P    rt class   add     name=%s%n table_id=0 class_id=0 flags=0\n"
               "kmlib_format_output error: Unknown error: -1\n");
  std::fclose(stream);
  std::free(written);
}

}  // namespace
}  // namespace test
