// What every benchmark does: it handles 1,000 to 1,000,000 routes, and reports what one route costs.
#pragma once

#include <benchmark/benchmark.h>

#include <optional>

#include "heap_meter.h"

namespace bench {

inline void route_counts(benchmark::internal::Benchmark* family) {
  family->RangeMultiplier(10)->Range(1'000, 1'000'000)->Unit(benchmark::kMillisecond);
}

/// A Workload is made, untimed, from the number of routes. Its `bool run()` handles them all, and is false on failure.
///
/// Each pass has a new Workload: otherwise a cost that grows with a handle's history would be the same for every count.
template <class Workload>
void per_route(benchmark::State& state) {
  const auto routes = static_cast<size_t>(state.range(0));
  std::optional<Workload> workload;
  for (auto _ : state) {
    state.PauseTiming();
    workload.emplace(routes);
    state.ResumeTiming();
    if (!workload->run()) return state.SkipWithError("the library refused a route");
  }
  workload.reset();

  // Rates are taken from the CPU time, which other processes disturb far less than the clock.
  using benchmark::Counter;
  const auto count = static_cast<double>(routes);
  state.counters["cpu/route"] = Counter(count, Counter::kIsIterationInvariantRate | Counter::kInvert);

  // Watching the heap takes time, so it gets a pass of its own.
  const HeapMeter heap;
  Workload watched(routes);
  const size_t for_setup = heap.allocations();
  watched.run();
  state.counters["allocs/route"] = static_cast<double>(heap.allocations() - for_setup) / count;
  state.counters["peak_bytes"] = static_cast<double>(heap.peak_bytes());
}

}  // namespace bench
