// Forwarding engines and PICs.
#include <kmchan/idl/option.h>
#include <kmchan/pfe.h>
#include <kmchan/pic.h>

#include "support/call_table.h"

namespace test {
namespace {

// The total length varies with the data, but the second length is fixed at 36, the size of the
// part before them.
Bytes engine_statistics(uint8_t op, uint32_t length) { return native_bytes({'d', 25, op, 0, length, 2, 0, 36}); }
// The indexes 0x0102 and 0x0304 are cut to their low bytes, 2 and 4.
Bytes engine_info(uint8_t op) { return native_bytes({'c', 24, op, 0, 32, 2, 0, 32}).put_text(22, "\x02\x04"); }
Bytes down_map(uint32_t length) {
  // The key's eight bytes are sent without a terminator and end at offset 40, where the payload
  // begins.
  return native_bytes({'b', 81, 4, 0, length, 2, 0, 40}).put(28, 77).put_text(32, "8 bytes!");
}

class Engines : public OperationsTest {
 protected:
  int get_statistics(const void* data, uint32_t length) {
    // The added 0x100 must disappear, as each index travels in one byte. The pairs also change
    // places: 'c' and 'd' are passed first, yet the frame reads "abcd".
    return kmlib_pfestat_get_by_index(handle, 0x100 + 'c', 0x100 + 'd', 4, 'a', 'b', kept<kmlib_pfestat_msg>(), data,
                                      length);
  }
  int ask_down_map(const void* payload, uint16_t length) {
    return kmlib_pfe_dwn_map_send_req(handle, 77, "8 bytes!", length, payload);
  }

  // Longer than the greatest length passed with it, so calls at the limits never read past its
  // end.
  const Bytes plenty = zeros(16384);
};

TEST_F(Engines, Requests) {
  echo(KMLIB_TYPE_PFE_STATS);
  echo(KMLIB_TYPE_PFE_INFO);
  // Statistics are not padded: 36 + 5 = 41, and at most 36 + 16347 = 16383. A down-map is filled
  // up to a multiple of 8, so 40 + 5 becomes 48 while its own length field keeps the 5; it may
  // reach 16384 in full. With a null payload the given length is ignored.
  expect_sent({
      {"statistics, whose data are not filled up", [&] { return get_statistics("hello", 5); },
       engine_statistics(4, 41).put_text(22, "abcd").put<uint16_t>(26, 5).put_text(36, "hello")},
      {"statistics with the most data", [&] { return get_statistics(plenty.data(), 16347); },
       engine_statistics(4, 16383).put_text(22, "abcd").put<uint16_t>(26, 16347)},
      {"the clear sends the caller's operation",
       [&] { return kmlib_pfestat_clear(handle, 'c', 'd', 5, 'a', 'b', kept<kmlib_pfestat_msg>(), nullptr, 0); },
       engine_statistics(5, 36).put_text(22, "abcd")},
      {"information", [&] { return kmlib_pfeinfo_get_by_index(handle, 0x0102, 0x0304, 4, kept<kmlib_pfeinfo_msg>()); },
       engine_info(4)},
      {"information by three indexes",
       [&] { return kmlib_pfeinfo_get_by_index_vks(handle, 2, 4, 0x0506, 5, kept<kmlib_pfeinfo_msg>()); },
       engine_info(5).put<uint16_t>(28, 0x0506)},
      {"down-map", [&] { return ask_down_map("hello", 5); }, down_map(48).put<uint16_t>(24, 5).put_text(40, "hello")},
      {"down-map with a null payload", [&] { return ask_down_map(nullptr, 5); }, down_map(40)},
      {"down-map with the longest payload", [&] { return ask_down_map(plenty.data(), 16344); },
       down_map(16384).put<uint16_t>(24, 16344)},
  });
}

TEST_F(Engines, Refusals) {
  // 0xfffffff0 plus the fixed 36 would wrap round to 20, so the data length has to be checked
  // before the sum. A down-map without a handle gives 12, where the other calls give 22.
  expect_refused({
      {"too much data", [&] { return get_statistics(plenty.data(), 16348); }, 40},
      {"a length that wraps",
       [&] { return kmlib_pfestat_clear(handle, 0, 0, 6, 0, 0, kept<kmlib_pfestat_msg>(), "", 0xfffffff0); }, 40},
      {"a length without data", [&] { return get_statistics(nullptr, 4); }, 22},
      {"no handle", [&] { return kmlib_pfeinfo_get_by_index(nullptr, 0, 0, 4, kept<kmlib_pfeinfo_msg>()); }, 22},
      {"no reply pointer", [&] { return kmlib_pfestat_clear(handle, 0, 0, 6, 0, 0, nullptr, nullptr, 0); }, 22},
      {"down-map: too long a payload", [&] { return ask_down_map(plenty.data(), 16345); }, 40},
      {"down-map: no handle", [&] { return kmlib_pfe_dwn_map_send_req(nullptr, 0, "8 bytes!", 0, nullptr); }, 12},
      {"down-map: no key", [&] { return kmlib_pfe_dwn_map_send_req(handle, 0, nullptr, 0, nullptr); }, 22},
  });
  // Just the two excessive statistics lengths are reported, not the other refusals. The length is
  // printed as a signed number, which turns 0xfffffff0 into -16.
  EXPECT_THAT(take_reports(), testing::ElementsAre("ERROR invalid user data length 16348, kmlib_pfestat_get",
                                                   "ERROR invalid user data length -16, kmlib_pfestat_clear"));
}

TEST_F(Engines, Registrations) {
  expect_registered({
      {"down-maps", kmlib_pfe_dwn_map_async_register, {81}, {0x20, 0}},
      {"information", kmlib_pfeinfo_async_register, {24}, {0x100000, 0}},
      {"PICs", kmlib_picm_async_register, {68}, {0, 0x40000000}},
  });
}

/// A request about the PIC in slot 3 of FPC 2.
Bytes pic_request(uint8_t op, uint8_t options_present = 0, std::vector<rts_msg_info> options = {}) {
  // The message holds pointers into `options`, so the list and its elements must live until
  // `frame` has built the bytes; both last to the end of this function.
  std::vector<rts_msg_info*> list;
  for (rts_msg_info& option : options) list.push_back(&option);
  return frame<pic_msg>({'d', 68, op, 0, 88, 2, 0, 88}, [&](auto& m) {
    // The index joins both numbers, with eight slots to an FPC: 2 * 8 + 3 = 19.
    m.pic_idx = 19, m.options_present = options_present, m.hdr.rtsh_info = list.data(),
    m.hdr.rtsh_info_len = list.size();
    // The other operations leave these fields at zero, since they only need the index to find the
    // PIC.
    if (op == KMLIB_OP_ADD) m.pic_id = 30, m.pic_flags = 7, m.field_4 = 4, m.field_12 = 12;
    if (op == KMLIB_OP_CHANGE) m.field_15 = 1;
  });
}

using Pics = OperationsTest;

TEST_F(Pics, Requests) {
  echo(KMLIB_TYPE_PIC);
  // `cut` shortens the length that is passed but not the bytes, so a list can end in the middle of
  // its last element.
  const auto add = [&](const Bytes& list, uint16_t cut = 0) {
    return kmlib_pic_add_with_tlvs(handle, 2, 3, 30, 7, 4, 12, list.data(), list.size() - cut);
  };
  // Here the second number of a head counts words of four bytes, head included: 2 words are 8
  // bytes, of which one is the value, 0x2a or 42, and three are fill.
  const Bytes other_element = hex("[0005] [0002] 2a ee ee ee");
  // Six words make 24 bytes: a head of 4, a value of 19 and one byte of fill.
  const Bytes msp_element = hex("[0003] [0006] 01 02 [0103] [0104] [0105] [0106] [0107] 08 09 0a 0b 0c 0d 0e ee");
  const rts_msg_info other{0x1000005, {.pictlv_other_options = {42}}};
  const rts_msg_info msp{0x1000003,
                         {.pictlv_msp_options = {1, 2, 0x103, 0x104, 0x105, 0x106, 0x107, 8, 9, 10, 11, 12, 13, 14}}};

  // Without its last byte the list still holds the whole second value; without two it does not,
  // and that option is dropped. Elements count only in the expected order, and an unknown one ends
  // the search. None of this fails the add: `options_present` stays 1 even if no option is left. A
  // bounce sends 0, whatever value the caller gave.
  expect_sent({
      {"get", [&] { return kmlib_pic_get(handle, 2, 3, 5, kept<pic_msg>(), nullptr); }, pic_request(5)},
      {"delete", [&] { return kmlib_pic_delete(handle, 2, 3); }, pic_request(3)},
      {"add without a list", [&] { return add({}); }, pic_request(1)},
      {"add with both options", [&] { return add(other_element + msp_element, 1); }, pic_request(1, 1, {other, msp})},
      {"add with both in the wrong order", [&] { return add(msp_element + other_element); }, pic_request(1, 1, {msp})},
      {"add with the second cut short", [&] { return add(other_element + msp_element, 2); },
       pic_request(1, 1, {other})},
      {"add with an unknown element", [&] { return add(hex("[0001] [0001]") + msp_element); }, pic_request(1, 1)},
      {"add with a value past its element", [&] { return add(hex("[0005] [0001]") + msp_element); },
       pic_request(1, 1, {msp})},
      {"add with the second value past its element",
       [&] { return add(other_element + Bytes(msp_element).put<uint16_t>(2, 5)); }, pic_request(1, 1, {other})},
      {"change the mode", [&] { return kmlib_pic_change(handle, 2, 3, 1, 9); },
       pic_request(2, 1, {{0x1000001, {.pictlv_app_mode = {9}}}})},
      {"change the presence", [&] { return kmlib_pic_change(handle, 2, 3, 2, 9); },
       pic_request(2, 1, {{0x1000002, {.pictlv_presence = {9}}}})},
      {"bounce", [&] { return kmlib_pic_change(handle, 2, 3, 4, 9); },
       pic_request(2, 1, {{0x1000004, {.pictlv_pic_bounce = {0}}}})},
  });
}

TEST_F(Pics, FailuresLeaveTheReplyAlone) {
  pic_msg* reply = untouched<pic_msg>();
  // One marker goes through all the failures, so a call that wrote to the reply would be noticed
  // at the end. Option 3 is known to the add but cannot be changed.
  expect_refused({
      {"no handle", [&] { return kmlib_pic_get(nullptr, 2, 3, 4, &reply, nullptr); }, 22},
      {"no reply pointer", [&] { return kmlib_pic_get(handle, 2, 3, 4, nullptr, nullptr); }, 22},
      {"not a get", [&] { return kmlib_pic_get(handle, 2, 3, 3, &reply, nullptr); }, 22},
      {"no memory", [&] { return heap.fail_allocation(), kmlib_pic_get(handle, 2, 3, 4, &reply, nullptr); }, 12},
      {"an option that cannot be changed", [&] { return kmlib_pic_change(handle, 2, 3, 3, 0); }, 22},
  });
  // Here the request does go out and the kernel refuses it. The error comes back as the result and
  // the reply still holds its old pointer, so callers must check the result first.
  kernel.refuse(KMLIB_ENOENT);
  EXPECT_EQ(kmlib_pic_get(handle, 2, 3, 4, &reply, nullptr), 2);
  EXPECT_EQ(reply, untouched<pic_msg>());
}

}  // namespace
}  // namespace test
