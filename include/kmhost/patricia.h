/// @file
/// Finding the caller's records by a key of bytes. A record holds a `patnode`, and its key at a fixed distance behind
/// that. The tree neither copies nor frees records.
#pragma once

#include <kmhost/api.h>

KMLIB_BEGIN_DECLS

/// As large as a pointer, so that whatever key follows it needs no padding.
struct patnode {
  size_t key_length;
};

struct patroot {
  void* nodes;  ///< null while the tree is empty, so there is nothing to destroy
  uint16_t longest_key;
  uint8_t key_offset;
  uint8_t key_is_pointer;
};

/// Makes an empty tree. `key_offset` bytes behind each node lies its key, or with `key_is_pointer` a pointer to that.
KMLIB_API void patricia_root_init(struct patroot* root, int key_is_pointer, uint16_t longest_key, uint8_t key_offset);

KMLIB_API void patricia_node_init_length(struct patnode* node, uint16_t key_length);

/// Return non-zero on success: an add fails if the key is taken or too long, a delete if the node is not in the tree.
KMLIB_API int patricia_add(struct patroot* root, struct patnode* node);
KMLIB_API int patricia_delete(struct patroot* root, struct patnode* node);

/// The node with exactly this key, or null.
KMLIB_API struct patnode* patricia_get(const struct patroot* root, uint16_t key_length, const void* key);

KMLIB_END_DECLS
