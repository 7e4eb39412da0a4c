// The statistics of one route.
#include <kmchan/route_stats.h>

#include <cerrno>
#include <chrono>

#include "async/registration.h"
#include "async/set_aside.h"
#include "channel/request.h"
#include "channel/socket.h"

using namespace kmchan;

namespace {

/// What `rtst_field29` holds in every request.
constexpr uint8_t kRequestMark = 1;

constexpr int kNoTimeLimit = -1;

/// Rounds up, so that the wait is never shorter than asked, unless that is longer than the host can wait.
int milliseconds_of(const timeval& timeout) {
  using namespace std::chrono;
  constexpr milliseconds longest(INT_MAX);
  if (seconds(timeout.tv_sec) > floor<seconds>(longest)) return INT_MAX;
  const milliseconds wait = seconds(timeout.tv_sec) + ceil<milliseconds>(microseconds(timeout.tv_usec));
  return static_cast<int>(std::min(wait, longest).count());
}

int copy_statistics(ByteView reply, kmlib_rtstats& stats) {
  const auto fixed = reply.read<kmlib_rtstats_msg>();
  const size_t offset = fixed.hdr.rtsh_fixed_len + round_up(prefix_size(fixed.rtst_plen));
  if (!reply.has(0, sizeof fixed) || fixed.rtst_valid == 0 || !reply.has(offset, sizeof stats)) return KMLIB_ENOENT;
  stats = reply.read<kmlib_rtstats>(offset);
  return 0;
}

/// Drops the reply to a request whose wait is refused, if it is queued. What comes before it is passed over as a read
/// of the reply would: a notification is kept for its handler, and an answer to an earlier request dropped; anything
/// else ends it.
void drop_reply(kmlib_cookie* handle) {
  for (uint32_t messages = 0; messages < kLongestAnswer; ++messages) {
    kmlib_native_hdr next{};
    uint32_t length = 0;
    if (peek_length(handle->fd, length, &next) != sizeof next) return;
    const ByteView header(&next, sizeof next);
    const bool own = !is_frame(header) && next.rtsh_type == KMLIB_TYPE_RTSTATS && next.rtsh_seq == handle->seq;
    if (!own && !is_asynchronous(handle) && !is_stale(handle, header)) return;
    if (!own && is_asynchronous(handle)) {
      set_aside_next(handle);
      continue;
    }
    // Read, so that an earlier answer has its mismatch reported.
    Owned<void> message;
    std::optional<ByteView> taken;
    take_message(handle, message, taken);
    if (own) return;
  }
}

}  // namespace

int kmlib_rtstats_get(kmlib_cookie* handle, uint8_t field23, uint16_t field26, uint8_t field28, uint32_t field36,
                      uint16_t plen, const uint8_t* prefix, kmlib_rtstats* stats, const timeval* timeout) {
  if (handle == nullptr || prefix == nullptr || stats == nullptr) return KMLIB_EINVAL;
  NativeRequest<kmlib_rtstats_msg> request(handle, KMLIB_TYPE_RTSTATS, KMLIB_OP_GET, Read::kNone);
  if (!request) return KMLIB_ENOMEM;
  request.number();
  request->hdr.rtsh_tag = field23;
  request->rtst_field26 = field26;
  request->rtst_field28 = field28;
  request->rtst_field29 = kRequestMark;
  request->rtst_field36 = field36;
  request.append(request->rtst_plen, prefix, prefix_size(plen));
  request->rtst_plen = plen;  // in bits, where append() has counted bytes
  if (const int error = request.send()) return error;

  // A bad timeout fails the wait, not the request. The host would take it for no limit.
  if (timeout != nullptr && (timeout->tv_sec < 0 || timeout->tv_usec < 0)) {
    drop_reply(handle);
    return KMLIB_EINVAL;
  }
  // A signal must not end the wait early: the reply would then answer the next request.
  const int ready = wait_readable(handle->fd, timeout != nullptr ? milliseconds_of(*timeout) : kNoTimeLimit);
  if (ready <= 0) return ready == 0 ? KMLIB_EAGAIN : errno;
  Owned<void> reply;
  if (const int error = read_native(handle, Read::kLong, reply)) return error;
  return copy_statistics(native_view(reply.get(), KMLIB_TYPE_RTSTATS), *stats);
}
