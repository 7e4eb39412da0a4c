#include "channel/reply.h"

#include "channel/socket.h"

namespace kmchan {

int exchange_framed(kmlib_cookie* handle, const void* request, Read read, void** reply, uint32_t** mask) {
  if (const int error = kmlib_msg_write_idl(handle, request, nullptr)) return error;
  if (read == Read::kNone) return 0;
  return read_reply(handle, read, reply, mask);
}

int exchange_native(kmlib_cookie* handle, const kmlib_native_hdr& request, Read read, Owned<void>& reply) {
  const int error = kmlib_write(handle, &request, request.rtsh_msglen);
  if (error == 0) return read_native(handle, read, reply);
  reply.reset();
  return error;
}

}  // namespace kmchan
