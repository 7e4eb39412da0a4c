// A daemon's own test against the stand-in kernel, which it scripts from C++: it serves route statistics with an
// answer of its own, answers a counter get in three parts, sends a route notification while a get is in flight, and
// makes a write and a read of the socket fail. It checks what each step leaves queued.
#include <kmchan/kmlib.h>
#include <kmstandin/kernel.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

using kmstandin::Message;

namespace {

// The daemon's own code, which the test calls as the daemon does.

/// The counters of the route to 10.1.0.0/16, or the error of the get.
int route_statistics(kmlib_cookie* asking, kmlib_rtstats& stats) {
  const uint8_t network[4] = {10, 1, 0, 0};
  const timeval wait = {.tv_sec = 1, .tv_usec = 0};
  return kmlib_rtstats_get(asking, 0, 0, 0, 0, 16, network, &stats, &wait);
}

/// The counter data of a filter, all its parts back to back, or the error of the get.
int filter_counters(kmlib_cookie* asking, uint32_t filter, std::string& data) {
  kmlib_msg_list_t* list = nullptr;
  int error = kmlib_dfwsm_get_by_index(asking, filter, 0, KMLIB_OP_GET, 0, KMLIB_DFW_COUNTER_ALL, 0, &list);
  void* buffer = nullptr;
  uint32_t length = 0;
  if (error == 0) error = kmlib_dfwsm_list_get_counters(asking, list, &buffer, &length);
  if (error == 0) data.assign(static_cast<const char*>(buffer), length);
  kmlib_msg_free(asking, buffer);
  kmlib_msg_list_free(asking, list);
  return error;
}

int add_route(kmlib_cookie* asking, uint8_t second) {
  const uint8_t network[4] = {10, second, 0, 0};
  return kmlib_rtm_add(asking, 0, KMLIB_AF_INET, KMLIB_RT_TYPE_USER, 0, KMLIB_NH_TYPE_DSCD, 0, 0, 0, 0, 0, 0, nullptr,
                       network, 16, nullptr, nullptr);
}

/// The second byte of the route that 10.SECOND.2.3 takes, or minus the error of the match.
int route_of(kmlib_cookie* asking, uint8_t second) {
  const uint8_t host[4] = {10, second, 2, 3};
  rt_msg* route = nullptr;
  const int error = kmlib_rtmatch_by_prefix(asking, 0, KMLIB_AF_INET, 0, host, 32, &route, nullptr);
  if (error != 0) return -error;
  const int found = route->rt_prefix.pfx_addr[1];
  kmlib_msg_idl_release(asking, route, nullptr);
  return found;
}

// The daemon's listener notes the second byte of each route that it hears of, and the daemon that sent it.
std::vector<int> heard;
std::vector<uint32_t> senders;

void on_route(kmlib_cookie* listener, void*, void* message, uint32_t native_type) {
  if (native_type != 0) {
    kmlib_msg_free(listener, message);
    return;
  }
  const auto* route = static_cast<rt_msg*>(message);
  heard.push_back(route->rt_prefix.pfx_addr[1]);
  senders.push_back(route->rt_hdr.rtsh_id);
  kmlib_msg_idl_release(listener, message, nullptr);
}

void drain(kmlib_cookie* listener) {
  while (kmlib_async_event_process(listener) == 0) {
  }
}

// The test's own pieces.

int failures = 0;

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "failed: %s\n", what);
  ++failures;
}

std::vector<std::string> reports;

void note_report(kmlib_cookie*, void*, uint32_t, const char* text) { reports.emplace_back(text); }

/// A part of the answer to a counter get: its data follow its fixed fields.
Message counter_part(std::string_view data, bool more) {
  kmlib_dfwstats_msg part{};
  part.hdr.rtsh_type = KMLIB_TYPE_DFWSTATS;
  part.hdr.rtsh_op = KMLIB_OP_GET;
  part.hdr.rtsh_fixed_len = sizeof part;
  part.more = more ? KMLIB_DFW_MORE : 0;
  part.data_len = static_cast<uint16_t>(data.size());
  return Message::native(part, {reinterpret_cast<const uint8_t*>(data.data()), data.size()});
}

/// The notification of a route to 10.SECOND.0.0/16 that another daemon, sender 2, added.
Message route_added(uint8_t second) {
  uint8_t network[4] = {10, second, 0, 0};
  rt_msg route{};
  route.rt_hdr.rtsh_type = KMLIB_TYPE_ROUTE;
  route.rt_hdr.rtsh_op = KMLIB_OP_ADD;
  route.rt_af = KMLIB_AF_INET;
  route.rt_type = KMLIB_RT_TYPE_USER;
  route.rt_nhtype = KMLIB_NH_TYPE_DSCD;
  route.rt_prefix = {16, network, sizeof network};
  return Message::framed(&route).sent_by(2);
}

}  // namespace

int main() {
  kmstandin::Kernel kernel;  // in place of kmstandin_start(), for the whole test
  kmlib_cookie* asking = kmlib_open_set_liberr(1, nullptr, note_report);
  kmlib_cookie* listener = kmlib_open_set_liberr(1, nullptr, note_report);
  if (asking == nullptr || listener == nullptr) return 1;
  if (kmlib_set_async_info_nocontext(listener, nullptr) != 0 ||
      kmlib_rtm_async_register(listener, nullptr, on_route) != 0) {
    return 1;
  }
  const int fd = kmlib_getsockfd(asking);

  // 1. The stand-in answers route statistics with a reply that holds none. This service answers with counters: the
  // request's fixed fields and prefix, marked valid, and the statistics after them.
  kernel.serve(KMLIB_TYPE_RTSTATS, [](const Message& request) {
    auto answer = request.native_as<kmlib_rtstats_msg>();
    answer.rtst_valid = 1;
    std::vector<uint8_t> rest(request.bytes().begin() + sizeof answer, request.bytes().end());
    const kmlib_rtstats counters = {{1000, 64000}};
    const auto* bytes = reinterpret_cast<const uint8_t*>(&counters);
    rest.insert(rest.end(), bytes, bytes + sizeof counters);
    return kmstandin::Answer{.replies = {Message::native(answer, rest)}};
  });
  kmlib_rtstats stats{};
  check(route_statistics(asking, stats) == 0 && stats.words[0] == 1000, "route statistics");

  // 2. The stand-in does not answer counter gets. This answers the next request, whatever it is, in three parts.
  kernel.script({.replies = {counter_part("ab", true), counter_part("cd", true), counter_part("ef", false)}});
  std::string data;
  check(filter_counters(asking, 7, data) == 0 && data == "abcdef", "counters in three parts");
  check(kernel.queued(fd) == 0u, "nothing left of the parts");

  // 3. Another daemon adds a route while the daemon's match is in flight: the listener hears of it, and the match on
  // the asking handle still gets its own answer.
  check(add_route(asking, 1) == 0, "the daemon's add");
  kernel.watch([&](const kmstandin::SystemCall& call) {
    if (call.call == kmstandin::Call::kWrite && call.fd == fd) kernel.notify(route_added(9));
    return 0;
  });
  check(route_of(asking, 1) == 1, "the match's own answer");
  kernel.watch({});
  const int heard_on = kmlib_getsockfd(listener);
  check(kernel.queued(heard_on) == 2u && kernel.queued(fd) == 0u, "two notifications for the listener alone");
  drain(listener);
  check(heard == std::vector{1, 9} && senders == std::vector<uint32_t>{1, 2},
        "the listener heard the daemon's add, then the other's");
  check(kernel.queued(heard_on) == 0u, "nothing left to hear");

  // 4. A write that fails sends nothing. A read that fails takes nothing, and the match reads again. Where the reads
  // go on failing, four in a row, the match gives the error of the last, and its answer stays queued: the next request
  // drops it with a report, so that the answer is left for no later request.
  kernel.fail(kmstandin::Call::kWrite, KMLIB_ENOBUFS);
  check(add_route(asking, 2) == KMLIB_ENOBUFS && route_of(asking, 2) == -KMLIB_ENOENT, "a failed write");
  kernel.fail(kmstandin::Call::kRead, KMLIB_ENOBUFS);
  check(route_of(asking, 1) == 1 && kernel.queued(fd) == 0u, "a read that failed once");
  int failing = 4;
  kernel.watch([&](const kmstandin::SystemCall& call) {
    return call.call == kmstandin::Call::kRead && call.fd == fd && failing > 0 && failing-- > 0 ? KMLIB_ENOBUFS : 0;
  });
  check(route_of(asking, 1) == -KMLIB_ENOBUFS && kernel.queued(fd) == 1u, "reads that go on failing");
  kernel.watch({});
  reports.clear();
  check(route_of(asking, 1) == 1 && kernel.queued(fd) == 0u, "the next match's own answer");
  check(reports.size() == 1 && reports[0].find("that no request awaits") != std::string::npos, "the drop's report");

  kmlib_close(listener);
  kmlib_close(asking);
  std::printf("%d checks failed\n", failures);
  return failures == 0 ? 0 : 1;
}
