// Route tables, and the small families around them: route classes, multicast groups and kernel synchronisation.
#include <kmchan/idl/option.h>
#include <kmchan/ksync.h>
#include <kmchan/mgroup.h>
#include <kmchan/route_class.h>
#include <kmchan/route_table.h>

#include "support/call_table.h"

namespace test {
namespace {

constexpr Header table_header(uint8_t op, uint32_t length, uint8_t flags = 0) {
  return {.version = 'b', .type = 1, .op = op, .flags = flags, .length = length, .seq = 2, .fixed_length = 208};
}
constexpr Header class_header(uint8_t op) { return {.version = 'c', .type = 28, .op = op, .seq = 2}; }
constexpr Header sync_header(uint8_t op) { return {.version = 'd', .type = 69, .op = op, .length = 120, .seq = 2}; }

Bytes class_statistics(uint8_t op, uint8_t flags, uint32_t length) {
  return native_bytes(
             {.version = 'd', .type = 29, .op = op, .flags = flags, .length = length, .seq = 2, .fixed_length = 48})
      .put<uint32_t>(24, 500)
      .put<uint8_t>(39, 3)
      .put<uint8_t>(36, 4);
}

class RouteTables : public OperationsTest {
 protected:
  const std::string long_name = std::string(300, 'n');
  char name[5] = "blue";
  Bytes group = hex("e0 01 02 03");
};

TEST_F(RouteTables, Requests) {
  for (const uint8_t type : {1, 13, 28, 29, 69}) echo(type);
  char default_name[] = "default", no_router[] = "null";
  std::string cut_table(127, 'n'), cut_class(253, 'n');
  iftlv_type_id_idx_idl entries[11] = {};
  entries[10] = {2, 10, 7};
  rts_msg_info channel{0x68, {.iftlv_type_id_idx_seq = {entries, 11}}};
  rts_msg_info* options[] = {&channel};
  const auto updated = [&](rtb_msg& m) {
    m.rtbm_tid = 1, m.rtbm_af = 2, m.rtbm_field11 = {3}, m.rtbm_field20 = {4}, m.rtbm_field21 = 5;
    m.rtbm_name = name, m.rtbm_name_len = 5;
  };

  expect_sent({
      {"add the default table", [&] { return kmlib_rtbm_add(handle, nullptr, 5, 2, 0); },
       frame<rtb_msg>(table_header(1, 208),
                      [&](auto& m) {
                        m.rtbm_tid = 5, m.rtbm_af = 2, m.rtbm_flags = 0x8, m.rtbm_prflags = 1;
                        m.rtbm_name = default_name, m.rtbm_name_len = 8, m.rtbm_lrname = no_router,
                        m.rtbm_lrname_len = 5;
                      })},
      {"add to a logical router", [&] { return kmlib_rtbm_add_lr(handle, long_name.c_str(), 5, 2, name, 3, 0x40, 6); },
       frame<rtb_msg>(table_header(1, 208, 0x40),
                      [&](auto& m) {
                        m.rtbm_tid = 5, m.rtbm_af = 2, m.rtbm_lrid = 3, m.rtbm_prflags = 6;
                        m.rtbm_name = cut_table.data(), m.rtbm_name_len = 128, m.rtbm_lrname = name,
                        m.rtbm_lrname_len = 5;
                      })},
      {"update", [&] { return kmlib_rtbm_update(handle, 1, 2, 3, name, 4, 5, 2); },
       frame<rtb_msg>(table_header(2, 208), updated)},
      {"services channel", [&] { return kmlib_rtbm_update_svcs_chan(handle, 1, 2, 3, name, 4, 5, 7, 6); },
       frame<rtb_msg>(table_header(1, 328),
                      [&](auto& m) {
                        updated(m);
                        m.rtbm_prflags = 6, m.rtbm_hdr.rtsh_info = options, m.rtbm_hdr.rtsh_info_len = 1;
                      })},
      {"get a table by name", [&] { return kmlib_rtbm_get_by_name(handle, 2, name, kept<rtb_msg>(), nullptr); },
       frame<rtb_msg>(table_header(4, 0),
                      [&](auto& m) { m.rtbm_tid = 0xffff, m.rtbm_af = 2, m.rtbm_name = name, m.rtbm_name_len = 5; })},
      {"a table get always reads",
       [&] {
         return kernel.reply(Message(frame<rtb_msg>(table_header(3, 0)))),
                kmlib_rtbm_get_by_index(handle, 2, 9, 3, kept<rtb_msg>(), nullptr);
       },
       frame<rtb_msg>(table_header(3, 0), [](auto& m) { m.rtbm_tid = 9, m.rtbm_af = 2; })},
      {"add a class", [&] { return kmlib_ntblm_add_by_index(handle, long_name.c_str(), 6, 300); },
       frame<ntbl_msg>(class_header(1),
                       [&](auto& m) {
                         m.ntbl_class_id = 6, m.ntbl_table_id = 44, m.ntbl_name = cut_class.data(),
                         m.ntbl_name_len = 254;
                       })},
      {"delete a class", [&] { return kmlib_ntblm_delete_by_index(handle, 6, 1); },
       frame<ntbl_msg>(class_header(3), [](auto& m) { m.ntbl_class_id = 6, m.ntbl_table_id = 1; })},
      {"get a class", [&] { return kmlib_ntblm_get_by_name(handle, name, 1, 5, kept<ntbl_msg>(), nullptr); },
       frame<ntbl_msg>(class_header(5),
                       [&](auto& m) { m.ntbl_table_id = 1, m.ntbl_name = name, m.ntbl_name_len = 5; })},
      {"clear class statistics", [&] { return kmlib_rtcsm_clear_by_index(handle, 6, 500, 3, 4); },
       class_statistics(6, 0, 48).put<uint16_t>(28, 6)},
      {"a block of class statistics",
       [&] { return kmlib_rtcsm_get_block_by_ifl_snmp_index(handle, 500, 3, 4, 0x10, kept<void>()); },
       class_statistics(4, 0x10, 48)},
      {"class statistics by name",
       [&] { return kmlib_rtcsm_get_by_name(handle, long_name.c_str(), 500, 3, 4, 0, kept<void>()); },
       class_statistics(4, 0, 112).put<uint8_t>(37, 64).put_text(48, std::string(63, 'n'))},
      {"get a group", [&] { return kmlib_mgrm_get(handle, 1, 2, group.data(), 20, 4, kept<mgr_msg>(), nullptr); },
       frame<mgr_msg>({.version = 'c', .type = 13, .op = 4, .seq = 2},
                      [&](auto& m) {
                        m.mgr_tid = 1, m.mgr_af = 2, m.mgr_plen = 20, m.mgr_group = group.data(), m.mgr_group_len = 4;
                      })},
      {"a group request that reads nothing",
       [&] { return kmlib_mgrm_get(handle, 0, 0, group.data(), 0, 1, nullptr, nullptr); },
       frame<mgr_msg>({.version = 'c', .type = 13, .op = 1, .seq = 2})},
      {"change the sync state", [&] { return kmlib_ksync_change(handle, 5, 1ULL << 40, 0x2, nullptr, nullptr); },
       frame<ksync_msg>(sync_header(2),
                        [](auto& m) { m.ksm_flags = 0x2, m.ksm_seqno = 5, m.ksm_cp_cookie = 1ULL << 40; })},
      {"get the sync state", [&] { return kmlib_ksync_get(handle, kept<ksync_msg>(), nullptr); },
       frame<ksync_msg>(sync_header(4))},
  });
}

TEST_F(RouteTables, Refusals) {
  expect_refused({
      {"no handle", [&] { return kmlib_rtbm_add(nullptr, name, 1, 2, 0); }, 22},
      {"table without a reply pointer", [&] { return kmlib_rtbm_get_by_index(handle, 2, 1, 3, nullptr, nullptr); }, 22},
      {"class without a reply pointer", [&] { return kmlib_ntblm_get_by_index(handle, 1, 0, 2, nullptr, nullptr); },
       22},
      {"statistics without a reply pointer", [&] { return kmlib_rtcsm_get_by_index(handle, 1, 1, 0, 0, 0, nullptr); },
       22},
      {"sync state without a reply pointer", [&] { return kmlib_ksync_get(handle, nullptr, nullptr); }, 22},
      {"no group address", [&] { return kmlib_mgrm_get(handle, 0, 2, nullptr, 32, 4, kept<mgr_msg>(), nullptr); }, 22},
      {"a bare change with a number", [&] { return kmlib_ksync_change(handle, 5, 0, 0x1, nullptr, nullptr); }, 22},
      {"a bare change with a cookie", [&] { return kmlib_ksync_change(handle, 0, 5, 0x1, nullptr, nullptr); }, 22},
  });
  EXPECT_EQ(handle->seq, 3U) << "only the two changes have used a sequence number";
}

TEST_F(RouteTables, Registrations) {
  expect_registered({
      {"tables", kmlib_rtbm_async_register, {1}, {0, 0x2000}},
      {"classes", kmlib_rtclass_async_register, {28}, {0, 0x200000}},
      {"groups", kmlib_mgrm_async_register, {13}, {0, 0x400}},
      {"sync state", kmlib_ksyncm_async_register, {69}, {0, 0x80000000}},
  });
}

TEST_F(RouteTables, AreKeptWithTheirClassesAndAnnounced) {
  kmlib_cookie* listener = open_listener();
  ASSERT_EQ(kmlib_rtbm_async_register(listener, this, collect), 0);
  ASSERT_EQ(kmlib_rtclass_async_register(listener, this, collect), 0);

  ASSERT_EQ(kmlib_rtbm_add(handle, name, 5, 2, 0), 0);
  EXPECT_EQ(kmlib_rtbm_add(handle, name, 5, 2, 0), KMLIB_EEXIST);
  ASSERT_EQ(kmlib_rtbm_update_svcs_chan(handle, 5, 2, 0, nullptr, 0, 9, 7, 0), 0);
  rtb_msg** table = kept<rtb_msg>();
  ASSERT_EQ(kmlib_rtbm_get_by_name(handle, 2, name, table, nullptr), 0);
  EXPECT_EQ((*table)->rtbm_tid, 5);
  EXPECT_EQ((*table)->rtbm_field21, 9);

  ASSERT_EQ(kmlib_ntblm_add_by_index(handle, "gold", 1, 5), 0);
  ASSERT_EQ(kmlib_ntblm_add(handle, "silver", 5), 0);
  ASSERT_EQ(kmlib_ntblm_delete_by_name(handle, "gold", 5), 0);
  ntbl_msg** entry = kept<ntbl_msg>();
  ASSERT_EQ(kmlib_ntblm_get_by_index(handle, 0, 5, 5, entry, nullptr), 0);
  EXPECT_EQ((*entry)->ntbl_class_id, 2);
  EXPECT_STREQ((*entry)->ntbl_name, "silver");

  drain(listener);
  EXPECT_EQ(notifications.size(), 5U);
}

}  // namespace
}  // namespace test
