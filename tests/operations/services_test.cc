// The requests of the service families. Each argument has a value of its own, so that a swap shows.
#include <kmchan/asp.h>
#include <kmchan/cpic.h>
#include <kmchan/gencfg_stats.h>
#include <kmchan/l2tp.h>
#include <kmchan/sadb.h>
#include <kmchan/services.h>

#include "support/call_table.h"

namespace test {
namespace {

/// A native request of `length` bytes that is zero but for its header and `fields`: hexadecimal digits by offset.
Bytes native(const Header& header, std::initializer_list<std::pair<size_t, const char*>> fields = {}) {
  Bytes bytes = native_bytes(header);
  for (const auto& [offset, digits] : fields) bytes.put_bytes(offset, hex(digits).data(), hex(digits).size());
  return bytes;
}

Header numbered(char version, uint8_t type, uint8_t op, uint16_t fixed_length, uint32_t tail = 0) {
  return {version, type, op, 0, fixed_length + tail, 2, 0, fixed_length};
}

class Services : public OperationsTest {
 protected:
  const kmlib_sockaddr first{16, 2, {0, 0, 10, 0, 0, 1}};
  const kmlib_sockaddr second{16, 2, {0, 0, 10, 0, 0, 2}};
  static constexpr const char* kFirst = "10 02 0000 0a000001";
  static constexpr const char* kSecond = "10 02 0000 0a000002";
};

TEST_F(Services, GencfgStatistics) {
  gencfg_peerinfo peer;
  std::memset(&peer, 0, sizeof peer);
  peer.peer_type = 0x10;
  const kmlib_gencfg_req plain{.major_type = 8, .minor_type = 9, .key_len = 3, .seq_num = 7, .key = "abc", .kid = 5};
  kmlib_gencfg_req full = plain;
  full.flags = 3, full.peers = &peer, full.peer_count = 1;
  const uint16_t seq_num = 0x70;
  const uint8_t selector = 6;
  const auto bare = [](uint8_t op) {
    return native(numbered('i', 86, op, 68), {{24, "[0008] [0009] 00000000 [0007] 04"}, {58, "[0044]"}, {64, "ff"}});
  };
  expect_sent({
      {"set", [&] { return kmlib_gencfg_stats_set(handle, &full, 99, 1, 4, "ABCDE", 5); },
       native(numbered('i', 86, 1, 68, 52), {{24, "[0008] [0009] [0003] [006c] [0007] 04"},
                                             {42, "[0005] [0070] 0000 [00000003] [00000005] 01 00 [0044]"},
                                             {64, "ff"},
                                             {70, "10"},
                                             {108, "616263 00 4142434445"}})},
      {"delete", [&] { return kmlib_gencfg_stats_delete(handle, &plain, 99, 4); }, bare(3)},
      {"clear", [&] { return kmlib_gencfg_stats_clear(handle, &plain, 99, 4); }, bare(6)},
      {"get",
       [&] {
         return kmlib_gencfg_stats_get(handle, &plain, 99, 4, 4, kept<kmlib_gencfg_stats_msg>(), &seq_num, &selector);
       },
       bare(4).put<uint8_t>(7, 0x10).put(32, seq_num).put(64, selector)},
  });

  const Bytes big = zeros(65536);
  const auto set = [&](kmlib_gencfg_req req, uint8_t op, uint32_t length = 1) {
    return kmlib_gencfg_stats_set(handle, &req, 0, op, 0, big.data(), length);
  };
  expect_refused({
      {"a change", [&] { return set(plain, 2); }, 22},
      {"no reply pointer", [&] { return set(plain, 4); }, 22},
      {"no key", [&] { return set({.flags = 2}, 1); }, 22},
      {"no peers", [&] { return set({.peer_count = 1}, 1); }, 22},
      {"data beyond their length field", [&] { return set(plain, 1, 65536); }, 22},
      {"data beyond their offset field", [&] { return set({.key_len = 65500, .key = big.data(), .flags = 2}, 1); }, 22},
  });
}

TEST_F(Services, L2tp) {
  occupy_request_buffer(handle);
  const uint32_t ref = 0x67;
  const auto reply = [&] { return kept<kmlib_l2tp_cfg_msg>(); };
  const auto global = [](uint8_t op, const char* family = "02") {
    return native(numbered('i', 56, op, 80),
                  {{23, "04"}, {32, family}, {34, "[000a]"}, {44, "[0000000e] 00000000 [0000000f]"}});
  };
  const auto group = [&](uint8_t op, const char* family = "02") {
    return global(op, family).put<uint8_t>(23, 3).put<uint16_t>(38, 0xb);
  };
  const auto tunnel = [](uint8_t op, uint32_t tail, const char* after_first = "") {
    return native(numbered('i', 56, op, 80, tail),
                  {{23, "01"},
                   {32, "02 00 [000a] 0000 [000b] [000c] 0000 [0000000e] 00000000 [0000000f]"},
                   {80, kFirst},
                   {96, after_first}});
  };
  const auto session = [&](uint8_t op, uint32_t with_ref) {
    return tunnel(op, 16).put<uint8_t>(23, 2).put<uint16_t>(42, 0xd).put(68, with_ref);
  };
  const auto access = [](uint8_t op, const char* kind, const char* options = "") {
    return native(numbered('i', 56, op, 80, 32), {{23, kind},
                                                  {32, "02"},
                                                  {40, "[000c] [000d]"},
                                                  {44, op == 1 ? "[00000004] 00000000 [0000000f]" : ""},
                                                  {68, "[00000067] [0001] [0002]"},
                                                  {76, options},
                                                  {80, kFirst},
                                                  {96, kSecond}});
  };

  expect_sent({
      {"global add", [&] { return kmlib_l2tp_global_add(handle, 0xa, 0xf, 0xe); }, global(1)},
      {"global change", [&] { return kmlib_l2tp_global_change(handle, 0xa, 0xf, 0xe); }, global(2)},
      {"global delete", [&] { return kmlib_l2tp_global_delete(handle, 0xa, 0xf, 0xe); }, global(3)},
      {"global get", [&] { return kmlib_l2tp_global_get(handle, 0xa, 0xf, 0xe, 8, reply()); }, global(8, "00")},
      {"group add", [&] { return kmlib_l2tp_tunnel_group_add(handle, 0xb, 0xa, 0xf, 0xe); }, group(1)},
      {"group change", [&] { return kmlib_l2tp_tunnel_group_change(handle, 0xb, 0xa, 0xf, 0xe); }, group(2)},
      {"group delete", [&] { return kmlib_l2tp_tunnel_group_delete(handle, 0xb, 0xa, 0xf, 0xe); }, group(3)},
      {"group get", [&] { return kmlib_l2tp_tunnel_group_get(handle, 0xb, 0xa, 0xf, 0xe, 4, reply()); },
       group(4, "00")},
      {"tunnel add",
       [&] { return kmlib_l2tp_tunnel_cfg_add(handle, 0xb, 0xa, 0xc, 2, &first, &second, "hello", 5, 0xf, 0xe); },
       tunnel(1, 40, kSecond).put<uint8_t>(36, 5).put_text(112, "hello")},
      {"tunnel add, not IPv4",
       [&] { return kmlib_l2tp_tunnel_cfg_add(handle, 0, 0, 0, 28, &first, &second, "hello", 5, 0, 0); },
       native(numbered('i', 56, 1, 80, 40), {{23, "01"}, {32, "1c"}, {36, "05"}}).put_text(80, "hello")},
      {"tunnel change", [&] { return kmlib_l2tp_tunnel_cfg_change(handle, 0xb, 0xa, 0xc, 2, &first, 0xf, 0xe); },
       tunnel(2, 16)},
      {"tunnel delete", [&] { return kmlib_l2tp_tunnel_cfg_delete(handle, 0xb, 0xa, 0xc, 2, &first, 0xf, 0xe); },
       tunnel(3, 16)},
      {"tunnel get",
       [&] { return kmlib_l2tp_tunnel_cfg_get(handle, 0xb, 0xa, 0xc, 2, &first, &second, 0xf, 0xe, 5, reply()); },
       tunnel(5, 32, kSecond)},
      {"session add", [&] { return kmlib_l2tp_session_cfg_add(handle, 0xb, 0xa, 0xc, 0xd, 2, &first, 0xf, 0xe, &ref); },
       session(1, ref)},
      {"session change", [&] { return kmlib_l2tp_session_cfg_change(handle, 0xb, 0xa, 0xc, 0xd, 2, &first, 0xf, 0xe); },
       session(2, 0)},
      {"session delete",
       [&] { return kmlib_l2tp_session_cfg_delete(handle, 0xb, 0xa, 0xc, 0xd, 2, &first, 0xf, 0xe, &ref); },
       session(3, ref)},
      {"session get",
       [&] { return kmlib_l2tp_session_cfg_get(handle, 0xb, 0xa, 0xc, 0xd, 2, &first, 0xf, 0xe, 4, reply()); },
       session(4, 0)},
      {"LAC add",
       [&] { return kmlib_l2tp_lac_session_cfg_add(handle, 0xc, 0xd, 1, 2, &ref, &first, &second, 3, 4, 0xf); },
       access(1, "05", "03 04")},
      {"LAC delete", [&] { return kmlib_l2tp_lac_session_cfg_delete(handle, 0xc, 0xd, 1, 2, &ref, &first, &second); },
       access(3, "05")},
      {"LNS add",
       [&] { return kmlib_l2tp_lns_session_cfg_add(handle, 0xc, 0xd, 1, 2, &ref, &first, &second, 3, 4, 5, 0xf); },
       access(1, "06", "03 04 05")},
      {"LNS delete", [&] { return kmlib_l2tp_lns_session_cfg_delete(handle, 0xc, 0xd, 1, 2, &ref, &first, &second); },
       access(3, "06")},
  });
  expect_refused({
      {"no handle", [&] { return kmlib_l2tp_global_add(nullptr, 1, 1, 1); }, 22},
      {"no selector", [&] { return kmlib_l2tp_global_get(handle, 1, 0, 1, 4, reply()); }, 22},
      {"no reply pointer", [&] { return kmlib_l2tp_global_get(handle, 1, 1, 1, 9, nullptr); }, 22},
      {"tunnel add-and-get",
       [&] { return kmlib_l2tp_tunnel_cfg_get(handle, 1, 1, 1, 2, &first, nullptr, 1, 1, 8, reply()); }, 22},
      {"session add-and-get",
       [&] { return kmlib_l2tp_session_cfg_get(handle, 1, 1, 1, 1, 2, &first, 1, 1, 8, reply()); }, 22},
      {"half a tunnel",
       [&] { return kmlib_l2tp_tunnel_cfg_add(handle, 1, 1, 1, 2, &first, nullptr, nullptr, 0, 1, 1); }, 22},
      {"no address", [&] { return kmlib_l2tp_session_cfg_change(handle, 1, 1, 1, 1, 2, nullptr, 1, 1); }, 22},
      {"half a session", [&] { return kmlib_l2tp_lns_session_cfg_delete(handle, 1, 1, 1, 1, &ref, &first, nullptr); },
       22},
      {"no reply buffer", [&] { return heap.fail_allocation(1), kmlib_l2tp_global_get(handle, 1, 1, 1, 4, reply()); },
       12},
  });
}

TEST_F(Services, AdaptiveServicesAndContentProcessing) {
  const auto asp = [](uint8_t op, const char* halves) {
    return native(numbered('f', 53, op, 48), {{24, "[00000006]"}, {36, "[00000005]"}, {40, halves}});
  };
  const std::string long_name(70, 'n');
  const auto stats = [&] { return kept<kmlib_cp_stats_msg>(); };
  expect_sent({
      {"add", [&] { return kmlib_asp_cfg_add(handle, 1, 2, 3, 4, 5, 6); }, asp(1, "[0002] [0003] [0004] [0001]")},
      {"change", [&] { return kmlib_asp_cfg_change(handle, 2, 3, 4, 5, 6); }, asp(2, "[0002] [0003] [0004] [0080]")},
      {"delete", [&] { return kmlib_asp_cfg_delete(handle, 3, 4, 5, 6); }, asp(3, "0000 [0003] [0004] [0080]")},
      {"get", [&] { return kmlib_asp_cfg_get(handle, 3, 4, 5, 6, 9, kept<kmlib_asp_cfg_msg>()); },
       asp(9, "0000 [0003] [0004] [0080]")},
      {"file statistics", [&] { return kmlib_cp_file_stats_get_by_name(handle, 4, "cp0"); },
       native(numbered('d', 67, 4, 288)).put_text(224, "cp0")},
      {"statistics by name", [&] { return kmlib_cp_stats_get_by_name(handle, 5, long_name.c_str(), stats()); },
       native(numbered('d', 66, 5, 624)).put_text(560, long_name.substr(0, 59))},
      {"statistics by index", [&] { return kmlib_cp_stats_get_by_index(handle, 4, 7, stats()); },
       native(numbered('d', 66, 4, 624), {{544, "[00000007]"}})},
      {"file map", [&] { return kmlib_iif_fspec_map_get(handle, 4, "ge0", "spec", kept<kmlib_iif_fspec_map_msg>()); },
       native(numbered('d', 61, 4, 416)).put_text(36, "ge0").put_text(96, "spec")},
      {"PIC map", [&] { return kmlib_iif_cp_map_get(handle, 5, nullptr, kept<kmlib_iif_cp_map_msg>()); },
       native(numbered('d', 59, 5, 168))},
      {"fspec map", [&] { return kmlib_cp_fspec_get(handle, 4, kept<kmlib_cp_fspec_msg>()); },
       native(numbered('d', 60, 4, 40))},
      {"parameters", [&] { return kmlib_cp_params_get(handle, 5, kept<kmlib_cp_params_msg>()); },
       native(numbered('e', 58, 5, 1984))},
  });
  expect_refused({
      {"no selector", [&] { return kmlib_asp_cfg_get(handle, 3, 4, 0, 6, 4, kept<kmlib_asp_cfg_msg>()); }, 22},
      {"index 0", [&] { return kmlib_cp_stats_get_by_index(handle, 4, 0, stats()); }, 22},
      {"next by index", [&] { return kmlib_cp_stats_get_by_index(handle, 5, 1, stats()); }, 22},
      {"not a get", [&] { return kmlib_cp_stats_get_by_name(handle, 8, "cp0", stats()); }, 22},
      {"next file statistics", [&] { return kmlib_cp_file_stats_get_by_name(handle, 5, "cp0"); }, 22},
      {"next fspec map", [&] { return kmlib_cp_fspec_get(handle, 5, kept<kmlib_cp_fspec_msg>()); }, 22},
      {"no first name",
       [&] { return kmlib_iif_fspec_map_get(handle, 4, nullptr, "spec", kept<kmlib_iif_fspec_map_msg>()); }, 22},
      {"no reply pointer", [&] { return kmlib_cp_params_get(handle, 4, nullptr); }, 22},
  });
}

TEST_F(Services, KeyManagement) {
  const Bytes prefix1 = hex("[0002] [0014] 0a 01 f0"), prefix2 = hex("[0002] [0008] 0b"),
              keys = hex("[00000003] c1 c2 c3");
  const kmlib_sockaddr short_address{3, 2, {9}};
  const kmlib_sa_info sa{1,
                         99,
                         3,
                         99,
                         5,
                         0x11,
                         0x12,
                         0x13,
                         0x21,
                         0x22,
                         0x23,
                         0x124,
                         6,
                         7,
                         8,
                         reinterpret_cast<const kmlib_sa_prefix*>(prefix1.data()),
                         reinterpret_cast<const kmlib_sa_prefix*>(prefix2.data()),
                         reinterpret_cast<const kmlib_sa_keys*>(keys.data()),
                         &first,
                         &short_address,
                         "E",
                         "FFFF"};
  const auto modified = [](uint8_t op, uint32_t tail, const char* lengths, const char* items) {
    return native({'c', 41, op, 0, 96 + tail, 0, 0, 96},
                  {{32, "[00000001] [00000005] [00000003] 00000000 111213 00 [0021] [0022] [0023] 0000"},
                   {60, "[00000006] [00000007] [00000008] 24"},
                   {73, lengths},
                   {96, items}});
  };
  kmlib_sa_info texts_only = sa;
  texts_only.prefix1 = texts_only.prefix2 = nullptr, texts_only.keys = nullptr;
  texts_only.address1 = texts_only.address2 = nullptr, texts_only.text1 = "", texts_only.text2 = nullptr;
  const Bytes big = Bytes(65536, 0xcc);
  kmlib_pkcs_info pki{.value1 = 1, .value2 = 2, .name = "ca"};
  pki.items[0] = {"abcde", 5};
  pki.items[11] = {big.data(), 20000};

  expect_sent({
      {"add", [&] { return kmlib_sadbm_modify(handle, 1, nullptr, &sa); },
       modified(1, 56, "00 [0006] [0007] [0005] 10 03 02 05",
                "[0002] [0014] 0a01 0000  [00000003] c1c2c3 00  [0002] [0008] 0b 000000"
                "10 02 0000 0a000001 0000000000000000  030209 00  45 000000  46464646 00")},
      {"delete", [&] { return kmlib_sadbm_modify(handle, 3, "abcde", &sa); }, modified(3, 8, "06", "6162636465")},
      {"change with an empty name and text", [&] { return kmlib_sadbm_modify(handle, 2, "", &texts_only); },
       modified(2, 8, "01 [0000] [0000] [0000] 00 00 01 00", "00000000 00000000")},
      {"get", [&] { return kmlib_sadbm_get(handle, 4, nullptr, 1, 2, 3, kept<kmlib_sa_msg>()); },
       native(numbered('c', 41, 4, 96), {{32, "[00000001]"}, {56, "[0002] 0000 [00000003]"}})},
      {"get by name", [&] { return kmlib_sadbm_get_by_name(handle, 5, "abc", 2, 3, kept<kmlib_sa_msg>()); },
       native(numbered('c', 41, 5, 96, 4), {{56, "[0002] 0000 [00000003]"}, {73, "04"}, {96, "616263"}})},
      {"statistics", [&] { return kmlib_sadbstats_get(handle, 4, "abcde", 5, 7, kept<kmlib_sadb_stats_msg>()); },
       native(numbered('c', 50, 4, 32, 8), {{24, "[0007] [0005]"}, {32, "6162636465"}})},
      {"PKI information beyond a standard buffer", [&] { return kmlib_pkcsm_modify(handle, 1, &pki); },
       native({'c', 42, 1, 0, 20080, 0, 0, 68},
              {{24, "[00000001] [00000002]"}, {40, "[0005]"}, {62, "[4e20] [0003] 0000 6162636465"}, {20076, "6361"}})
           .put_bytes(76, big.data(), 20000)},
  });

  const kmlib_sa_keys endless{0xfffffffd};
  const auto add = [&](kmlib_sa_info info) { return kmlib_sadbm_modify(handle, 1, nullptr, &info); };
  const auto install = [&](kmlib_pkcs_info info) { return kmlib_pkcsm_modify(handle, 1, &info); };
  EXPECT_EQ(add({.text1 = std::string(254, 't').c_str()}), 0);
  expect_refused({
      {"no association", [&] { return kmlib_sadbm_modify(handle, 3, "a", nullptr); }, 22},
      {"a long name", [&] { return kmlib_sadbm_modify(handle, 3, std::string(255, 'n').c_str(), &sa); }, 22},
      {"a long text", [&] { return add({.text2 = std::string(255, 't').c_str()}); }, 22},
      {"a key length that would wrap", [&] { return add({.keys = &endless}); }, 22},
      {"no data", [&] { return kmlib_sadbstats_get(handle, 4, "", 0, 7, kept<kmlib_sadb_stats_msg>()); }, 22},
      {"no PKI name", [&] { return install({}); }, 22},
      {"a null PKI item",
       [&] {
         return install({.items = {{nullptr, 1}}, .name = ""});
       },
       22},
      {"a long PKI item",
       [&] {
         return install({.items = {{big.data(), 65536}}, .name = ""});
       },
       22},
  });

  testing::internal::CaptureStdout();
  const int not_an_add = kmlib_pkcsm_modify(handle, 2, &pki);
  heap.fail_allocation();
  const int no_memory = install(pki);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "kmlib_pkcsm_modify(42): Invalid input parameters \nkmlib_pkcsm_modify(51): No memory \n");
  EXPECT_EQ(std::pair(not_an_add, no_memory), std::pair(22, 12));
}

TEST_F(Services, MarkersPacketsAndRedundancy) {
  Bytes data = hex("01 02"), packet = hex("03 04 05");
  const rts_pktinject_tx_params params{6, data.data(), 2, packet.data(), 3}, missing{6, nullptr, 2};
  const int32_t pair[] = {-1, 5};
  const uint64_t wide = 0x0102030405060708;
  expect_sent({
      {"marker add", [&] { return kmlib_marker_add(handle, 1, 2, wide, 0x0102, nullptr, nullptr); },
       frame<rts_marker_msg>(
           {'c', 102, 1, 0x10, 64, 2, 0, 64},
           [&](auto& m) { m.mrk_seq_no = 1, m.mrk_alias_seq_no = 2, m.mrk_cookie = wide, m.mrk_flags = 2; })},
      {"marker get", [&] { return kmlib_marker_get(handle, kept<rts_marker_msg>(), nullptr); },
       frame<rts_marker_msg>({'c', 102, 4, 0x10, 64, 2, 0, 64})},
      {"packet", [&] { return kmlib_pktinject_add(handle, 9, &params); },
       frame<pktinject_msg>({'b', 96, 1, 0, 57, 2, 9, 52},
                            [&](auto& m) {
                              m.pi_proto = 6, m.pi_pkt = packet.data(), m.pi_plen = 3, m.pi_data = data.data(),
                              m.pi_dlen = 2;
                            })},
      {"redundancy change", [&] { return kmlib_xsrm_op(handle, 2, 1, 2, 3, pair, &wide, nullptr, nullptr); },
       native(numbered('c', 80, 2, 96), {{24, "[00000001]"},
                                         {36, "[00000002] [00000003] 00000000 ffffffffffffffff [0000000000000005]"},
                                         {64, "[0102030405060708] ffffffffffffffff"}})},
      {"redundancy get",
       [&] { return kmlib_xsrm_op(handle, 4, 0, 0, 0, nullptr, nullptr, &wide, kept<kmlib_xsr_msg>()); },
       native(numbered('c', 80, 4, 96), {{64, "ffffffffffffffff [0102030405060708]"}})},
  });
  expect_refused({
      {"no marker pointer", [&] { return kmlib_marker_get(handle, nullptr, nullptr); }, 22},
      {"no parameters", [&] { return kmlib_pktinject_add(handle, 9, nullptr); }, 22},
      {"a length without bytes", [&] { return kmlib_pktinject_add(handle, 9, &missing); }, 22},
      {"no reply pointer", [&] { return kmlib_xsrm_op(handle, 4, 0, 0, 0, nullptr, nullptr, nullptr, nullptr); }, 22},
  });
}

TEST_F(Services, WhichFailedReadsClearTheReplyPointer) {
  const auto clears = [&]<class T>(std::type_identity<T>, auto get) {
    T* reply = untouched<T>();
    kernel.script({});
    EXPECT_EQ(get(&reply), KMLIB_EAGAIN);
    return reply == nullptr;
  };
  using std::type_identity;
  const kmlib_gencfg_req req{};
  EXPECT_FALSE(clears(type_identity<kmlib_l2tp_cfg_msg>(),
                      [&](auto reply) { return kmlib_l2tp_global_get(handle, 1, 1, 1, 4, reply); }));
  EXPECT_FALSE(clears(type_identity<kmlib_asp_cfg_msg>(),
                      [&](auto reply) { return kmlib_asp_cfg_get(handle, 1, 1, 1, 1, 4, reply); }));
  EXPECT_FALSE(
      clears(type_identity<rts_marker_msg>(), [&](auto reply) { return kmlib_marker_get(handle, reply, nullptr); }));
  EXPECT_TRUE(
      clears(type_identity<kmlib_cp_params_msg>(), [&](auto reply) { return kmlib_cp_params_get(handle, 4, reply); }));
  EXPECT_TRUE(clears(type_identity<kmlib_sa_msg>(),
                     [&](auto reply) { return kmlib_sadbm_get_by_name(handle, 4, "a", 0, 0, reply); }));
  EXPECT_TRUE(clears(type_identity<kmlib_xsr_msg>(),
                     [&](auto reply) { return kmlib_xsrm_op(handle, 4, 0, 0, 0, nullptr, nullptr, nullptr, reply); }));
  EXPECT_TRUE(clears(type_identity<kmlib_gencfg_stats_msg>(), [&](auto reply) {
    return kmlib_gencfg_stats_get(handle, &req, 0, 4, 0, reply, nullptr, nullptr);
  }));
}

TEST_F(Services, Registrations) {
  const auto redundancy = [](uint32_t extra) {
    return [extra](auto on, auto arg, auto handler) { return kmlib_xsr_async_register(on, arg, handler, extra); };
  };
  expect_registered({
      {"L2TP", kmlib_l2tp_async_register, {57}, {0, 0x8000000}},
      {"adaptive services", kmlib_asp_cfg_async_register, {53}, {0x4, 0}},
      {"IPsec", kmlib_asp_ipsec_async_register, {54}, {0, 0x2000000}},
      {"content processing", kmlib_cp_config_async_register, {58, 59, 60, 61}, {0, 0x20000000}},
      {"its PICs", kmlib_cp_pic_async_register, {62, 63, 64, 65, 66, 67}, {0, 0x10000000}},
      {"associations", kmlib_sadbm_async_register, {41}, {0, 0x4000000}},
      {"PKI replies", kmlib_pkcs_reply_async_register, {45}, {0x40000000, 0x20000}},
      {"markers", kmlib_marker_async_register, {102}, {0x2000000, 0}},
      {"packets", kmlib_pktinject_async_register, {96}, {0x800000, 0}},
      {"notify", kmlib_notify_async_register, {98}, {0x400000, 0}},
      {"redundancy", redundancy(0), {80}, {0x10, 0}},
      {"redundancy with more", redundancy(2), {80}, {0x40000010, 0}},
      {"acknowledgements",
       [](auto on, auto arg, auto handler) { return kmlib_kuack_async_register(on, 7, arg, handler); },
       {99},
       {0, 0}},
      {"aggregation", kmlib_aggr_config_async_register, {73, 74, 75, 76, 77}, {0x2, 0}},
      {"opaque messages",
       [](auto on, auto arg, auto handler) { return kmlib_async_opaque_register(on, arg, handler, nullptr); },
       {79},
       {0x8, 0}},
  });
}

TEST_F(Services, AGroupedRegistrationStopsAtAnOccupiedSlotAndKeepsTheTypesBeforeIt) {
  const kmlib_async_handler earlier = [](kmlib_cookie* listener, void*, void* message, uint32_t) {
    kmlib_msg_free(listener, message);
  };
  const struct {
    const char* what;
    int (*call)(kmlib_cookie*, void*, kmlib_async_handler);
    uint8_t occupied;
    std::vector<uint8_t> registered;
  } rows[] = {
      {"content-processing PICs", kmlib_cp_pic_async_register, 64, {62, 63}},
      {"aggregation", kmlib_aggr_config_async_register, 75, {73, 74}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    kmlib_cookie* listener = open_listener();
    ASSERT_EQ(kmlib_setup_async_registration(listener, row.occupied, 0, 0, nullptr, earlier), 0);
    EXPECT_EQ(row.call(listener, this, collect), KMLIB_EINVAL);
    std::vector<uint8_t> registered;
    for (uint8_t type = 0; type < KMLIB_TYPE_COUNT; ++type) {
      const kmlib_async_reg* slot = listener->async_info->reg[type];
      if (slot != nullptr && slot->handler == collect) registered.push_back(type);
    }
    EXPECT_EQ(registered, row.registered);
    EXPECT_EQ(listener->async_info->reg[row.occupied]->handler, earlier);
    kmlib_close(disown(listener));
  }
}

}  // namespace
}  // namespace test
