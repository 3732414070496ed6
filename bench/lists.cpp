// == and compare on two equal 10^6-element [Int] lists (the walk goes to
// the end), specialised and generic, beside walking two
// std::forward_list<int64_t> in step.
#include <benchmark/benchmark.h>

#include <forward_list>

#include "probes.h"
#include "quon/abi.h"

namespace {

constexpr size_t kLength = 1000000;

rt_word classes(const char *binding) { return quon_value("quon-prim", "Quon.Classes", binding); }

rt_word int_list() {
  rt_word l = quon_value("quon-prim", "Quon.Types", "[]");
  for (size_t k = kLength; k-- > 0;) l = quon_cons(quon_mk_int(static_cast<int64_t>(k)), l);
  return l;
}

// Lists built once; the cells are evaluated, so the loops alone are timed.
struct Operands {
  rt_word xs, ys;
};
Operands &operands() {
  static Operands *o = [] {
    auto *p = static_cast<Operands *>(probe::traced_alloc(sizeof(Operands)));
    p->xs = int_list();
    p->ys = int_list();
    return p;
  }();
  return *o;
}

// f applied to the two lists, after the element record if one is given.
void run(benchmark::State &st, const char *f_name, const char *record) {
  rt_regs *R = rt_self();
  Operands &o = operands();
  rt_word f = classes(f_name);
  probe::Refs args;
  if (record) args.push_back(classes(record));
  args.push_back(o.xs);
  args.push_back(o.ys);
  for (auto _ : st) benchmark::DoNotOptimize(rt_apply(R, f, args.size(), args.data()));
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * kLength));
}

void BM_EqIntList(benchmark::State &st) { run(st, "eqListInt", nullptr); }
void BM_CompareIntList(benchmark::State &st) { run(st, "compareListInt", nullptr); }
void BM_EqGenericIntList(benchmark::State &st) { run(st, "eqList", "Eq@Int"); }
void BM_CompareGenericIntList(benchmark::State &st) { run(st, "compareList", "Ord@Int"); }
BENCHMARK(BM_EqIntList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareIntList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EqGenericIntList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareGenericIntList)->Unit(benchmark::kMillisecond);

// Two forward lists walked in step, comparing element by element.
void BM_ForwardListWalk(benchmark::State &st) {
  std::forward_list<int64_t> a, b;
  for (size_t k = kLength; k-- > 0;) {
    a.push_front(static_cast<int64_t>(k));
    b.push_front(static_cast<int64_t>(k));
  }
  for (auto _ : st) {
    int c = 0;
    auto i = a.begin(), j = b.begin();
    for (; i != a.end() && j != b.end(); ++i, ++j)
      if (*i != *j) {
        c = *i < *j ? -1 : 1;
        break;
      }
    if (c == 0) c = (j == b.end()) - (i == a.end());
    benchmark::DoNotOptimize(c);
  }
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * kLength));
}
BENCHMARK(BM_ForwardListWalk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
