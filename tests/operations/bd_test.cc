// Bridge domains, and the bindings to them.
#include <kmchan/bd.h>
#include <kmchan/idl/option.h>
#include <kmchan/ifbd.h>

#include "support/call_table.h"

namespace test {
namespace {

/// A caller's record from its image, so that the tests pin the offsets that compiled daemons use.
template <class T>
T from_image(const Bytes& image) {
  T record;
  // Bytes beyond the image keep this filler, so a call that read them would send something other
  // than zero. The image must not be longer than the record, as it is copied whole.
  std::memset(&record, 0xee, sizeof record);
  std::memcpy(&record, image.data(), image.size());
  return record;
}

// The sender is a parameter because most calls for domains pass one on, such as 40, while a point
// change sends 0.
Header domain(uint8_t op, uint32_t sender) { return {'b', 89, op, 0, 192, 2, sender, 192}; }
Header binding(uint8_t op) { return {'c', 90, op, 0, 152, 2, 0, 152}; }

class BridgeDomains : public OperationsTest {
 protected:
  int point_change(const Bytes& options) { return kmlib_bd_pointchange(handle, 7, options.data(), options.length()); }
  int add(const kmlib_bd_config& config) { return kmlib_bd_add(handle, 40, name, 3, &config, kept<bd_msg>(), nullptr); }

  // Three letters and the terminator, hence the name length of 4 in the expected frames.
  char name[4] = "red";
};

TEST_F(BridgeDomains, Requests) {
  echo(KMLIB_TYPE_BRIDGE_DOMAIN);
  // Unset bytes hold 0xee rather than zero, so a field read from a wrong offset shows up. Most
  // values repeat the number in the name of the field they end up in: the 13 at offset 16 must
  // arrive as `bd_attr13`.
  Bytes image(514, 0xee);
  image.put_bytes(0, hex("[0001] [0002] [0003] [0004] [0008]").data(), 10).put(16, 13).put(20, 14).put(24, 11);
  image.put<uint16_t>(28, 12).put_text(40, {"t", 2}).put(428, 19).put(440, 22).put(456, 24);
  image.put_text(460, "abcde").put(476, 5).put(480, 26).put(500, 16).put<uint8_t>(504, 28).put<uint8_t>(505, 29);
  image.put(508, 30).put<uint16_t>(512, 31);
  // The five bytes of the first bit string are filled up with zeros to 8, while its bit count
  // stays 5 * 8 = 40.
  Bytes bits25 = hex("61 62 63 64 65 00 00 00");
  Bytes bits27(16, 0xee);
  char text[] = "t";
  kmlib_bd_config unterminated{};
  // Leaves no room for a terminator. The call must cut the text to 383 characters and add one,
  // which makes the 384 bytes expected below.
  std::ranges::fill(unterminated.cfg_text, 'n');
  kmlib_bd_config full_first_bits = unterminated;
  std::ranges::fill(full_first_bits.cfg_bits25, 0x61);
  // Sixteen bytes fill the array: 128 bits, and nothing to pad.
  full_first_bits.cfg_bits25_len = 16;
  Bytes full_bits25(16, 0x61);
  std::string cut_text(383, 'n');
  // A name that is too long is cut in the same way, to 127 characters and a terminator, 128 bytes
  // in all.
  std::string cut_name(127, 'n');
  // The code is 0x08000000 plus the option's type, here 5; 4000 is the 0xfa0 in the option list of
  // the point change.
  rts_msg_info limit{0x08000005, {.bdtlv_max_l2addr = {4000}}};
  rts_msg_info sequence{0x08000002, {.bdtlv_sequence_no = {9}}};
  rts_msg_info* settings[] = {&limit, &sequence};

  // An option's length includes its head of 4 bytes: 8 for a value of four bytes and 6 for one of
  // two. The last option may end there, without fill up to 8. A get by index sends 0xffff as
  // `bd_rtb`, and a get by name sends 0x8000 as `bd_index`.
  expect_sent({
      {"add", [&] { return add(from_image<kmlib_bd_config>(image)); },
       frame<bd_msg>(
           domain(8, 40),
           [&](auto& m) {
             // The text length of 2 counts the terminator of "t"; what lies behind it in the
             // caller's array is not sent.
             m.bd_rtb = 3, m.bd_name = name, m.bd_name_len = 4, m.bd_text6 = text, m.bd_text6_len = 2;
             m.bd_vtag = {{1, 2}, {3, 4}}, m.bd_attr8 = 8, m.bd_cfg_flags = 11, m.bd_attr12 = 12, m.bd_attr13 = 13;
             m.bd_attr14 = 14, m.bd_attr19 = 19, m.bd_attr22 = 22, m.bd_attr24 = 24, m.bd_attr26 = 26;
             m.bd_attr28 = 28, m.bd_attr29 = 29, m.bd_attr30 = 30, m.bd_attr31 = 31;
             m.bd_bits25 = {40, bits25.data(), 8}, m.bd_bits27 = {128, bits27.data(), 16};
           })},
      {"add with an unterminated text and no bit strings", [&] { return add(unterminated); },
       frame<bd_msg>(domain(8, 40),
                     [&](auto& m) {
                       m.bd_rtb = 3, m.bd_name = name, m.bd_name_len = 4, m.bd_text6 = cut_text.data(),
                       m.bd_text6_len = 384;
                     })},
      {"add with a first bit string that fills its array", [&] { return add(full_first_bits); },
       frame<bd_msg>(domain(8, 40),
                     [&](auto& m) {
                       m.bd_rtb = 3, m.bd_name = name, m.bd_name_len = 4, m.bd_text6 = cut_text.data(),
                       m.bd_text6_len = 384, m.bd_bits25 = {128, full_bits25.data(), 16};
                     })},
      {"delete", [&] { return kmlib_bd_delete(handle, 40, 7); },
       frame<bd_msg>(domain(3, 40), [](auto& m) { m.bd_index = 7; })},
      {"point change, the last option without its fill",
       [&] { return point_change(hex("[0005] [0008] [00000fa0] [0002] [0006] [0009]")); },
       frame<bd_msg>(
           domain(2, 0),
           [&](auto& m) { m.bd_index = 7, m.bd_flags = 1, m.hdr.rtsh_info = settings, m.hdr.rtsh_info_len = 2; })},
      {"get", [&] { return kmlib_bd_get(handle, 40, 5, 7, kept<bd_msg>(), nullptr); },
       frame<bd_msg>(domain(5, 40), [](auto& m) { m.bd_index = 7, m.bd_rtb = 0xffff; })},
      {"get by a name that is too long",
       [&] { return kmlib_bd_get_by_name(handle, 40, 4, cut_text.c_str(), 3, kept<bd_msg>(), nullptr); },
       frame<bd_msg>(
           domain(4, 40),
           [&](auto& m) { m.bd_index = 0x8000, m.bd_rtb = 3, m.bd_name = cut_name.data(), m.bd_name_len = 128; })},
  });
}

TEST_F(BridgeDomains, EachOptionNeedsItsWholeValue) {
  // Types 0, 6, 10 and 16 are absent, so the loop also tries an unknown type at each end of the
  // range and two in its gaps.
  const std::map<uint16_t, size_t> value_sizes = {{1, 28}, {2, 2},  {3, 8},  {4, 4},  {5, 4},  {7, 4}, {8, 1},
                                                  {9, 4},  {11, 2}, {12, 2}, {13, 2}, {14, 2}, {15, 4}};
  for (uint16_t type = 0; type <= 16; ++type) {
    SCOPED_TRACE(type);
    const auto known = value_sizes.find(type);
    if (known == value_sizes.end()) {
      // With 32 bytes the value is longer than any known option needs, so only the type can be the
      // reason for the refusal.
      EXPECT_EQ(point_change(option_list({{type, zeros(32)}})), 22);
      continue;
    }
    // One byte too few must be refused and the exact size accepted, which pins the limit from both
    // sides. For type 8 that means an empty value against a single byte.
    EXPECT_EQ(point_change(option_list({{type, zeros(known->second - 1)}})), 22);
    ASSERT_EQ(point_change(option_list({{type, zeros(known->second)}})), 0);
    EXPECT_EQ(sent().as<bd_msg>().hdr.rtsh_info[0]->rmi_code, 0x08000000U + type);
  }
}

TEST_F(BridgeDomains, Refusals) {
  Bytes too_many;
  // Every option is well formed by itself, so it is their number that gets the list refused, and
  // with 12 where a malformed list gives 22.
  for (int i = 0; i < 129; ++i) too_many = too_many + option_list({{1, zeros(28)}});
  const kmlib_bd_config config{};

  // The first bit string is one byte over its 16. The second has 0x2001 bytes, or 0x10008 bits,
  // which would look like 8 in a 16-bit count; the length must therefore be checked in bytes
  // before it is multiplied.
  expect_refused({
      {"no handle", [&] { return kmlib_bd_delete(nullptr, 0, 1); }, 22},
      {"no name", [&] { return kmlib_bd_add(handle, 0, nullptr, 0, &config, kept<bd_msg>(), nullptr); }, 22},
      {"no configuration", [&] { return kmlib_bd_add(handle, 0, name, 0, nullptr, kept<bd_msg>(), nullptr); }, 22},
      {"no reply pointer", [&] { return kmlib_bd_add(handle, 0, name, 0, &config, nullptr, nullptr); }, 22},
      {"a long first bit string", [&] { return add({.cfg_bits25_len = 17}); }, 22},
      {"a second one whose bit count wraps", [&] { return add({.cfg_bits27_len = 0x2001}); }, 22},
      {"an empty list", [&] { return kmlib_bd_pointchange(handle, 7, "", 0); }, 22},
      {"a length below the head", [&] { return point_change(hex("[0005] [0002] [00000001]")); }, 22},
      {"an option past the list", [&] { return point_change(hex("[0005] [000c] [00000001]")); }, 22},
      {"half a head at the end", [&] { return point_change(hex("[0005] [0008] [00000001] [0005]")); }, 22},
      {"129 options", [&] { return point_change(too_many); }, 12},
  });
}

TEST_F(BridgeDomains, OnlyTheGetClearsTheReplyWhenMemoryIsShort) {
  // With the handle's own request buffer taken, a request has to be allocated, which is how the
  // refused allocation reaches both calls.
  occupy_request_buffer(handle);
  const kmlib_bd_config config{};
  bd_msg* reply = untouched<bd_msg>();
  heap.fail_allocation();
  EXPECT_EQ(kmlib_bd_add(handle, 0, name, 0, &config, &reply, nullptr), 12);
  EXPECT_EQ(reply, untouched<bd_msg>());
  // Set up again, because each refusal is used up by one call.
  heap.fail_allocation();
  EXPECT_EQ(kmlib_bd_get(handle, 0, 4, 1, &reply, nullptr), 12);
  EXPECT_EQ(reply, nullptr);
}

TEST_F(BridgeDomains, Registrations) {
  expect_registered({
      {"domains", kmlib_bd_async_register, {89}, {0x1000, 0}},
      {"bindings", kmlib_ifbd_async_register, {90}, {0x2000, 0}},
  });
}

using Bindings = OperationsTest;

TEST_F(Bindings, Requests) {
  Bytes image(84, 0xee);
  // Again the values repeat the numbers in the field names, on a background of 0xee, so that a
  // wrong offset becomes visible.
  image.put(0, 6).put(4, 7).put<uint16_t>(8, 8).put<uint16_t>(10, 9).put<uint16_t>(32, 3).put(36, 10);
  image.put<uint16_t>(40, 13).put(48, 16).put_bytes(52, hex("01 02 03 04 [0005] [0006]").data(), 8);
  // Twelve letters fill the last 12 of the 84 bytes. The first six must arrive in `ifbd_bytes20`
  // and the others in `ifbd_bytes23`.
  image.put<uint16_t>(60, 18).put(64, 19).put_text(72, "abcdefghijkl");
  const auto config = from_image<kmlib_ifbd_config>(image);
  // Holds what an add and a change have in common. The VLAN number and the two six-byte fields are
  // expected from the add alone.
  const auto configured = [](ifbd_msg& m) {
    m.ifbd_attr3 = 3, m.ifbd_attr6 = 6, m.ifbd_attr7 = 7, m.ifbd_attr8 = 8, m.ifbd_attr9 = 9, m.ifbd_attr10 = 10;
    m.ifbd_stp_index = 13, m.ifbd_attr16 = 16, m.ifbd_vlan_map = {{1, 2, 3, 4, 5, 6}}, m.ifbd_attr18 = 18;
    m.ifbd_attr19 = 19;
  };
  constexpr ifbd_key kGiven{{21}, {22}, 23, 24, 1, 5};
  constexpr ifbd_key kCleared{{21}, {22}, 23, 24, 1, 0};
  // Add, delete and get each write to the key they are given, so each has its own copy. The change
  // takes a constant key and sends its final 5 as it is.
  ifbd_key keys[] = {kGiven, kGiven, kGiven};

  // The echo is switched on only within the get, so the three calls before it must succeed without
  // a reply to read.
  expect_sent({
      {"add, which reads nothing", [&] { return kmlib_ifbd_add(handle, &keys[0], 100, &config); },
       frame<ifbd_msg>(binding(8),
                       [&](auto& m) {
                         configured(m), m.ifbd_ident = kCleared, m.ifbd_vlan_id = 100;
                         std::memcpy(m.ifbd_bytes20, "abcdef", 6), std::memcpy(m.ifbd_bytes23, "ghijkl", 6);
                       })},
      {"change", [&] { return kmlib_ifbd_change(handle, &kGiven, &config); },
       frame<ifbd_msg>(binding(2), [&](auto& m) { configured(m), m.ifbd_ident = kGiven; })},
      {"delete", [&] { return kmlib_ifbd_delete(handle, &keys[1]); },
       frame<ifbd_msg>(binding(3), [&](auto& m) { m.ifbd_ident = kCleared; })},
      {"get", [&] { return echo(90), kmlib_ifbd_get(handle, 5, &keys[2], kept<ifbd_msg>(), nullptr); },
       frame<ifbd_msg>(binding(5), [&](auto& m) { m.ifbd_ident = kCleared; })},
  });
  // The last member is cleared in the caller's own key and not just in the message, so a caller
  // cannot count on its value after the call.
  for (const ifbd_key& key : keys) EXPECT_EQ(key.key_attr3, 0);
}

TEST_F(Bindings, Refusals) {
  ifbd_key key{};
  expect_refused({
      {"no handle", [&] { return kmlib_ifbd_delete(nullptr, &key); }, 22},
      {"nothing to add", [&] { return kmlib_ifbd_add(handle, &key, 1, nullptr); }, 22},
      {"nothing to change", [&] { return kmlib_ifbd_change(handle, &key, nullptr); }, 22},
      {"no key to delete", [&] { return kmlib_ifbd_delete(handle, nullptr); }, 22},
      {"no key to get", [&] { return kmlib_ifbd_get(handle, 4, nullptr, kept<ifbd_msg>(), nullptr); }, 22},
      {"no reply pointer", [&] { return kmlib_ifbd_get(handle, 4, &key, nullptr, nullptr); }, 22},
  });
}

}  // namespace
}  // namespace test
