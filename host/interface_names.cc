/*
 * Finds an interface's type from the letters that its name begins with, and checks whole names. A
 * type's index is its place in kTypes, so reordering that table changes both the indexes and the
 * bits of the masks.
 */
#include <kmhost/interface_names.h>

#include <algorithm>
#include <cstring>
#include <string_view>

struct interface_info {
  std::string_view prefix;
  bool is_ethernet;
};

namespace {

/// A type's index is its place here, counted from 1.
constexpr interface_info kTypes[] = {
    {"ae", true},  {"af", true},  {"et", true}, {"eth", true}, {"fe", true},  {"ge", true},
    {"mge", true}, {"sxe", true}, {"xe", true}, {"xle", true}, {"lo", false}, {"ot", false},
};

constexpr uint32_t index_of(const interface_info& type) { return static_cast<uint32_t>(&type - kTypes + 1); }

struct RelatedTypes {
  constexpr RelatedTypes() {
    for (const interface_info& type : kTypes) {
      // Bit 1 stands for "ae", the first type, and bit 0 stays clear. Only word 0 is filled, which
      // has room for indexes up to 63.
      if (type.is_ethernet) masks[KMHOST_IFTYPE_ANY_ETHERNET][0] |= uint64_t{1} << index_of(type);
    }
  }
  uint64_t masks[KMHOST_IFTYPE_COUNT][KMHOST_IFTYPE_MASK_WORDS] = {};
};
constinit RelatedTypes related_types;

// Not <cctype>: a name must not depend on the locale.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_visible(char c) { return c > ' ' && c <= '~'; }

}  // namespace

uint64_t (*const interface_mask_table)[KMHOST_IFTYPE_MASK_WORDS] = related_types.masks;

// The whole run of leading letters must equal a prefix: "ge-0/0/0" gives "ge", but "gex-0" gives
// "gex" and so null.
const interface_info* interface_info_by_pfx_match(const char* name, int) {
  const std::string_view text = name;
  const std::string_view prefix(text.begin(), std::ranges::find_if_not(text, is_letter));
  const interface_info* found = std::ranges::find(kTypes, prefix, &interface_info::prefix);
  return found != std::end(kTypes) ? found : nullptr;
}

uint32_t interface_info_index(const interface_info* type) { return index_of(*type); }

int parse_interface(const char* name, int, int, kmlib_ifd_info* parsed, int, int) {
  const std::string_view text(name, strnlen(name, IFNAMELEN));
  // A name with no terminator within IFNAMELEN is refused. An empty one fails too, as its first
  // character is no letter.
  if (text.size() == IFNAMELEN || !is_letter(name[0]) || !std::ranges::all_of(text, is_visible)) return -1;
  // An unknown prefix is no error: the name still parses, with type 0.
  const interface_info* type = interface_info_by_pfx_match(name, 0);
  *parsed = {.ifi_type = type != nullptr ? index_of(*type) : 0};
  std::ranges::copy(text, parsed->ifi_name);
  return 0;
}
