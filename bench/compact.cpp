// Compact regions beside plain C++ doing the same work on the same cells:
// copying an [Int] into a region beside a bump-arena copy, and exporting
// plus importing a region beside copying its bytes out and back and one
// pass over the words; copying, exporting and importing also a frozen
// array of boxed Ints and a list of frozen small arrays, per element; and
// both repeated twenty times in one process.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "collections.h"
#include "probes.h"
#include "quon/abi.h"
#include "quon/rt/array.h"
#include "quon/rt/compact.h"

namespace {

constexpr size_t kBlock = 31268;  // the default block size of compact

// A fully built value of n elements, kept alive by a traced slot: the list
// [0 .. n-1] of Ints, a frozen array of the same boxes, or a list of frozen
// small arrays of four boxes each.
enum Shape { kList, kArray, kSmallArrays };

rt_word *value_of(Shape shape, long n) {
  rt_regs *R = rt_self();
  auto *slot = static_cast<rt_word *>(probe::traced_alloc(sizeof(rt_word)));
  rt_word l = quon_nil();
  switch (shape) {
    case kList:
      for (long i = n; i-- > 0;) l = quon_cons(quon_mk_int(i), l);
      break;
    case kArray:
      l = rt_newArray(R, static_cast<rt_word>(n), 0, 0, 0, 0);
      for (long i = 0; i < n; i++) rt_array_store(R, l, i, quon_mk_int(i));
      rt_obj_of(l)->info = RT_DESC(rt_MUT_ARR_PTRS_FROZEN_DIRTY_info);  // the unsafe freeze
      break;
    case kSmallArrays:
      for (long i = n; (i -= 4) >= 0;) {
        rt_word a = rt_newSmallArray(R, 4, 0, 0, 0, 0);
        for (int k = 0; k < 4; k++) rt_smallarray_store(R, a, k, quon_mk_int(i + k));
        rt_obj_of(a)->info = RT_DESC(rt_SMALL_MUT_ARR_PTRS_FROZEN_DIRTY_info);
        l = quon_cons(a, l);
      }
      break;
  }
  *slot = l;
  return slot;
}
rt_word *list_of(long n) { return value_of(kList, n); }

void sizes(benchmark::internal::Benchmark *b) {
  for (long n : {10000L, 100000L, 1000000L, 10000000L}) b->Arg(n);
  b->Unit(benchmark::kMillisecond);
}
// Each shape at each size.
void shapes(benchmark::internal::Benchmark *b) {
  for (long shape : {kList, kArray, kSmallArrays})
    for (long n : {10000L, 100000L, 1000000L, 10000000L}) b->Args({shape, n});
  b->ArgNames({"shape", "n"})->Unit(benchmark::kMillisecond);
}

void BM_CompactAdd(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word *value = value_of(static_cast<Shape>(st.range(0)), st.range(1));
  rt_heap_stats_t before = collection_start();
  for (auto _ : st) {
    rt_word c = rt_compactNew(R, kBlock, 0, 0, 0, 0);
    benchmark::DoNotOptimize(rt_compactAdd(R, c, *value, 0, 0, 0));
  }
  collection_counters(st, before);
  st.SetItemsProcessed(st.iterations() * st.range(1));
  probe::traced_free(value);
}
BENCHMARK(BM_CompactAdd)->Apply(shapes);

// The same cells, copied by a loop that knows their shape into an arena
// of chunks of the same size taken from malloc: each box, each cell, the
// final [].  The arena is emptied between copies and keeps its chunks, as
// an arena does (freed, the C library gives the top of its heap back to
// the OS, and each copy would fault its chunks in again).
void BM_BumpArenaCopy(benchmark::State &st) {
  rt_word *list = list_of(st.range(0));
  std::vector<char *> chunks;
  for (auto _ : st) {
    size_t next = 0;
    char *cur = nullptr, *lim = nullptr;
    auto take = [&](size_t bytes) {
      if (size_t(lim - cur) < bytes) {
        if (next == chunks.size()) chunks.push_back(static_cast<char *>(malloc(kBlock)));
        cur = chunks[next++], lim = cur + kBlock;
      }
      auto *p = reinterpret_cast<rt_word *>(cur);
      cur += bytes;
      return p;
    };
    rt_word root = 0, *slot = &root;
    rt_word l = *list;
    for (; rt_tag_bits(l) == 2; l = rt_field(l, 1)) {
      rt_word *cell = take(4 * sizeof(rt_word));
      memcpy(cell, rt_obj_of(l), 4 * sizeof(rt_word));
      *slot = rt_ref(cell, 2);
      rt_word h = cell[2];
      rt_word *box = take(3 * sizeof(rt_word));
      memcpy(box, rt_obj_of(h), 3 * sizeof(rt_word));
      cell[2] = rt_ref(box, rt_tag_bits(h));
      slot = &cell[3];
    }
    rt_word *nil = take(2 * sizeof(rt_word));
    memcpy(nil, rt_obj_of(l), 2 * sizeof(rt_word));
    *slot = rt_ref(nil, rt_tag_bits(l));
    benchmark::DoNotOptimize(root);
    benchmark::ClobberMemory();
  }
  for (char *c : chunks) free(c);
  st.SetItemsProcessed(st.iterations() * st.range(0));
  probe::traced_free(list);
}
BENCHMARK(BM_BumpArenaCopy)->Apply(sizes);

struct Region {
  rt_word *c;  // traced
  std::vector<std::pair<const char *, size_t>> blocks;
  rt_word root;
};
Region region_of(Shape shape, long n) {
  rt_regs *R = rt_self();
  rt_word *list = value_of(shape, n);
  Region r;
  r.c = static_cast<rt_word *>(probe::traced_alloc(2 * sizeof(rt_word)));
  r.c[0] = rt_compactNew(R, kBlock, 0, 0, 0, 0);
  r.c[1] = r.root = rt_compactAdd(R, r.c[0], *list, 0, 0, 0);
  probe::traced_free(list);
  for (rt_word b = rt_compactGetFirstBlock(R, r.c[0], 0, 0, 0, 0); b;
       b = rt_compactGetNextBlock(R, r.c[0], b, 0, 0, 0))
    r.blocks.push_back({reinterpret_cast<const char *>(b), R->ret[1]});
  return r;
}

// Export (the bytes of every block copied out, as a caller writing them
// somewhere would) and import (blocks allocated and filled, then fixed up).
void export_import(benchmark::State &st, rt_regs *R, const Region &r, std::vector<std::string> &out) {
  for (size_t i = 0; i < r.blocks.size(); ++i) memcpy(out[i].data(), r.blocks[i].first, r.blocks[i].second);
  rt_word first = 0, prev = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    prev = rt_compactAllocateBlock(R, out[i].size(), prev, 0, 0, 0);
    if (!first) first = prev;
    memcpy(reinterpret_cast<void *>(prev), out[i].data(), out[i].size());
  }
  rt_word c = rt_compactFixupPointers(R, first, r.root, 0, 0, 0);
  if (!R->ret[1]) st.SkipWithError("import failed");
  benchmark::DoNotOptimize(c);
}

void BM_ExportImport(benchmark::State &st) {
  rt_regs *R = rt_self();
  Region r = region_of(static_cast<Shape>(st.range(0)), st.range(1));
  std::vector<std::string> out(r.blocks.size());
  size_t bytes = 0;
  for (size_t i = 0; i < r.blocks.size(); ++i) out[i].resize(r.blocks[i].second), bytes += r.blocks[i].second;
  rt_heap_stats_t before = collection_start();
  for (auto _ : st) export_import(st, R, r, out);
  collection_counters(st, before);
  st.SetItemsProcessed(st.iterations() * st.range(1));
  st.counters["bytes"] = static_cast<double>(bytes);
  st.counters["blocks"] = r.blocks.size();
  probe::traced_free(r.c);
}
BENCHMARK(BM_ExportImport)->Apply(shapes);

// Repeated work in one process: twenty compactAdd runs of an [Int] of n
// elements, each into a fresh region dropped before the next, and twenty
// exports and imports of one region, timed one by one (the collections
// they bring included).  The twentieth should cost what the first does.
void repetitions(benchmark::State &st, const std::vector<double> &ms) {
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  st.counters["first_ms"] = ms.front();
  st.counters["last_ms"] = ms.back();
  st.counters["median_ms"] = sorted[sorted.size() / 2];
  st.counters["max_ms"] = sorted.back();
}
constexpr int kRepetitions = 20;

double ms_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_CompactAddRepeated(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word *value = list_of(st.range(0));
  std::vector<double> ms;
  for (auto _ : st)
    for (int k = 0; k < kRepetitions; k++) {
      auto t0 = std::chrono::steady_clock::now();
      rt_word c = rt_compactNew(R, kBlock, 0, 0, 0, 0);
      benchmark::DoNotOptimize(rt_compactAdd(R, c, *value, 0, 0, 0));
      ms.push_back(ms_since(t0));
    }
  repetitions(st, ms);
  probe::traced_free(value);
}
BENCHMARK(BM_CompactAddRepeated)->Arg(10000000)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ExportImportRepeated(benchmark::State &st) {
  rt_regs *R = rt_self();
  Region r = region_of(kList, st.range(0));
  std::vector<std::string> out(r.blocks.size());
  for (size_t i = 0; i < r.blocks.size(); ++i) out[i].resize(r.blocks[i].second);
  std::vector<double> ms;
  for (auto _ : st)
    for (int k = 0; k < kRepetitions; k++) {
      auto t0 = std::chrono::steady_clock::now();
      export_import(st, R, r, out);
      ms.push_back(ms_since(t0));
    }
  repetitions(st, ms);
  probe::traced_free(r.c);
}
BENCHMARK(BM_ExportImportRepeated)->Arg(10000000)->Iterations(1)->Unit(benchmark::kSecond);

// The same bytes copied out and back into memory of the same sizes, then
// one pass adding a distance to every word.
void BM_MemcpyOutAndBack(benchmark::State &st) {
  Region r = region_of(static_cast<Shape>(st.range(0)), st.range(1));
  std::vector<std::string> out(r.blocks.size()), back(r.blocks.size());
  size_t bytes = 0;
  for (size_t i = 0; i < r.blocks.size(); ++i)
    out[i].resize(r.blocks[i].second), back[i].resize(r.blocks[i].second), bytes += r.blocks[i].second;
  for (auto _ : st) {
    for (size_t i = 0; i < r.blocks.size(); ++i) memcpy(out[i].data(), r.blocks[i].first, r.blocks[i].second);
    for (size_t i = 0; i < out.size(); ++i) memcpy(back[i].data(), out[i].data(), out[i].size());
    for (auto &b : back) {
      auto *w = reinterpret_cast<rt_word *>(b.data());
      for (size_t k = 0; k < b.size() / sizeof(rt_word); ++k) w[k] += 8;
    }
    benchmark::DoNotOptimize(back.data());
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(st.iterations() * st.range(1));
  st.counters["bytes"] = static_cast<double>(bytes);
  probe::traced_free(r.c);
}
BENCHMARK(BM_MemcpyOutAndBack)->Apply(shapes);

}  // namespace

BENCHMARK_MAIN();
