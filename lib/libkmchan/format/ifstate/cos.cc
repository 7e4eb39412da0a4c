// The state of class-of-service tables, and of what binds them to logical interfaces.
#include "format/ifstate/objects.h"

namespace kmchan::format::ifstate {
namespace {

/// A drop profile or a fragmentation map.
struct PlainTable {
  uint16_t id;
  uint16_t entries;
};
KMLIB_ASSERT_OFFSET(PlainTable, entries, 2);

/// A rewrite or classifier table.
struct TypedTable {
  uint16_t id;
  uint16_t type;
  uint16_t entries;
};
KMLIB_ASSERT_OFFSET(TypedTable, entries, 4);

struct RewriteBinding {
  uint32_t unit_index;
  uint16_t table_id;
  uint16_t table_type;
  uint16_t protocol;
  uint16_t device_index;
  uint8_t nic;
};
KMLIB_ASSERT_OFFSET(RewriteBinding, nic, 12);

struct ClassifierBinding {
  uint32_t unit_index;
  uint16_t table_id;
  uint16_t table_type;
  uint16_t device_index;
  uint8_t nic;
};
KMLIB_ASSERT_OFFSET(ClassifierBinding, nic, 10);

struct FragmapBinding {
  uint32_t unit_index;
  uint16_t table_id;
  uint16_t device_index;
  uint8_t nic;
};
KMLIB_ASSERT_OFFSET(FragmapBinding, nic, 8);

/// A policer or a shaper.
struct RateLimit {
  uint32_t unit_index;
  uint32_t bandwidth;
  uint32_t burst;
  uint16_t device_index;
  uint8_t nic;
};
KMLIB_ASSERT_OFFSET(RateLimit, nic, 14);

}  // namespace

void print_cos_fabric(Line line, ByteView info) { line.print("\tnum_entries %d\n", info.read<uint16_t>()); }

void print_drop_profile(Line line, ByteView info) {
  const auto profile = info.read<PlainTable>();
  line.print("\tprofile_id %d num_entries %d\n", profile.id, profile.entries);
}

void print_cos_table(Line line, ByteView info) {
  const auto table = info.read<TypedTable>();
  line.print("\ttable_id %d table_type %d num_entries %d\n", table.id, table.type, table.entries);
}

void print_rewrite_binding(Line line, ByteView info) {
  const auto binding = info.read<RewriteBinding>();
  line.print("\tiflidx %u table_id %d table_type %d proto %d ifdidx %d ifdnic %d\n", binding.unit_index,
             binding.table_id, binding.table_type, binding.protocol, binding.device_index, binding.nic);
}

void print_classifier_binding(Line line, ByteView info) {
  const auto binding = info.read<ClassifierBinding>();
  line.print("\tiflidx %u table_id %d table_type %d ifdidx %d ifdnic %d\n", binding.unit_index, binding.table_id,
             binding.table_type, binding.device_index, binding.nic);
}

void print_policer(Line line, ByteView info) {
  const auto limit = info.read<RateLimit>();
  line.print("\tiflidx %u ipol_bwidth %d ipol_burst %d ifdidx %d ifdnic %d\n", limit.unit_index, limit.bandwidth,
             limit.burst, limit.device_index, limit.nic);
}

void print_shaper(Line line, ByteView info) {
  const auto limit = info.read<RateLimit>();
  line.print("\tiflidx %u osha_bwidth %d osha_burst %d ifdidx %d ifdnic %d\n", limit.unit_index, limit.bandwidth,
             limit.burst, limit.device_index, limit.nic);
}

void print_route_cos(Line line, ByteView info) { line.print("\trtcos index %d", info.read<uint16_t>()); }

void print_class_queues(Line line, ByteView info) { line.print("\t num_entries %d\n", info.read<uint32_t>()); }

void print_fragmap(Line line, ByteView info) {
  const auto map = info.read<PlainTable>();
  line.print("\ttable_id %d num_entries %d\n", map.id, map.entries);
}

void print_fragmap_binding(Line line, ByteView info) {
  const auto binding = info.read<FragmapBinding>();
  line.print("\tiflidx %u table_id %d ifdidx %d ifdnic %d\n", binding.unit_index, binding.table_id,
             binding.device_index, binding.nic);
}

}  // namespace kmchan::format::ifstate
