// The dependencies of generic configuration objects.
#include <kmchan/gencfg_lists.h>

#include <utility>

#include "channel/memory.h"
#include "channel/views.h"

using namespace kmchan;

int kmlib_gencfg_add_depend_storage(kmlib_gencfg_req* req, void* buffer, uint32_t size) {
  if (req == nullptr || buffer == nullptr || size < KMLIB_GENCFG_DEPEND_SIZE) return -1;
  req->depinfo = static_cast<kmlib_gencfg_depinfo*>(std::memset(buffer, 0, KMLIB_GENCFG_DEPEND_SIZE))->entries;
  req->depinfo_count = 0;
  req->flags |= KMLIB_GENCFG_FLAG_DEPINFO;
  return 0;
}

int kmlib_gencfg_create_depend(kmlib_gencfg_req* req) {
  if (req == nullptr) return -1;
  if (Owned<kmlib_gencfg_depinfo> storage = allocate<kmlib_gencfg_depinfo>()) {
    return kmlib_gencfg_add_depend_storage(req, storage.release(), KMLIB_GENCFG_DEPEND_SIZE);
  }
  req->depinfo = nullptr;
  kmlib_err(nullptr, KMLIB_LEVEL_ERROR, "Failed to allocate memory for gencfg_depinfo_t\n");
  return -1;
}

void kmlib_gencfg_delete_depend(kmlib_gencfg_req* req) {
  if (req == nullptr) return;
  kmhost_free(std::exchange(req->depinfo, nullptr));
  req->depinfo_count = 0;
}

int kmlib_gencfg_add_depinfo(kmlib_gencfg_req* req, uint8_t field2, uint16_t field3, uint16_t field4, uint16_t data_len,
                             const void* data, uint8_t field1) {
  if (req == nullptr || data_len == 0 || data == nullptr || field2 >= KMLIB_GENCFG_DEPEND_FIELD2_LIMIT) return -1;
  if (req->depinfo == nullptr || req->depinfo_count >= KMLIB_GENCFG_MAX_DEPENDS) return -1;
  // The request points to the entries, with which the storage starts.
  auto& storage = *reinterpret_cast<kmlib_gencfg_depinfo*>(req->depinfo);
  const size_t used = storage.data_used + round_up(data_len);
  if (used > sizeof storage.data) return -1;

  uint8_t* copy = storage.data + storage.data_used;
  std::memcpy(copy, data, data_len);
  storage.entries[req->depinfo_count++] = {field1, field2, field3, field4, 0, copy, data_len};
  storage.data_used = static_cast<uint16_t>(used);
  return 0;
}
