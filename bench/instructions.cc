// kmchan_instructions WORKLOAD COUNT: handles COUNT messages of a workload with callgrind counting around them alone,
// and prints how many messages it handled. scripts/instructions runs it under callgrind and divides. Built with
// system_calls.cc as kmchan_system_calls, it also prints the system calls and allocations that the library made for
// those messages, as system_calls.h says.
//
//   notify_1_per_read  framed route notifications, one a read, through the event processing, which only releases them
//   bulk_add_get       a bulk batch of route add-gets, each answered by the stand-in kernel with the route
//   get                device gets on a plain handle, each answered by the stand-in kernel with the device
//   bulk_get           a bulk batch of those gets, counted by entry
//   hearing_get        those gets on a handle that hears route notifications, with nothing else queued
//   kept_frame         the same, but while the kernel answers each get it queues a framed route notification ahead of
//                      the reply: the get takes it off the socket and keeps it, and kmlib_async_event_process() hands
//                      it to its handler. Counted by notification; what it costs beyond hearing_get is the
//                      notification's, to set beside notify_1_per_read.
#include <kmchan/async.h>
#include <kmchan/bulk.h>
#include <kmchan/ifd.h>
#include <kmchan/route.h>
#include <kmstandin/kernel.h>
#include <kmstandin/standin.h>
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "replay_kernel.h"
#include "sample_routes.h"
#include "system_calls.h"

namespace bench {
namespace {

constexpr uint8_t kSenderId = 1;

/// The device that the gets ask for.
constexpr uint16_t kDevice = 1;

using Handle = std::unique_ptr<kmlib_cookie, decltype(&kmlib_close)>;

/// Whether counted() counts now.
bool counting = false;

/// Counts what `work` does, and nothing of its setting up: its instructions under callgrind, and in kmchan_system_calls
/// its system calls and allocations.
template <class Work>
size_t counted(Work work) {
  counting = true;
  if (count_system_calls) count_system_calls(true);
  CALLGRIND_TOGGLE_COLLECT;
  const size_t messages = work();
  CALLGRIND_TOGGLE_COLLECT;
  if (count_system_calls) count_system_calls(false);
  counting = false;
  return messages;
}

/// Leaves out of the count what `work` does, for work of the kernel's or of the workload's own checks.
template <class Work>
void uncounted(Work work) {
  if (!counting) return work();
  CALLGRIND_TOGGLE_COLLECT;
  if (count_system_calls) count_system_calls(false);
  work();
  if (count_system_calls) count_system_calls(true);
  CALLGRIND_TOGGLE_COLLECT;
}

/// Registers a handler of route notifications that counts them in `received` and releases them.
int hear_routes(kmlib_cookie* handle, size_t& received) {
  return kmlib_rtm_async_register(handle, &received,
                                  [](kmlib_cookie* on, void* received, void* route, uint32_t /*native_type*/) {
                                    ++*static_cast<size_t*>(received);
                                    kmlib_msg_idl_release(on, route, nullptr);
                                  });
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
  hear_routes(handle.get(), received);
  // The first wake-up allocates the handle's receive buffer, which is no cost of a notification.
  kmlib_async_event_process(handle.get());
  received = 0;
  return counted([&] {
    while (received < count) kmlib_async_event_process(handle.get());
    return received;
  });
}

/// Entries that ask for the reply of each of `requests`.
template <class Record>
struct Batch {
  explicit Batch(std::vector<Record> records) : requests(std::move(records)), entries(requests.size()) {
    for (size_t n = 0; n < requests.size(); ++n) entries[n] = {&requests[n], &entries[n].reply};
  }

  /// The entries that got their reply, which it releases.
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

  std::vector<Record> requests;
  std::vector<kmlib_iov> entries;
};

constexpr size_t kWarmUp = 10;

/// Puts the handle in bulk mode, writes a warm-up batch of `make(0, kWarmUp)` and then counts one of
/// `make(kWarmUp, count)`: the first batch of a handle touches its buffers for the first time. Returns how many entries
/// of the counted batch got their reply.
template <class MakeBatch>
size_t bulk_replies(kmlib_cookie* handle, size_t count, MakeBatch make) {
  if (kmlib_set_sync_mode(handle, RTS_SYNC_BULK_ENABLE) != 0) return 0;
  auto warm_up = make(0, kWarmUp);
  auto batch = make(kWarmUp, count);
  if (warm_up.write(handle) != kWarmUp) return 0;
  return counted([&] { return batch.write(handle); });
}

/// Asks for the sample routes from `first` on back, adding each.
Batch<rt_msg> add_gets(SampleRoutes& routes, size_t first, size_t count) {
  std::vector<rt_msg> requests(count);
  for (size_t n = 0; n < count; ++n) {
    requests[n] = routes[first + n];
    requests[n].rt_hdr.rtsh_op = KMLIB_OP_ADD_GET;
  }
  return Batch<rt_msg>(std::move(requests));
}

/// The stand-in keeps every route, so each batch adds routes of its own: there are kSampleCount of them.
size_t bulk_add_gets(size_t count) {
  if (count + kWarmUp > kSampleCount) return 0;
  SampleRoutes routes;
  kmstandin_start();
  size_t replied = 0;
  if (const Handle handle(kmlib_open(kSenderId), kmlib_close); handle) {
    replied = bulk_replies(handle.get(), count,
                           [&](size_t first, size_t entries) { return add_gets(routes, first, entries); });
  }
  kmstandin_stop();
  return replied;
}

/// Adds the device that the gets ask for.
bool add_device(kmlib_cookie* handle) {
  ifmedia media{};
  media.ifm_mtu = 1500;
  return kmlib_ifdm_add(handle, "ge-0/0/1", kDevice, 0, &media, nullptr, nullptr) == 0;
}

/// Whether a get of the device gives it, which it releases.
bool get_device(kmlib_cookie* handle) {
  ifdev_msg* device = nullptr;
  if (kmlib_ifdm_get_by_index(handle, kDevice, KMLIB_OP_GET, &device, nullptr) != 0) return false;
  const bool own = device->ifdm_index == kDevice;
  kmlib_msg_idl_release(handle, device, nullptr);
  return own;
}

size_t gets(size_t count) {
  const kmstandin::Kernel kernel;
  const Handle handle(kmlib_open(kSenderId), kmlib_close);
  // The first get of a handle allocates its buffers.
  if (!handle || !add_device(handle.get()) || !get_device(handle.get())) return 0;
  return counted([&] {
    size_t got = 0;
    while (got < count && get_device(handle.get())) ++got;
    return got;
  });
}

/// Gets of the device as the entries of a bulk write.
Batch<ifdev_msg> device_gets(size_t count) {
  ifdev_msg request{};
  request.ifdm_hdr.rtsh_version = kmlib_msg_versions[1 + KMLIB_TYPE_IFDEV];
  request.ifdm_hdr.rtsh_type = KMLIB_TYPE_IFDEV;
  request.ifdm_hdr.rtsh_op = KMLIB_OP_GET;
  request.ifdm_hdr.rtsh_fixed_len = IDL_TARGET_SIZEOF(ifdev_msg);
  request.ifdm_index = kDevice;
  return Batch<ifdev_msg>(std::vector<ifdev_msg>(count, request));
}

size_t bulk_gets(size_t count) {
  const kmstandin::Kernel kernel;
  const Handle handle(kmlib_open(kSenderId), kmlib_close);
  if (!handle || !add_device(handle.get())) return 0;
  return bulk_replies(handle.get(), count, [](size_t /*first*/, size_t entries) { return device_gets(entries); });
}

/// Device gets on a handle that hears route notifications. With `notify`, the kernel queues a route notification
/// while it answers each get, ahead of the reply, so that the get takes it off the socket in its answer's place: the
/// get keeps it, and the event processing hands it out. It counts the notifications handed out, else the gets.
///
/// Each round checks, uncounted, that the path is the one meant: nothing is left on the socket after the get, and the
/// handler hears the notification in the event processing, not before.
size_t hearing_gets(size_t count, bool notify) {
  SampleRoutes routes;
  const kmstandin::Message notification = kmstandin::Message::framed(&routes[0]);
  kmstandin::Kernel kernel;
  const kmstandin::Service devices = kernel.service(KMLIB_TYPE_IFDEV);
  kernel.serve(KMLIB_TYPE_IFDEV, [&](const kmstandin::Message& request) {
    if (notify && request.header().rtsh_op == KMLIB_OP_GET) uncounted([&] { kernel.notify(notification); });
    return devices(request);
  });

  const Handle handle(kmlib_open(kSenderId), kmlib_close);
  size_t received = 0;
  if (!handle || !add_device(handle.get()) || kmlib_set_async_info_nocontext(handle.get(), nullptr) != 0 ||
      hear_routes(handle.get(), received) != 0) {
    return 0;
  }
  const auto round = [&] {
    if (!get_device(handle.get())) return false;
    bool taken = false;
    uncounted([&] { taken = kernel.queued(handle->fd) == size_t{0} && received == 0; });
    if (!taken || !notify) return taken;
    kmlib_async_event_process(handle.get());
    bool handed_out = false;
    uncounted([&] { handed_out = std::exchange(received, 0) == 1; });
    return handed_out;
  };
  // The first round allocates the handle's buffers.
  if (!round()) return 0;
  return counted([&] {
    size_t rounds = 0;
    while (rounds < count && round()) ++rounds;
    return rounds;
  });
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
  } else if (workload == "get") {
    handled = bench::gets(count);
  } else if (workload == "bulk_get") {
    handled = bench::bulk_gets(count);
  } else if (workload == "hearing_get") {
    handled = bench::hearing_gets(count, false);
  } else if (workload == "kept_frame") {
    handled = bench::hearing_gets(count, true);
  } else {
    std::fprintf(stderr, "usage: %s notify_1_per_read|bulk_add_get|get|bulk_get|hearing_get|kept_frame COUNT\n",
                 argv[0]);
    return 2;
  }
  std::printf("%zu\n", handled);
  if (bench::print_system_calls) bench::print_system_calls();
  if (handled == count) return 0;
  std::fprintf(stderr, "%.*s: %zu of %zu messages went as the workload expects\n", static_cast<int>(workload.size()),
               workload.data(), handled, count);
  return 1;
}
