// The state of layer-2 objects.
#include <kmchan/idl/stp.h>

#include "format/bodies.h"
#include "format/ifstate/objects.h"
#include "format/tables.h"

namespace kmchan::format::ifstate {
namespace {

struct SpanningTree {
  uint16_t index;
  uint8_t state;
  uint8_t epoch;
  uint8_t learning_off;
  uint8_t reserved;
  uint16_t topology_generation;
};
KMLIB_ASSERT_OFFSET(SpanningTree, topology_generation, 6);

constexpr Named kPortStates[] = {
    {KMLIB_STP_STATE_DISCARDING, "Discarding"},
    {KMLIB_STP_STATE_LEARNING, "Learning"},
    {KMLIB_STP_STATE_FORWARDING, "Forwarding"},
    {KMLIB_STP_STATE_NO_CHANGE, "no-change"},
};

struct Vlan {
  uint16_t instance;
  uint8_t reserved1[146];
  uint32_t hardware_token;
  uint8_t reserved2[22];
  uint16_t index;
  uint8_t reserved3[2];
  uint16_t tag;
};
KMLIB_ASSERT_OFFSET(Vlan, tag, 178);

struct MeshGroup {
  char name[40];
  uint16_t index;
  uint8_t reserved;
  uint8_t af;
  uint16_t table;
};
KMLIB_ASSERT_OFFSET(MeshGroup, table, 44);

struct Analyzer {
  char name[132];
  uint16_t index;
  uint8_t reserved[14];
  uint32_t ingress_nexthop;
  uint32_t egress_nexthop;
  uint32_t output_nexthop;
};
KMLIB_ASSERT_OFFSET(Analyzer, output_nexthop, 156);

struct BridgeDomain {
  char name[128];
  uint16_t index;
  uint16_t table;
};
KMLIB_ASSERT_OFFSET(BridgeDomain, table, 130);

struct BridgeBinding {
  uint8_t reserved1[4];
  uint16_t domain;
  uint8_t reserved2[2];
  uint32_t index;
  uint8_t reserved3[4];
  uint16_t sub_index;
  uint8_t reserved4[6];
  uint8_t type;
};
KMLIB_ASSERT_OFFSET(BridgeBinding, type, 24);

struct FcFabric {
  uint16_t tag;
  char name[130];
  uint16_t instance;
  uint16_t index;
  uint32_t flags;
  uint8_t reserved[4];
  uint32_t l3_domain;
};
KMLIB_ASSERT_OFFSET(FcFabric, l3_domain, 144);

}  // namespace

void print_spanning_tree(Line line, ByteView info) {
  const auto tree = info.read<SpanningTree>();
  line.print("\t STP index %u STP state %s\nTC genertion %u STP epoch %u HW learning %s\n", tree.index,
             name_or(kPortStates, tree.state, "Invalid"), tree.topology_generation, tree.epoch,
             tree.learning_off != 0 ? "Disabled" : "Enabled");
}

void print_vlan(Line line, ByteView info) {
  const auto vlan = info.read<Vlan>();
  line.print("\t Vlan inst %d, Vlan index %d, Vlan tag %d, Vlan HW token %d\n", vlan.instance, vlan.index, vlan.tag,
             vlan.hardware_token);
}

void print_mesh_group(Line line, ByteView info) {
  const auto group = info.read<MeshGroup>();
  line.print("\t Meshgroup name %.*s, Meshgroup family %dMeshgroup rtb_id %d, Meshgroup index %d\n",
             KM_TEXT(text_view(group.name)), group.af, group.table, group.index);
}

void print_analyzer(Line line, ByteView info) {
  const auto analyzer = info.read<Analyzer>();
  line.print("\t Analyzer name %.*s, Analyzer index %u, Input Ingress NH %u, Input Egress NH %u, Output NH %u\n",
             KM_TEXT(text_view(analyzer.name)), analyzer.index, analyzer.ingress_nexthop, analyzer.egress_nexthop,
             analyzer.output_nexthop);
}

void print_bridge_domain(Line line, ByteView info) {
  const auto domain = info.read<BridgeDomain>();
  line.print("\t Bridge Domain name %.*s, index %u, Virtual switch rtb %u\n", KM_TEXT(text_view(domain.name)),
             domain.index, domain.table);
}

void print_bridge_binding(Line line, ByteView info) {
  const auto binding = info.read<BridgeBinding>();
  line.print("\t IfBD <Index>%u.%u Type %s<-> %u \n", binding.index, binding.sub_index,
             binding_index_type_name(binding.type), binding.domain);
}

void print_fc_fabric(Line line, ByteView info) {
  const auto fabric = info.read<FcFabric>();
  line.print(
      "\t Fabric inst %d, Fabric name %.*s, Fabric index %d, Fabric tag %d, Fabric flags %d, Fabric L3domain ID %d\n",
      fabric.instance, KM_TEXT(text_view(fabric.name)), fabric.index, fabric.tag, fabric.flags, fabric.l3_domain);
}

}  // namespace kmchan::format::ifstate
