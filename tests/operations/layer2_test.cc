// VLANs, spanning trees, mesh groups and Fibre Channel fabrics.
#include <kmchan/fc_fabric.h>
#include <kmchan/mesh_group.h>
#include <kmchan/stp.h>
#include <kmchan/vlan.h>

#include "support/call_table.h"

namespace test {
namespace {

Header vlan(uint8_t op, uint32_t length) { return {'b', 84, op, 0, length, 2, 0, 168}; }
Header tree(uint8_t op) { return {'b', 82, op, 0, 104, 2, 40, 104}; }
Header mesh(uint8_t op) { return {'b', 87, op, 0, 72, 2, 40, 72}; }
Header fabric(uint8_t op, uint32_t length) { return {'b', 94, op, 0, length, 2, 0, 80}; }
constexpr Header kGroup{'b', 93, 4, 0, 72, 2, 0, 72};

class Layer2 : public OperationsTest {
 protected:
  Layer2() {
    for (const uint8_t type : {82, 84, 87, 93, 94}) echo(type);
  }

  int mesh_op(uint8_t op, mesh_group_msg** reply, uint8_t name_limit = 0) {
    return kmlib_mesh_group_op(handle, op, 99, 40, reply, nullptr, long_name.c_str(), name_limit, 3, 5, 6, 7);
  }

  const std::string long_name = std::string(200, 'n');
  std::string cut_name = std::string(128, 'n');
};

TEST_F(Layer2, VlanAndFabricRequests) {
  expect_sent({
      {"VLAN by index", [&] { return kmlib_vlanm_get_by_index(handle, 7, 5, kept<vlan_msg>()); },
       frame<vlan_msg>(vlan(5, 168), [](auto& m) { m.vlan_index = 7; })},
      {"VLAN by name", [&] { return kmlib_vlanm_get_by_name(handle, 3, long_name.c_str(), 4, kept<vlan_msg>()); },
       frame<vlan_msg>(vlan(4, 300),
                       [&](auto& m) { m.vlan_inst = 3, m.vlan_name = cut_name.data(), m.vlan_name_len = 129; })},
      {"VLAN by interface", [&] { return kmlib_vlanm_get_by_l3ifl(handle, 70000, 4, kept<vlan_msg>()); },
       frame<vlan_msg>(vlan(4, 168), [](auto& m) { m.vlan_l3_ifl = {70000}; })},
      {"fabric by index", [&] { return kmlib_fc_fabric_get_by_index(handle, 7, 5, kept<fc_fabric_msg>()); },
       frame<fc_fabric_msg>(fabric(5, 80), [](auto& m) { m.fabric_index = 7; })},
      {"fabric by name",
       [&] { return kmlib_fc_fabric_get_by_name(handle, long_name.c_str(), 4, kept<fc_fabric_msg>()); },
       frame<fc_fabric_msg>(fabric(4, 212),
                            [&](auto& m) { m.fabric_name = cut_name.data(), m.fabric_name_len = 129; })},
      {"multicast group, no mask wanted",
       [&] { return kmlib_fmgrpm_get_by_index(handle, 7, 4, kept<fmgrp_msg>(), nullptr); },
       frame<fmgrp_msg>(kGroup, [](auto& m) { m.fmgrpm_field3 = 7; })},
  });
}

TEST_F(Layer2, SpanningTreeRequests) {
  constexpr stp_if_inst kInterface{"ge0\0whole field", 9, 3};
  const auto by_default = [](stp_msg& m) { m.stp_attr12 = 1, m.stp_peer_ip = {0xffffff0a}; };
  expect_sent({
      {"add", [&] { return kmlib_stp_add(handle, 40, kInterface.if_name, 9, 3, kept<stp_msg>(), nullptr); },
       frame<stp_msg>(tree(8), [&](auto& m) { by_default(m), m.stp_if_len = 20, m.stp_if = kInterface; })},
      {"add without a name", [&] { return kmlib_stp_add(handle, 40, nullptr, 9, 3, kept<stp_msg>(), nullptr); },
       frame<stp_msg>(tree(8), by_default)},
      {"change", [&] { return kmlib_stp_change(handle, 40, 4, 6, 7, 8, 10, 13, 3, 0x0a000001); },
       frame<stp_msg>(tree(2),
                      [](auto& m) {
                        m.stp_index = 4, m.stp_state = 6, m.stp_action = 7, m.stp_epoch = 8, m.stp_attr10 = 10,
                        m.stp_attr12 = 1;
                        m.stp_attr13 = 13, m.stp_attr3 = 3, m.stp_peer_ip = {0x0a000001};
                      })},
      {"get", [&] { return kmlib_stp_get(handle, 9, 12, 40, kInterface.if_name, 9, kept<stp_msg>(), nullptr); },
       frame<stp_msg>(tree(9),
                      [&](auto& m) {
                        by_default(m), m.stp_attr12 = 12, m.stp_if_len = 20, m.stp_if = kInterface,
                                       m.stp_if.if_attr3 = 0;
                      })},
      {"delete", [&] { return kmlib_stp_delete(handle, 40, 4); },
       frame<stp_msg>(tree(3), [&](auto& m) { by_default(m), m.stp_index = 4; })},
  });
}

TEST_F(Layer2, MeshGroupRequests) {
  const auto request = [](uint8_t op, std::string name) {
    return frame<mesh_group_msg>(mesh(op), [&](auto& m) {
      m.mg_attr2 = 40, m.mg_index = {3}, m.mg_af = 5, m.mg_rtb_id = 6, m.mg_flags = 7;
      m.mg_name = name.data(), m.mg_name_len = name.size();
    });
  };
  expect_sent({
      {"a cut name", [&] { return mesh_op(8, kept<mesh_group_msg>(), 4); }, request(8, {"nnn", 4})},
      {"only its NUL", [&] { return mesh_op(4, kept<mesh_group_msg>(), 1); }, request(4, {"", 1})},
      {"no name and no reply", [&] { return mesh_op(1, nullptr); }, request(1, "")},
  });
}

TEST_F(Layer2, Refusals) {
  expect_refused({
      {"VLAN: no handle", [&] { return kmlib_vlanm_get_by_index(nullptr, 1, 4, kept<vlan_msg>()); }, 12},
      {"VLAN: no reply pointer", [&] { return kmlib_vlanm_get_by_index(handle, 1, 4, nullptr); }, 22},
      {"VLAN: not a get", [&] { return kmlib_vlanm_get_by_index(nullptr, 1, 8, kept<vlan_msg>()); }, 22},
      {"fabric: no handle", [&] { return kmlib_fc_fabric_get_by_index(nullptr, 1, 4, kept<fc_fabric_msg>()); }, 12},
      {"fabric: not a get", [&] { return kmlib_fc_fabric_get_by_index(handle, 1, 3, kept<fc_fabric_msg>()); }, 22},
      {"group: no handle", [&] { return kmlib_fmgrpm_get_by_index(nullptr, 1, 4, kept<fmgrp_msg>(), nullptr); }, 12},
      {"group: no reply pointer", [&] { return kmlib_fmgrpm_get_by_index(handle, 1, 4, nullptr, nullptr); }, 22},
      {"tree: no handle", [&] { return kmlib_stp_delete(nullptr, 0, 1); }, 22},
      {"tree: no reply pointer", [&] { return kmlib_stp_get(handle, 4, 0, 0, nullptr, 0, nullptr, nullptr); }, 22},
      {"mesh: no reply pointer", [&] { return mesh_op(9, nullptr); }, 22},
      {"mesh: no memory", [&] { return heap.fail_allocation(), mesh_op(1, nullptr); }, 12},
  });
}

TEST_F(Layer2, AnUnansweredOperationClearsTheReplyOnlyIfItFails) {
  stp_msg* reply = untouched<stp_msg>();
  EXPECT_EQ(kmlib_stp_get(handle, 3, 0, 0, nullptr, 0, &reply, nullptr), 0);
  EXPECT_EQ(reply, untouched<stp_msg>());
  kernel.refuse(KMLIB_ENOENT);
  EXPECT_EQ(kmlib_stp_get(handle, 3, 0, 0, nullptr, 0, &reply, nullptr), 2);
  EXPECT_EQ(reply, nullptr);
}

TEST_F(Layer2, TheMulticastGroupGetAlwaysWritesBothOutputs) {
  fmgrp_msg* reply = untouched<fmgrp_msg>();
  uint32_t* mask = untouched<uint32_t>();
  EXPECT_EQ(kmlib_fmgrpm_get_by_index(handle, 1, 3, &reply, &mask), 22);
  EXPECT_EQ(reply, nullptr);
  EXPECT_EQ(mask, nullptr);

  std::vector<uint16_t> members(9000);  // more than a standard buffer holds
  auto group = record_with<fmgrp_msg>(kGroup);
  group.fmgrpm_field5 = members.data(), group.fmgrpm_field5_count = members.size();
  for (const Encoding encoding : {Encoding::kTagged, Encoding::kFixed}) {
    kernel.reply(Message::framed(&group, encoding));
    ASSERT_EQ(kmlib_fmgrpm_get_by_index(handle, 1, 4, kept<fmgrp_msg>(), &mask), 0);
    EXPECT_EQ(mask != nullptr, encoding == Encoding::kTagged);
  }
}

TEST_F(Layer2, Registrations) {
  expect_registered({
      {"VLANs", kmlib_vlan_async_register, {84}, {0x100, 0}},
      {"spanning trees", kmlib_stp_async_register, {82}, {0x40, 0}},
      {"mesh groups", kmlib_mesh_group_async_register, {87}, {0x400, 0}},
      {"fabrics", kmlib_fc_fabric_async_register, {94}, {0x40000, 0}},
  });
}

}  // namespace
}  // namespace test
