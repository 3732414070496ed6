// Walks of evaluated [Int] lists of 10^4 to 10^7 elements beside the same
// walks of std::forward_list<int64_t>: == and compare on two equal lists
// (the walk goes to the end), specialised and generic, beside forward_list
// == and a walk of two forward lists in step; the deep forcing of a list
// (nulva's force with the list instance over Int) beside a walk that reads
// every element of a forward list, for a list built evaluated and for one
// that was produced lazily and has been forced once (every cell and every
// element reached through the indirection its computation left).
#include <benchmark/benchmark.h>

#include <forward_list>
#include <map>

#include "probes.h"
#include "quon/abi.h"

namespace {

rt_word classes(const char *binding) { return quon_value("quon-prim", "Quon.Classes", binding); }
rt_word nulva(const char *binding) { return quon_value("nulva-1.5.1.0-69aa", "Control.Nulva", binding); }

rt_word int_list(size_t n) {
  rt_word l = quon_nil();
  for (size_t k = n; k-- > 0;) l = quon_cons(quon_mk_int(static_cast<int64_t>(k)), l);
  return l;
}

// A suspended computation whose value is its free variable.
RT_ENTRY(value_entry) { return rt_eval(R, rt_thunk_of(self)->fv[0]); }
const rt_info value_info = {value_entry, "bench:value", nullptr, 1, 0, RT_THUNK, 0, 0, 0, 0};
rt_word suspended(rt_regs *R, rt_word v) { return rt_thunk(R, &value_info, &v, 1); }

// The same list with every cell and every element suspended.
rt_word lazy_int_list(size_t n) {
  rt_regs *R = rt_self();
  rt_word l = suspended(R, quon_nil());
  for (size_t k = n; k-- > 0;)
    l = suspended(R, quon_cons(suspended(R, quon_mk_int(static_cast<int64_t>(k))), l));
  return l;
}

// Two equal lists of each size and a lazily produced one, built once and
// kept for the whole run (in memory the collector scans), so the loops
// alone are timed; the cells and elements of xs and ys are evaluated and no
// two share a box; the lazy one is forced before it is timed.
struct Operands {
  rt_word xs, ys, lazy;
};
Operands &operands(size_t n) {
  static std::map<size_t, Operands *> built;
  Operands *&o = built[n];
  if (!o) {
    o = static_cast<Operands *>(probe::traced_alloc(sizeof(Operands)));
    o->xs = int_list(n);
    o->ys = int_list(n);
  }
  return *o;
}

using ForwardList = std::forward_list<int64_t>;
struct ForwardOperands {
  ForwardList a, b;
};
ForwardOperands &forward_operands(size_t n) {
  static std::map<size_t, ForwardOperands> built;
  auto [it, fresh] = built.try_emplace(n);
  if (fresh)
    for (size_t k = n; k-- > 0;) {
      it->second.a.push_front(static_cast<int64_t>(k));
      it->second.b.push_front(static_cast<int64_t>(k));
    }
  return it->second;
}

size_t size_of(benchmark::State &st) { return static_cast<size_t>(st.range(0)); }
void items(benchmark::State &st) {
  st.SetItemsProcessed(static_cast<int64_t>(st.iterations() * size_of(st)));
}

// f applied to the two lists, after the element record if one is given.
void run(benchmark::State &st, const char *f_name, const char *record) {
  rt_regs *R = rt_self();
  Operands &o = operands(size_of(st));
  rt_word f = classes(f_name);
  probe::Refs args;
  if (record) args.push_back(classes(record));
  args.push_back(o.xs);
  args.push_back(o.ys);
  for (auto _ : st) benchmark::DoNotOptimize(rt_apply(R, f, args.size(), args.data()));
  items(st);
}

#define SIZES ->RangeMultiplier(10)->Range(10000, 10000000)->Unit(benchmark::kMicrosecond)

void BM_EqIntList(benchmark::State &st) { run(st, "eqListInt", nullptr); }
void BM_CompareIntList(benchmark::State &st) { run(st, "compareListInt", nullptr); }
void BM_EqGenericIntList(benchmark::State &st) { run(st, "eqList", "Eq@Int"); }
void BM_CompareGenericIntList(benchmark::State &st) { run(st, "compareList", "Ord@Int"); }
BENCHMARK(BM_EqIntList) SIZES;
BENCHMARK(BM_CompareIntList) SIZES;
BENCHMARK(BM_EqGenericIntList) SIZES;
BENCHMARK(BM_CompareGenericIntList) SIZES;

void BM_ForwardListEq(benchmark::State &st) {
  ForwardOperands &o = forward_operands(size_of(st));
  for (auto _ : st) benchmark::DoNotOptimize(o.a == o.b);
  items(st);
}
BENCHMARK(BM_ForwardListEq) SIZES;

// Two forward lists walked in step, comparing element by element.
void BM_ForwardListCompare(benchmark::State &st) {
  ForwardOperands &o = forward_operands(size_of(st));
  for (auto _ : st) {
    int c = 0;
    auto i = o.a.begin(), j = o.b.begin();
    for (; i != o.a.end() && j != o.b.end(); ++i, ++j)
      if (*i != *j) {
        c = *i < *j ? -1 : 1;
        break;
      }
    if (c == 0) c = (j == o.b.end()) - (i == o.a.end());
    benchmark::DoNotOptimize(c);
  }
  items(st);
}
BENCHMARK(BM_ForwardListCompare) SIZES;

// force (NFData@[] NFData@Int) xs: every cell and element evaluated (all
// are already), the list returned.
void deep_force(benchmark::State &st, rt_word Operands::*list) {
  rt_regs *R = rt_self();
  Operands &o = operands(size_of(st));
  if (list == &Operands::lazy && !o.lazy) o.lazy = lazy_int_list(size_of(st));
  probe::Refs a(2);
  rt_word element = nulva("NFData@Int");
  a[0] = rt_apply(R, nulva("NFData@[]"), 1, &element);
  a[1] = o.*list;
  rt_word force = nulva("force");
  rt_eval(R, rt_apply(R, force, 2, a.data()));
  for (auto _ : st) benchmark::DoNotOptimize(rt_eval(R, rt_apply(R, force, 2, a.data())));
  items(st);
}
void BM_DeepForceIntList(benchmark::State &st) { deep_force(st, &Operands::xs); }
void BM_DeepForceForcedLazyIntList(benchmark::State &st) { deep_force(st, &Operands::lazy); }
BENCHMARK(BM_DeepForceIntList) SIZES;
BENCHMARK(BM_DeepForceForcedLazyIntList) SIZES;

// Every element of a forward list read.
void BM_ForwardListRead(benchmark::State &st) {
  ForwardOperands &o = forward_operands(size_of(st));
  for (auto _ : st)
    for (const int64_t &x : o.a) benchmark::DoNotOptimize(x);
  items(st);
}
BENCHMARK(BM_ForwardListRead) SIZES;

}  // namespace

BENCHMARK_MAIN();
