// Routes through a handle: added one by one, added in bulk, and received as notifications.
#include <kmchan/bulk.h>

#include <algorithm>
#include <cstddef>
#include <memory>

#include "per_route.h"
#include "replay_kernel.h"
#include "sample_routes.h"

namespace bench {
namespace {

constexpr uint8_t kSenderId = 1;

/// An open handle, and routes for it. A failure to set it up shows in the first call of a run.
class Channel {
 protected:
  kmlib_cookie* handle() const { return handle_.get(); }

  SampleRoutes routes_;
  ReplayKernel kernel_;

 private:
  std::unique_ptr<kmlib_cookie, decltype(&kmlib_close)> handle_{kmlib_open(kSenderId), kmlib_close};
};

class SingleAdds : Channel {
 public:
  explicit SingleAdds(size_t count) : count_(count) {}

  bool run() {
    for (size_t n = 0; n < count_; ++n) {
      if (add(routes_[n]) != 0) return false;
    }
    return true;
  }

 private:
  int add(const rt_msg& route) {
    return kmlib_rtm_add(handle(), route.rt_tid, route.rt_af, route.rt_type, route.rt_flags, route.rt_nhtype,
                         route.rt_nhflags, /*nh_choice=*/0, /*value15=*/0, /*idx=*/0, route.rt_nhidx.idx_value,
                         /*opaque_type=*/0, nullptr, route.rt_prefix.pfx_addr, route.rt_prefix.pfx_plen,
                         route.rt_addrs->saidl_native, /*ack_idx=*/nullptr);
  }

  size_t count_;
};

/// All routes in one call.
class BulkAdd : Channel {
 public:
  explicit BulkAdd(size_t count) : entries_(count) {
    // The first use of the write buffer takes page faults, once for a handle, which would swamp a short run.
    if (kmlib_set_sync_mode(handle(), RTS_SYNC_BULK_ENABLE) == 0)
      std::fill_n(handle()->wbuf_data, handle()->wbuf_sz, 0);
    for (size_t n = 0; n < count; ++n) entries_[n].msg = &routes_[n];
  }

  bool run() {
    return kmlib_msg_writev_idl(handle(), static_cast<uint32_t>(entries_.size()), entries_.data(), nullptr) == 0 &&
           std::ranges::none_of(entries_, &kmlib_iov::write_err);
  }

 private:
  std::vector<kmlib_iov> entries_;
};

/// Each read brings `kPerRead` frames in the fixed layout, and the handler only releases them.
template <size_t kPerRead>
class Notifications : Channel {
 public:
  explicit Notifications(size_t count) : count_(count) {
    for (size_t n = 0; n < kPerRead; ++n) append_frame(routes_[n]);
    kernel_.replay(frames_);
    kmlib_set_async_info_nocontext(handle(), nullptr);
    kmlib_rtm_async_register(handle(), &received_, receive);
    // The first wake-up allocates the handle's receive buffer, which is no cost of a notification.
    kmlib_async_event_process(handle());
  }

  bool run() {
    received_ = 0;
    for (size_t n = 0; n < count_; n += kPerRead) kmlib_async_event_process(handle());
    return received_ == count_;
  }

 private:
  static void receive(kmlib_cookie* handle, void* received, void* route, uint32_t /*native_type*/) {
    ++*static_cast<size_t*>(received);
    kmlib_msg_idl_release(handle, route, nullptr);
  }

  void append_frame(const rt_msg& route) {
    uint8_t frame[KMLIB_MSG_SIZE];
    uint32_t size = sizeof frame;
    if (kmlib_msg_idl_encode_pa(handle(), &route, frame, &size) == 0)
      frames_.insert(frames_.end(), frame, frame + size);
  }

  size_t count_;
  size_t received_ = 0;
  std::vector<uint8_t> frames_;
};

/// A route's frame decoded again and again: into a block of its own, which the handler of a notification gets, or
/// into memory that the caller has. The two side by side show what a decode costs beyond the codec's work.
template <bool kOwnBlock>
class DecodeFrame : Channel {
 public:
  explicit DecodeFrame(size_t count) : count_(count) {
    uint32_t size = sizeof frame_;
    if (kmlib_msg_idl_encode_pa(handle(), &routes_[0], frame_, &size) == 0) size_ = size;
  }

  bool run() {
    for (size_t n = 0; n < count_; ++n) {
      void* route = nullptr;
      if (kOwnBlock) {
        if (kmlib_msg_idl_decode(handle(), frame_, size_, &route, nullptr) != 0) return false;
        kmlib_msg_idl_release(handle(), route, nullptr);
      } else if (kmlib_msg_idl_decode_pa(handle(), frame_, size_, &route, nullptr, arena_, sizeof arena_) != 0) {
        return false;
      }
      benchmark::DoNotOptimize(route);
    }
    return true;
  }

 private:
  size_t count_;
  uint8_t frame_[KMLIB_MSG_SIZE];
  uint32_t size_ = 0;
  alignas(std::max_align_t) uint8_t arena_[KMLIB_MSG_SIZE];
};

BENCHMARK(per_route<SingleAdds>)->Name("add_single")->Apply(route_counts);
BENCHMARK(per_route<BulkAdd>)->Name("add_bulk")->Apply(route_counts);
BENCHMARK(per_route<Notifications<1>>)->Name("notify_1_per_read")->Apply(route_counts);
BENCHMARK(per_route<Notifications<100>>)->Name("notify_100_per_read")->Apply(route_counts);
BENCHMARK(per_route<DecodeFrame<true>>)->Name("decode_frame_own_block")->Apply(route_counts);
BENCHMARK(per_route<DecodeFrame<false>>)->Name("decode_frame_callers_memory")->Apply(route_counts);

}  // namespace
}  // namespace bench
