// The collection of an answer that a handle hears behind notifications: some that it keeps already, and as many still
// queued, which the collection keeps on its way. Its cost is to grow with what it reads, not with the square of it.
#include <benchmark/benchmark.h>
#include <kmchan/async.h>
#include <kmchan/firewall_stats.h>
#include <kmchan/ifd.h>
#include <kmstandin/kernel.h>

#include <cstring>
#include <vector>

namespace bench {
namespace {

constexpr uint8_t kSenderId = 1;
constexpr uint32_t kFilter = 7;

/// The bytes of a native message.
template <class Message>
kmstandin::Message native(const Message& message) {
  std::vector<uint8_t> bytes(sizeof message);
  std::memcpy(bytes.data(), &message, sizeof message);
  return kmstandin::Message(bytes);
}

kmstandin::Message device_notification() {
  return native(kmlib_native_hdr{.rtsh_version = 'j',
                                 .rtsh_type = KMLIB_TYPE_IFDEV,
                                 .rtsh_op = KMLIB_OP_CHANGE,
                                 .rtsh_msglen = sizeof(kmlib_native_hdr)});
}

/// A part of a counter answer to the request numbered `seq`, with no data.
kmstandin::Message counter_part(uint32_t seq, bool more) {
  kmlib_dfwstats_msg part{};
  part.hdr = {.rtsh_version = 'e',
              .rtsh_type = KMLIB_TYPE_DFWSTATS,
              .rtsh_op = KMLIB_OP_GET,
              .rtsh_msglen = sizeof part,
              .rtsh_seq = seq,
              .rtsh_fixed_len = sizeof part};
  part.more = more ? KMLIB_DFW_MORE : 0;
  return native(part);
}

void ignore(kmlib_cookie* handle, void* /*arg*/, void* message, uint32_t /*native_type*/) {
  kmlib_msg_free(handle, message);
}

/// For each run: a get that does not wait, `kept` notifications that a request keeps on the handle, then `kept` more
/// queued before the two parts of the answer, which kmlib_get_dfwsm_list() collects.
void collection_behind_notifications(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  kmstandin::Kernel kernel;
  kmlib_cookie* handle = kmlib_open_set_liberr(kSenderId, nullptr, nullptr);
  // Room for all that is kept and queued, which the kernel and the reader hold to the receive buffer.
  const auto room = static_cast<int32_t>(4 * (count + 4) * sizeof(kmlib_native_hdr) + (1 << 20));
  if (handle == nullptr || kmlib_set_async_info_nocontext(handle, nullptr) != 0 ||
      kmlib_set_buffers(handle, room, room) != 0 || kmlib_ifdm_async_register(handle, nullptr, ignore) != 0) {
    state.SkipWithError("cannot set up the handle");
    kmlib_close(handle);
    return;
  }
  kmlib_async_event_process(handle);  // makes the receive buffer
  benchmark::IterationCount collected = 0;
  for (auto _ : state) {
    state.PauseTiming();
    kmlib_msg_list_t* none = nullptr;
    uint32_t seq = 0;
    kernel.script({});
    kmlib_dfwsm_get_by_filter_index_counter_name(handle, kFilter, "octets", 0, KMLIB_DFW_COUNTER_BY_NAME, &none, 1, 0,
                                                 &seq);
    for (size_t n = 0; n < count; ++n) kernel.notify(handle->fd, device_notification());
    // A get that the kernel does not answer keeps what came before it.
    kernel.script({});
    ifdev_msg* device = nullptr;
    kmlib_ifdm_get_by_index(handle, 1, KMLIB_OP_GET, &device, nullptr);
    for (size_t n = 0; n < count; ++n) kernel.notify(handle->fd, device_notification());
    kernel.inject(handle->fd, counter_part(seq, true));
    kernel.inject(handle->fd, counter_part(seq, false));
    state.ResumeTiming();

    kmlib_msg_list_t* list = nullptr;
    if (kmlib_get_dfwsm_list(handle, &list, nullptr) == 0 && list != nullptr) collected += list->count == 2;
    kmlib_msg_list_free(handle, list);

    state.PauseTiming();
    while (kmlib_async_event_process(handle) == 0) {
    }
    state.ResumeTiming();
  }
  if (collected != state.iterations()) state.SkipWithError("an answer was not collected whole");
  state.counters["per_message"] =
      benchmark::Counter(static_cast<double>(2 * count + 2) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  kmlib_close(handle);
}

BENCHMARK(collection_behind_notifications)->Name("collect_behind_kept")->RangeMultiplier(2)->Range(1250, 20000);

}  // namespace
}  // namespace bench
