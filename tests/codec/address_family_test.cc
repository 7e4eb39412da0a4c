#include <gmock/gmock.h>
#include <kmchan/sockaddr.h>
#include <syslog.h>

#include "codec/coding.h"
#include "codecs/af_options.h"

namespace test {
namespace {

using testing::HasSubstr;

/// What `action` writes to the system log at the critical priority.
template <class Action>
std::string critical_log_of(Action action) {
  openlog("test", LOG_PERROR, LOG_USER);
  const int priorities = setlogmask(LOG_MASK(LOG_CRIT));
  testing::internal::CaptureStderr();
  action();
  setlogmask(priorities);
  openlog(nullptr, 0, LOG_USER);
  closelog();
  return testing::internal::GetCapturedStderr();
}

TEST(AddressFamily, IsRenumberedForTheWire) {
  const std::pair<uint32_t, int> kLocalToWire[] = {{0, 0},   {2, 2},   {20, 20},  {21, 0},  {22, 0},   {23, 23},
                                                   {36, 36}, {37, 0},  {38, 0},   {39, 37}, {40, 0},   {47, 41},
                                                   {48, 0},  {49, 43}, {115, 76}, {140, 0}, {141, 89}, {0x102, 2}};
  for (const auto& [local, wire] : kLocalToWire) EXPECT_EQ(rts_encode_af(local), wire) << local;

  const std::pair<uint32_t, int> kWireToLocal[] = {{21, 21}, {36, 36}, {37, 39},  {41, 47},
                                                   {42, 0},  {43, 49}, {89, 141}, {0x125, 39}};
  for (const auto& [wire, local] : kWireToLocal) EXPECT_EQ(rts_decode_af(wire), local) << wire;
}

TEST(AddressFamily, BeyondTheNumberingIsLoggedAndPassed) {
  EXPECT_THAT(critical_log_of([] { EXPECT_EQ(rts_encode_af(0x100 + 142), 142); }),
              HasSubstr("rts_encode_af: Invalid address family 142"));
  EXPECT_THAT(critical_log_of([] { EXPECT_EQ(rts_decode_af(90), 90); }),
              HasSubstr("rts_decode_af: Invalid address family 90"));
}

TEST(AddressFamily, IsLoggedOnlyWhenItIsWrittenOrRead) {
  const af_fixup unknown{200};
  const af_fixup_mask nothing{};
  Bytes out = zeros(12);
  const auto encode_with = [&](const af_fixup_mask* mask, uint32_t room) {
    return critical_log_of([&] { tlv_encode_af_fixup_0(&unknown, mask, room != 0 ? out.data() : nullptr, room); });
  };
  EXPECT_EQ(encode_with(nullptr, 0), "");
  EXPECT_EQ(encode_with(nullptr, 8), "");
  EXPECT_EQ(encode_with(&nothing, 12), "");
  EXPECT_THAT(encode_with(nullptr, 9), HasSubstr("200"));
  EXPECT_EQ(out, wide(1, {200}));
  EXPECT_EQ(critical_log_of([] { Decoded(kTypeInfo<af_fixup>, Coding::kMasked, wide(1, {2}) + wide(1, {200})); }), "");
}

}  // namespace
}  // namespace test
