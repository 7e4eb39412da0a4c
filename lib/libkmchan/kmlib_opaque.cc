// Opaque messages: payloads that daemons pass to each other through the kernel.
#include "async/registration.h"
#include "channel/request.h"

using namespace kmchan;

namespace {

/// Byte 0 of the subtype block that filters opaque messages.
constexpr uint8_t kOpaqueSubtypeSelector = 35;

}  // namespace

int kmlib_async_opaque_register(kmlib_cookie* handle, void* arg, kmlib_async_handler handler, void* subtype_block) {
  const int error = register_handler(handle, {KMLIB_TYPE_ASYNC_OPAQUE}, arg, handler);
  if (error != 0 || subtype_block == nullptr) return error;
  *static_cast<uint8_t*>(subtype_block) = kOpaqueSubtypeSelector;
  return kmlib_set_async_msg_subtype(handle, subtype_block);
}

int kmlib_async_opaque_handle(kmlib_cookie* handle, uint8_t op, const void* data, uint32_t length, void** reply,
                              uint8_t tag, uint16_t flags) {
  if (handle == nullptr || reply == nullptr) return KMLIB_EINVAL;
  const Read read = read_if((flags & KMLIB_OPAQUE_WANTS_REPLY) != 0, Read::kStandard);
  NativeRequest<kmlib_opaque_msg> request(handle, KMLIB_TYPE_ASYNC_OPAQUE, op, read);
  if (!request) return fail(reply, KMLIB_ENOMEM);
  request.number();
  request->hdr.rtsh_tag = tag;
  request->flags = flags;
  request.append(request->data_len, data, length);
  return request.get(reply);
}
