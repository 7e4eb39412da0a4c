// The kernel's interfaces: a device holds units, a unit families, and a family addresses.
#pragma once

#include <kmchan/idl/ifa.h>
#include <kmchan/idl/ifd.h>
#include <kmchan/idl/iff.h>
#include <kmchan/idl/ifl.h>

#include <tuple>

#include "channel/views.h"
#include "services.h"
#include "store.h"

namespace kmstandin {

constexpr bool is_add(uint8_t op) { return op == KMLIB_OP_ADD || op == KMLIB_OP_ADD_GET; }
constexpr bool is_change(uint8_t op) { return op == KMLIB_OP_CHANGE || op == KMLIB_OP_CHG_GET; }

/// Nothing can be added without what holds it, and a delete takes along all that its object holds, innermost first.
class Interfaces {
 public:
  // interfaces.cc
  Answer serve_device(const ifdev_msg& request);
  Blob walk_devices() const { return devices_.dump(); }

  // logical_interfaces.cc
  Answer serve_unit(const ifl_msg& request);
  Answer serve_family(const iff_msg& request);
  Answer serve_address(const ifa_msg& request);
  Blob walk_units() const { return units_.dump(); }

  // interface_stats.cc
  Answer serve_device_stats(const Message& request) const;
  Answer serve_alarms(const Message& request) const;
  Answer serve_unit_stats(const Message& request) const;
  Answer serve_family_stats(const Message& request) const;

 private:
  using FamilyKey = std::pair<uint32_t, uint8_t>;
  using AddressKey = std::tuple<FamilyKey, Blob>;  ///< with the local address

  /// The index that a request means: `index` itself, unless another key is given.
  std::optional<uint16_t> device_index(uint16_t index, std::string_view name, uint32_t snmp_index = 0) const;
  std::optional<uint32_t> unit_index(uint32_t index, std::string_view device, uint32_t unit) const;
  std::optional<uint32_t> unit_index(const ifl_msg& request) const;

  Answer add_device(ifdev_msg device);
  Answer add_unit(ifl_msg unit);
  Answer add_family(const FamilyKey& key, iff_msg family);

  /// Puts the deletion of everything that has lost its holder in front of the notifications of `answer`.
  Answer with_orphans_removed(Answer answer);

  Store<uint16_t, ifdev_msg> devices_;
  Store<uint32_t, ifl_msg> units_;
  Store<FamilyKey, iff_msg> families_;
  Store<AddressKey, ifa_msg> addresses_;
  uint32_t generation_ = 0;
};

}  // namespace kmstandin
