// The process's cache of parsed device names and media values.
#include <kmchan/ifd.h>
#include <kmchan/ifd_info.h>
#include <kmhost/patricia.h>

#include <cerrno>
#include <limits>

#include "channel/private_handle.h"
#include "channel/reply.h"

using namespace kmchan;

namespace {

using TypeMask = uint64_t[KMHOST_IFTYPE_MASK_WORDS];

struct kmlib_ifd_info_node_t {
  struct patnode patnode;
  kmlib_ifd_info info;
  uint32_t ifi_generation;
};
using Node = kmlib_ifd_info_node_t;
static_assert(offsetof(Node, info.ifi_name) == sizeof(patnode), "the tree finds its key right behind the node");

struct {
  bool ifd_initialized;
  patroot ifd_root;
  TypeMask ifd_interest_mask;
} kmlib_ifd_info_tree;

/// The host's table may leave a type's own bit out of a word that has no other.
const TypeMask& types_related_to(uint32_t type) {
  constexpr uint32_t kBits = std::numeric_limits<uint64_t>::digits;
  TypeMask& related = interface_mask_table[type];
  if (related[type / kBits] == 0) related[type / kBits] = uint64_t{1} << type % kBits;
  return related;
}

bool is_of_interest(const char* name) {
  const TypeMask& interest = kmlib_ifd_info_tree.ifd_interest_mask;
  if (std::ranges::all_of(interest, [](uint64_t word) { return word == 0; })) return true;
  const interface_info* type = interface_info_by_pfx_match(name, 0);
  if (type == nullptr) return false;
  const auto disjoint = [](uint64_t left, uint64_t right) { return (left & right) == 0; };
  return !std::ranges::equal(types_related_to(interface_info_index(type)), interest, disjoint);
}

/// A key includes the NUL, so that no key is the beginning of another.
uint16_t key_length(const char* name) { return static_cast<uint16_t>(text_view(name, IFNAMELEN).size() + 1); }

Node* find_node(const char* name) {
  if (!kmlib_ifd_info_tree.ifd_initialized || key_length(name) > IFNAMELEN) return nullptr;
  return reinterpret_cast<Node*>(patricia_get(&kmlib_ifd_info_tree.ifd_root, key_length(name), name));
}

bool parse(const char* name, kmlib_ifd_info& info) {
  info = {};
  return name != nullptr && parse_interface(name, 0, 0, &info, 0, 0) == 0;
}

/// False if the device has no media record.
bool copy_media(const ifdev_msg& device, kmlib_ifd_info& info) {
  const auto media = list_view(device.ifdm_media, device.ifdm_media_present);
  if (media.empty()) return false;
  info.ifi_media_word1 = media[0].ifm_value13;
  info.ifi_media_word2 = media[0].ifm_value15;
  info.ifi_media_word3 = media[0].ifm_value16;
  return true;
}

/// The tree is the host's. Should it contradict its own lookup, the cache stays as it was.
int report_refusal(const char* call) {
  kmlib_err(nullptr, KMLIB_LEVEL_ERROR, "%s", call);
  return KMLIB_EINVAL;
}

int add_node(const char* name, const ifdev_msg& device) {
  Owned<Node> node = allocate<Node>();
  if (!node) {
    kmlib_err(nullptr, KMLIB_LEVEL_ERROR, "Failed to allocate memory for kmlib_ifd_info_node_t\n");
    return KMLIB_ENOMEM;
  }
  if (!parse(name, node->info)) return KMLIB_EINVAL;
  std::copy_n(name, key_length(name), node->info.ifi_name);
  node->ifi_generation = device.ifdm_generation;
  patricia_node_init_length(&node->patnode, key_length(name));
  if (patricia_add(&kmlib_ifd_info_tree.ifd_root, &node->patnode) == 0) {
    return report_refusal("patricia_add(&kmlib_ifd_info_tree.ifd_root, pnode)");
  }
  return copy_media(device, node.release()->info) ? 0 : KMLIB_EINVAL;
}

int delete_node(Node* node) {
  if (patricia_delete(&kmlib_ifd_info_tree.ifd_root, &node->patnode) == 0) {
    return report_refusal("patricia_delete(&kmlib_ifd_info_tree.ifd_root, &ifd_info->patnode)");
  }
  kmhost_free(node);
  return 0;
}

/// A device that the kernel does not know is no error: its media words stay 0.
int ask_for_media(const char* name, kmlib_ifd_info& info) {
  errno = 0;
  const PrivateHandle handle = open_private_handle();
  if (!handle) return errno != 0 ? errno : KMLIB_ENOMEM;
  Reply<ifdev_msg> device(KMLIB_TYPE_IFDEV);
  const auto get = [&](ifdev_msg** reply) {
    return kmlib_ifdm_get_by_name(handle.get(), name, KMLIB_OP_GET, reply, nullptr);
  };
  if (device.fetch(get) == 0) copy_media(*device, info);
  return 0;
}

}  // namespace

int kmlib_ifd_info_init() {
  if (kmlib_ifd_info_tree.ifd_initialized) return KMLIB_EEXIST;
  patricia_root_init(&kmlib_ifd_info_tree.ifd_root, 0, IFNAMELEN, 0);
  kmlib_ifd_info_tree.ifd_initialized = true;
  return kmlib_ifd_info_set_mask(types_related_to(KMHOST_IFTYPE_ANY_ETHERNET));
}

int kmlib_ifd_info_set_mask(const uint64_t mask[KMHOST_IFTYPE_MASK_WORDS]) {
  if (!kmlib_ifd_info_tree.ifd_initialized || mask == nullptr) return KMLIB_EINVAL;
  std::copy_n(mask, KMHOST_IFTYPE_MASK_WORDS, kmlib_ifd_info_tree.ifd_interest_mask);
  return 0;
}

int kmlib_ifd_info_update(const ifdev_msg* message, uint32_t op) {
  if (!kmlib_ifd_info_tree.ifd_initialized || message == nullptr) return KMLIB_EINVAL;
  const bool deletes = op == KMLIB_OP_DELETE;
  if (message->ifdm_name == nullptr) return deletes ? 0 : KMLIB_EINVAL;

  // A received name need not end in a NUL.
  const std::string_view received = text_view(message->ifdm_name, message->ifdm_name_len);
  if (received.size() >= IFNAMELEN) return KMLIB_EINVAL;
  char name[IFNAMELEN] = {};
  std::ranges::copy(received, name);
  if (!is_of_interest(name)) return 0;

  Node* node = find_node(name);
  if (node == nullptr) return deletes ? 0 : add_node(name, *message);
  if (node->ifi_generation != message->ifdm_generation) return KMLIB_EINVAL;
  if (deletes) return delete_node(node);
  return copy_media(*message, node->info) ? 0 : KMLIB_EINVAL;
}

int kmlib_ifd_info_get(const char* name, kmlib_ifd_info* info, uint32_t ask_kernel) {
  if (name == nullptr || info == nullptr) return KMLIB_EINVAL;
  if (const Node* node = find_node(name)) {
    *info = node->info;
    return 0;
  }
  if (!parse(name, *info)) return KMLIB_EINVAL;
  return ask_kernel != 0 && is_of_interest(name) ? ask_for_media(name, *info) : 0;
}

int kmlib_ifd_info_get_from_ifd_msg(const char* name, kmlib_ifd_info* info, const ifdev_msg* message) {
  if (info == nullptr || message == nullptr || !parse(name, *info)) return KMLIB_EINVAL;
  copy_media(*message, *info);
  return 0;
}
