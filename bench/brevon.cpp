// The accumulation class: n actions `add 1` sequenced with >> and run from
// the empty accumulated value, then the appended total evaluated; in AccumT
// over Identity and lifted through lazy StateT.  The baseline is the same
// sum in a plain loop.  The total is a chain of n suspended sums (the
// carrier is lazy in its pairs) whose evaluation nests n deep: without
// stack segments 10^4 adds already pass the native stack, so the sizes stay
// at 1000 and 3000.
#include <benchmark/benchmark.h>

#include "probes.h"
#include "quon/abi.h"
#include "quon/brevon.h"

namespace {

rt_word int_sum_monoid(rt_regs *R) {
  rt_word plus = probe::function(R, "pp", [](rt_regs *, const rt_word *a) {
    return quon_mk_int(quon_int(a[0]) + quon_int(a[1]));
  });
  rt_word semigroup = qm::con(R, SemigroupRecord_con, {plus, 0, 0});
  return qm::con(R, MonoidRecord_con, {semigroup, quon_mk_int(0), 0, 0});
}
rt_word call(rt_obj &fn, std::initializer_list<rt_word> args) {
  return quon_apply(rt_ref(&fn, rt_info_of(&fn)->ptag), args.size(), args.begin());
}

// d a MonadAccum record; run takes the whole action to the (result,
// appended) pair of AccumT over Identity.
template <typename Run>
void adds(benchmark::State &st, rt_word d, Run run) {
  rt_regs *R = rt_self();
  int64_t n = st.range(0);
  rt_word m = qm::fld(R, d, BV_ACCUM_MONAD);
  rt_word add = qm::fld(R, d, BV_ACCUM_ADD);
  for (auto _ : st) {
    rt_word one = qm::ap1(R, add, quon_mk_int(1));
    rt_word act = one;
    for (int64_t k = 1; k < n; k++) act = qm::then(R, m, one, act);
    rt_word p = rt_eval(R, run(act));
    int64_t total = quon_int(qp_snd(p));
    if (total != n) st.SkipWithError("wrong total");
    benchmark::DoNotOptimize(total);
  }
  st.SetItemsProcessed(st.iterations() * n);
}

void BM_AccumTAdds(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word d = call(MonadAccumAccumT_val, {int_sum_monoid(R)});
  adds(st, d, [R](rt_word act) { return qm::ap1(R, act, quon_mk_int(0)); });
}
BENCHMARK(BM_AccumTAdds)->Arg(1000)->Arg(3000);

void BM_StateTOverAccumTAdds(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word d = call(MonadAccumLazyStateT_val, {call(MonadAccumAccumT_val, {int_sum_monoid(R)})});
  adds(st, d, [R](rt_word act) {
    rt_word p = qm::ap1(R, qm::ap1(R, act, quon_mk_int(0)), quon_mk_int(0));
    return p;
  });
}
BENCHMARK(BM_StateTOverAccumTAdds)->Arg(1000)->Arg(3000);

// Baseline: the same n additions of 1 in a loop.
void BM_SumLoop(benchmark::State &st) {
  int64_t n = st.range(0);
  for (auto _ : st) {
    int64_t total = 0;
    for (int64_t k = 0; k < n; k++) {
      total += 1;
      benchmark::DoNotOptimize(total);
    }
  }
  st.SetItemsProcessed(st.iterations() * n);
}
BENCHMARK(BM_SumLoop)->Arg(1000)->Arg(3000);

}  // namespace

BENCHMARK_MAIN();
