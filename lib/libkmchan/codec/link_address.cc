#include "codec/link_address.h"

#include <kmchan/idl/link_info.h>

#include <span>

#include "codec/wire.h"

namespace kmchan::codec {
namespace {

constexpr uint32_t kHeadSize = sizeof(kmlib_sockaddr_dl);
constexpr uint32_t kLongestAddress = UINT8_MAX;

/// A point-to-multipoint circuit is a `vpci_info` followed by this many `atm_mpt_repl_info`.
constexpr uint32_t kReplications = 3;

constexpr uint8_t kVlanInterfaceType = 135;
/// The address of a VLAN interface is never shorter than this, even when it has no tags.
constexpr uint32_t kShortestVlanAddress = 62;

/// A `vlan_tag_idl` in a native address, where each of its two lists has exactly two items.
struct VlanBlock {
  uint16_t list1[2];
  uint16_t attr2, attr3, attr4;
  uint16_t list5[2];
  uint16_t attr6, attr7;
};
static_assert(sizeof(VlanBlock) == 18);

/// The size of an arm's memory image, for the kinds whose native form is that image; else 0.
uint32_t image_size(uint32_t kind) {
  switch (kind) {
    case SDL_INFO_TUNNEL_VRF: return sizeof(tunnel_vrf_parms);
    case SDL_INFO_TCC_ETHER: return sizeof(tcc_ether_info);
    case SDL_INFO_PPP: return sizeof(ppp_ifl_sdl_info);
    case SDL_INFO_KEEPALIVE: return sizeof(ifka_conf);
    case SDL_INFO_ML_IFL: return sizeof(ml_ifl_opt);
    case SDL_INFO_ML: return sizeof(mlopt);
    case SDL_INFO_AGG: return sizeof(agg_opt);
    case SDL_INFO_VPCI: return sizeof(vpci_info);
    case SDL_INFO_LMI: return sizeof(iflmi_conf);
    case SDL_INFO_MFR: return sizeof(ifmfr_conf);
    case SDL_INFO_AE_LACP: return sizeof(sdl_ae_lacp_opt);
    case SDL_INFO_ATM_MPT_REPL: return sizeof(atm_mpt_repl_info);
    default: return 0;
  }
}

bool is_known_kind(uint32_t kind) { return kind == SDL_INFO_VLAN_TAG_MAP || image_size(kind) != 0; }

/// The kinds of the information records at the end of an address of kind `kind`.
std::span<const uint32_t> trailing_kinds(const uint32_t& kind) {
  static constexpr uint32_t kMultipoint[1 + kReplications] = {SDL_INFO_VPCI, SDL_INFO_ATM_MPT_REPL,
                                                              SDL_INFO_ATM_MPT_REPL, SDL_INFO_ATM_MPT_REPL};
  if (kind == SDL_INFO_ATM_MPT_REPL) return kMultipoint;
  return {&kind, image_size(kind) != 0 ? 1U : 0U};
}

uint32_t trailing_size(uint32_t kind) {
  uint32_t size = 0;
  for (const uint32_t each : trailing_kinds(kind)) size += image_size(each);
  return size;
}

/// The address length of a VLAN address counts the block and the maps; what is left is less than one map.
uint32_t vlan_map_count(const kmlib_sockaddr_dl& head) {
  return static_cast<uint32_t>((head.sdl_alen - sizeof(VlanBlock)) / sizeof(vlan_map_idl));
}

uint64_t vlan_size(uint32_t maps) { return sizeof(VlanBlock) + uint64_t{maps} * sizeof(vlan_map_idl); }

bool is_whole(const kmlib_sockaddr_dl& head) {
  if (head.sdl_info_kind != SDL_INFO_VLAN_TAG_MAP) return head.sdl_len >= kHeadSize + trailing_size(head.sdl_info_kind);
  return head.sdl_alen >= sizeof(VlanBlock) && head.sdl_len >= kHeadSize + vlan_size(vlan_map_count(head));
}

/// Only for an address of at least kHeadSize bytes, which need not be aligned.
kmlib_sockaddr_dl head_of(const void* native) {
  kmlib_sockaddr_dl head;
  std::memcpy(&head, native, sizeof head);
  return head;
}

/// Takes memory from the caller's cursor.
class Scratch {
 public:
  explicit Scratch(void** cursor) : cursor_(cursor) {}

  template <class T>
  T* zeroed(size_t count) {
    auto* start = static_cast<uint8_t*>(*cursor_);
    start += padding(reinterpret_cast<uintptr_t>(start), alignof(T));
    const size_t size = count * sizeof(T);
    *cursor_ = start + size + padding(size);
    return static_cast<T*>(std::memset(start, 0, size));
  }

  template <class T>
  T* copy(const void* from, size_t count) {
    return static_cast<T*>(std::memcpy(zeroed<T>(count), from, count * sizeof(T)));
  }

 private:
  void** cursor_;
};

static_assert((1 + kReplications) * sizeof(sdl_info) + kLongestAddress <= KMLIB_SOCKADDR_SCRATCH_SIZE);

void split_vlan(const uint8_t* from, uint32_t maps, idl_sockaddr_dl& parts, Scratch& scratch) {
  VlanBlock block;
  std::memcpy(&block, from, sizeof block);
  parts.isdl_info = scratch.zeroed<sdl_info>(1);
  parts.isdl_info_count = 1;
  parts.isdl_info->sdl_kind = SDL_INFO_VLAN_TAG_MAP;
  parts.isdl_alen = static_cast<uint8_t>(parts.isdl_alen - vlan_size(maps));

  vlan_tag_map_idl& map = parts.isdl_info->vlan_tag_map_idl;
  map.vtm_tag = {scratch.copy<uint16_t>(block.list1, 2), 2, block.attr2, block.attr3, block.attr4,
                 scratch.copy<uint16_t>(block.list5, 2), 2, block.attr6, block.attr7};
  map.vtm_maps = maps != 0 ? scratch.copy<vlan_map_idl>(from + sizeof block, maps) : nullptr;
  map.vtm_maps_count = maps;
}

void split_images(const uint8_t* from, uint32_t kind, idl_sockaddr_dl& parts, Scratch& scratch) {
  const std::span<const uint32_t> kinds = trailing_kinds(kind);
  sdl_info* item = parts.isdl_info = scratch.zeroed<sdl_info>(kinds.size());
  parts.isdl_info_count = static_cast<uint32_t>(kinds.size());
  for (const uint32_t each : kinds) {
    item->sdl_kind = each;
    std::memcpy(reinterpret_cast<uint8_t*>(item++) + offsetof(sdl_info, vpci_info), from, image_size(each));
    from += image_size(each);
  }
  // The selector length of a native tunnel address counts its information record.
  if (kind == SDL_INFO_TUNNEL_VRF) parts.isdl_slen = static_cast<uint8_t>(parts.isdl_slen - image_size(kind));
}

/// Whether splitting the built address would find these very records again. Anything else is refused: it would let
/// plain data pass for a record, and one record holds a pointer.
bool follows_native_layout(std::span<const sdl_info> items, uint32_t address_length) {
  if (items.empty()) return true;
  const uint32_t kind = static_cast<uint8_t>(items.back().sdl_kind);
  if (!is_known_kind(kind)) return std::ranges::none_of(items, is_known_kind, &sdl_info::sdl_kind);
  if (kind == SDL_INFO_VLAN_TAG_MAP) {
    // A longer address would count as further maps, for which a decoded mask has no item masks.
    return items.size() == 1 && items.front().sdl_kind == kind && address_length < sizeof(vlan_map_idl);
  }
  return std::ranges::equal(items, trailing_kinds(kind), {}, &sdl_info::sdl_kind);
}

uint32_t map_count(const vlan_tag_map_idl& map) { return map.vtm_maps != nullptr ? map.vtm_maps_count : 0; }

void build_vlan(const vlan_tag_map_idl& map, uint8_t* to) {
  const vlan_tag_idl& tag = map.vtm_tag;
  VlanBlock block{{}, tag.attr2, tag.attr3, tag.attr4, {}, tag.attr6, tag.attr7};
  if (tag.attr1 != nullptr) std::copy_n(tag.attr1, std::min(tag.attr1_count, 2U), block.list1);
  if (tag.attr5 != nullptr) std::copy_n(tag.attr5, std::min(tag.attr5_count, 2U), block.list5);
  std::memcpy(to, &block, sizeof block);
  copy_bytes(to + sizeof block, map.vtm_maps, map_count(map) * sizeof(vlan_map_idl));
}

void build_images(std::span<const sdl_info> items, uint8_t* to) {
  for (const sdl_info& item : items) {
    copy_bytes(to, reinterpret_cast<const uint8_t*>(&item) + offsetof(sdl_info, vpci_info), image_size(item.sdl_kind));
    to += image_size(item.sdl_kind);
  }
}

}  // namespace

bool is_whole_link_address(const kmlib_sockaddr& native) {
  return native.sa_len >= kHeadSize && native.sa_family == KMLIB_AF_LINK && is_whole(head_of(&native));
}

}  // namespace kmchan::codec

using namespace kmchan::codec;

void sockaddr_idl_split_dl(const kmlib_sockaddr* native, idl_sockaddr_dl* parts, void** cursor) {
  *parts = {};
  if (native->sa_len < kHeadSize) return;
  const kmlib_sockaddr_dl head = head_of(native);
  *parts = {
      head.sdl_family, {head.sdl_index}, head.sdl_type, head.sdl_nlen, head.sdl_alen, head.sdl_slen, {}, 0, {}, 0};

  Scratch scratch(cursor);
  std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(native) + kHeadSize, head.sdl_len - kHeadSize);
  const uint32_t kind = is_whole(head) ? head.sdl_info_kind : 0;
  if (kind == SDL_INFO_VLAN_TAG_MAP) {
    split_vlan(data.data(), vlan_map_count(head), *parts, scratch);
    data = data.subspan(static_cast<size_t>(vlan_size(vlan_map_count(head))));
  } else if (is_known_kind(kind)) {
    data = data.first(data.size() - trailing_size(kind));
    split_images(data.data() + data.size(), kind, *parts, scratch);
  }
  if (!data.empty() || !is_known_kind(kind)) parts->isdl_data = scratch.copy<uint8_t>(data.data(), data.size());
  parts->isdl_data_len = static_cast<uint32_t>(data.size());
}

uint32_t sockaddr_idl_build_dl(const idl_sockaddr_dl* parts, void* out) {
  const std::span<const sdl_info> items(parts->isdl_info, parts->isdl_info != nullptr ? parts->isdl_info_count : 0);
  if (!follows_native_layout(items, parts->isdl_alen)) return 0;
  const auto kind = static_cast<uint8_t>(items.empty() ? 0 : items.back().sdl_kind);
  const uint32_t data_size = parts->isdl_data != nullptr ? parts->isdl_data_len : 0;
  const uint64_t tags_size = kind == SDL_INFO_VLAN_TAG_MAP ? vlan_size(map_count(items.front().vlan_tag_map_idl)) : 0;
  uint64_t size = uint64_t{kHeadSize} + tags_size + data_size + trailing_size(kind);

  const bool short_untagged_vlan = items.empty() && parts->isdl_family == KMLIB_AF_LINK &&
                                   parts->isdl_type == kVlanInterfaceType && size < kShortestVlanAddress;
  if (tags_size != 0 || short_untagged_vlan) size = std::max<uint64_t>(size, kShortestVlanAddress);
  if (size > kLongestAddress) return 0;
  if (out == nullptr) return static_cast<uint32_t>(size);

  const kmlib_sockaddr_dl head = {
      .sdl_len = static_cast<uint8_t>(size),
      .sdl_family = parts->isdl_family,
      .sdl_info_kind = kind,
      .sdl_zero = 0,
      .sdl_index = parts->isdl_index.isdl_index_value,
      .sdl_type = parts->isdl_type,
      .sdl_nlen = parts->isdl_nlen,
      .sdl_alen = static_cast<uint8_t>(short_untagged_vlan ? sizeof(VlanBlock) : parts->isdl_alen + tags_size),
      .sdl_slen = static_cast<uint8_t>(parts->isdl_slen + (kind == SDL_INFO_TUNNEL_VRF ? image_size(kind) : 0)),
  };
  std::memset(out, 0, head.sdl_len);
  std::memcpy(out, &head, sizeof head);
  uint8_t* const body = static_cast<uint8_t*>(out) + kHeadSize;
  if (tags_size != 0) build_vlan(items.front().vlan_tag_map_idl, body);
  copy_bytes(body + tags_size, parts->isdl_data, data_size);
  build_images(items, body + data_size);
  return head.sdl_len;
}
