// The statistics of one route.
#include <kmchan/route_stats.h>

#include <cerrno>
#include <chrono>

#include "channel/account.h"
#include "channel/reader.h"
#include "channel/request.h"

using namespace kmchan;

namespace {

/// What `rtst_field29` holds in every request.
constexpr uint8_t kRequestMark = 1;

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
  // The call reads its answer itself, after the wait, and takes only statistics for it.
  request.reads_later();
  request.answered_by(KMLIB_TYPE_RTSTATS);
  if (const int error = request.send()) return error;

  const Awaited reply = Awaited::native(KMLIB_TYPE_RTSTATS, request->hdr.rtsh_seq);
  // A bad timeout fails the wait, not the request, whose reply must not answer the next one: the call takes what has
  // come of it without waiting, and what has not is owed late. The host would take the timeout for no limit.
  const bool bad_timeout = timeout != nullptr && (timeout->tv_sec < 0 || timeout->tv_usec < 0);
  // The wait goes on past what comes before the reply, and a signal does not end it.
  const Patience patience = bad_timeout          ? Patience::none()
                            : timeout != nullptr ? Patience::of(milliseconds_of(*timeout))
                                                 : Patience::for_ever();
  const Received received = receive(handle, reply, Read::kLong, {.patience = patience});
  // The statistics that did not come in time are still coming: they are matched wherever they come, and dropped.
  if (received.error == KMLIB_EAGAIN) owe_late(handle, {reply.number, KMLIB_TYPE_RTSTATS, false});
  if (bad_timeout) return KMLIB_EINVAL;
  if (received.error != 0) return received.error;
  return copy_statistics(native_view(received.message.get(), KMLIB_TYPE_RTSTATS), *stats);
}
