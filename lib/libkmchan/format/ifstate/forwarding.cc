// The state of route tables, routes and next hops.
#include <kmchan/idl/nexthop_info.h>
#include <kmchan/idl/notify.h>

#include <cinttypes>

#include "format/addresses.h"
#include "format/ifstate/objects.h"

namespace kmchan::format::ifstate {
namespace {

/// The name follows.
struct RouteTable {
  uint16_t index;
  uint16_t flags;
  uint32_t prflags;
  uint8_t af;
  int8_t offset;
  uint8_t reserved[14];
};
KMLIB_ASSERT_SIZE(RouteTable, 24);

struct Route {
  uint8_t type;
  uint8_t af;
  uint8_t protocol;
  uint8_t reserved1;
  uint8_t logical_router;
  uint8_t feature_id;
  uint8_t reserved2[2];
  uint32_t nexthop;
  uint32_t interface;
  uint16_t prefix_bits;
  uint16_t table;
  uint32_t forwarding_nexthop;
  uint32_t interface_list_nexthop;
  uint32_t p2mp_nexthop;
  uint32_t ign;
  uint8_t prefix[20];
  uint16_t flags;
  uint16_t kernel_flags;
  uint16_t refcount;
};
KMLIB_ASSERT_OFFSET(Route, refcount, 60);

/// The name follows.
struct NameTableEntry {
  uint8_t table;
  uint8_t reserved;
  uint16_t index;
};
KMLIB_ASSERT_OFFSET(NameTableEntry, index, 2);

/// An indirect next hop's version follows, or the children of a composite one.
struct Nexthop {
  uint8_t type;
  uint8_t pfe;
  uint8_t af;
  uint8_t reserved1;
  uint16_t flags;
  uint8_t reserved2[2];
  uint32_t kernel_flags;
  uint32_t index;
  uint32_t sub_index;
  uint32_t refcount;
  uint64_t adders;
  uint32_t hardware_id;
  uint8_t reserved3[4];
  uint64_t forwarding_flags;
  uint32_t family_unit;
  uint16_t logical_router;
  uint8_t table;
  uint8_t reserved4;
  uint32_t parent;
  uint32_t user_flags;
};
KMLIB_ASSERT_OFFSET(Nexthop, user_flags, 60);

struct Children {
  uint32_t indexes[128];
  uint32_t count;
};
KMLIB_ASSERT_OFFSET(Children, count, 512);

/// The data follows.
struct Broadcast {
  uint32_t subtype;
  uint32_t sender;
  uint32_t length;
};
KMLIB_ASSERT_OFFSET(Broadcast, length, 8);

/// The entries follow, kNexthopEntrySize bytes apart.
struct NexthopList {
  uint32_t subtype;
  uint32_t count;
};
KMLIB_ASSERT_OFFSET(NexthopList, count, 4);

/// The start of an entry.
struct NexthopEntry {
  uint32_t nexthop;
  uint32_t id;
};
KMLIB_ASSERT_OFFSET(NexthopEntry, id, 4);

constexpr size_t kNexthopEntrySize = 276;

void print_children(Line line, const Children& children) {
  line.print("Composite Child NH info\nNum of Child NHs = %d\n", children.count);
  for (const uint32_t child : array_view(children.indexes, children.count)) line.print("idx=%d\n", child);
}

void print_broadcast(Line line, ByteView info) {
  const auto broadcast = info.read<Broadcast>();
  line.print("\t\t Sender peer index %d, length = %d\n\t\t data = ", broadcast.sender, broadcast.length);
  for (const uint8_t byte : info.sub(sizeof broadcast, broadcast.length)) line.print("0x%x ", byte);
}

void print_nexthop_list(Line line, ByteView info, const char* id_name) {
  const auto list = info.read<NexthopList>();
  line.print("\t\t nh_entries = %d\n", list.count);
  ByteView rest = info.sub(sizeof list);
  for (uint32_t i = 0; i < list.count && !rest.empty(); ++i, rest = rest.sub(kNexthopEntrySize)) {
    const auto entry = rest.read<NexthopEntry>();
    line.print("\t\t nh_index %8u %s %8u \n", entry.nexthop, id_name, entry.id);
  }
}

}  // namespace

void print_route_table(Line line, ByteView info) {
  const auto table = info.read<RouteTable>();
  line.print("\trtb name %.*s tid %d af %d flags 0x%x prflags 0x%x off %d\n", KM_TEXT(info.text(sizeof table)),
             table.index, table.af, table.flags, table.prflags, table.offset);
}

void print_route(Line line, ByteView info) {
  const auto route = info.read<Route>();
  line.print(
      "\troute type %s (%d) af %s proto %d tid %d lrid %d featureid %d nhidx %d ifidx %d fwdnhidx %d iflistnhidx %d "
      "p2mpnhid %d ign %d prefix %s plen %d flags 0x%x kflags 0x%x refcnt %d\n",
      kmlib_format_route_type(route.type), route.type, kmlib_format_af(route.af), route.protocol, route.table,
      route.logical_router, route.feature_id, route.nexthop, route.interface, route.forwarding_nexthop,
      route.interface_list_nexthop, route.p2mp_nexthop, route.ign,
      prefix_text({route.prefix, sizeof route.prefix}, route.prefix_bits, route.af).c_str(), route.prefix_bits,
      route.flags, route.kernel_flags, route.refcount);
}

void print_name_table(Line line, ByteView info) {
  const auto entry = info.read<NameTableEntry>();
  line.print("ntbl \ttable %d idx %d name %.*s\n", entry.table, entry.index, KM_TEXT(info.text(sizeof entry)));
}

void print_nexthop_head(Line line, ByteView info) {
  const auto hop = info.read<Nexthop>();
  line.print(
      "\t\trnh idx %u subnh_idx %u hw_id 0x%x type %s (%d) pfe %d af %d ref %d flags 0x%x kflags 0x%x "
      "fwd_flags 0x%" PRIx64 " af_ifl %u tid %u lr_id %u parent_nh_idx %u rnh_user flags 0x%x adders 0x%" PRIx64 "\n",
      hop.index, hop.sub_index, hop.hardware_id, kmlib_format_nexthop_type(hop.type), hop.type, hop.pfe, hop.af,
      hop.refcount, hop.flags, hop.kernel_flags, hop.forwarding_flags, hop.family_unit, hop.table, hop.logical_router,
      hop.parent, hop.user_flags, hop.adders);
}

void print_nexthop(Line line, ByteView info) {
  print_nexthop_head(line, info);
  const ByteView rest = info.sub(sizeof(Nexthop));
  switch (info.read<Nexthop>().type) {
    case KMLIB_NH_TYPE_COMP: return print_children(line, rest.read<Children>());
    case KMLIB_NH_TYPE_INDR:
      if (const auto version = rest.read<uint32_t>()) line.print("nh-version id = %u\n", version);
      return;
    default: return;
  }
}

void print_notification(Line line, ByteView info) {
  switch (info.read<uint32_t>()) {
    case NTI_PFE_BROADCAST: return print_broadcast(line, info);
    case NTI_NH_SID_CHANGE: return print_nexthop_list(line, info, "oam_id");
    case NTI_NH_VID: return print_nexthop_list(line, info, "version_id");
    default: return;
  }
}

}  // namespace kmchan::format::ifstate
