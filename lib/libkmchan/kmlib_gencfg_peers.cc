// The peers of generic configuration objects: lists of indexes, and masks of slots and sub-units.
#include <kmchan/gencfg_lists.h>

#include <utility>

#include "channel/memory.h"
#include "channel/views.h"

using namespace kmchan;

namespace {

constexpr uint32_t kBitsPerWord = 32;
constexpr uint32_t kSlotsPerWord = 6;
constexpr uint32_t kBitsPerSlot = 5;
constexpr uint8_t kSlotAndSubunit = KMLIB_GENCFG_PEER_SLOT | KMLIB_GENCFG_PEER_SUBUNIT;

/// Some bits of one word of a peer mask; none for a peer that has no place in it.
struct MaskBits {
  uint32_t word = 0;
  uint32_t bits = 0;

  bool are_in(const uint32_t* words) const { return (words[word] & bits) != 0; }
};

MaskBits slot_bit(uint32_t slot, uint32_t offset = 0) {
  const uint32_t bit = slot % kSlotsPerWord * kBitsPerSlot + offset;
  return slot < KMLIB_GENCFG_SLOTS && bit < kBitsPerWord ? MaskBits{slot / kSlotsPerWord, 1U << bit} : MaskBits{};
}

MaskBits subunit_bit(uint32_t slot, uint32_t subunit) {
  return subunit < KMLIB_GENCFG_SUBUNITS ? slot_bit(slot, 1 + subunit) : MaskBits{};
}

MaskBits bits_of_peer(uint8_t type, uint16_t index) {
  if (type == KMLIB_GENCFG_PEER_SLOT) return slot_bit(index);
  const uint32_t slot = index / KMLIB_GENCFG_SUBUNITS;
  const MaskBits subunit = subunit_bit(slot, index % KMLIB_GENCFG_SUBUNITS);
  if (type == KMLIB_GENCFG_PEER_SUBUNIT) return subunit;
  if ((type & kSlotAndSubunit) != kSlotAndSubunit) return {};
  // The slot's own bit stands for the peer where its sub-unit has none.
  const MaskBits whole = slot_bit(slot);
  return {whole.word, whole.bits | subunit.bits};
}

bool is_mask(const gencfg_peerinfo& peer) { return peer.peer_index.choice == GENCFG_PEER_INDEX_MASK; }

gencfg_peerinfo* first_mask(gencfg_peerinfo* peers, uint32_t count) {
  const std::span<gencfg_peerinfo> list = list_view(peers, count);
  const auto found = std::ranges::find_if(list, is_mask);
  return found != list.end() ? &*found : nullptr;
}

/// The index of a peer that is not a mask.
uint16_t single_index(const gencfg_peer_index_type& index) {
  return index.choice == GENCFG_PEER_INDEX_IFD ? index.type_ifd.index : index.type_default.index;
}

/// An entry that is zero but for these two, down to its padding: statistics requests send entries as they lie.
void start_entry(gencfg_peerinfo& entry, uint8_t type, uint32_t choice) {
  std::memset(&entry, 0, sizeof entry);
  entry.peer_type = type;
  entry.peer_index.choice = choice;
}

bool uses_mask(uint16_t major_type) {
  if (major_type == KMLIB_GENCFG_MAJOR_GENERIC2) {
    int32_t enabled = 0;
    size_t size = sizeof enabled;
    return sysctlbyname("kern.gencfg_cfg2_peermask", &enabled, &size, nullptr, 0) == 0 && enabled == 1;
  }
  return major_type == KMLIB_GENCFG_MAJOR_FIREWALL || major_type == KMLIB_GENCFG_MAJOR_VBF ||
         major_type == KMLIB_GENCFG_MAJOR_SVCPIC_SUBSCRIBER;
}

int add_to_mask(kmlib_gencfg_req& req, uint8_t type, uint16_t index) {
  const auto [word, bits] = bits_of_peer(type, index);
  if (bits == 0 && index < KMLIB_GENCFG_PEER_NO_SLOT) {
    kmlib_err(nullptr, KMLIB_LEVEL_ERROR, "Creation of gencfg peer mask failed \n");
    return -1;
  }
  gencfg_peerinfo* entry = first_mask(req.peers, req.peer_count);
  if (entry == nullptr) {
    entry = &req.peers[req.peer_count++];
    start_entry(*entry, type, GENCFG_PEER_INDEX_MASK);
  }
  entry->peer_type = type;
  entry->peer_index.type_peer_mask.words[word] |= bits;
  return 0;
}

/// A list keeps to one kind of index, and a mask counts as default ones.
bool may_follow(uint32_t existing, uint32_t added) {
  if (existing == GENCFG_PEER_INDEX_MASK) return added == GENCFG_PEER_INDEX_DEFAULT;
  return added == existing && (added == GENCFG_PEER_INDEX_DEFAULT || added == GENCFG_PEER_INDEX_IFD);
}

bool is_allowed_capacity(uint32_t capacity) {
  if (capacity <= KMLIB_GENCFG_MAX_PEERS) return true;
  kmlib_err(nullptr, KMLIB_LEVEL_ERROR, "Number of peers exceeds %d\n", KMLIB_GENCFG_MAX_PEERS);
  return false;
}

/// The index of the first peer of a mask, slot by slot and in each slot sub-unit by sub-unit, or -1.
int first_in_mask(const gencfg_peerinfo& peer) {
  const uint32_t* words = peer.peer_index.type_peer_mask.words;
  for (uint32_t slot = 0; slot < KMLIB_GENCFG_SLOTS; ++slot) {
    for (uint32_t subunit = 0; subunit < KMLIB_GENCFG_SUBUNITS; ++subunit) {
      const int index = kmlib_gencfg_get_peer_index_from_peer_mask(words, peer.peer_type, slot, subunit);
      if (index >= 0) return index;
    }
  }
  return -1;
}

}  // namespace

int kmlib_gencfg_add_peerinfo_storage(kmlib_gencfg_req* req, uint32_t capacity, void* buffer, uint32_t size) {
  if (req == nullptr || !is_allowed_capacity(capacity) || buffer == nullptr) return -1;
  if (size < capacity * sizeof(gencfg_peerinfo)) {
    kmlib_err(nullptr, KMLIB_LEVEL_ERROR, "buffer space too small for number of peers %d\n",
              static_cast<int>(capacity));
    return -1;
  }
  req->peers = static_cast<gencfg_peerinfo*>(std::memset(buffer, 0, capacity * sizeof(gencfg_peerinfo)));
  req->peer_count = 0;
  req->peer_capacity = static_cast<uint8_t>(capacity);
  return 0;
}

int kmlib_gencfg_create_peerinfo(kmlib_gencfg_req* req, uint32_t capacity) {
  if (req == nullptr || !is_allowed_capacity(capacity)) return -1;
  const uint32_t size = capacity * uint32_t{sizeof(gencfg_peerinfo)};
  req->peers = allocate<gencfg_peerinfo>(size).release();
  if (req->peers != nullptr) return kmlib_gencfg_add_peerinfo_storage(req, capacity, req->peers, size);
  kmlib_err(nullptr, KMLIB_LEVEL_ERROR, "Failed to allocate memory for gencfg_peerinfo_t\n");
  return -1;
}

void kmlib_gencfg_delete_peerinfo(kmlib_gencfg_req* req) {
  if (req == nullptr) return;
  kmhost_free(std::exchange(req->peers, nullptr));
  req->peer_count = 0;
}

int kmlib_gencfg_add_peerinfo(kmlib_gencfg_req* req, const kmlib_gencfg_peerinfo* peer) {
  if (req == nullptr || peer == nullptr) return -1;
  if (req->peer_count >= req->peer_capacity) {
    kmlib_err(nullptr, KMLIB_LEVEL_ERROR, "Number of gencfg peers exceeds %d\n", req->peer_capacity);
    return -1;
  }
  if (req->peers == nullptr) return -1;

  const uint32_t choice = peer->peer_index.choice;
  if (req->peer_count != 0 && !may_follow(req->peers[0].peer_index.choice, choice)) {
    kmlib_err(nullptr, KMLIB_LEVEL_ERROR, "%s: Peer Index choice mismatch, Existing: %d New: %d\n", __func__,
              static_cast<int>(req->peers[0].peer_index.choice), static_cast<int>(choice));
    return -1;
  }
  if (choice != GENCFG_PEER_INDEX_DEFAULT && choice != GENCFG_PEER_INDEX_IFD) {
    kmlib_err(nullptr, KMLIB_LEVEL_ERROR, "OBJECT TYPE invalid\n");
    return -1;
  }

  const uint16_t index = single_index(peer->peer_index);
  if (choice == GENCFG_PEER_INDEX_DEFAULT && uses_mask(req->major_type)) {
    return add_to_mask(*req, peer->peer_type, index);
  }
  gencfg_peerinfo& entry = req->peers[req->peer_count++];
  start_entry(entry, peer->peer_type, choice);
  (choice == GENCFG_PEER_INDEX_IFD ? entry.peer_index.type_ifd.index : entry.peer_index.type_default.index) = index;
  return 0;
}

int kmlib_gencfg_is_peer_present_in_peerinfo(const kmlib_gencfg_req* req, uint8_t type, uint16_t index) {
  if (req == nullptr || (type != KMLIB_GENCFG_PEER_SLOT && type != KMLIB_GENCFG_PEER_SUBUNIT)) return 0;
  const gencfg_peerinfo* entry = first_mask(req->peers, req->peer_count);
  return entry != nullptr && bits_of_peer(type, index).are_in(entry->peer_index.type_peer_mask.words) ? 1 : 0;
}

const uint32_t* kmlib_gencfg_get_peer_info(const gencfg_msg* message) {
  const gencfg_peerinfo* entry = message != nullptr ? first_mask(message->peerinfo, message->peerinfo_count) : nullptr;
  return entry != nullptr ? entry->peer_index.type_peer_mask.words : nullptr;
}

int kmlib_gencfg_get_peer_index_from_peer_mask(const uint32_t* words, uint8_t type, uint32_t slot, uint32_t subunit) {
  if (words == nullptr) return -1;
  if (type == KMLIB_GENCFG_PEER_SLOT) return slot_bit(slot).are_in(words) ? static_cast<int>(slot) : -1;
  if ((type & KMLIB_GENCFG_PEER_SUBUNIT) == 0 || !subunit_bit(slot, subunit).are_in(words)) return -1;
  return static_cast<int>(slot * KMLIB_GENCFG_SUBUNITS + subunit);
}

int kmlib_gencfg_get_peer_index(const gencfg_msg* message, uint32_t position) {
  if (message == nullptr || position >= list_view(message->peerinfo, message->peerinfo_count).size()) return -1;
  const gencfg_peerinfo& peer = message->peerinfo[position];
  switch (peer.peer_index.choice) {
    case GENCFG_PEER_INDEX_DEFAULT:
    case GENCFG_PEER_INDEX_IFD: return single_index(peer.peer_index);
    // A bit that two slots share cannot be told apart: in slot order it reads as a high sub-unit of the first.
    case GENCFG_PEER_INDEX_MASK: return first_in_mask(peer);
    default: return -1;
  }
}

int kmlib_gencfg_peer_info_compare(const kmlib_gencfg_peerinfo* first, uint32_t first_count,
                                   const kmlib_gencfg_peerinfo* second, uint32_t second_count) {
  if ((first == nullptr && first_count != 0) || (second == nullptr && second_count != 0)) return 1;
  const auto same_mask = [](const gencfg_peerinfo& one, const gencfg_peerinfo& other) {
    return is_mask(one) && is_mask(other) &&
           std::ranges::equal(one.peer_index.type_peer_mask.words, other.peer_index.type_peer_mask.words);
  };
  return std::ranges::equal(list_view(first, first_count), list_view(second, second_count), same_mask) ? 0 : 1;
}
