#include "channel/reply.h"

#include "channel/socket.h"

namespace kmchan {

int exchange_framed(kmlib_cookie* handle, const void* request, Read read, void** reply, uint32_t** mask,
                    uint16_t answer) {
  if (const int error = write_framed(handle, request, nullptr, read != Read::kNone, answer)) return error;
  if (read == Read::kNone) return 0;
  const kmlib_native_hdr header = header_of(request);
  if (answer == kAnswerOfRequest) answer = answer_type(header.rtsh_type);
  return read_reply(handle, Awaited::frame(answer, header.rtsh_seq), read, reply, mask);
}

int exchange_native(kmlib_cookie* handle, const kmlib_native_hdr& request, Read read, Owned<void>& reply,
                    uint16_t answer) {
  const int error = write_native(handle, &request, request.rtsh_msglen, read != Read::kNone, answer);
  if (error == 0) return read_native(handle, Awaited::native(answer, request.rtsh_seq), read, reply);
  reply.reset();
  return error;
}

void drop_own(kmlib_cookie* handle, const Awaited& awaited, const Reading& reading) {
  // A read of anything would have taken the first message, whatever it is.
  const bool first_alone = awaited.kind == Awaited::Kind::kAnything;
  Drop::What what = Drop::What::kNothing;
  for (uint32_t step = 0; step < kLongestAnswer; ++step) {
    what = drop_next(handle, awaited, reading).what;
    if (what != Drop::What::kPassed || first_alone) break;
  }
  // The call gives up its answer, which it has dropped or which is not coming; one left behind another reader's stays
  // owed, for the next request to take off.
  const bool settled = what == Drop::What::kOwn || what == Drop::What::kNothing;
  if (settled && awaited.single() && !reading.collecting) took_answer(handle);
}

}  // namespace kmchan
