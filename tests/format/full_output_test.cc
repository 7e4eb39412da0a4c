#include <kmchan/idl/ifd.h>
#include <kmchan/rts_stat.h>

#include "format/trace_test.h"

namespace test {
namespace {

class Dumps : public TraceTest {
 protected:
  /// Counts nothing but the operation 0, which is never shown.
  static Bytes idle(uint8_t counted_type) {
    return native_bytes({.version = 'a', .type = 26, .op = 4, .length = 432, .fixed_length = 32})
        .put(23, counted_type)
        .put(24, uint16_t{400})
        .put(40, uint64_t{9});
  }

  /// Counts adds, and the last operation.
  static Bytes busy(uint8_t counted_type) {
    const Bytes adds =
        hex("[00000001] [00000002] [0000000000000003] [0000000000000004] [0000000000000005] [0000000100000000]");
    return idle(counted_type).put_bytes(72, adds.data(), adds.size()).put(400, uint64_t{7});
  }

  std::string table_of(const Bytes& message) {
    EXPECT_EQ(kmlib_rtsm_format_full_output(handle, text, reinterpret_cast<const kmlib_rts_stat_msg*>(message.data())),
              0);
    return text;
  }

  const std::string kind = "\nTotal ops :: ";
  char text[2048] = "untouched";
};

TEST_F(Dumps, StatisticsAreARowWithoutTheCommonColumns) {
  const std::string titles =
      kind + "       add    change    delete       get   getnext     clear deleteall   add_get   chg_get\n";
  const std::string counts =
      "     4/3       0/0       0/0       0/0       0/0       0/0       0/0       0/0       0/7   \n";
  EXPECT_EQ(line_of(busy(1)), titles + "   rttable: " + counts);
  EXPECT_EQ(line_of(busy(2)), "     route: " + counts);
  EXPECT_EQ(line_of(idle(1)), titles);
  EXPECT_EQ(line_of(idle(2)), "");
  EXPECT_EQ(line_of(busy(1).put(24, uint16_t{0})), "");
  EXPECT_EQ(line_of(busy(2).put(20, uint16_t{430})), "");
  EXPECT_EQ(kmlib_format_brief_output(handle, text, busy(1).data()), -1);
}

TEST_F(Dumps, StatisticsInFull) {
  const std::string titles = kind + "  sndpkts  sndbytes sndmaxpkt   rcvpkts  rcvbytes rcvmaxpkt";
  const std::string rows =
      "       add         4 4294967296         2         3         5         1\n"
      "   chg_get         0         0         0         7         0         0\n";
  EXPECT_EQ(table_of(busy(1).put(24, uint16_t{0})), "untouched");
  EXPECT_EQ(table_of(idle(1)), titles);
  EXPECT_EQ(table_of(busy(1)), titles + "\n   rttable:: \n" + rows);
  EXPECT_EQ(table_of(busy(2)), "\n     route:: \n" + rows);
}

TEST_F(Dumps, ADeviceFieldByField) {
  Bytes inet = hex("10 02 00 00 0a 00 00 01") + zeros(8);
  Bytes link = hex("04 12 ab cd");
  sockaddr_idl address{.saidl_native = reinterpret_cast<kmlib_sockaddr*>(inet.data())};
  sockaddr_idl alternate{.saidl_native = reinterpret_cast<kmlib_sockaddr*>(link.data())};
  std::string name(2048, 'n');
  auto device = record_with<ifdev_msg>({.version = 'h', .type = 5, .op = 2, .length = 0x10, .seq = 3, .sender = 4});
  device.ifdm_index = 6, device.ifdm_devflags = 7, device.ifdm_flags = 8, device.ifdm_generation = 9;
  device.ifdm_snmp_id = {0xa}, device.ifdm_dinfotype = 0xb, device.ifdm_media_present = 0xc;
  device.ifdm_hdr.rtsh_info_len = 0xd, device.ifdm_name = name.data(), device.ifdm_name_len = 2;
  device.ifdm_addr = &address, device.ifdm_addr_count = 1, device.ifdm_altaddr = &alternate,
  device.ifdm_altaddr_count = 1;

  EXPECT_EQ(kmlib_ifdm_format_full_output(handle, text, 4, &device), 0);
  EXPECT_STREQ(text,
               "ifdev\nifdm_msglen:\t\t0x10\nifdm_version:\t\t0x68\nifdm_type:\t\t0x5\nifdm_seq:\t\t0x3\n"
               "ifdm_op:\t\t0x2\nifdm_id:\t\t0x4\nifdm_index:\t\t0x6\nifdm_devflags:\t\t0x7\nifdm_flags:\t\t0x8\n"
               "ifdm_generation:\t0x9\niifdm_snmp_id:\t\t0xa\nifdm_dinfotype:\t\t0xb\nname: nn\naddr: 10.0.0.1\n"
               "haddr: \naltaddr:  af=0x12 abcd\nifdm_media_present:\t\t0xc\nrtsh_info_len:\t\t0xd\n");
  EXPECT_EQ(kmlib_ifdm_format_full_output(handle, text, 0, &device), 0);
  EXPECT_THAT(text, testing::HasSubstr("\naddr: gateway\n"));

  // A raw address as a decode leaves it, with fewer bytes than its length byte says.
  const Bytes digits = hex("ff 12 ab cd ef");
  Bytes raw(digits.data(), digits.size());  // no spare room past the bytes
  sockaddr_idl received{.saidl_int = {SAI_KIND_GENERIC, {{raw.data(), raw.length()}}}};
  received.saidl_native = reinterpret_cast<kmlib_sockaddr*>(raw.data());
  device.ifdm_haddr = &received, device.ifdm_haddr_count = 1;
  EXPECT_EQ(kmlib_ifdm_format_full_output(handle, text, 4, &device), 0);
  EXPECT_THAT(text, testing::HasSubstr("\nhaddr:  af=0x12 abcd ef\n"));

  device.ifdm_name_len = 2048;
  EXPECT_EQ(kmlib_ifdm_format_full_output(handle, text, 4, &device), -1);
  EXPECT_THAT(reports, testing::ElementsAre("WARNING output full buffer too small for format!\n"));
}

}  // namespace
}  // namespace test
