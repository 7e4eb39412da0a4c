// Routing-socket statistics, system statistics and interface accounting.
#include <kmchan/rts_stat.h>
#include <kmchan/sysstats.h>
#include <unistd.h>

#include "support/call_table.h"

namespace test {
namespace {

Bytes socket_request(uint8_t op, uint32_t seq, uint32_t proxy_id) {
  return native_bytes({'c', 26, op, 0, 32, seq, static_cast<uint32_t>(getpid()), 32}).put(28, proxy_id);
}

Header system_header(uint8_t op) { return {'b', 101, op, 0, 272, 2, 0, 272}; }

class Statistics : public OperationsTest {
 protected:
  void set_enabled(int32_t enabled) { kernel.set_variable("net.sysstats_enable", zeros(4).put(0, enabled)); }
};

TEST_F(Statistics, Requests) {
  echo(KMLIB_TYPE_RTSOCK_STATS);
  set_enabled(1);
  expect_sent({
      {"get", [&] { return kmlib_rts_stat_get(handle, 2, 5, kept<kmlib_rts_stat_msg>()); },
       socket_request(4, 2, 0).put_text(22, "\x02\x05")},
      {"get for a proxy", [&] { return kmlib_rts_proxy_stat_get(handle, 77, 2, 5, kept<kmlib_rts_stat_msg>()); },
       socket_request(4, 2, 77).put_text(22, "\x02\x05")},
      {"system statistics", [&] { return kmlib_get_systemstats(handle, 9, 4, 1ULL << 40); },
       frame<sysstats_msg>(system_header(4),
                           [](auto& m) { m.request_flags = 1, m.stats_selector = 9, m.request_value = 1ULL << 40; })},
      {"accounting", [&] { return echo(101), kmlib_ifl_get_accounting(handle, 5, kept<sysstats_msg>(), nullptr); },
       frame<sysstats_msg>(system_header(5), [](auto& m) { m.request_flags = 4; })},
      {"add", [&] { return kmlib_rts_stat_add(handle); }, socket_request(1, 0, 0)},
      {"delete", [&] { return kmlib_rts_stat_delete(handle); }, socket_request(3, 0, 0)},
      {"clear", [&] { return kmlib_rts_stat_clear(handle); }, socket_request(6, 0, 0)},
      {"add for a proxy", [&] { return kmlib_rts_proxy_stat_add(handle, 77); }, socket_request(1, 0, 77)},
      {"delete for a proxy", [&] { return kmlib_rts_proxy_stat_delete(handle, 77); }, socket_request(3, 0, 77)},
      {"clear for a proxy", [&] { return kmlib_rts_proxy_stat_clear(handle, 77); }, socket_request(6, 0, 77)},
  });
  EXPECT_EQ(handle->seq, 1U) << "the last request takes no number";
}

TEST_F(Statistics, Refusals) {
  auto* reply = untouched<kmlib_rts_stat_msg>();
  expect_refused({
      {"no handle", [&] { return kmlib_rts_stat_clear(nullptr); }, 22},
      {"no reply pointer", [&] { return kmlib_rts_stat_get(handle, 0, 5, nullptr); }, 22},
      {"no memory", [&] { return heap.fail_allocation(), kmlib_rts_stat_get(handle, 0, 5, &reply); }, 12},
      {"accounting: no reply pointer", [&] { return kmlib_ifl_get_accounting(handle, 4, nullptr, nullptr); }, 22},
      {"system: no such variable", [&] { return kmlib_get_systemstats(handle, 0, 4, 0); }, 22},
      {"system: switched off", [&] { return set_enabled(0), kmlib_get_systemstats(nullptr, 0, 4, 0); }, 45},
      {"system: no handle", [&] { return set_enabled(1), kmlib_get_systemstats(nullptr, 0, 4, 0); }, 22},
  });
  EXPECT_EQ(reply, untouched<kmlib_rts_stat_msg>());
}

TEST_F(Statistics, ASocketGetAllocatesOnlyItsReply) {
  auto* reply = untouched<kmlib_rts_stat_msg>();
  kernel.refuse(KMLIB_ENOENT);
  heap.take_sizes();
  EXPECT_EQ(kmlib_rts_stat_get(handle, 0, 5, &reply), KMLIB_ENOENT);
  EXPECT_EQ(heap.take_sizes(), std::vector<size_t>{16384});
  EXPECT_EQ(reply, nullptr);
}

TEST_F(Statistics, Registrations) {
  const auto with_flags = [](uint32_t flags) {
    return [flags](kmlib_cookie* listener, void* arg, kmlib_async_handler handler) {
      return kmlib_sysstatsm_async_register(listener, flags, arg, handler);
    };
  };
  expect_registered({
      {"with accounting", with_flags(4), {101}, {0x01000000, 0}},
      {"without", with_flags(~4U), {101}, {0, 0}},
  });
}

}  // namespace
}  // namespace test
