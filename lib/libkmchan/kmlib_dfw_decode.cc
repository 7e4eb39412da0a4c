// Filter headers and filter state as records, from blobs and from compiled headers.
#include <syslog.h>

#include "channel/memory.h"
#include "kmlib_dfw_blob.h"

using namespace kmchan;

namespace {

constexpr size_t kLongestName = KMLIB_DFW_NAME_SIZE - 1;

/// The configuration numbers the kinds of filter differently from the kernel, and has one number for all the others.
uint8_t semantic_of(uint8_t kind) {
  constexpr uint8_t kFirstKind = 1;
  constexpr uint8_t kLastKind = 2;
  constexpr uint8_t kOtherSemantic = 5;
  return kind >= kFirstKind && kind <= kLastKind ? kind - kFirstKind : kOtherSemantic;
}

/// Leaves a NUL behind every string, because a publisher may have left it out and callers print the names.
void* alloc_terminated(uint32_t size, void* /*context*/) { return kmhost_calloc(size_t{size} + 1); }

/// Only a failure of the decoder refuses the blob: a publisher may leave every field out, and an encoding that stops
/// early still gives the fields before the cut.
int decode_tagged_head(ByteView payload, _dfw_filter_head& dfh) {
  const auto size = static_cast<uint32_t>(payload.size());
  const int32_t used = tlv_decode__dfw_filter_head_0(&dfh, nullptr, payload.data(), size, alloc_terminated, nullptr);
  if (used >= 0) return 0;
  return used == IDL_ALLOCATION_FAILURE ? KMLIB_ENOMEM : KMLIB_EINVAL;
}

/// Sets `name` to a new copy of a legacy name. Its length is the one that the blob claims, if the copy is that long.
bool copy_legacy_name(char*& name, uint32_t& length, const char* field, uint8_t claimed_length) {
  const std::string_view text = text_view(field, kLongestName);
  name = allocate<char>(text.size() + 1).release();
  if (name == nullptr) return false;
  std::ranges::copy(text, name);
  length = static_cast<uint32_t>(std::min<size_t>(claimed_length, text.size() + 1));
  return true;
}

int decode_legacy_head(ByteView blob, _dfw_filter_head& dfh) {
  if (blob.size() < sizeof(dfw::LegacyFilterHead)) return KMLIB_EINVAL;
  const auto legacy = blob.read<dfw::LegacyFilterHead>();
  dfh.dfh_key.filter_index = legacy.filter_index;
  dfh.dfh_type = legacy.type;
  dfh.dfh_semantic = legacy.semantic;
  dfh.field_5 = legacy.field_5;
  dfh.field_7 = legacy.field_7;
  dfh.dfh_optimization = legacy.optimization;
  dfh.dfh_app_type = legacy.app_type;
  dfh.dfh_af = legacy.af;
  dfh.field_11 = legacy.field_11;
  std::ranges::copy(legacy.hash, dfh.dfh_hash);

  if (!copy_legacy_name(dfh.dfh_name, dfh.dfh_name_len, legacy.name, legacy.name_len)) return KMLIB_ENOMEM;
  if (!copy_legacy_name(dfh.dfh_ifname, dfh.dfh_ifname_len, legacy.ifname, legacy.ifname_len)) return KMLIB_ENOMEM;
  dfh.field_17 = allocate<uint8_t>(sizeof legacy.field_17).release();
  if (dfh.field_17 == nullptr) return KMLIB_ENOMEM;
  std::ranges::copy(legacy.field_17, dfh.field_17);
  dfh.field_17_len = sizeof legacy.field_17;
  return 0;
}

/// Copies a name of a compiled header into the caller's buffer: the bytes of the length that the header claims and of
/// a NUL after them, as far as the buffer holds them, up to an earlier NUL and with zeros after that. The record's
/// length is the claimed one, but never more than the buffer holds, so that what reads the record by its lengths stays
/// inside the buffer.
void copy_compiled_name(char* buffer, uint32_t& length, const char (&field)[KMLIB_DFW_NAME_SIZE],
                        uint8_t claimed_length) {
  length = 0;
  if (buffer == nullptr) return;
  const size_t copied = std::min<size_t>(size_t{claimed_length} + 1, KMLIB_DFW_NAME_SIZE);
  const std::string_view text = text_view(field, copied);
  std::fill(std::ranges::copy(text, buffer).out, buffer + copied, '\0');
  length = std::min<uint32_t>(claimed_length, KMLIB_DFW_NAME_SIZE);
}

/// Returns what a decoder does: the bytes used, or 0 or less.
int32_t decode_state(ByteView blob, _dfw_filter_state& state) {
  if (dfw::form_of(blob) == dfw::BlobForm::kTagged) {
    const ByteView payload = dfw::tagged_payload(blob);
    const auto size = static_cast<uint32_t>(payload.size());
    return tlv_decode__dfw_filter_state_0(&state, nullptr, payload.data(), size, heap_alloc, nullptr);
  }
  if (blob.size() < sizeof(dfw::LegacyFilterState)) return IDL_GARBLED_MESSAGE;
  const auto legacy = blob.read<dfw::LegacyFilterState>();
  state.key.filter_index = legacy.filter_index;
  state.flags = legacy.flags;
  return sizeof legacy;
}

}  // namespace

int kmlib_dfwfhm_decode(const void* blob, uint32_t length, _dfw_filter_head* dfh) {
  if (dfh == nullptr) return KMLIB_EINVAL;
  *dfh = {};
  const ByteView bytes(blob, length);
  const bool tagged = dfw::form_of(bytes) == dfw::BlobForm::kTagged;
  const int error = tagged ? decode_tagged_head(dfw::tagged_payload(bytes), *dfh) : decode_legacy_head(bytes, *dfh);
  if (error != 0) kmlib_free_dfh_var(dfh);
  return error;
}

void kmlib_free_dfh_var(_dfw_filter_head* dfh) {
  if (dfh == nullptr) return;
  tlv_release__dfw_filter_head_0(dfh, nullptr, heap_free, nullptr);
  dfh->dfh_name = nullptr;
  dfh->dfh_ifname = nullptr;
  dfh->field_17 = nullptr;
}

void kmlib_dfwm_to_dfwfhm(const dfw_msg* reply, _dfw_filter_head* dfh) {
  if (reply == nullptr || dfh == nullptr) return;
  const auto compiled = ByteView(reply->data, reply->data_len).read<kmlib_dfw_compiled_head>();
  dfh->dfh_key.filter_index = reply->idx;
  dfh->dfh_type = KMLIB_DFW_HEAD_TYPE_COMPILED;
  dfh->dfh_semantic = semantic_of(compiled.kind);
  dfh->field_6 = compiled.field_6;
  dfh->dfh_app_type = compiled.app_type;
  dfh->dfh_af = reply->af;
  dfh->field_11 = compiled.field_11;
  copy_compiled_name(dfh->dfh_name, dfh->dfh_name_len, compiled.name, compiled.name_len);
  copy_compiled_name(dfh->dfh_ifname, dfh->dfh_ifname_len, compiled.ifname, compiled.ifname_len);
  std::ranges::copy(compiled.hash, dfh->dfh_hash);
}

_dfw_filter_state* kmlib_dfwfsm_decode(const gencfg_msg* message) {
  Owned<_dfw_filter_state> state = allocate<_dfw_filter_state>();
  const ByteView blob = message != nullptr ? ByteView(message->blob, message->blob_len) : ByteView();
  if (!state) {
    syslog(LOG_ERR, "Cannot allocate memory");
  } else if (dfw::form_of(blob) == dfw::BlobForm::kNone) {
    syslog(LOG_ERR, "idl_peek_magic failed!!");
  } else if (const int32_t used = decode_state(blob, *state); used <= 0) {
    syslog(LOG_ERR, "Error in decoding filter state, errorcode = %d", used);
  } else {
    return state.release();
  }
  return nullptr;
}
