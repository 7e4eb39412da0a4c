#include <kmchan/ifstate.h>

#include "format/trace_test.h"

namespace test {
namespace {

struct Field {
  size_t offset;
  Bytes value;
};

template <class T>
Field at(size_t offset, size_t value) {
  return {offset, zeros(sizeof(T)).put(0, static_cast<T>(value))};
}

// Numbers that need their field's whole width and end in its offset: in decimal, and (x) in hexadecimal.
Field d8(size_t offset) { return at<uint8_t>(offset, 100 + offset % 100); }
Field d16(size_t offset) { return at<uint16_t>(offset, 1000 + offset); }
Field d32(size_t offset) { return at<uint32_t>(offset, 100000 + offset); }
Field x16(size_t offset) { return at<uint16_t>(offset, 0x1000 + offset); }
Field x32(size_t offset) { return at<uint32_t>(offset, 0x100000 + offset); }
Field u8(size_t offset, size_t value) { return at<uint8_t>(offset, value); }
Field u16(size_t offset, size_t value) { return at<uint16_t>(offset, value); }
Field u32(size_t offset, size_t value) { return at<uint32_t>(offset, value); }
Field name(size_t offset, const std::string& text) { return {offset, Bytes(text.c_str(), text.size() + 1)}; }

/// What lies between the fields is not zero, so that too wide a read shows.
Bytes record(const std::vector<Field>& fields) {
  Bytes bytes;
  for (const auto& [offset, value] : fields) {
    bytes.resize(std::max(bytes.size(), (offset + value.size() + 3) / 4 * 4), 0xee);
    bytes.put_bytes(offset, value.data(), value.size());
  }
  return bytes;
}

Bytes state(uint8_t kind, const Bytes& info = {}) {
  Bytes head = native_bytes({.version = 'c', .type = 47, .op = 1, .length = 72, .fixed_length = 72});
  head.put(8, 72 + info.length()).put(23, kind).put(24, uint64_t{7}).put(60, 311U);
  return head.put(64, static_cast<uint16_t>(info.size())) + info;
}

TraceRow object(uint8_t kind, const std::vector<Field>& fields, const std::string& lines) {
  const char* kind_name = kmlib_format_ifstate_type(kind);
  return {kind_name, state(kind, record(fields)), kind_name + std::string(" seq 7 pid 311 rt_sid 0\n") + lines, 2};
}

class StateTraces : public TraceTest {
 protected:
  StateTraces() { ifs_max_clients = 0; }
  void set_clients(uint32_t clients) { kernel.set_variable("hw.product.ifs_max_clients", zeros(4).put(0, clients)); }
};

TEST_F(StateTraces, MasksShowOnlyIfTheKernelHasClientsEnough) {
  const Bytes message = state(1).put(32, uint64_t{5}).put(48, uint64_t{1} << 63).put(56, uint16_t{2});
  const TraceRow without = {"without", message, "IFL seq 7 refs 2pid 311 rt_sid 0\n"};
  const TraceRow with = {"with", message, "IFL seq 7 add 0x5 del 0x8000000000000000 refs 2pid 311 rt_sid 0\n"};
  expect_traces({without});
  ifs_max_clients = 63;  // holds while the kernel does not answer
  expect_traces({with});
  set_clients(62);
  expect_traces({without});
  set_clients(127);
  expect_traces({with});
  EXPECT_EQ(ifs_max_clients, 127U);
}

TEST_F(StateTraces, Messages) {
  set_clients(63);
  const Bytes client =
      native_bytes({.version = 'a', .type = 85, .length = 36, .fixed_length = 32}).put_text(32, "peer");
  expect_traces({
      {"a signed sequence number", state(200).put(24, int64_t{-2}).put(40, uint64_t{0xab}).put(58, uint8_t{9}),
       "UNKNOWN seq -2 chg 0xab pid 311 rt_sid 9\n"},
      {"detail with another flag", state(22, record({d16(0)})), "IFVP seq 7 pid 311 rt_sid 0\n", 6},
      {"detail without information", state(22), "IFVP seq 7 pid 311 rt_sid 0\n", 2},
      {"information beyond the end", state(22, record({d16(0)})).put(20, uint16_t{500}),
       "IFVP seq 7 pid 311 rt_sid 0\n\tifvp vpi 0\n", 2},
      object(10, {d32(0)}, ""),
      {"a nameless client", client, "IFS EndOfChain \n"},
      {"an unterminated name", Bytes(client).put(24, 256U).put(28, uint8_t{1}), "Unknown client peer\n"},
  });
}

TEST_F(StateTraces, InterfacesAndRoutes) {
  expect_traces({
      object(0, {d32(0), d16(4), name(6, "ge0"), d32(68), x16(72), x32(76)},
             "\tifd idx 1004 name ge0 gen 100000 snmp-id = 100068 devflags = 0x1048 flags = 0x10004c\n"),
      object(1, {x32(0), d32(4), d32(8), d16(12), d32(16), name(20, "ge0")},
             "\tifl idx 100008 devidx 1012 unit 100016 name ge0 gen 100004 flags 0x100000\n"),
      object(2, {d32(0), d32(4), d16(8), d32(12), x16(16), d16(18), d8(20)},
             "\tiff iflidx 100004 devidx 1008 unit 100012 af 120 table 1018 gen 100000 flags 0x1010\n"),
      object(3,
             {d32(0),
              d32(4),
              d16(8),
              d32(12),
              x16(16),
              {18, hex("01 02")},
              {38, hex("03")},
              u16(58, 16),
              u16(60, 8),
              u8(62, 17)},
             "\tifa iflidx 100004 devidx 1008 unit 100012 af 17 gen 100000 flags 0x1010\n"
             "\tlocal prefix 1.2/16 dest prefix 3/8\n"),
      object(22, {d16(0)}, "\tifvp vpi 1000\n"),
      object(24, {d32(0), d32(4), d32(8), d32(12)},
             "\tifvc vcdlci 100000, ifl_index 100004, ifvc_ipdst 100008 nh_idx 100012\n"),
      object(34, {x16(0), x16(2)}, "\tpic idx 0x1000 i2c_id 0x1002\n"),
      object(4, {d16(0), x16(2), x32(4), d8(8), u8(9, 0xfe), name(24, "red")},
             "\trtb name red tid 1000 af 108 flags 0x1002 prflags 0x100004 off -2\n"),
      object(5,
             {u8(0, 1),
              u8(1, 2),
              d8(2),
              d8(4),
              d8(5),
              d32(8),
              d32(12),
              u16(16, 24),
              d16(18),
              d32(20),
              d32(24),
              d32(28),
              d32(32),
              {36, hex("0a 01 02 00")},
              x16(56),
              x16(58),
              d16(60)},
             "\troute type user (1) af inet proto 102 tid 1018 lrid 104 featureid 105 nhidx 100008 ifidx 100012 "
             "fwdnhidx 100020 iflistnhidx 100024 p2mpnhid 100028 ign 100032 prefix 10.1.2.0 plen 24 flags 0x1038 "
             "kflags 0x103a refcnt 1060\n"),
      object(8, {d8(0), d16(2), name(4, "gold")}, "ntbl \ttable 100 idx 1002 name gold\n"),
  });
}

TEST_F(StateTraces, NexthopsAndNotifications) {
  const auto nexthop = [](uint8_t type, const std::string& type_text, std::vector<Field> fields, const char* more) {
    fields.insert(fields.end(), {u8(0, type),
                                 d8(1),
                                 d8(2),
                                 x16(4),
                                 x32(8),
                                 d32(12),
                                 d32(16),
                                 d32(20),
                                 {24, hex("[1000000000000018]")},
                                 x32(32),
                                 {40, hex("[1000000000000028]")},
                                 d32(48),
                                 d16(52),
                                 d8(54),
                                 d32(56),
                                 x32(60)});
    return object(
        6, fields,
        "\t\trnh idx 100012 subnh_idx 100016 hw_id 0x100020 type " + type_text +
            " pfe 101 af 102 ref 100020 flags 0x1004 kflags 0x100008 fwd_flags 0x1000000000000028 af_ifl 100048 "
            "tid 154 lr_id 1052 parent_nh_idx 100056 rnh_user flags 0x10003c adders 0x1000000000000018\n" +
            more);
  };
  expect_traces({
      nexthop(2, "ucst (2)", {d32(64)}, ""),
      nexthop(5, "indr (5)", {u32(64, 0)}, ""),
      nexthop(5, "indr (5)", {d32(64)}, "nh-version id = 100064\n"),
      nexthop(24, "comp (24)", {d32(64), d32(68), u32(576, 2)},
              "Composite Child NH info\nNum of Child NHs = 2\nidx=100064\nidx=100068\n"),
      object(52, {u32(0, 1), d32(4), u32(8, 2), {12, hex("80 01")}},
             "\t\t Sender peer index 100004, length = 2\n\t\t data = 0x80 0x1 "),
      object(52, {u32(0, 1), d32(4), u32(8, 99)}, "\t\t Sender peer index 100004, length = 99\n\t\t data = "),
      object(
          52, {u32(0, 2), u32(4, 0xffffffff), d32(8), d32(12), d32(284), d32(288)},
          "\t\t nh_entries = -1\n\t\t nh_index   100008 oam_id   100012 \n\t\t nh_index   100284 oam_id   100288 \n"),
      object(52, {u32(0, 3), u32(4, 1), d32(8), d32(12), d32(284)},
             "\t\t nh_entries = 1\n\t\t nh_index   100008 version_id   100012 \n"),
      object(52, {u32(0, 4), u32(4, 1)}, ""),
  });
}

TEST_F(StateTraces, ClassOfService) {
  const std::vector<Field> table = {d16(0), d16(2), d16(4)};
  const std::vector<Field> limit = {d32(0), d32(4), d32(8), d16(12), d8(14)};
  expect_traces({
      object(9, table, "\tnum_entries 1000\n"),
      object(11, table, "\tprofile_id 1000 num_entries 1002\n"),
      object(12, table, "\ttable_id 1000 table_type 1002 num_entries 1004\n"),
      object(13, {d32(0), d16(4), d16(6), d16(8), d16(10), d8(12)},
             "\tiflidx 100000 table_id 1004 table_type 1006 proto 1008 ifdidx 1010 ifdnic 112\n"),
      object(14, table, "\ttable_id 1000 table_type 1002 num_entries 1004\n"),
      object(15, {d32(0), d16(4), d16(6), d16(8), d8(10)},
             "\tiflidx 100000 table_id 1004 table_type 1006 ifdidx 1008 ifdnic 110\n"),
      object(16, limit, "\tiflidx 100000 ipol_bwidth 100004 ipol_burst 100008 ifdidx 1012 ifdnic 114\n"),
      object(17, limit, "\tiflidx 100000 osha_bwidth 100004 osha_burst 100008 ifdidx 1012 ifdnic 114\n"),
      object(20, table, "\trtcos index 1000"),
      object(29, limit, "\t num_entries 100000\n"),
      object(37, table, "\ttable_id 1000 num_entries 1002\n"),
      object(38, {d32(0), d16(4), d16(6), d8(8)}, "\tiflidx 100000 table_id 1004 ifdidx 1006 ifdnic 108\n"),
  });
}

TEST_F(StateTraces, Bridging) {
  const auto port = [](uint8_t state, const std::string& name) {
    return object(41, {d16(0), u8(2, state), d8(3), u8(4, 0), d16(6)},
                  "\t STP index 1000 STP state " + name + "\nTC genertion 1006 STP epoch 103 HW learning Enabled\n");
  };
  expect_traces({
      port(0, "Discarding"),
      port(1, "Learning"),
      port(2, "Forwarding"),
      port(254, "Invalid"),
      port(255, "no-change"),
      object(41, {d16(0), u8(2, 3), d8(3), u8(4, 2), d16(6)},
             "\t STP index 1000 STP state Invalid\nTC genertion 1006 STP epoch 103 HW learning Disabled\n"),
      object(42, {d16(0), d32(148), d16(174), d16(178)},
             "\t Vlan inst 1000, Vlan index 1174, Vlan tag 1178, Vlan HW token 100148\n"),
      object(44, {name(0, "m"), d16(40), d8(43), d16(44)},
             "\t Meshgroup name m, Meshgroup family 143Meshgroup rtb_id 1044, Meshgroup index 1040\n"),
      object(45, {name(0, "a"), d16(132), d32(148), d32(152), d32(156)},
             "\t Analyzer name a, Analyzer index 1132, Input Ingress NH 100148, Input Egress NH 100152, Output NH "
             "100156\n"),
      object(46, {name(0, "b"), d16(128), d16(130)}, "\t Bridge Domain name b, index 1128, Virtual switch rtb 1130\n"),
      object(47, {d16(4), d32(8), d16(16), u8(24, 3)}, "\t IfBD <Index>100008.1016 Type ISID<-> 1004 \n"),
      object(47, {d16(4), d32(8), d16(16), u8(24, 0)}, "\t IfBD <Index>100008.1016 Type Unknown<-> 1004 \n"),
      object(50, {d16(0), name(2, "f"), d16(132), d16(134), d32(136), d32(144)},
             "\t Fabric inst 1132, Fabric name f, Fabric index 1134, Fabric tag 1000, Fabric flags 100136, "
             "Fabric L3domain ID 100144\n"),
  });
}

TEST_F(StateTraces, ServicesAndSynchronization) {
  const std::string full_name(60, 'm');
  const auto ddos = [](size_t subtype, const char* line) {
    return object(51, {u32(0, subtype), x32(4), x16(8), x32(12)}, line);
  };
  const auto generic = [](size_t flags, size_t key_length, const std::string& rest) {
    return object(39, {x16(0), x16(2), x32(4), u32(8, flags), u8(12, key_length), {13, hex("0a ff 01")}},
                  "\tmajor 0x1000 minor 0x1002 kid 0x100004 flags " + rest);
  };
  expect_traces({
      object(7, {d32(0), d8(4), d8(5)}, "\t\t dfw  af 104 filter 100000 flav 105\n"),
      object(19,
             {name(0, "mo"), d16(60), d16(312), d16(314), d16(316), d16(318), d16(320), d16(322), d8(325), d32(328)},
             "\tname mo 1060 src_port 1312 grp_idx 1314 act 1318 inact 1316 tcp_fin 1320 agg exp_int 1322 "
             "eng_type 125, service 100328\n"),
      object(23, {d32(4), d16(8), d32(12), d16(20), d8(22), d8(23), name(24, "sa")},
             "\tsadb index 1020 channel 1008 spi 100012 direc 122 proto 123 ifl 100004 name sa\n"),
      object(28, {d16(0), d16(2), d16(4), d16(6)}, "\t type (1002) idx (1004) len (1006) picidx (1000)\n"),
      object(33, {name(0, full_name), name(60, "cp"), name(120, "in"), name(180, "fs")},
             "\t cp_name (cp) mo_name (" + full_name + ") iif_name (in) fspec_name (fs)\n"),
      object(40, {d32(0), d32(4), d32(8), d32(12), name(16, "ag")},
             "\t id (100000) ipaddr (100004) pic/nic (100008/100012) name (ag)\n"),
      ddos(0, "\t\t global ctrl flag 0x100004\n"),
      ddos(1, "\t\t global states 0x100004\n"),
      ddos(2, "\t\t proto 0x1008\n"),
      ddos(3, "\t\t proto 0x1008, states 0x10000c\n"),
      ddos(4, ""),
      generic(1, 2, "0x1\n"),
      generic(2, 0, "0x2 keylen 0 key 0x\n"),
      generic(3, 2, "0x3 keylen 2 key 0x0aff\n"),
      generic(2, 200, "0x2 keylen 200 key 0x0aff01\n"),
      object(26, {d32(0), d32(4), d32(8), x32(12)},
             "\tcommit peer_type 100000 peer_index = 100004 peer_vksid = 100008 seq no = 0x10000c\n"),
      object(27, {d32(0), d32(4), d32(8), x16(12), x32(16)},
             "\tcommit_prop peer_type 100000 peer_index = 100004 peer_vksid = 100008 flags = 0x100c seq 0x100010 \n"),
      object(35, {x16(0), x32(4), x32(8)}, "\tseqno 0x100004 flags 0x1000 cp_cookie 0x0x100008\n"),
      object(53, {x16(0), d32(4), d32(8)}, "\tMarker seq 100004 alias_seqno 100008 flags = 0x1000 \n"),
  });
}

TEST_F(StateTraces, ACompositeHasAtMost128ChildrenAndATraceCutsThem) {
  const Bytes message = state(6, record({u8(0, 24), u32(576, 129)}));
  std::vector<char> text(4096);
  kmlib_ifsm_print(reinterpret_cast<const kmlib_ifstate_msg*>(message.data()), text.data(), 4096, 2);
  EXPECT_EQ(std::ranges::count(text, '\n'), 4 + 128);
  EXPECT_EQ(line_of(message, 2).substr(35), std::string(text.data(), 513) + "\n");
}

TEST_F(StateTraces, AnObjectMovesTheCursorOrUsesUpTheSpace) {
  const Bytes path = record({u16(0, 5)});
  const Bytes config = record({u32(0, 0), u32(4, 0), u32(8, 2), u8(12, 2), {13, hex("ab cd")}});
  const std::string head = "\tmajor 0x0 minor 0x0 kid 0x0 flags 0x2 keylen 2 key 0x";
  const auto whole = static_cast<uint32_t>(head.size() + sizeof "abcd\n");
  const struct {
    uint8_t kind;
    uint32_t size;
    std::string text;
    uint32_t left;
  } rows[] = {
      {22, 13, "\tifvp vpi 5\n", 1},
      {22, 12, "\tifvp vpi 5", 0},
      {22, 3, "\ti", 0},
      {10, 1, "", 1},
      {39, whole + 3, head + "abcd\n", 3},
      {39, whole, head + "abcd\n", 0},
      {39, whole - 1, head + "abc\n", 0},
      {39, 2, "\n", 0},
      {39, 1, "", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size);
    std::vector<char> text(row.size);
    char* position = text.data();
    uint32_t remaining = row.size;
    kmlib_ifsm_info_print(row.kind, (row.kind == 39 ? config : path).data(), &position, &remaining);
    if (remaining == 0) kmlib_ifsm_rnh_info_print(zeros(64).data(), &position, &remaining);
    EXPECT_EQ(text.data(), row.text);
    EXPECT_EQ(remaining, row.left);
    EXPECT_EQ(position, text.data() + (row.size - row.left));
  }
}

}  // namespace
}  // namespace test
