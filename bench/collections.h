// The collections a benchmark caused: how many per iteration, the major
// ones among them, and the mean pause.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "quon/rt/heap.h"

// The heap statistics before a benchmark's timed loop; pass them to collection_counters once the
// loop ends.
inline rt_heap_stats_t collection_start() {
  rt_heap_stats_t s;
  rt_heap_stats(&s);
  return s;
}
inline void collection_counters(benchmark::State &st, const rt_heap_stats_t &before) {
  rt_heap_stats_t after;
  rt_heap_stats(&after);
  size_t n = after.collections - before.collections;
  // At most 4096 pauses are asked for, so after more collections the mean covers only those
  // returned; p shrinks to the count rt_heap_pauses reports.
  std::vector<uint64_t> p(std::min<size_t>(n, 4096));
  p.resize(rt_heap_pauses(p.data(), p.size()));
  double total = 0;
  for (uint64_t ns : p) total += static_cast<double>(ns);
  const auto per_iteration = [&](uint64_t k) { return static_cast<double>(k) / static_cast<double>(st.iterations()); };
  st.counters["gcs"] = per_iteration(n);
  st.counters["majors"] = per_iteration(after.major_collections - before.major_collections);
  // Skipped with no pauses, so nothing divides by zero; three pauses summing 6e6 ns give 2 ms.
  if (!p.empty()) st.counters["pause_ms"] = total / static_cast<double>(p.size()) / 1e6;
}
