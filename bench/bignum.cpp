// Addition and multiplication of one-limb big naturals through the older
// interface (a BN# box around the limbs: evaluate, unbox, compute, box a new
// result) and through the big-number layer on the bare limbs, beside GMP's
// mpz functions on the same values; and additions of 64 to 10^7 bits, each
// into a new result, beside GMP making a new result of the same size.
#include <benchmark/benchmark.h>
#include <gmp.h>

#include <vector>

#include "probes.h"
#include "quon/abi.h"
#include "quon/rt/bytearray.h"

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

// Additions of two naturals of 64 to 10^7 bits, each into a new result:
// through quon-bignum on the bare limbs (a byte array in the small-object
// space up to 254 words, in the large-object space past that), and GMP
// making a new result of the same size each time (mpz_init, mpz_add,
// mpz_clear: the C library's allocator, which hands the block just freed
// back at once).
void bit_counts(benchmark::internal::Benchmark *b) {
  for (long n : {64L, 1000L, 10000L, 100000L, 1000000L, 10000000L}) b->Arg(n);
}

std::vector<uint64_t> big_limbs(size_t bits, uint64_t seed) {
  std::vector<uint64_t> v((bits + 63) / 64);
  for (auto &w : v) w = seed = seed * 6364136223846793005u + 1442695040888963407u;
  v.back() |= 1;
  return v;
}

// A BigNat# is a byte array of its limbs, least significant first.
void BM_BigNatAddBits(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word f = layer("bigNatAdd");
  probe::Refs args(2);
  for (int k = 0; k < 2; k++) {
    std::vector<uint64_t> v = big_limbs(st.range(0), k + 1);
    args[k] = rt_newByteArray(R, v.size() * sizeof(uint64_t), 0, 0, 0, 0);
    memcpy(rt_bytearray_data(args[k]), v.data(), v.size() * sizeof(uint64_t));
  }
  for (auto _ : st) benchmark::DoNotOptimize(rt_apply(R, f, 2, args.data()));
}
BENCHMARK(BM_BigNatAddBits)->Apply(bit_counts);

void BM_MpzAddNewResultBits(benchmark::State &st) {
  mpz_t x, y;
  mpz_inits(x, y, nullptr);
  for (int k = 0; k < 2; k++) {
    std::vector<uint64_t> v = big_limbs(st.range(0), k + 1);
    mpz_import(k ? y : x, v.size(), -1, sizeof(uint64_t), 0, 0, v.data());
  }
  for (auto _ : st) {
    mpz_t r;
    mpz_init(r);
    mpz_add(r, x, y);
    benchmark::DoNotOptimize(r->_mp_d);
    mpz_clear(r);
  }
  mpz_clears(x, y, nullptr);
}
BENCHMARK(BM_MpzAddNewResultBits)->Apply(bit_counts);

}  // namespace

BENCHMARK_MAIN();
