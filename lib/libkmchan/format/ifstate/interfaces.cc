// The state of interfaces, their addresses and circuits, and the cards that hold them.
#include "format/addresses.h"
#include "format/ifstate/objects.h"

namespace kmchan::format::ifstate {
namespace {

struct Device {
  uint32_t generation;
  uint16_t index;
  char name[62];
  uint32_t snmp_id;
  uint16_t device_flags;
  uint8_t reserved[2];
  uint32_t flags;
};
KMLIB_ASSERT_OFFSET(Device, flags, 76);

/// The name follows.
struct Unit {
  uint32_t flags;
  uint32_t generation;
  uint32_t index;
  uint16_t device_index;
  uint8_t reserved[2];
  uint32_t number;
};
KMLIB_ASSERT_OFFSET(Unit, number, 16);

struct Family {
  uint32_t generation;
  uint32_t unit_index;
  uint16_t device_index;
  uint8_t reserved[2];
  uint32_t unit;
  uint16_t flags;
  uint16_t table;
  uint8_t af;
};
KMLIB_ASSERT_OFFSET(Family, af, 20);

struct Address {
  uint32_t generation;
  uint32_t unit_index;
  uint16_t device_index;
  uint8_t reserved[2];
  uint32_t unit;
  uint16_t flags;
  uint8_t local[20];
  uint8_t destination[20];
  uint16_t local_bits;
  uint16_t destination_bits;
  uint8_t af;
};
KMLIB_ASSERT_OFFSET(Address, af, 62);

struct VirtualCircuit {
  uint32_t circuit;
  uint32_t unit_index;
  uint32_t destination;
  uint32_t nexthop;
};
KMLIB_ASSERT_OFFSET(VirtualCircuit, nexthop, 12);

struct Pic {
  uint16_t index;
  uint16_t i2c_id;
};
KMLIB_ASSERT_OFFSET(Pic, i2c_id, 2);

}  // namespace

void print_device(Line line, ByteView info) {
  const auto device = info.read<Device>();
  line.print("\tifd idx %d name %.*s gen %u snmp-id = %u devflags = 0x%x flags = 0x%x\n", device.index,
             KM_TEXT(text_view(device.name)), device.generation, device.snmp_id, device.device_flags, device.flags);
}

void print_unit(Line line, ByteView info) {
  const auto unit = info.read<Unit>();
  line.print("\tifl idx %u devidx %d unit %d name %.*s gen %u flags 0x%x\n", unit.index, unit.device_index, unit.number,
             KM_TEXT(info.text(sizeof unit)), unit.generation, unit.flags);
}

void print_family(Line line, ByteView info) {
  const auto family = info.read<Family>();
  line.print("\tiff iflidx %u devidx %d unit %d af %d table %d gen %u flags 0x%x\n", family.unit_index,
             family.device_index, family.unit, family.af, family.table, family.generation, family.flags);
}

void print_address(Line line, ByteView info) {
  const auto address = info.read<Address>();
  line.print("\tifa iflidx %u devidx %d unit %d af %d gen %u flags 0x%x\n", address.unit_index, address.device_index,
             address.unit, address.af, address.generation, address.flags);
  if (line.overflowed()) return;
  line.print(
      "\tlocal prefix %s dest prefix %s\n",
      prefix_text({address.local, sizeof address.local}, address.local_bits, address.af).c_str(),
      prefix_text({address.destination, sizeof address.destination}, address.destination_bits, address.af).c_str());
}

void print_virtual_path(Line line, ByteView info) { line.print("\tifvp vpi %d\n", info.read<uint16_t>()); }

void print_virtual_circuit(Line line, ByteView info) {
  const auto vc = info.read<VirtualCircuit>();
  line.print("\tifvc vcdlci %d, ifl_index %u, ifvc_ipdst %d nh_idx %u\n", vc.circuit, vc.unit_index, vc.destination,
             vc.nexthop);
}

void print_pic(Line line, ByteView info) {
  const auto pic = info.read<Pic>();
  line.print("\tpic idx 0x%x i2c_id 0x%x\n", pic.index, pic.i2c_id);
}

}  // namespace kmchan::format::ifstate
