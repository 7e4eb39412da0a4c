#include <kmchan/ifd.h>
#include <kmchan/iff.h>
#include <kmchan/ifl.h>

#include "support/call_table.h"

namespace test {
namespace {

constexpr Header family(uint8_t op) { return {.version = 'f', .type = 7, .op = op, .seq = 2, .fixed_length = 304}; }
constexpr Header address(uint8_t op) { return {.version = 'e', .type = 8, .op = op, .seq = 2, .fixed_length = 152}; }

class Families : public OperationsTest {
 protected:
  int point_change(const Bytes& options, uint16_t prefix_length = 32) {
    return kmlib_ifa_pointchange(handle, 9, 2, host, prefix_length, options.data(), options.length());
  }

  uint8_t host[4] = {10, 1, 2, 3};
  uint8_t network[4] = {10, 1, 2, 0};
};

TEST_F(Families, Requests) {
  echo(KMLIB_TYPE_IFFAMILY);
  echo(KMLIB_TYPE_IFADDR);
  const std::string long_name(70, 'n');
  std::string cut_name(59, 'n');
  const iffilter filter{.iffi_in = 5, .iffi_apply_info_blob = host, .iffi_apply_info_blob_len = 4};
  const iffilter without_blob{.iffi_in = 5, .iffi_apply_info_blob_len = 12};
  const prefix dest{24, network, 4};
  const prefix local{32, host, 4};
  rts_msg_info word{94, {.value_5e = 7}};
  rts_msg_info empty{94};
  rts_msg_info* options[] = {&word, &empty};
  const auto about = [](uint8_t op, prefix to, prefix from) {
    return frame<ifa_msg>(address(op), [&](auto& m) { m.idx = {9}, m.af = 2, m.dest = to, m.local = from; });
  };

  expect_sent({
      {"a family by index", [&] { return kmlib_iffm_get_by_index(handle, 9, 28, 5, kept<iff_msg>(), nullptr); },
       frame<iff_msg>(family(5), [](auto& m) { m.idx = {9}, m.af = 28; })},
      {"a family by too long a name",
       [&] { return kmlib_iffm_get_by_dev_name(handle, 2, long_name.c_str(), 3, 4, kept<iff_msg>(), nullptr); },
       frame<iff_msg>(family(4), [&](auto& m) { m.af = 2, m.name = cut_name.data(), m.name_len = 60, m.subunit = 3; })},
      {"add a family", [&] { return kmlib_iffm_update(handle, 9, 2, 1ULL << 40, 1500, 6, nullptr, 1); },
       frame<iff_msg>(family(1),
                      [](auto& m) { m.idx = {9}, m.af = 2, m.flags = 1ULL << 40, m.mtu = 1500, m.tbl = 6; })},
      {"a filter", [&] { return kmlib_iffm_update(handle, 0, 0, 0, 0, 0, &filter, 2); },
       frame<iff_msg>(family(2), [&](auto& m) { m.filter = filter, m.filter_len = 124; })},
      {"a filter whose blob is missing", [&] { return kmlib_iffm_update(handle, 0, 0, 0, 0, 0, &without_blob, 2); },
       frame<iff_msg>(family(2), [](auto& m) { m.filter.iffi_in = 5, m.filter_len = 124; })},
      {"an address by index", [&] { return kmlib_ifam_get_by_index(handle, 9, 2, 4, kept<ifa_msg>(), nullptr); },
       about(4, {}, {})},
      {"by destination", [&] { return kmlib_ifam_get_by_dest(handle, 9, 2, host, 24, 4, kept<ifa_msg>(), nullptr); },
       about(4, dest, {})},
      {"by local address", [&] { return kmlib_ifam_get_by_local(handle, 9, 2, host, 32, 4, kept<ifa_msg>(), nullptr); },
       about(4, {}, local)},
      {"by both",
       [&] { return kmlib_ifam_get_by_local_dest(handle, 9, 2, host, 24, host, 32, 5, kept<ifa_msg>(), nullptr); },
       about(5, dest, local)},
      {"delete an address", [&] { return kmlib_ifam_update(handle, 9, 2, host, 24, host, 32, 3); },
       about(3, dest, local)},
      {"a point change, up to a length of 0",
       [&] {
         return point_change(option_list({{94, hex("[00000007]")}, {94, {}}}) + zeros(4) + option_list({{94, {}}}));
       },
       frame<ifa_msg>(address(2),
                      [&](auto& m) {
                        m.idx = {9}, m.af = 2, m.flags = 0x1000, m.local = local;
                        m.hdr.rtsh_info = options, m.hdr.rtsh_info_len = 2;
                      })},
  });
}

TEST_F(Families, Refusals) {
  const Bytes one = option_list({{94, zeros(4)}});
  Bytes too_many;
  for (int i = 0; i < 129; ++i) too_many = too_many + one;
  Bytes large = zeros(16384);
  const iffilter large_filter{.iffi_apply_info_blob = large.data(), .iffi_apply_info_blob_len = large.length()};

  expect_refused({
      {"no handle", [&] { return kmlib_iffm_update(nullptr, 9, 2, 0, 0, 0, nullptr, 1); }, 22},
      {"no reply pointer", [&] { return kmlib_ifam_get_by_index(handle, 9, 2, 4, nullptr, nullptr); }, 22},
      {"a filter that does not fit", [&] { return kmlib_iffm_update(handle, 9, 2, 0, 0, 0, &large_filter, 2); }, 22},
      {"a prefix without bytes", [&] { return kmlib_ifam_update(handle, 9, 2, nullptr, 24, host, 32, 1); }, 22},
      {"an empty option list", [&] { return kmlib_ifa_pointchange(handle, 9, 2, host, 32, "", 0); }, 22},
      {"no address to change", [&] { return point_change(one, 0); }, 22},
      {"an option shorter than its head", [&] { return point_change(one + hex("[005e] [0002]")); }, 22},
      {"an option past the list", [&] { return point_change(hex("[005e] [0010] 00 00 00 00")); }, 22},
      {"a short af_fe", [&] { return point_change(hex("[01b6] [0006] 01 02")); }, 22},
      {"129 options", [&] { return point_change(too_many); }, 12},
  });
}

TEST_F(Families, OnlyTheAddressGetClearsItsReplyPointerWhenMemoryIsShort) {
  occupy_request_buffer(handle);
  auto* family_reply = untouched<iff_msg>();
  auto* address_reply = untouched<ifa_msg>();
  heap.fail_allocation();
  EXPECT_EQ(kmlib_iffm_get_by_index(handle, 9, 2, 4, &family_reply, nullptr), 12);
  heap.fail_allocation();
  EXPECT_EQ(kmlib_ifam_get_by_index(handle, 9, 2, 4, &address_reply, nullptr), 12);
  EXPECT_EQ(family_reply, untouched<iff_msg>());
  EXPECT_EQ(address_reply, nullptr);
}

TEST_F(Families, AFailedGetLeavesNoReply) {
  expect_failures_clear_reply<iff_msg>({
      {"by index", [&](iff_msg** reply) { return kmlib_iffm_get_by_index(handle, 9, 2, 4, reply, nullptr); }},
      {"by device name",
       [&](iff_msg** reply) { return kmlib_iffm_get_by_dev_name(handle, 2, "ge0", 0, 4, reply, nullptr); }},
  });
  expect_failures_clear_reply<ifa_msg>(
      {{"an address", [&](ifa_msg** reply) { return kmlib_ifam_get_by_index(handle, 9, 2, 4, reply, nullptr); }}});
}

TEST_F(Families, Registrations) {
  const auto selecting = [](auto call, uint32_t selector) {
    return [=](kmlib_cookie* on, void* arg, kmlib_async_handler handler) { return call(on, selector, arg, handler); };
  };
  expect_registered({
      {"families, 0x1", selecting(kmlib_iffm_async_register, 0x1), {7}, {0, 0x10}},
      {"families, 0x4", selecting(kmlib_iffm_async_register, 0x4), {7}, {0, 0x04}},
      {"addresses, both", selecting(kmlib_ifam_async_register, 0x5), {8}, {0, 0x28}},
      {"addresses, neither", selecting(kmlib_ifam_async_register, 0x2), {8}, {0, 0}},
  });
}

TEST_F(Families, AreKeptWithTheirAddressesAndGoWithTheirUnit) {
  const ifmedia media{};
  const uint8_t other[4] = {10, 9, 9, 9};
  ASSERT_EQ(kmlib_ifdm_add(handle, "ge0", 0, 0, &media, nullptr, nullptr), 0);
  ASSERT_EQ(kmlib_iflm_update(handle, 9, 0, 3, 0, "ge0", nullptr, KMLIB_OP_ADD), 0);
  EXPECT_EQ(kmlib_ifam_update(handle, 9, 2, host, 24, host, 32, KMLIB_OP_ADD), KMLIB_ENOENT);
  ASSERT_EQ(kmlib_iffm_update(handle, 9, 2, 0, 1500, 0, nullptr, KMLIB_OP_ADD), 0);
  ASSERT_EQ(kmlib_iffm_update(handle, 9, 2, 0, 9000, 0, nullptr, KMLIB_OP_CHANGE), 0);
  ASSERT_EQ(kmlib_ifam_update(handle, 9, 2, host, 24, host, 32, KMLIB_OP_ADD), 0);
  ASSERT_EQ(kmlib_ifam_update(handle, 9, 2, other, 16, other, 32, KMLIB_OP_ADD), 0);
  ASSERT_EQ(point_change(option_list({{94, {}}})), 0);

  iff_msg** found_family = kept<iff_msg>();
  ASSERT_EQ(kmlib_iffm_get_by_dev_name(handle, 2, "ge0", 3, KMLIB_OP_GET, found_family, nullptr), 0);
  EXPECT_EQ((*found_family)->mtu, 9000U);
  ifa_msg** found[] = {kept<ifa_msg>(), kept<ifa_msg>(), kept<ifa_msg>()};
  ASSERT_EQ(kmlib_ifam_get_by_index(handle, 9, 2, KMLIB_OP_GETNEXT, found[0], nullptr), 0);
  ASSERT_EQ(kmlib_ifam_get_by_local(handle, 9, 2, host, 32, KMLIB_OP_GETNEXT, found[1], nullptr), 0);
  ASSERT_EQ(kmlib_ifam_get_by_dest(handle, 9, 2, other, 16, KMLIB_OP_GET, found[2], nullptr), 0);
  EXPECT_EQ((*found[0])->dest.pfx_plen, 24);
  EXPECT_EQ((*found[1])->dest.pfx_plen, 16);
  EXPECT_EQ((*found[2])->dest.pfx_plen, 16);

  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_iffm_async_register(listener, KMLIB_SELECT_ALTERNATE, this, collect), 0);
  ASSERT_EQ(kmlib_ifam_async_register(listener, KMLIB_SELECT_ALTERNATE, this, collect), 0);
  ASSERT_EQ(kmlib_iflm_update(handle, 9, 0, 0, 0, nullptr, nullptr, KMLIB_OP_DELETE), 0);
  drain(listener);
  std::vector<int> deleted_types;
  for (const Notification& seen : notifications) deleted_types.push_back(seen.header.rtsh_type);
  EXPECT_THAT(deleted_types, testing::ElementsAre(8, 8, 7));
}

}  // namespace
}  // namespace test
