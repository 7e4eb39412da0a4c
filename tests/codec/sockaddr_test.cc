#include "codecs/sockaddr.h"

#include <kmchan/sockaddr.h>

#include <numeric>

#include "codec/coding.h"
#include "codecs/link_info.h"

namespace test {
namespace {

using enum Coding;

/// A link-level address of interface 0x01020304 and type 6, with a name of 3 bytes.
Bytes link_address(uint8_t kind, const Bytes& body, uint8_t alen = 6, uint8_t slen = 0) {
  return Bytes{uint8_t(12 + body.size()), KMLIB_AF_LINK, kind, 0} + hex("[01020304] 06 03") + Bytes{alen, slen} + body;
}

Bytes counting(size_t size, uint8_t first = 1) {
  Bytes bytes = zeros(size);
  std::iota(bytes.begin(), bytes.end(), first);
  return bytes;
}

const Bytes kVlanBlock = hex("[0101] [0102] [0002] [0003] [0004] [0501] [0502] [0006] [0007]");

struct Split {
  explicit Split(const Bytes& native) {
    sockaddr_idl_split_dl(reinterpret_cast<const kmlib_sockaddr*>(native.data()), &parts, &cursor);
  }
  Bytes data() const { return {parts.isdl_data, parts.isdl_data_len}; }
  Bytes image(size_t item, size_t size) const { return {&parts.isdl_info[item].vpci_info, size}; }

  Bytes scratch = Bytes(KMLIB_SOCKADDR_SCRATCH_SIZE, Decoded::kRubbish);
  void* cursor = scratch.data();
  idl_sockaddr_dl parts;
};

Bytes build(const idl_sockaddr_dl& parts) {
  Bytes native(sockaddr_idl_build_dl(&parts, nullptr), kUnwritten);
  EXPECT_EQ(sockaddr_idl_build_dl(&parts, native.data()), native.size());
  return native;
}

Bytes encode_native(Bytes native, Coding coding) {
  const sockaddr_idl address{{}, reinterpret_cast<kmlib_sockaddr*>(native.data())};
  return encode(kTypeInfo<sockaddr_idl>, coding, &address);
}

Bytes as_raw_bytes(const Bytes& native) { return wide_union(SAI_KIND_GENERIC, wide(1, native)); }

TEST(LinkAddress, WithoutARecordIsHeadAndData) {
  const Bytes native = link_address(0, counting(9), 6, 1);
  const Split split(native);
  EXPECT_EQ(fixed(split.parts), hex("12 000000 04030201 06 03 06 01") + word(9) + counting(9) + zeros(3) + word(0));
  EXPECT_EQ(split.cursor, split.scratch.data() + 12);
  EXPECT_EQ(build(split.parts), native);
  EXPECT_EQ(build(Split(link_address(5, counting(9), 6, 1)).parts), native) << "an unknown kind has no record";
}

TEST(LinkAddress, EndsInTheImageOfItsRecord) {
  // The only image that holds a pointer is the only one whose size depends on the host.
  const size_t lacp_size = kmchan::codec::kHasTargetAbi ? 180 : sizeof(sdl_ae_lacp_opt);
  const std::pair<uint8_t, size_t> kImages[] = {{1, 4},   {2, 16},   {3, 6},  {4, 4},   {8, 40},        {9, 95},
                                                {10, 88}, {11, 160}, {12, 8}, {14, 40}, {15, lacp_size}};
  for (const auto& [kind, size] : kImages) {
    SCOPED_TRACE(int{kind});
    const Bytes native = link_address(kind, hex("aabbccddee") + counting(size), 6, 7);
    const Split split(native);
    EXPECT_EQ(split.data(), hex("aabbccddee"));
    ASSERT_EQ(split.parts.isdl_info_count, 1U);
    EXPECT_EQ(split.parts.isdl_info->sdl_kind, kind);
    EXPECT_EQ(split.image(0, size), counting(size));
    EXPECT_EQ(split.parts.isdl_slen, kind == SDL_INFO_TUNNEL_VRF ? 3 : 7);
    EXPECT_EQ(build(split.parts), native);
    EXPECT_EQ(Split(link_address(kind, counting(size))).parts.isdl_data, nullptr);
  }
}

TEST(LinkAddress, OfAMultipointCircuitEndsInFourImages) {
  const Bytes native = link_address(SDL_INFO_ATM_MPT_REPL, counting(59, 100) + counting(184));
  const Split split(native);
  EXPECT_EQ(split.data(), counting(59, 100));
  ASSERT_EQ(split.parts.isdl_info_count, 4U);
  EXPECT_EQ(split.parts.isdl_info[0].sdl_kind, SDL_INFO_VPCI);
  EXPECT_EQ(split.image(0, 160), counting(160));
  EXPECT_EQ(split.parts.isdl_info[3].sdl_kind, SDL_INFO_ATM_MPT_REPL);
  EXPECT_EQ(split.image(3, 8), counting(8, 177));
  EXPECT_EQ(build(split.parts), native);
}

TEST(LinkAddress, OfAVlanStartsWithItsTagsAndMaps) {
  const Bytes maps = hex("01 02 03 04 [0005] [0006]  11 12 13 14 [0015] [0016]");
  const Bytes native = link_address(SDL_INFO_VLAN_TAG_MAP, kVlanBlock + maps + counting(20), 18 + 16 + 6);
  const Split split(native);
  EXPECT_EQ(split.parts.isdl_alen, 6);
  EXPECT_EQ(split.data(), counting(20));
  ASSERT_EQ(split.parts.isdl_info_count, 1U);
  EXPECT_EQ(fixed(*split.parts.isdl_info),
            wide_union(SDL_INFO_VLAN_TAG_MAP, hex("02000000 0101 0201 0200 0300 0400 0000 02000000 0105 0205 0600 0700"
                                                  "02000000 01020304 0500 0600 11121314 1500 1600")));
  EXPECT_EQ(build(split.parts), native);
}

TEST(LinkAddress, OfAVlanIsAtLeast62Bytes) {
  uint8_t data[] = {1, 2, 3, 4};
  uint16_t tags[] = {1, 2, 3};
  idl_sockaddr_dl parts{KMLIB_AF_LINK, {0x01020304}, 135, 3, 6, 0, data, 4};
  EXPECT_EQ(build(parts), link_address(0, counting(4) + zeros(46), 18).put<uint8_t>(8, 135));

  sdl_info item{SDL_INFO_VLAN_TAG_MAP};
  item.vlan_tag_map_idl = {{.attr1 = tags, .attr1_count = 1, .attr5 = tags, .attr5_count = 3}};
  parts.isdl_type = 6;
  parts.isdl_info = &item;
  parts.isdl_info_count = 1;
  const Bytes block = hex("[0001] 0000 0000 0000 0000 [0001] [0002] 0000 0000");
  EXPECT_EQ(build(parts), link_address(SDL_INFO_VLAN_TAG_MAP, block + counting(4) + zeros(28), 18 + 6));
}

TEST(LinkAddress, PartsThatMakeNoNativeAddressFailTheDecode) {
  const struct {
    const char* what;
    std::vector<uint32_t> kinds;
    uint32_t data_size = 0;
    uint8_t alen = 0;
  } kCases[] = {
      {"256 bytes", {}, 244},
      {"256 bytes with a record", {SDL_INFO_VPCI}, 84},
      {"two records", {SDL_INFO_PPP, SDL_INFO_LMI}},
      {"two tag maps", {SDL_INFO_VLAN_TAG_MAP, SDL_INFO_VLAN_TAG_MAP}},
      {"a record before an unknown one", {SDL_INFO_PPP, 5}},
      {"a replication alone", {SDL_INFO_ATM_MPT_REPL}},
      {"too few replications", {SDL_INFO_VPCI, SDL_INFO_ATM_MPT_REPL}},
      {"data that would pass for a record with a pointer", {0x100 + SDL_INFO_AE_LACP}, 220},
      {"data that would pass for a VLAN map", {SDL_INFO_VLAN_TAG_MAP}, 8, 8},
  };
  for (const auto& row : kCases) {
    SCOPED_TRACE(row.what);
    Bytes data = zeros(row.data_size);
    std::vector<sdl_info> items(row.kinds.size());
    for (size_t i = 0; i < items.size(); ++i) items[i].sdl_kind = row.kinds[i];
    sockaddr_idl_int form{SAI_KIND_LINK};
    form.sai_dl = {KMLIB_AF_LINK,         {}, 6, 0, row.alen, 0, data.data(), data.length(), items.data(),
                   uint32_t(items.size())};
    EXPECT_EQ(build(form.sai_dl), Bytes());
    EXPECT_EQ(Decoded(kTypeInfo<sockaddr_idl>, kMasked, tagged(form)).result(), IDL_GARBLED_MESSAGE);
    EXPECT_EQ(Decoded(kTypeInfo<sockaddr_idl>, kFixed, fixed(form)).result(), IDL_GARBLED_MESSAGE);
  }
}

TEST(SocketAddress, TravelsAsRawBytesUnlessItIsAWholeLinkAddress) {
  const Bytes kAddresses[] = {
      hex("10 02 0000 c0a80102 00000000 00000000"),
      hex("01"),
      hex("0b 12 00 00 00000000 06 00 00"),
      link_address(SDL_INFO_TCC_ETHER, zeros(15)),
      link_address(SDL_INFO_ATM_MPT_REPL, zeros(183)),
      link_address(SDL_INFO_VLAN_TAG_MAP, zeros(50), 17),
      link_address(SDL_INFO_VLAN_TAG_MAP, zeros(33), 18 + 16),
  };
  for (const Bytes& native : kAddresses) {
    EXPECT_EQ(encode_native(native, kTagged), as_raw_bytes(native));
    // The copy has no spare room, so the sanitizer sees a read past the length byte.
    EXPECT_EQ(Split(Bytes(native)).parts.isdl_info_count, 0U);
    Decoded decoded(kTypeInfo<sockaddr_idl>, kFixed, encode_native(native, kFixed));
    EXPECT_EQ(Bytes(decoded.record<sockaddr_idl>()->saidl_native, native.size()), native);
    EXPECT_EQ(decoded.heap().requests().size(), 1U);
  }
}

TEST(SocketAddress, OfALinkTravelsInPartsAndIsRebuilt) {
  const Bytes kAddresses[] = {
      link_address(0, counting(243)),
      link_address(SDL_INFO_TUNNEL_VRF, counting(8), 0, 4),
      link_address(SDL_INFO_VLAN_TAG_MAP, kVlanBlock + counting(40), 18 + 8 + 6),
      // An address length of the block alone: no maps, and no address of its own.
      link_address(SDL_INFO_VLAN_TAG_MAP, kVlanBlock + counting(32), 18),
  };
  for (const Bytes& native : kAddresses) {
    for (const Coding coding : kEveryCoding) {
      const Split split(native);
      const Bytes input = encode_native(native, coding);
      ASSERT_EQ(input, wide_union(SAI_KIND_LINK, encode(kTypeInfo<idl_sockaddr_dl>, coding, &split.parts)));
      Decoded decoded(kTypeInfo<sockaddr_idl>, coding, input);
      ASSERT_EQ(decoded.result(), std::ssize(input));
      EXPECT_EQ(Bytes(decoded.record<sockaddr_idl>()->saidl_native, native.size()), native);
      EXPECT_EQ(encode(kTypeInfo<sockaddr_idl>, coding, decoded.record(), decoded.mask()), input);

      for (size_t failing = 0; failing < decoded.heap().requests().size(); ++failing) {
        Decoded starved(kTypeInfo<sockaddr_idl>, coding);
        starved.heap().fail_request(failing);
        EXPECT_EQ(starved.decode(input), IDL_ALLOCATION_FAILURE);
      }
    }
  }
}

TEST(SocketAddress, ThatArrivedAsRawBytesIsSentOnUnchanged) {
  const Bytes with_a_pointer = link_address(SDL_INFO_AE_LACP, Bytes(sizeof(sdl_ae_lacp_opt), uint8_t{0x41}));
  const Bytes claiming_more = hex("ff 02 00 00");
  for (const Bytes& native : {with_a_pointer, claiming_more}) {
    Decoded decoded(kTypeInfo<sockaddr_idl>, kTagged, as_raw_bytes(native));
    EXPECT_EQ(tagged(*decoded.record<sockaddr_idl>()), as_raw_bytes(native));
  }
}

TEST(SocketAddress, WithoutBytesOrArmHasNoNativeForm) {
  for (const Bytes& input : {as_raw_bytes({}), wide_union(5)}) {
    Decoded decoded(kTypeInfo<sockaddr_idl>, kTagged, input);
    EXPECT_EQ(decoded.record<sockaddr_idl>()->saidl_native, nullptr);
    EXPECT_EQ(tagged(*decoded.record<sockaddr_idl>()), input);
  }
}

}  // namespace
}  // namespace test
