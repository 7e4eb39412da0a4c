// Nothing walks a tree in order, so a hash table serves: it too finds a key in time proportional to its length.
#include <kmhost/patricia.h>

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

using Nodes = std::unordered_map<std::string_view, patnode*>;

Nodes* nodes_of(const patroot* root) { return static_cast<Nodes*>(root->nodes); }

std::string_view key_of(const patroot* root, const patnode* node) {
  const char* place = reinterpret_cast<const char*>(node + 1) + root->key_offset;
  const char* key = place;
  if (root->key_is_pointer != 0) std::memcpy(&key, place, sizeof key);
  return {key, node->key_length};
}

}  // namespace

void patricia_root_init(patroot* root, int key_is_pointer, uint16_t longest_key, uint8_t key_offset) {
  *root = {nullptr, longest_key, key_offset, key_is_pointer != 0};
}

void patricia_node_init_length(patnode* node, uint16_t key_length) { node->key_length = key_length; }

int patricia_add(patroot* root, patnode* node) {
  if (node->key_length > root->longest_key) return 0;
  if (root->nodes == nullptr) root->nodes = new Nodes;
  return nodes_of(root)->emplace(key_of(root, node), node).second;
}

int patricia_delete(patroot* root, patnode* node) {
  const std::string_view key = key_of(root, node);
  if (patricia_get(root, static_cast<uint16_t>(key.size()), key.data()) != node) return 0;
  nodes_of(root)->erase(key);
  if (nodes_of(root)->empty()) {
    delete nodes_of(root);
    root->nodes = nullptr;
  }
  return 1;
}

patnode* patricia_get(const patroot* root, uint16_t key_length, const void* key) {
  if (root->nodes == nullptr) return nullptr;
  const auto found = nodes_of(root)->find({static_cast<const char*>(key), key_length});
  return found != nodes_of(root)->end() ? found->second : nullptr;
}
