// kmchan_instructions WORKLOAD COUNT: handles COUNT messages of a workload with callgrind counting around them alone,
// and prints how many messages it handled. scripts/instructions runs it under callgrind and divides.
//
//   notify_1_per_read  framed route notifications, one a read, through the event processing, which only releases them
//   bulk_add_get       a bulk batch of route add-gets, each answered by the stand-in kernel with the route
#include <kmchan/async.h>
#include <kmchan/bulk.h>
#include <kmchan/route.h>
#include <kmstandin/standin.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "replay_kernel.h"
#include "sample_routes.h"

namespace bench {
namespace {

constexpr uint8_t kSenderId = 1;

using Handle = std::unique_ptr<kmlib_cookie, decltype(&kmlib_close)>;

/// Counts what `work` does, and nothing of its setting up.
template <class Work>
size_t counted(Work work) {
  CALLGRIND_TOGGLE_COLLECT;
  const size_t messages = work();
  CALLGRIND_TOGGLE_COLLECT;
  return messages;
}

size_t notifications(size_t count) {
  SampleRoutes routes;
  ReplayKernel kernel;
  const Handle handle(kmlib_open(kSenderId), kmlib_close);
  uint8_t frame[KMLIB_MSG_SIZE];
  uint32_t size = sizeof frame;
  if (!handle || kmlib_msg_idl_encode_pa(handle.get(), &routes[0], frame, &size) != 0) return 0;
  kernel.replay({frame, size});

  size_t received = 0;
  kmlib_set_async_info_nocontext(handle.get(), nullptr);
  kmlib_rtm_async_register(handle.get(), &received,
                           [](kmlib_cookie* on, void* received, void* route, uint32_t /*native_type*/) {
                             ++*static_cast<size_t*>(received);
                             kmlib_msg_idl_release(on, route, nullptr);
                           });
  // The first wake-up allocates the handle's receive buffer, which is no cost of a notification.
  kmlib_async_event_process(handle.get());
  received = 0;
  return counted([&] {
    while (received < count) kmlib_async_event_process(handle.get());
    return received;
  });
}

/// Entries that add the sample routes from `first` on and ask for each back.
struct Batch {
  Batch(SampleRoutes& routes, size_t first, size_t count) : requests(count), entries(count) {
    for (size_t n = 0; n < count; ++n) {
      requests[n] = routes[first + n];
      requests[n].rt_hdr.rtsh_op = KMLIB_OP_ADD_GET;
      entries[n] = {&requests[n], &entries[n].reply};
    }
  }

  /// The entries that got their route back, which it releases.
  size_t write(kmlib_cookie* handle) {
    if (kmlib_msg_writev_idl(handle, static_cast<uint32_t>(entries.size()), entries.data(), nullptr) != 0) return 0;
    size_t replied = 0;
    for (kmlib_iov& entry : entries) {
      if (entry.write_err != 0 || entry.read_err != 0 || entry.reply == &entry.reply) continue;
      ++replied;
      kmlib_msg_idl_release(handle, entry.reply, nullptr);
    }
    return replied;
  }

  std::vector<rt_msg> requests;
  std::vector<kmlib_iov> entries;
};

/// The stand-in keeps every route, so each batch adds routes of its own: there are kSampleCount of them.
size_t bulk_add_gets(size_t count) {
  constexpr size_t kWarmUp = 10;
  if (count + kWarmUp > kSampleCount) return 0;
  SampleRoutes routes;
  kmstandin_start();
  size_t replied = 0;
  {
    const Handle handle(kmlib_open(kSenderId), kmlib_close);
    if (handle && kmlib_set_sync_mode(handle.get(), RTS_SYNC_BULK_ENABLE) == 0) {
      // The first batch of a handle touches its buffers for the first time.
      Batch warm_up(routes, 0, kWarmUp);
      Batch batch(routes, kWarmUp, count);
      if (warm_up.write(handle.get()) == kWarmUp) replied = counted([&] { return batch.write(handle.get()); });
    }
  }
  kmstandin_stop();
  return replied;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  const std::string_view workload = argc == 3 ? argv[1] : "";
  const size_t count = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 0;
  size_t handled = 0;
  if (workload == "notify_1_per_read") {
    handled = bench::notifications(count);
  } else if (workload == "bulk_add_get") {
    handled = bench::bulk_add_gets(count);
  } else {
    std::fprintf(stderr, "usage: %s notify_1_per_read|bulk_add_get COUNT\n", argv[0]);
    return 2;
  }
  std::printf("%zu\n", handled);
  return handled == count ? 0 : 1;
}
