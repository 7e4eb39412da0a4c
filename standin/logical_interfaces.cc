// Logical interfaces, their families and their addresses.
#include <kmchan/idl/option.h>

#include "interfaces.h"

namespace kmstandin {
namespace {

using kmchan::list_view;
using kmchan::text_view;

/// Above the SNMP index of every device.
constexpr uint32_t kUnitSnmpBase = 100000;

// The bytes become part of an address's key. The prefix length does not, so two prefixes with
// equal bytes share one key.
Blob bytes_of(const prefix& address) {
  const auto bytes = list_view(address.pfx_addr, address.pfx_addr_len);
  return {bytes.begin(), bytes.end()};
}

/// A prefix that a request leaves out matches any.
bool matches(const prefix& wanted, const prefix& kept) {
  return wanted.pfx_plen == 0 || (wanted.pfx_plen == kept.pfx_plen && bytes_of(wanted) == bytes_of(kept));
}

// Sets or clears one bit of the unit's mask. With subset 3 the bit is 0x8: a nonzero value turns a
// mask of 0x1 into 0x9, and zero turns it back. A subset out of range leaves the mask as it was.
void set_subset(ifl_msg& unit, const if_subset_iif_params& change) {
  if (change.subset >= KMLIB_IFL_SUBSET_IIF_COUNT) return;
  const uint32_t bit = 1U << change.subset;
  unit.subset_iif_mask =
      static_cast<uint16_t>(change.subset_value != 0 ? unit.subset_iif_mask | bit : unit.subset_iif_mask & ~bit);
}

/// A change is about one thing: its option, its address, or else the flags.
ifl_msg changed(ifl_msg unit, const ifl_msg& request) {
  // The kept unit is the base, so whatever the chosen branch does not assign survives the change.
  // Only the header comes from the request in every case.
  unit.hdr = request.hdr;
  if (request.f13 == KMLIB_IFL_POINTCHANGE) {
    for (const rts_msg_info* option : list_view(request.hdr.rtsh_info, request.hdr.rtsh_info_len)) {
      if (option->rmi_code == RMI_IF_SUBSET_IIF_PARAMS) set_subset(unit, option->rmi_arm.if_subset_iif_params);
    }
  } else if (request.addrs_count != 0) {
    unit.addrs = request.addrs;
    unit.addrs_count = request.addrs_count;
  } else {
    unit.flags = request.flags;
    unit.privflags = request.privflags;
  }
  return unit;
}

/// A change replaces all but the family's identity.
iff_msg changed(const iff_msg& family, iff_msg request) {
  // These fields tie the record to its unit. The address family needs no copy, because the key
  // that found the record was built from the request's own.
  request.idx = family.idx;
  request.name = family.name;
  request.name_len = family.name_len;
  request.subunit = family.subunit;
  request.gen = family.gen;
  return request;
}

// Takes a new destination unless the point-change flag is set; then only the header changes.
ifa_msg changed(ifa_msg address, const ifa_msg& request) {
  address.hdr = request.hdr;
  if ((request.flags & KMLIB_IFA_FLAG_POINTCHANGE) == 0) address.dest = request.dest;
  return address;
}

template <class Key, class T>
Answer change(Store<Key, T>& store, const Key& key, const T& request) {
  // The overload of `changed` for T decides what survives. Without a current object there is
  // nothing to merge, so the request goes to the store as it is.
  const T* current = store.find(key);
  return store.change(key, current != nullptr ? changed(*current, request) : request, request.hdr.rtsh_op);
}

/// Puts the deletion of each object for which `is_orphan` holds in front of the notifications of `answer`.
template <class Key, class T, class Predicate>
void remove_orphans(Store<Key, T>& store, Predicate is_orphan, Answer& answer) {
  // Removing each key before the next search is what ends the loop. The deletions are collected
  // first so that they keep their order when they go in front.
  std::vector<Message> deletions;
  while (const auto key = store.key_where(is_orphan)) deletions.push_back(store.remove(*key).notifications.front());
  answer.notifications.insert(answer.notifications.begin(), deletions.begin(), deletions.end());
}

}  // namespace

// Cascades a removal downwards. Units must go first, then families, then addresses, because each
// test looks for the parent in the store just pruned. As each step puts its deletions in front,
// listeners hear the reverse: for a deleted unit with one family and one address, the address, the
// family, then the unit.
Answer Interfaces::with_orphans_removed(Answer answer) {
  const auto lacks_device = [&](const ifl_msg& unit) { return devices_.find(unit.ifd_index) == nullptr; };
  const auto lacks_unit = [&](const iff_msg& family) { return units_.find(family.idx.idx_value) == nullptr; };
  const auto lacks_family = [&](const ifa_msg& address) {
    return families_.find({address.idx.idx_value, address.af}) == nullptr;
  };
  remove_orphans(units_, lacks_device, answer);
  remove_orphans(families_, lacks_unit, answer);
  remove_orphans(addresses_, lacks_family, answer);
  return answer;
}

std::optional<uint32_t> Interfaces::unit_index(uint32_t index, std::string_view device, uint32_t unit) const {
  // A given index is returned without a check that the unit exists, and 0 without a device name
  // stays 0. Only a failed search by name gives no value.
  if (index != 0 || device.empty()) return index;
  return units_.key_where(
      [&](const ifl_msg& kept) { return kept.unit == unit && text_view(kept.name, kept.name_len) == device; });
}

// An index of its own wins, then the SNMP index, then the device index with the unit number. The
// name is used only when all three indexes are 0.
std::optional<uint32_t> Interfaces::unit_index(const ifl_msg& request) const {
  const uint32_t snmp_index = request.snmp_index.idx_value;
  if (request.idx.idx_value != 0 || (snmp_index == 0 && request.ifd_index == 0)) {
    return unit_index(request.idx.idx_value, text_view(request.name, request.name_len), request.unit);
  }
  return units_.key_where([&](const ifl_msg& kept) {
    return snmp_index != 0 ? kept.snmp_index.idx_value == snmp_index
                           : kept.ifd_index == request.ifd_index && kept.unit == request.unit;
  });
}

Answer Interfaces::serve_unit(const ifl_msg& request) {
  const uint8_t op = request.hdr.rtsh_op;
  if (is_add(op)) return add_unit(request);
  const std::optional<uint32_t> index = unit_index(request);
  if (!index) return {.error = KMLIB_ENOENT};
  if (op == KMLIB_OP_DELETE) return with_orphans_removed(units_.remove(*index));
  return is_change(op) ? change(units_, *index, request) : units_.apply(*index, request, op);
}

// An index or an SNMP index of 0 leaves the choice to the kernel.
Answer Interfaces::add_unit(ifl_msg unit) {
  // A device that cannot be resolved becomes index 0, so the one null check below covers both
  // failed lookups.
  const ifdev_msg* device =
      devices_.find(device_index(unit.ifd_index, text_view(unit.name, unit.name_len)).value_or(0));
  if (device == nullptr) return {.error = KMLIB_ENOENT};
  // Name and index are copied from the device, so later searches by name work even if the request
  // gave only an index.
  unit.ifd_index = device->ifdm_index;
  unit.name = device->ifdm_name;
  unit.name_len = device->ifdm_name_len;
  // Passing 0 forces the search by name, so a second unit with the same number on a device is
  // refused even under another index.
  if (unit_index(0, text_view(unit.name, unit.name_len), unit.unit)) return {.error = KMLIB_EEXIST};
  // A reference, so that the chosen index lands in the record as well as in the key.
  uint32_t& index = unit.idx.idx_value;
  // One above the highest in use: after units 1 and 4 comes 5, and the gap is not filled.
  if (index == 0) index = units_.objects().empty() ? 1 : units_.objects().rbegin()->first + 1;
  // Needs the final index: unit 5 gets 100005.
  if (unit.snmp_index.idx_value == 0) unit.snmp_index.idx_value = kUnitSnmpBase + index;
  // Units, families and addresses draw from this same counter.
  unit.gen = ++generation_;
  return units_.add(index, unit, unit.hdr.rtsh_op);
}

Answer Interfaces::serve_family(const iff_msg& request) {
  const uint8_t op = request.hdr.rtsh_op;
  const auto index = unit_index(request.idx.idx_value, text_view(request.name, request.name_len), request.subunit);
  if (!index) return {.error = KMLIB_ENOENT};
  const FamilyKey key{*index, request.af};
  if (is_add(op)) return add_family(key, request);
  if (op == KMLIB_OP_DELETE) return with_orphans_removed(families_.remove(key));
  return is_change(op) ? change(families_, key, request) : families_.apply(key, request, op);
}

Answer Interfaces::add_family(const FamilyKey& key, iff_msg family) {
  const ifl_msg* unit = units_.find(key.first);
  if (unit == nullptr) return {.error = KMLIB_ENOENT};
  // Identity comes from the unit, so a family added by name alone still carries the index that
  // addresses and the orphan test look up.
  family.idx = unit->idx;
  family.name = unit->name;
  family.name_len = unit->name_len;
  family.subunit = unit->unit;
  family.gen = ++generation_;
  return families_.add(key, family, family.hdr.rtsh_op);
}

Answer Interfaces::serve_address(const ifa_msg& request) {
  const uint8_t op = request.hdr.rtsh_op;
  const FamilyKey family{request.idx.idx_value, request.af};
  const AddressKey own_key{family, bytes_of(request.local)};
  if (is_add(op)) {
    // The family must exist before its addresses, since an address without one counts as an orphan
    // at the next cascade.
    if (families_.find(family) == nullptr) return {.error = KMLIB_ENOENT};
    if (request.local.pfx_plen == 0) return {.error = KMLIB_EINVAL};
    ifa_msg address = request;
    address.gen = ++generation_;
    return addresses_.add(own_key, address, op);
  }
  // A change needs the exact local address; it is not searched for by destination.
  if (is_change(op)) return change(addresses_, own_key, request);
  // A key without an address sorts before all of its family's, so a walk can start from it.
  if (op == KMLIB_OP_GETNEXT && (request.local.pfx_plen != 0 || request.dest.pfx_plen == 0)) {
    return addresses_.get(own_key, op);
  }
  // Other requests may name an address by destination, by local address, by both or by neither,
  // and get the first match within the family. A walk that gives only a destination continues from
  // the address found here.
  const auto key = addresses_.key_where([&](const ifa_msg& kept) {
    return FamilyKey{kept.idx.idx_value, kept.af} == family && matches(request.dest, kept.dest) &&
           matches(request.local, kept.local);
  });
  return key ? addresses_.apply(*key, request, op) : Answer{.error = KMLIB_ENOENT};
}

}  // namespace kmstandin
