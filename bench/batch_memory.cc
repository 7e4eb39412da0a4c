// kmchan_batch_memory COUNT...: for a bulk batch of each COUNT route add-gets, each answered by the stand-in kernel
// with its route, prints the heap that the replies hold together, their largest block, and the process's peak resident
// set after the batch. The replies are what a daemon holds at once; one batch runs in a process of its own.
#include <kmchan/bulk.h>
#include <kmstandin/standin.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sample_routes.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kmchan_batch_memory COUNT\n");
    return 2;
  }
  const auto count = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
  // The stand-in keeps every route, so each entry adds a route of its own: the sample routes go round in other tables.
  bench::SampleRoutes routes;
  std::vector<rt_msg> requests(count);
  std::vector<kmlib_iov> entries(count);
  for (uint32_t n = 0; n < count; ++n) {
    requests[n] = routes[n];
    requests[n].rt_hdr.rtsh_op = KMLIB_OP_ADD_GET;
    requests[n].rt_tid = static_cast<uint16_t>(n / bench::kSampleCount);
    entries[n] = {&requests[n], &entries[n].reply};
  }
  kmstandin_start();
  const std::unique_ptr<kmlib_cookie, decltype(&kmlib_close)> handle(kmlib_open(1), kmlib_close);
  if (!handle || kmlib_set_sync_mode(handle.get(), RTS_SYNC_BULK_ENABLE) != 0 ||
      kmlib_msg_writev_idl(handle.get(), count, entries.data(), nullptr) != 0) {
    std::fprintf(stderr, "the batch failed\n");
    return 1;
  }
  size_t replied = 0;
  size_t held = 0;
  size_t largest = 0;
  for (const kmlib_iov& entry : entries) {
    if (entry.write_err != 0 || entry.read_err != 0 || entry.reply == &entry.reply) continue;
    ++replied;
    held += malloc_usable_size(entry.reply);
    largest = std::max(largest, malloc_usable_size(entry.reply));
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf(
      "%u route add-gets: %zu replies hold %zu bytes (%.1f MB), the largest block %zu bytes; peak resident set "
      "%ld KB\n",
      count, replied, held, static_cast<double>(held) / (1 << 20), largest, usage.ru_maxrss);
  for (const kmlib_iov& entry : entries) {
    if (entry.reply != &entry.reply) kmlib_msg_idl_release(handle.get(), entry.reply, nullptr);
  }
  kmstandin_stop();
  return replied == count ? 0 : 1;
}
