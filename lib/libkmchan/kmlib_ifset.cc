// Interface sets.
#include <kmchan/ifset.h>

#include "channel/memory.h"
#include "channel/views.h"
#include "walk_keys.h"

using namespace kmchan;

int kmlib_iflsetm_get_common(kmlib_cookie* handle, uint32_t index, uint8_t op, iflset_blob* set) {
  kmlib_gencfg_req req{
      .major_type = KMLIB_GENCFG_MAJOR_IFLSET, .key_len = sizeof index, .key = &index, .flags = KMLIB_GENCFG_FLAG_KEY};
  gencfg_msg* reply = nullptr;
  const int error = kmlib_gencfg_get(handle, &req, op, &reply, nullptr);
  const Owned<gencfg_msg> owner(reply);
  if (error != 0 || set == nullptr) return error;

  iflset_blob decoded;
  const int consumed = tlv_decode_iflset_blob_0(&decoded, nullptr, req.blob, req.blob_len, nullptr, nullptr);
  // The decoder stops without an error at an element that is cut short.
  if (consumed < 0 || static_cast<uint32_t>(consumed) != req.blob_len) return KMLIB_EINVAL;
  *set = decoded;
  return 0;
}

int kmlib_iflsetm_get_by_index(kmlib_cookie* handle, uint32_t index, uint8_t op, iflset_blob* set) {
  return kmlib_iflsetm_get_common(handle, index, op, set);
}

int kmlib_iflsetm_get_by_name(kmlib_cookie* handle, const char* name, uint32_t op, iflset_blob* set) {
  if (name == nullptr || set == nullptr || (op != KMLIB_OP_GET && op != KMLIB_OP_GETNEXT)) return KMLIB_EINVAL;
  const std::string_view wanted = text_view(name, sizeof set->iflset_name);
  iflset_blob next;
  bool follows_match = false;
  // The next key comes from the publisher's blob, so a wrong one could send the walk round for ever.
  WalkKeys<uint32_t> keys(0);
  for (uint32_t index = 0;; index = next.index) {
    if (const int error = kmlib_iflsetm_get_common(handle, index, KMLIB_OP_GETNEXT, &next)) return error;
    if (follows_match) break;
    follows_match = text_view(next.iflset_name) == wanted;
    if (follows_match && op == KMLIB_OP_GET) break;
    if (!keys.advance(next.index)) return KMLIB_ENOENT;
  }
  *set = next;
  return 0;
}
