// The data that the routing daemon attaches to a next hop: a run of items, of which traces show those about EVPN.
#include <kmchan/format_nexthop.h>
#include <kmchan/idl/nexthop_info.h>

#include "format/addresses.h"
#include "format/tables.h"

namespace kmchan::format {
namespace {

struct ItemHead {
  uint16_t type;
  uint16_t length;  ///< with this head, and without the padding up to a word
};

struct EvpnItem {
  ItemHead head;
  uint32_t table_index;
  uint16_t reserved0;
  uint16_t kind;
  uint32_t peer;
  Esi esi;
  uint16_t reserved1;
  uint8_t tag_type;
  uint8_t tag[4];  ///< most significant byte first
  uint8_t reserved2[3];
};
static_assert(offsetof(EvpnItem, kind) == 10 && offsetof(EvpnItem, esi) == 16 && offsetof(EvpnItem, tag) == 29);

/// The one `tag_type` that is not a VLAN.
constexpr uint8_t kServiceTag = 2;

/// The types of the EVPN items, which are also the values of their `kind`.
constexpr Named kEvpnKinds[] = {
    {10, "indr for Control Plane learned MAC"},
    {11, "indr for BUM traffic"},
    {12, "indr for BUM Traffic with SH Label"},
};

/// Empty if there is none before the data end, or before an item whose length cannot be right.
ByteView last_evpn_item(ByteView rest) {
  ByteView last;
  while (!rest.empty()) {
    const auto head = rest.read<ItemHead>();
    if (head.length == 0 || head.length > rest.size()) break;
    const size_t room = round_up(head.length);
    if (name_or(kEvpnKinds, head.type, nullptr) != nullptr) last = rest.sub(0, room);
    rest = rest.sub(room);
  }
  return last;
}

void print_evpn_item(Line line, const EvpnItem& item) {
  line.print("rpd-tlv: %s, rtb-id %d, esi %s, %s %d, peer-id %s ", get_indr_nh_evpn_tlv_str(item.kind),
             item.table_index, esi_text(item.esi).c_str(), item.tag_type == kServiceTag ? "isid" : "vlan",
             ByteView(item.tag, sizeof item.tag).read_big_endian<uint32_t>(), ipv4_text(item.peer).c_str());
}

}  // namespace
}  // namespace kmchan::format

using namespace kmchan::format;

void rnh_decode_opaque_tlv(const opaque_data* data, char* text, uint32_t nexthop_type) {
  if (text == nullptr) return;
  text[0] = '\0';
  const auto type = static_cast<uint8_t>(nexthop_type);
  if (data == nullptr || (type != KMLIB_NH_TYPE_ULST && type != KMLIB_NH_TYPE_INDR)) return;
  const kmchan::ByteView item = last_evpn_item({data->od_data, static_cast<uint16_t>(data->od_data_len)});
  if (!item.empty()) print_evpn_item(BufferLine(text, KMLIB_FORMAT_FULL_SIZE), item.read<EvpnItem>());
}

char* get_indr_nh_evpn_tlv_str(uint32_t kind) {
  static char text[64];
  const BufferLine line(text, sizeof text);
  const auto low_bits = static_cast<uint16_t>(kind);
  if (const char* name = name_or(kEvpnKinds, low_bits, nullptr)) {
    line.print("%s", name);
  } else {
    line.print("Error: indr for Unknown TLV type =%d", low_bits);
  }
  return text;
}
