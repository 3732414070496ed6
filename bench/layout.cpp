// The collector's view of objects: a marking-style walk (explicit work
// list, every reference slot visited, every object's extent summed) over a
// list of boxed Ints, through the layouts (object_words, for_each_ref),
// beside the same walk over plain C++ cells whose layout is compiled in.
#include <benchmark/benchmark.h>

#include <vector>

#include "layout.h"
#include "probes.h"
#include "quon/abi.h"

namespace {

rt_word build_list(rt_regs *R, size_t n) {
  rt_word l = quon_nil();
  for (size_t i = 0; i < n; i++) l = quon_cons(quon_mk_int(static_cast<int64_t>(i) + 1000), l);
  return l;
}

size_t walk(rt_word root, std::vector<rt_obj *> &work) {
  size_t words = 0;
  work.clear();
  work.push_back(rt_obj_of(root));
  while (!work.empty()) {
    rt_obj *o = work.back();
    work.pop_back();
    words += rt::object_words(o);
    rt::for_each_ref(o, [&](rt_word *slot) {
      if (*slot) work.push_back(rt_obj_of(*slot));
    });
  }
  return words;
}

void BM_WalkObjects(benchmark::State &st) {
  rt_regs *R = rt_self();
  const size_t n = static_cast<size_t>(st.range(0));
  probe::Refs keep;
  keep.push_back(build_list(R, n));
  std::vector<rt_obj *> work;
  work.reserve(64);
  size_t words = 0;
  for (auto _ : st) benchmark::DoNotOptimize(words = walk(keep[0], work));
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * 2 * n));
  st.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_WalkObjects)->RangeMultiplier(10)->Range(10000, 1000000);

// Baseline: the same shapes with their layout known to the compiler.
struct Box {
  uint64_t header[2];
  int64_t value;
};
struct Cell {
  uint64_t header[2];
  void *head, *tail;  // head a Box, tail a Cell or null
};

void BM_WalkPlainCells(benchmark::State &st) {
  const size_t n = static_cast<size_t>(st.range(0));
  std::vector<Box> boxes(n);
  std::vector<Cell> cells(n);
  for (size_t i = 0; i < n; i++) {
    boxes[i].value = static_cast<int64_t>(i);
    cells[i].head = &boxes[i];
    cells[i].tail = i + 1 < n ? &cells[i + 1] : nullptr;
  }
  struct Item {
    void *p;
    bool cell;
  };
  std::vector<Item> work;
  work.reserve(64);
  size_t words = 0;
  for (auto _ : st) {
    words = 0;
    work.clear();
    work.push_back({&cells[0], true});
    while (!work.empty()) {
      Item it = work.back();
      work.pop_back();
      if (!it.cell) {
        words += 3;
        continue;
      }
      words += 4;
      auto *c = static_cast<Cell *>(it.p);
      work.push_back({c->head, false});
      if (c->tail) work.push_back({c->tail, true});
    }
    benchmark::DoNotOptimize(words);
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * 2 * n));
  st.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_WalkPlainCells)->RangeMultiplier(10)->Range(10000, 1000000);

}  // namespace

BENCHMARK_MAIN();
