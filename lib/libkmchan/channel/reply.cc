#include "channel/reply.h"

#include "channel/socket.h"

namespace kmchan {

int exchange_framed(kmlib_cookie* handle, const void* request, Read read, void** reply, uint32_t** mask) {
  if (const int error = kmlib_msg_write_idl(handle, request, nullptr)) return error;
  if (read == Read::kNone) return 0;
  return read == Read::kLong ? kmlib_long_msg_read_idl(handle, reply, mask) : kmlib_msg_read_idl(handle, reply, mask);
}

int exchange_native(kmlib_cookie* handle, const kmlib_native_hdr& request, Read read, Owned<void>& reply) {
  const int error = kmlib_write(handle, &request, request.rtsh_msglen);
  if (error == 0) return read_native(handle, read, reply);
  reply.reset();
  return error;
}

int read_native(kmlib_cookie* handle, Read read, Owned<void>& reply) {
  int error = 0;
  if (read == Read::kLong) {
    void* message = nullptr;
    error = kmlib_long_msg_read(handle, &message, nullptr);
    reply.reset(message);
  } else if (read == Read::kStandard) {
    if (!reply) reply.reset(kmlib_msg_malloc(handle));
    error = reply ? kmlib_msg_read(handle, reply.get(), nullptr) : KMLIB_ENOMEM;
  }
  if (error == KMLIB_ENOMEM) discard_message(handle);
  if (error != 0) reply.reset();
  return error;
}

}  // namespace kmchan
