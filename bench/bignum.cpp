// Addition and multiplication of one-limb big naturals through the older
// interface (a BN# box around the limbs: evaluate, unbox, compute, box a new
// result) and through the big-number layer on the bare limbs, beside GMP's
// mpz functions on the same values.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include "probes.h"
#include "quon/abi.h"

namespace {

constexpr uint64_t kX = 0x0123456789abcdefu, kY = 0x00fedcba98765432u;

rt_word ombrel(const char *name) {
  return quon_value("ombrel-1.1-35f2", "Quon.Integer.GMP.Internals", name);
}
rt_word layer(const char *name) { return quon_value("quon-bignum", "Quon.Bignum", name); }

rt_word boxed(rt_regs *R, uint64_t w) {
  rt_word a = w;
  return rt_apply(R, ombrel("wordToBigNat"), 1, &a);
}

void boxed_op(benchmark::State &st, const char *op) {
  rt_regs *R = rt_self();
  rt_word f = ombrel(op);
  rt_word args[2] = {boxed(R, kX), boxed(R, kY)};
  for (auto _ : st) benchmark::DoNotOptimize(rt_apply(R, f, 2, args));
}
void BM_PlusBigNat(benchmark::State &st) { boxed_op(st, "plusBigNat"); }
void BM_TimesBigNat(benchmark::State &st) { boxed_op(st, "timesBigNat"); }
BENCHMARK(BM_PlusBigNat);
BENCHMARK(BM_TimesBigNat);

void bare_op(benchmark::State &st, const char *op) {
  rt_regs *R = rt_self();
  rt_word f = layer(op);
  rt_word args[2] = {rt_field(rt_eval(R, boxed(R, kX)), 0), rt_field(rt_eval(R, boxed(R, kY)), 0)};
  for (auto _ : st) benchmark::DoNotOptimize(rt_apply(R, f, 2, args));
}
void BM_BigNatAdd(benchmark::State &st) { bare_op(st, "bigNatAdd"); }
void BM_BigNatMul(benchmark::State &st) { bare_op(st, "bigNatMul"); }
BENCHMARK(BM_BigNatAdd);
BENCHMARK(BM_BigNatMul);

void mpz_op(benchmark::State &st, void (*f)(mpz_ptr, mpz_srcptr, mpz_srcptr)) {
  mpz_t x, y, r;
  mpz_init_set_ui(x, kX);
  mpz_init_set_ui(y, kY);
  mpz_init(r);
  for (auto _ : st) {
    f(r, x, y);
    benchmark::DoNotOptimize(r->_mp_d);
  }
  mpz_clears(x, y, r, nullptr);
}
void BM_MpzAdd(benchmark::State &st) { mpz_op(st, mpz_add); }
void BM_MpzMul(benchmark::State &st) { mpz_op(st, mpz_mul); }
BENCHMARK(BM_MpzAdd);
BENCHMARK(BM_MpzMul);

}  // namespace

BENCHMARK_MAIN();
