// A sorted array on the host's heap. A standard container could not report that memory has run out.
#include <kmhost/itable.h>
#include <kmhost/system.h>

#include <algorithm>

struct itable32 {
  struct Entry {
    uint32_t key;
    void* value;
  };

  Entry* begin() const { return entries; }
  Entry* end() const { return entries + count; }

  Entry* find(uint32_t key) const {
    Entry* found = std::ranges::lower_bound(*this, key, {}, &Entry::key);
    return found != end() && found->key == key ? found : nullptr;
  }

  Entry* above(uint32_t key) const { return std::ranges::upper_bound(*this, key, {}, &Entry::key); }

  bool grow() {
    constexpr size_t kFirstCapacity = 4;
    const size_t wanted = std::max(2 * capacity, kFirstCapacity);
    auto* larger = static_cast<Entry*>(kmhost_malloc(wanted * sizeof(Entry)));
    if (larger == nullptr) return false;
    std::ranges::copy(*this, larger);
    kmhost_free(entries);
    entries = larger;
    capacity = wanted;
    return true;
  }

  Entry* entries;
  size_t count;
  size_t capacity;
};

itable32* itable32_create() { return static_cast<itable32*>(kmhost_calloc(sizeof(itable32))); }

void itable32_destroy(itable32* table) {
  if (table != nullptr) kmhost_free(table->entries);
  kmhost_free(table);
}

int itable32_insert(itable32* table, void* value, const uint32_t* key) {
  if (table->find(*key) != nullptr) return KMLIB_EEXIST;
  if (table->count == table->capacity && !table->grow()) return KMLIB_ENOMEM;
  itable32::Entry* place = table->above(*key);
  std::copy_backward(place, table->end(), table->end() + 1);
  *place = {*key, value};
  ++table->count;
  return 0;
}

int itable32_remove(itable32* table, const uint32_t* key) {
  itable32::Entry* found = table->find(*key);
  if (found == nullptr) return KMLIB_ENOENT;
  std::copy(found + 1, table->end(), found);
  --table->count;
  return 0;
}

void* itable32_lookup(const itable32* table, const uint32_t* key) {
  const itable32::Entry* found = table->find(*key);
  return found != nullptr ? found->value : nullptr;
}

void* itable32_getnext(const itable32* table, const uint32_t* after, uint32_t* key) {
  const itable32::Entry* next = table->above(*after);
  if (next == table->end()) return nullptr;
  *key = next->key;
  return next->value;
}
