// The one hand-written codec: a socket address is native in memory, and travels as a `sockaddr_idl_int`.
#include "codec/link_address.h"
#include "codec/type_info.h"

namespace {

using namespace kmchan::codec;

/// Bytes off the wire are never split, since the image of one kind of information record holds a pointer.
bool arrived_as_raw_bytes(const sockaddr_idl& address) {
  return address.saidl_int.sai_kind == SAI_KIND_GENERIC &&
         static_cast<void*>(address.saidl_int.sai_gen.isg_bytes) == address.saidl_native;
}

template <class Encode>
uint32_t encode_travelling_form(const sockaddr_idl& address, Encode encode) {
  kmlib_sockaddr* const native = address.saidl_native;
  if (native == nullptr || arrived_as_raw_bytes(address)) return encode(address.saidl_int);

  sockaddr_idl_int form{};
  alignas(std::max_align_t) uint8_t scratch[KMLIB_SOCKADDR_SCRATCH_SIZE];
  if (is_whole_link_address(*native)) {
    void* cursor = scratch;
    form.sai_kind = SAI_KIND_LINK;
    sockaddr_idl_split_dl(native, &form.sai_dl, &cursor);
  } else {
    form.sai_gen = {reinterpret_cast<uint8_t*>(native), native->sa_len};
  }
  return encode(form);
}

/// Gives a decoded address its native form. `result` is that of the union's decoder.
int32_t finish_decode(sockaddr_idl& address, int32_t result, Allocator allocator) {
  if (result < 0) return result;
  const sockaddr_idl_int& form = address.saidl_int;
  if (form.sai_kind == SAI_KIND_GENERIC) {
    address.saidl_native = reinterpret_cast<kmlib_sockaddr*>(form.sai_gen.isg_bytes);
  } else if (form.sai_kind == SAI_KIND_LINK) {
    const uint32_t size = sockaddr_idl_build_dl(&form.sai_dl, nullptr);
    if (size == 0) return IDL_GARBLED_MESSAGE;
    address.saidl_native = static_cast<kmlib_sockaddr*>(allocator.allocate(size));
    if (address.saidl_native == nullptr) return IDL_ALLOCATION_FAILURE;
    sockaddr_idl_build_dl(&form.sai_dl, address.saidl_native);
  }
  return result;
}

template <class Mask>
auto* form_mask(Mask* mask) {
  return mask != nullptr ? &mask->saidl_int : nullptr;
}

}  // namespace

uint32_t tlv_encode_sockaddr_idl_0(const sockaddr_idl* record, const sockaddr_idl_mask* mask, void* out,
                                   uint32_t out_len) {
  return encode_travelling_form(*record, [&](const sockaddr_idl_int& form) {
    return tlv_encode_sockaddr_idl_int_0(&form, form_mask(mask), out, out_len);
  });
}

uint32_t idr_encode_sockaddr_idl_0(const sockaddr_idl* record, void* out, uint32_t out_len) {
  return encode_travelling_form(
      *record, [&](const sockaddr_idl_int& form) { return idr_encode_sockaddr_idl_int_0(&form, out, out_len); });
}

int32_t tlv_decode_sockaddr_idl_0(sockaddr_idl* record, sockaddr_idl_mask* mask, const void* in, uint32_t in_len,
                                  idl_alloc_fn alloc_fn, void* ctx) {
  std::memset(record, 0, sizeof *record);
  const int32_t result = tlv_decode_sockaddr_idl_int_0(&record->saidl_int, form_mask(mask), in, in_len, alloc_fn, ctx);
  return finish_decode(*record, result, {alloc_fn, ctx});
}

int32_t idr_decode_sockaddr_idl_0(sockaddr_idl* record, const void* in, uint32_t in_len, idl_alloc_fn alloc_fn,
                                  void* ctx) {
  std::memset(record, 0, sizeof *record);
  const int32_t result = idr_decode_sockaddr_idl_int_0(&record->saidl_int, in, in_len, alloc_fn, ctx);
  return finish_decode(*record, result, {alloc_fn, ctx});
}

void tlv_release_sockaddr_idl_0(sockaddr_idl* record, sockaddr_idl_mask* mask, idl_free_fn free_fn, void* ctx) {
  // A raw address is the union's own bytes, and goes with them.
  if (record->saidl_int.sai_kind == SAI_KIND_LINK) Deallocator{free_fn, ctx}.free(record->saidl_native);
  tlv_release_sockaddr_idl_int_0(&record->saidl_int, form_mask(mask), free_fn, ctx);
}

void idr_release_sockaddr_idl_0(sockaddr_idl* record, idl_free_fn free_fn, void* ctx) {
  tlv_release_sockaddr_idl_0(record, nullptr, free_fn, ctx);
}
