/*
 * Checks the functions that turn numbers into names, each against a few sampled rows. A table
 * pairs each function with a map from number to expected text, and a nested loop calls the
 * function once for each entry. Past the last name, the expected fallback differs between
 * functions in wording and case.
 */
#include <gtest/gtest.h>
#include <kmchan/names.h>

#include <map>

namespace {

// A row that is lost or doubled shifts all behind it, so each table is probed at its end and beyond.
TEST(Names, TablesEndWhereTheyShould) {
  // The last function takes a mask: 5 is 1 + 4 and gives DAEMON/PFE, 16 holds no named bit and
  // gives an empty text, and 31 spells out the four names, though 15 gives ALL.
  const std::pair<const char* (*)(uint32_t), std::map<uint32_t, const char*>> tables[] = {
      {kmlib_format_rtm_type, {{80, "xsr"}, {103, "macsec"}, {105, "unknown"}, {109, "unknown"}, {1000, "unknown"}}},
      {kmlib_format_op, {{9, "chg_get"}, {11, "unknown"}}},
      {kmlib_format_route_type, {{4, ""}, {14, "ifcl"}, {15, "unknown"}}},
      {kmlib_format_nexthop_type, {{24, "comp"}, {30, "unknown"}, {31, "le"}, {36, "unknown"}}},
      {kmlib_format_ifstate_type, {{54, "MACSEC"}, {56, "UNKNOWN"}}},
      {kmlib_format_ifstate_event, {{9, "Kernel-PMS"}, {11, "Max"}}},
      {kmlib_format_mtype_rcv, {{4, "Always TRUE"}, {6, "Invalid"}}},
      {kmlib_format_ifsclim_subtype, {{0, "IFS EndOfChain"}, {256, "Unknown"}}},
      {kmlib_format_context, {{2, "Rtsk"}, {257, "Intr"}, {4, "Invd"}}},
      {kmlib_format_ops_stat_kind, {{259, "Locked ops"}, {5, "Unknown ops"}}},
      {kmlib_format_ppm_type, {{2, "CFM"}, {4, "Invalid"}}},
      {kmlib_format_chassisd_issu_state, {{7, "ABORT"}, {9, "UNKNOWN"}}},
      {kmlib_format_daemon_issu_state, {{5, "ABORT"}, {7, "UNKNOWN"}}},
      {kmlib_format_cos_type, {{44, "(PFE) IFLset update AE parent"}, {UINT32_MAX, "Invalid message type"}}},
      {kmlib_format_msg_sender_id, {{0, "daemon0"}, {10, "daemon10"}, {145, "daemon145"}, {146, "unknown"}}},
      {kmlib_format_lb_attr, {{3, "Unknown"}, {4, "Stitching point"}, {8, "Flow label POP"}}},
      {kmlib_format_ifstate_client_mask,
       {{0, "None"}, {5, "DAEMON/PFE"}, {10, "RE/PIC"}, {15, "ALL"}, {16, ""}, {31, "DAEMON/RE/PFE/PIC"}}},
  };
  for (const auto& [name_of, rows] : tables) {
    // Compares the characters, not the pointers, and goes on after a mismatch.
    for (const auto& [number, name] : rows) EXPECT_STREQ(name_of(number), name) << number;
  }
  EXPECT_STREQ(rtm_ops_brief[10], "ukn");
}

}  // namespace
