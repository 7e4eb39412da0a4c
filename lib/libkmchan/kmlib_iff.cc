// The families of logical interfaces, and their addresses.
#include <kmchan/iff.h>

#include "async/registration.h"
#include "channel/caller_options.h"
#include "channel/request.h"
#include "codecs/ifa.h"
#include "codecs/iff.h"

using namespace kmchan;

namespace {

/// Every request about a family or an address is numbered, and names the logical interface and the family.
template <class T>
void start(Request<T>& request, uint32_t index, uint8_t af) {
  request.number();
  request->idx.idx_value = index;
  request->af = af;
}

void set_filter(Request<iff_msg>& request, const iffilter& filter) {
  request->filter_len = IDL_TARGET_SIZEOF(iffilter);
  request->filter = filter;
  const ByteView blob(filter.iffi_apply_info_blob, filter.iffi_apply_info_blob_len);
  request.set_list(request->filter.iffi_apply_info_blob, request->filter.iffi_apply_info_blob_len, blob.data(),
                   static_cast<uint32_t>(blob.size()));
}

void add_address_options(Request<ifa_msg>& request, ByteView list) {
  CallerOptions options(list);
  while (const auto option = options.next()) {
    // As for devices, this one option must be whole. Here its value is the pointer to the record.
    if (option->code == RMI_AF_FE && option->value.size() < sizeof(void*)) request.refuse();
    request.add_option(option->code, option->value);
  }
  using enum CallerOptions::Ending;
  if (options.ending() == kShortLength || options.ending() == kOverrun) request.refuse();
}

int register_selected(kmlib_cookie* handle, uint8_t type, uint32_t selector, void* arg, kmlib_async_handler handler) {
  uint32_t word1 = 0;
  if ((selector & KMLIB_SELECT_STANDARD) != 0) word1 |= listen_bits_of(type).word1;
  if ((selector & KMLIB_SELECT_ALTERNATE) != 0) word1 |= alternate_listen_bits_of(type).word1;
  return kmlib_setup_async_registration(handle, type, 0, word1, arg, handler);
}

}  // namespace

int kmlib_iffm_get_common(kmlib_cookie* handle, uint32_t index, uint8_t af, const char* name, uint16_t f4,
                          uint32_t subunit, uint8_t op, iff_msg** reply, uint32_t** mask) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  Request<iff_msg> request(handle, KMLIB_TYPE_IFFAMILY, op);
  if (!request) return KMLIB_ENOMEM;
  start(request, index, af);
  request->f4 = f4;
  request->subunit = subunit;
  request.set_text(request->name, request->name_len, name, kLongestInterfaceName);
  return request.get(Read::kStandard, reply, mask);
}

int kmlib_iffm_get_by_index(kmlib_cookie* handle, uint32_t index, uint8_t af, uint8_t op, iff_msg** reply,
                            uint32_t** mask) {
  return kmlib_iffm_get_common(handle, index, af, nullptr, 0, 0, op, reply, mask);
}

int kmlib_iffm_get_by_dev_name(kmlib_cookie* handle, uint8_t af, const char* name, uint32_t subunit, uint8_t op,
                               iff_msg** reply, uint32_t** mask) {
  return kmlib_iffm_get_common(handle, 0, af, name, 0, subunit, op, reply, mask);
}

int kmlib_iffm_update(kmlib_cookie* handle, uint32_t index, uint8_t af, uint64_t flags, uint16_t mtu, uint16_t table,
                      const iffilter* filter, uint8_t op) {
  if (handle == nullptr) return KMLIB_EINVAL;
  Request<iff_msg> request(handle, KMLIB_TYPE_IFFAMILY, op);
  if (!request) return KMLIB_ENOMEM;
  start(request, index, af);
  request->flags = flags;
  request->mtu = mtu;
  request->tbl = table;
  if (filter != nullptr) set_filter(request, *filter);
  return request.send();
}

int kmlib_iffsm_get_by_index(kmlib_cookie* handle, uint32_t index, uint8_t af, uint8_t subtype, uint8_t op,
                             void** reply) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  NativeRequest<kmlib_iffstats_msg> request(handle, KMLIB_TYPE_IFF_VPLS_STATS, op, Read::kStandard);
  if (!request) return KMLIB_ENOMEM;
  request.number();
  request->iffsm_index = index;
  request->iffsm_subtype = subtype;
  request->iffsm_af = af;
  return request.get(reply);
}

int kmlib_iffm_async_register(kmlib_cookie* handle, uint32_t selector, void* arg, kmlib_async_handler handler) {
  return register_selected(handle, KMLIB_TYPE_IFFAMILY, selector, arg, handler);
}

int kmlib_ifam_get_common(kmlib_cookie* handle, uint32_t index, uint8_t af, const void* dest, uint16_t dest_plen,
                          const void* local, uint16_t local_plen, uint8_t op, ifa_msg** reply, uint32_t** mask) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  Request<ifa_msg> request(handle, KMLIB_TYPE_IFADDR, op);
  if (!request) return fail(reply, KMLIB_ENOMEM);
  start(request, index, af);
  request.set_prefix(request->dest, dest, dest_plen);
  request.set_prefix(request->local, local, local_plen);
  return request.get(Read::kStandard, reply, mask);
}

int kmlib_ifam_get_by_index(kmlib_cookie* handle, uint32_t index, uint8_t af, uint8_t op, ifa_msg** reply,
                            uint32_t** mask) {
  return kmlib_ifam_get_common(handle, index, af, nullptr, 0, nullptr, 0, op, reply, mask);
}

int kmlib_ifam_get_by_dest(kmlib_cookie* handle, uint32_t index, uint8_t af, const void* dest, uint16_t dest_plen,
                           uint8_t op, ifa_msg** reply, uint32_t** mask) {
  return kmlib_ifam_get_common(handle, index, af, dest, dest_plen, nullptr, 0, op, reply, mask);
}

int kmlib_ifam_get_by_local(kmlib_cookie* handle, uint32_t index, uint8_t af, const void* local, uint16_t local_plen,
                            uint8_t op, ifa_msg** reply, uint32_t** mask) {
  return kmlib_ifam_get_common(handle, index, af, nullptr, 0, local, local_plen, op, reply, mask);
}

int kmlib_ifam_get_by_local_dest(kmlib_cookie* handle, uint32_t index, uint8_t af, const void* dest, uint16_t dest_plen,
                                 const void* local, uint16_t local_plen, uint8_t op, ifa_msg** reply, uint32_t** mask) {
  return kmlib_ifam_get_common(handle, index, af, dest, dest_plen, local, local_plen, op, reply, mask);
}

int kmlib_ifam_update(kmlib_cookie* handle, uint32_t index, uint8_t af, const void* dest, uint16_t dest_plen,
                      const void* local, uint16_t local_plen, uint8_t op) {
  if (handle == nullptr) return KMLIB_EINVAL;
  Request<ifa_msg> request(handle, KMLIB_TYPE_IFADDR, op);
  if (!request) return KMLIB_ENOMEM;
  start(request, index, af);
  request.set_prefix(request->dest, dest, dest_plen);
  request.set_prefix(request->local, local, local_plen);
  return request.send();
}

int kmlib_ifa_pointchange(kmlib_cookie* handle, uint32_t index, uint8_t af, const void* local, uint16_t local_plen,
                          const void* options, uint32_t options_len) {
  if (handle == nullptr || options == nullptr || options_len == 0) return KMLIB_EINVAL;
  Request<ifa_msg> request(handle, KMLIB_TYPE_IFADDR, KMLIB_OP_CHANGE);
  if (!request) return KMLIB_ENOMEM;
  start(request, index, af);
  if (local_plen == 0) return KMLIB_EINVAL;
  request->flags = KMLIB_IFA_FLAG_POINTCHANGE;
  request.set_prefix(request->local, local, local_plen);
  add_address_options(request, {options, options_len});
  return request.send();
}

int kmlib_ifam_async_register(kmlib_cookie* handle, uint32_t selector, void* arg, kmlib_async_handler handler) {
  return register_selected(handle, KMLIB_TYPE_IFADDR, selector, arg, handler);
}
