#include <kmchan/ifd.h>
#include <kmchan/ifl.h>

#include "support/call_table.h"

namespace test {
namespace {

// The two headers are starting points: a row's lambda fills in the rest of the message and may
// override the header, as "get the next" does by setting `rtsh_op` to 5.
constexpr Header kGet{.version = 'k', .type = 6, .op = 4, .length = 200, .seq = 2, .fixed_length = 200};
constexpr Header kChange{.version = 'k', .type = 6, .op = 2, .fixed_length = 200};

class Units : public OperationsTest {
 protected:
  // The array has just enough room for the three letters and the null, and the requests count that
  // null: `name_len` is 4.
  char name[4] = "ge0";
  kmlib_sockaddr address{16, KMLIB_AF_INET, {0, 0, 10, 1, 2, 3}};
  rts_msg_info option{RMI_VALUE_5E, {.value_5e = 7}};
};

TEST_F(Units, Requests) {
  echo(KMLIB_TYPE_IFLOGICAL);
  const std::string long_name(70, 'n');
  // With its null this makes 60 bytes, the most that a request carries. A name of 70 characters is
  // cut to it without an error.
  std::string cut_name(59, 'n');
  sockaddr_idl address_item{.saidl_native = &address};
  rts_msg_info* options[] = {&option};
  // The values match the arguments 1, 2, 3, 4 and `name` that every changing row passes. `fill`
  // runs last, so it can add to them or replace them.
  const auto change = [&](const std::function<void(ifl_msg&)>& fill) {
    return frame<ifl_msg>(kChange, [&](auto& m) {
      m.idx = {1}, m.ifd_index = 2, m.unit = 3, m.snmp_index = {4}, m.name = name, m.name_len = 4;
      fill(m);
    });
  };

  // Some arguments are wider than their fields and lose their upper bits: device index 0x10002 is
  // sent as 2, and the private flags' mask 0x1ff as 0xff. The messages point at the locals above,
  // which have to outlive this call.
  expect_sent({
      {"get by a name that is too long",
       [&] { return kmlib_iflm_get_by_name(handle, long_name.c_str(), 3, 4, kept<ifl_msg>(), nullptr); },
       frame<ifl_msg>(kGet, [&](auto& m) { m.name = cut_name.data(), m.name_len = 60, m.unit = 3; })},
      {"get the next by index", [&] { return kmlib_iflm_get_by_index(handle, 9, 5, kept<ifl_msg>(), nullptr); },
       frame<ifl_msg>(kGet, [](auto& m) { m.hdr.rtsh_op = 5, m.idx = {9}; })},
      {"get by SNMP index", [&] { return kmlib_iflm_get_by_snmp_index(handle, 9, 4, kept<ifl_msg>(), nullptr); },
       frame<ifl_msg>(kGet, [](auto& m) { m.snmp_index = {9}; })},
      {"get by device", [&] { return kmlib_iflm_get_by_device(handle, 0x10002, 3, 4, kept<ifl_msg>(), nullptr); },
       frame<ifl_msg>(kGet, [](auto& m) { m.ifd_index = 2, m.unit = 3; })},
      {"add with an address", [&] { return kmlib_iflm_update(handle, 1, 2, 3, 4, name, &address, 1); },
       change([&](auto& m) { m.hdr.rtsh_op = 1, m.addrs = &address_item, m.addrs_count = 1; })},
      {"flags", [&] { return kmlib_iflm_update_flags(handle, 1, 2, 3, 4, name, 5, 2); },
       change([](auto& m) { m.flags = 5; })},
      {"private flags", [&] { return kmlib_iflm_update_privflags(handle, 1, 2, 3, 4, name, 5, 0x1ff, 2); },
       change([](auto& m) { m.flags = 5, m.privflags = 0xff; })},
      {"point change", [&] { return kmlib_iflm_pointchange_tlv(handle, 1, 2, 3, 4, name, &option); },
       change([&](auto& m) { m.f13 = 16, m.hdr.rtsh_info = options, m.hdr.rtsh_info_len = 1; })},
  });
}

TEST_F(Units, Refusals) {
  // The codes differ with the call: a missing handle gives 22 for an update but 12 for a walk.
  // "Flags in a get" passes a null handle too and still gives 45, so the operation is judged
  // before the handle. The last row arms the failing allocation just before its call, within one
  // expression.
  expect_refused({
      {"no name", [&] { return kmlib_iflm_get_by_name(handle, nullptr, 0, 4, kept<ifl_msg>(), nullptr); }, 22},
      {"no reply pointer", [&] { return kmlib_iflm_get_by_index(handle, 1, 4, nullptr, nullptr); }, 22},
      {"no handle", [&] { return kmlib_iflm_update(nullptr, 1, 0, 0, 0, nullptr, nullptr, 2); }, 22},
      {"no handle for a walk", [&] { return kmlib_iflm_get_all(nullptr, kept<kmlib_msg_list_t>()); }, 12},
      {"flags in a get", [&] { return kmlib_iflm_update_flags(nullptr, 1, 0, 0, 0, nullptr, 0, 4); }, 45},
      {"no option", [&] { return kmlib_iflm_pointchange_tlv(handle, 1, 0, 0, 0, nullptr, nullptr); }, 22},
      {"no memory",
       [&] { return heap.fail_allocation(), kmlib_iflm_pointchange_tlv(handle, 1, 0, 0, 0, nullptr, &option); }, 12},
  });
}

TEST_F(Units, AFailedGetLeavesNoReply) {
  // All four getters must reset the pointer, so that a caller who looks at it after an error does
  // not find an earlier reply. The statistics calls do not all do so.
  expect_failures_clear_reply<ifl_msg>({
      {"by name", [&](ifl_msg** reply) { return kmlib_iflm_get_by_name(handle, name, 0, 4, reply, nullptr); }},
      {"by index", [&](ifl_msg** reply) { return kmlib_iflm_get_by_index(handle, 1, 4, reply, nullptr); }},
      {"by SNMP index", [&](ifl_msg** reply) { return kmlib_iflm_get_by_snmp_index(handle, 1, 4, reply, nullptr); }},
      {"by device", [&](ifl_msg** reply) { return kmlib_iflm_get_by_device(handle, 1, 0, 4, reply, nullptr); }},
  });
}

TEST_F(Units, Registrations) { expect_registered({{"units", kmlib_iflm_async_register, {6}, {0, 0x2}}}); }

TEST_F(Units, AreAddedFoundByEachKeyChangedWalkedAndDeleted) {
  kmlib_cookie* listener = open_listener();
  // Registered before the first change, as the count at the end includes every successful one.
  ASSERT_EQ(kmlib_iflm_async_register(listener, this, collect), 0);
  // The device does not exist yet, and the unit is refused until it does.
  EXPECT_EQ(kmlib_iflm_update(handle, 0, 0, 5, 0, name, nullptr, KMLIB_OP_ADD), KMLIB_ENOENT);
  const ifmedia media{};
  ASSERT_EQ(kmlib_ifdm_add(handle, name, 3, 0, &media, nullptr, nullptr), 0);
  ASSERT_EQ(kmlib_iflm_update(handle, 0, 0, 5, 0, name, nullptr, KMLIB_OP_ADD), 0);
  // Names the device by its index 3 instead of by name. It is the second unit, and so becomes
  // index 2, which the changes below rely on.
  ASSERT_EQ(kmlib_iflm_update(handle, 0, 3, 6, 600, nullptr, nullptr, KMLIB_OP_ADD), 0);
  // Unit 6 was added through the device's index, yet it collides when asked for by name: both lead
  // to the same device.
  EXPECT_EQ(kmlib_iflm_update(handle, 0, 0, 6, 0, name, nullptr, KMLIB_OP_ADD), KMLIB_EEXIST);
  ASSERT_EQ(kmlib_iflm_update_flags(handle, 2, 0, 0, 0, nullptr, 0x8, KMLIB_OP_CHANGE), 0);
  // Passes no flags. Those set by the line before have to survive, which the comparison of the
  // four replies checks.
  ASSERT_EQ(kmlib_iflm_update(handle, 2, 0, 0, 0, nullptr, &address, KMLIB_OP_CHANGE), 0);

  ifl_msg** found[] = {kept<ifl_msg>(), kept<ifl_msg>(), kept<ifl_msg>(), kept<ifl_msg>()};
  ASSERT_EQ(kmlib_iflm_get_by_name(handle, name, 6, KMLIB_OP_GET, found[0], nullptr), 0);
  ASSERT_EQ(kmlib_iflm_get_by_device(handle, 3, 6, KMLIB_OP_GET, found[1], nullptr), 0);
  ASSERT_EQ(kmlib_iflm_get_by_snmp_index(handle, 600, KMLIB_OP_GET, found[2], nullptr), 0);
  // The next after index 1 is 2, so all four ways lead to the same unit.
  ASSERT_EQ(kmlib_iflm_get_by_index(handle, 1, KMLIB_OP_GETNEXT, found[3], nullptr), 0);
  for (ifl_msg** unit : found) {
    EXPECT_EQ(std::tuple((*unit)->idx.idx_value, (*unit)->flags, (*unit)->addrs_count), std::tuple(2U, 0x8U, 1U));
  }

  ASSERT_EQ(kmlib_iflm_update(handle, 1, 0, 0, 0, nullptr, nullptr, KMLIB_OP_DELETE), 0);
  kmlib_msg_list_t* list = nullptr;
  ASSERT_EQ(kmlib_iflm_get_all(handle, &list), 0);
  EXPECT_EQ(list->count, 1);
  kmlib_msg_list_free(handle, list);
  drain(listener);
  // Two additions, two changes and one deletion make five; the two refused additions and the new
  // device bring no notification.
  ASSERT_EQ(notifications.size(), 5U);
  EXPECT_EQ(notifications[4].header.rtsh_op, KMLIB_OP_DELETE);
}

}  // namespace
}  // namespace test
