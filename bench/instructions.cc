// kmchan_instructions WORKLOAD COUNT: handles COUNT messages of a workload with callgrind counting around them alone,
// and prints how many messages it handled. scripts/instructions runs it under callgrind and divides. Built with
// system_calls.cc as kmchan_system_calls, it also prints the system calls and allocations that the library made for
// those messages, as system_calls.h says. A workload whose cost grows with how much the handle holds takes that size N
// from its name instead (kept_parts_1000, say), and no COUNT: it handles as many messages as its size makes.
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
//   kept_parts_N       on a handle that hears device alarms, a counter get that does not wait, whose answer the kernel
//                      sends N parts of, not the last; the next request keeps them for their collector. Then N alarms
//                      come, each in a read of its own, and kmlib_async_event_process() hands them out past the kept
//                      parts. Counted by alarm, the event processing alone.
//   owed_N             on a handle that hears device alarms, a bulk batch of N route add-gets whose entries want no
//                      reply: the kernel answers each with its route and queues an alarm behind it, and all 2N messages
//                      wait on the socket, the replies owed to nobody. The sweep before the next request, a device get,
//                      takes them off: it drops the replies and keeps the alarms. Counted by message met, the get
//                      included.
//   owed_by_events_N   the same, but kmlib_async_event_process() takes them off: it drops the replies and hands out the
//                      alarms. Counted by message met.
#include <kmchan/async.h>
#include <kmchan/bulk.h>
#include <kmchan/firewall_stats.h>
#include <kmchan/ifd.h>
#include <kmchan/ifd_stats.h>
#include <kmchan/options.h>
#include <kmchan/route.h>
#include <kmstandin/kernel.h>
#include <kmstandin/standin.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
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

/// Entries that ask for the reply of each of `requests`, or with `wanted` false for none.
template <class Record>
struct Batch {
  explicit Batch(std::vector<Record> records, bool wanted = true)
      : requests(std::move(records)), entries(requests.size()) {
    for (size_t n = 0; n < requests.size(); ++n) entries[n] = {&requests[n], wanted ? &entries[n].reply : nullptr};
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

/// Asks for the sample routes from `first` on back, adding each; with `wanted` false the entries want no reply.
Batch<rt_msg> add_gets(SampleRoutes& routes, size_t first, size_t count, bool wanted = true) {
  std::vector<rt_msg> requests(count);
  for (size_t n = 0; n < count; ++n) {
    requests[n] = routes[first + n];
    requests[n].rt_hdr.rtsh_op = KMLIB_OP_ADD_GET;
  }
  return Batch<rt_msg>(std::move(requests), wanted);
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

/// What a handle that hears device alarms met: the alarms that its handler got, the reports made to it, and the
/// sequence numbers that were not those it expected.
struct Hearing {
  size_t alarms = 0;
  size_t reports = 0;
  size_t mismatches = 0;
};

/// Makes the handle hear device alarms, which the handler counts in `hearing` and frees. Its reports and sequence
/// mismatches are counted there too, in place of the system log of the default reporter, so that the count holds the
/// library's making of a report and nothing of the log's.
bool hear_alarms(kmlib_cookie* handle, Hearing& hearing) {
  return kmlib_lib_error_register(handle, &hearing,
                                  [](kmlib_cookie* /*on*/, void* hearing, uint32_t /*level*/, const char* /*text*/) {
                                    ++static_cast<Hearing*>(hearing)->reports;
                                  }) == 0 &&
         kmlib_seq_error_register(handle, &hearing,
                                  [](kmlib_cookie* /*on*/, void* hearing, uint32_t /*expected*/,
                                     uint32_t /*received*/) { ++static_cast<Hearing*>(hearing)->mismatches; }) == 0 &&
         kmlib_set_async_info_nocontext(handle, nullptr) == 0 &&
         kmlib_ifdalm_async_register(handle, &hearing,
                                     [](kmlib_cookie* on, void* hearing, void* alarm, uint32_t /*native_type*/) {
                                       ++static_cast<Hearing*>(hearing)->alarms;
                                       kmlib_msg_free(on, alarm);
                                     }) == 0;
}

/// A native notification: an alarm of the device that the gets ask for.
kmstandin::Message device_alarm() {
  kmlib_ifdalarm_msg alarm{};
  alarm.hdr.rtsh_version = kmlib_msg_versions[1 + KMLIB_TYPE_IFDALARM];
  alarm.hdr.rtsh_type = KMLIB_TYPE_IFDALARM;
  alarm.hdr.rtsh_op = KMLIB_OP_CHANGE;
  alarm.hdr.rtsh_fixed_len = sizeof alarm;
  alarm.ifda_index = kDevice;
  return kmstandin::Message::native(alarm);
}

/// Sizes the socket's buffers, and so the handle's, for `bytes` of messages queued or kept at once, and no smaller than
/// a handle that hears may have them.
bool size_buffers(kmlib_cookie* handle, size_t bytes) {
  const auto size = static_cast<int32_t>(std::max<size_t>(bytes + (64 << 10), KMLIB_SOCKET_BUFFER_SIZE));
  return kmlib_set_buffers(handle, size, size) == 0;
}

/// A part of a counter answer, without data; `more` says that another follows.
kmstandin::Message counter_part(bool more) {
  kmlib_dfwstats_msg part{};
  part.hdr.rtsh_version = kmlib_msg_versions[1 + KMLIB_TYPE_DFWSTATS];
  part.hdr.rtsh_type = KMLIB_TYPE_DFWSTATS;
  part.hdr.rtsh_op = KMLIB_OP_GET;
  part.hdr.rtsh_fixed_len = sizeof part;
  part.more = more ? KMLIB_DFW_MORE : 0;
  part.async = 1;
  return kmstandin::Message::native(part);
}

/// Wakes the handle up until its handler has had `alarms` alarms, or a wake-up hands out none.
void hand_out(kmlib_cookie* handle, const Hearing& hearing, size_t alarms) {
  for (size_t before = SIZE_MAX; hearing.alarms < alarms && hearing.alarms != before;) {
    before = hearing.alarms;
    kmlib_async_event_process(handle);
  }
}

/// On a handle that hears, the kernel answers a counter get that did not wait with `parts` parts, none of them the
/// last, which the sweep before the next request keeps for their collector. Then as many alarms come, each in a read of
/// its own, and the event processing hands them out: it counts them. Afterwards the last part comes, and the
/// collection must find the answer whole, so that none of the parts was handed out or lost.
size_t kept_parts(size_t parts) {
  kmstandin::Kernel kernel;
  const Handle handle(kmlib_open(kSenderId), kmlib_close);
  kmlib_cookie* const on = handle.get();
  Hearing hearing;
  // A part is 56 bytes and an alarm 48: the socket and what the handle keeps have room for all of either.
  if (!handle || !hear_alarms(on, hearing) || !size_buffers(on, parts * 56)) return 0;
  kernel.script({.replies = std::vector<kmstandin::Message>(parts, counter_part(true))});
  kmlib_msg_list_t* none = nullptr;
  uint32_t seq = 0;
  if (kmlib_dfwsm_get_by_filter_index_counter_name(on, 7, "octets", 0, 0, &none, 1, 0, &seq) != 0) return 0;
  if (!add_device(on) || kernel.queued(on->fd) != size_t{0}) return 0;

  // The first wake-up allocates the handle's receive buffer. The alarms are numbered as the handle expects them, so
  // that each passes its sequence check.
  const kmstandin::Message alarm = device_alarm();
  kernel.inject(on->fd, alarm.numbered(on->seq));
  hand_out(on, hearing, 1);
  if (std::exchange(hearing.alarms, 0) != 1) return 0;
  const uint32_t first = on->seq;
  for (size_t n = 0; n < parts; ++n) {
    if (kernel.inject(on->fd, alarm.numbered(first + static_cast<uint32_t>(n))) != 0) return 0;
  }
  const size_t handed_out = counted([&] {
    hand_out(on, hearing, parts);
    return hearing.alarms;
  });

  kernel.inject(on->fd, counter_part(false).numbered(seq));
  kmlib_msg_list_t* list = nullptr;
  const bool whole = kmlib_get_dfwsm_list(on, &list, nullptr) == 0 && list != nullptr && list->count == parts + 1;
  kmlib_msg_list_free(on, list);
  const bool clean = kernel.queued(on->fd) == size_t{0} && hearing.reports == 0 && hearing.mismatches == 0;
  return whole && clean ? handed_out : 0;
}

/// On a handle that hears, in bulk mode, a batch of `entries` route add-gets whose entries want no reply, which the
/// kernel answers each with its route, and queues an alarm behind each reply: the batch reads none of them, and all
/// wait on the socket, the replies owed to nobody. The sweep before the next request, a device get, takes them off
/// (or, `by_events`, the event processing): it counts the messages met. Afterwards every reply must have been dropped
/// with its report, and every alarm have reached the handler.
///
/// The account enters every reply that the batch is owed, however many there are, as far as memory goes.
size_t owed(size_t entries, bool by_events) {
  SampleRoutes routes;
  kmstandin::Kernel kernel;
  const Handle handle(kmlib_open(kSenderId), kmlib_close);
  kmlib_cookie* const on = handle.get();
  Hearing hearing;
  // A route's frame is under 400 bytes, and an alarm 48: one write takes the batch, and the socket holds all that
  // answers it.
  if (!handle || !add_device(on) || !hear_alarms(on, hearing) || !size_buffers(on, entries * 448) ||
      kmlib_set_sync_mode(on, RTS_SYNC_BULK_ENABLE) != 0) {
    return 0;
  }
  // Each reply is the route that the entry adds. The alarms are numbered as the handle expects them where they are
  // met: the device get takes a number before its sweep.
  const kmstandin::Message alarm = device_alarm();
  uint32_t next = on->seq + (by_events ? 0 : 1);
  kernel.serve(KMLIB_TYPE_ROUTE, [&](const kmstandin::Message& request) {
    kernel.inject(on->fd, request);
    kernel.inject(on->fd, alarm.numbered(next++));
    return kmstandin::Answer{};
  });
  Batch<rt_msg> batch = add_gets(routes, 0, entries, false);
  if (kmlib_msg_writev_idl(on, static_cast<uint32_t>(entries), batch.entries.data(), nullptr) != 0) return 0;
  const bool sent = std::ranges::all_of(batch.entries, [](const kmlib_iov& entry) {
    return entry.write_err == 0 && entry.read_err == 0 && entry.reply == nullptr;
  });
  if (!sent || kernel.queued(on->fd) != 2 * entries) return 0;

  const size_t met = counted([&] {
    if (!by_events) return get_device(on) ? 2 * entries : 0;
    for (size_t left = 2 * entries, before = 0; left != 0 && left != before;) {
      before = left;
      kmlib_async_event_process(on);
      uncounted([&] { left = kernel.queued(on->fd).value_or(0); });
    }
    return 2 * entries;
  });

  // The alarms that the sweep kept reach the handler now.
  hand_out(on, hearing, entries);
  const bool met_all = kernel.queued(on->fd) == size_t{0} && hearing.alarms == entries && hearing.reports == entries &&
                       hearing.mismatches == 0;
  return met_all ? met : 0;
}

/// The size N of a workload named PREFIX_N.
std::optional<size_t> size_of(std::string_view workload, std::string_view prefix) {
  if (!workload.starts_with(prefix) || workload.size() <= prefix.size() + 1 || workload[prefix.size()] != '_') {
    return std::nullopt;
  }
  const std::string_view digits = workload.substr(prefix.size() + 1);
  size_t size = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
  if (error != std::errc{} || end != digits.data() + digits.size() || size == 0) return std::nullopt;
  return size;
}

/// How many messages a workload handled, and how many it was to handle.
struct Outcome {
  size_t handled;
  size_t expected;
};

/// Runs a workload of COUNT messages; none if there is no such workload.
std::optional<Outcome> run(std::string_view workload, size_t count) {
  if (workload == "notify_1_per_read") return Outcome{notifications(count), count};
  if (workload == "bulk_add_get") return Outcome{bulk_add_gets(count), count};
  if (workload == "get") return Outcome{gets(count), count};
  if (workload == "bulk_get") return Outcome{bulk_gets(count), count};
  if (workload == "hearing_get") return Outcome{hearing_gets(count, false), count};
  if (workload == "kept_frame") return Outcome{hearing_gets(count, true), count};
  return std::nullopt;
}

/// Runs a workload of size N, named PREFIX_N; none if there is no such workload.
std::optional<Outcome> run_sized(std::string_view workload) {
  if (const auto parts = size_of(workload, "kept_parts")) return Outcome{kept_parts(*parts), *parts};
  if (const auto entries = size_of(workload, "owed")) return Outcome{owed(*entries, false), 2 * *entries};
  if (const auto entries = size_of(workload, "owed_by_events")) return Outcome{owed(*entries, true), 2 * *entries};
  return std::nullopt;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  const std::string_view workload = argc >= 2 ? argv[1] : "";
  const std::optional<bench::Outcome> outcome = argc == 3   ? bench::run(workload, std::strtoul(argv[2], nullptr, 10))
                                                : argc == 2 ? bench::run_sized(workload)
                                                            : std::nullopt;
  if (!outcome) {
    std::fprintf(stderr,
                 "usage: %s notify_1_per_read|bulk_add_get|get|bulk_get|hearing_get|kept_frame COUNT\n"
                 "       %s kept_parts_N|owed_N|owed_by_events_N\n",
                 argv[0], argv[0]);
    return 2;
  }
  std::printf("%zu\n", outcome->handled);
  if (bench::print_system_calls) bench::print_system_calls();
  if (outcome->handled == outcome->expected) return 0;
  std::fprintf(stderr, "%.*s: %zu of %zu messages went as the workload expects\n", static_cast<int>(workload.size()),
               workload.data(), outcome->handled, outcome->expected);
  return 1;
}
