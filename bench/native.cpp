// The native support functions, per call, beside the compiler's builtin or
// the dedicated instruction for the same operation.  Each benchmark runs
// one call per element of a 1024-word random input; time per iteration / 1024
// is the cost of one call.
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cstdint>
#include <random>
#include <vector>

#include "quon/nusk.h"

namespace {

// Each benchmark iteration makes kN calls, and the input holds 2 * kN words: call i reads x from
// in[i] and y from in[i + kN], so i = 5 reads in[5] and in[1029].
constexpr size_t kN = 1024;

// All benchmarks share one input, so the nusk, builtin and instruction variants of an operation
// see the same words.
const uint64_t *inputs() {
  // The lambda runs once, on the first call, to initialise the function-local static; later calls
  // only return the pointer.
  static const std::vector<uint64_t> v = [] {
    // A fixed seed gives the same input on every run, so timings stay comparable between runs.
    std::mt19937_64 g(1);
    // The first half supplies x and the second half supplies y.
    std::vector<uint64_t> w(2 * kN);
    for (auto &x : w) x = g();
    return w;
  }();
  return v.data();
}

// A loop applying EXPR (over x = in[i], y = in[i + kN]) to every input,
// compiled for the given instruction-set extensions.
#define LOOP(name, isa, T, EXPR)                                                       \
  __attribute__((target(isa), noinline)) T loop_##name(const uint64_t *in) {          \
    T acc{};                                                                              \
    for (size_t i = 0; i < kN; i++) {                                                     \
      uint64_t x = in[i], y = in[i + kN];                                                 \
      (void)y;                                                                            \
      acc += (EXPR);                                                                      \
    }                                                                                     \
    return acc;                                                                           \
  }                                                                                       \
  void BM_##name(benchmark::State &st) {                                                  \
    const uint64_t *in = inputs();                                                        \
    for (auto _ : st) benchmark::DoNotOptimize(loop_##name(in));                          \
    st.SetItemsProcessed(int64_t(st.iterations()) * kN);                                  \
  }                                                                                       \
  BENCHMARK(BM_##name);

// Loops built for BASE may not use popcnt, bmi, bmi2, lzcnt or avx512f. The builtins in these
// loops therefore compile to whatever the base set allows, while the _instr loops name the
// extension that provides the single instruction.
#define BASE "sse2"  // the baseline: no extension
LOOP(popcnt_nusk, BASE, uint64_t, nusk_popcnt(x))
LOOP(popcnt_instr, "popcnt", uint64_t, uint64_t(__builtin_popcountll(x)))
LOOP(popcnt8_nusk, BASE, uint64_t, nusk_popcnt8(x))
LOOP(popcnt8_instr, "popcnt", uint64_t, uint64_t(__builtin_popcount(uint8_t(x))))
LOOP(pdep_nusk, BASE, uint64_t, nusk_pdep64(x, y))
LOOP(pdep_instr, "bmi2", uint64_t, _pdep_u64(x, y))
LOOP(pext_nusk, BASE, uint64_t, nusk_pext64(x, y))
LOOP(pext_instr, "bmi2", uint64_t, _pext_u64(x, y))
LOOP(clz_nusk, BASE, uint64_t, nusk_clz64(x >> (y & 63)))
LOOP(clz_instr, "lzcnt", uint64_t, _lzcnt_u64(x >> (y & 63)))
LOOP(ctz_nusk, BASE, uint64_t, nusk_ctz64(x << (y & 63)))
LOOP(ctz_instr, "bmi", uint64_t, _tzcnt_u64(x << (y & 63)))
LOOP(bswap_nusk, BASE, uint64_t, nusk_bswap64(x))
LOOP(bswap_builtin, BASE, uint64_t, __builtin_bswap64(x))
LOOP(bitrev_nusk, BASE, uint64_t, nusk_bitrev64(x))
LOOP(bitrev_builtin, BASE, uint64_t, __builtin_bitreverse64(x))
LOOP(word2double_nusk, BASE, double, nusk_word2float64(x >> (y & 1)))
LOOP(word2double_builtin, BASE, double, double(x >> (y & 1)))
LOOP(word2double_instr, "avx512f", double, _mm_cvtsd_f64(_mm_cvtu64_sd(_mm_setzero_pd(), x >> (y & 1))))
LOOP(word2float_nusk, BASE, float, nusk_word2float32(x >> (y & 1)))
LOOP(word2float_builtin, BASE, float, float(x >> (y & 1)))
LOOP(mulIntMayOflo_nusk, BASE, uint64_t, nusk_mulIntMayOflo(int64_t(x) >> (y & 63), int64_t(y) >> 33))
LOOP(mulIntMayOflo_builtin, BASE, uint64_t, [](int64_t a, int64_t b) {
  // The shifts vary the operands: x >> (y & 63) spans from full 64-bit values down to 0 or -1, and
  // y >> 33 keeps about 31 signed bits. As a result, some products fit in 64 bits and some
  // overflow.
  int64_t p;
  // The result is 1 when a * b does not fit in int64_t and 0 otherwise. The wrapped product p is
  // discarded, and acc counts the overflows.
  return uint64_t(__builtin_mul_overflow(a, b, &p));
}(int64_t(x) >> (y & 63), int64_t(y) >> 33))

// Atomics on one uncontended location.
uint64_t cell64 alignas(64);
// Each cell starts on its own 64-byte boundary, so the byte cell and the word cell are not
// adjacent.
uint8_t cell8 alignas(64);
// The nusk atomics take the address as a plain word, while the builtin variants use the same cells
// through ordinary pointers.
#define A64 reinterpret_cast<uint64_t>(&cell64)
#define A8 reinterpret_cast<uint64_t>(&cell8)
// All the 64-bit atomics act on cell64, so its contents carry over from one benchmark to the next.
LOOP(atomic_add64_nusk, BASE, uint64_t, nusk_atomic_add64(A64, x))
LOOP(atomic_add64_builtin, BASE, uint64_t, __atomic_fetch_add(&cell64, x, __ATOMIC_SEQ_CST))
LOOP(atomic_and8_nusk, BASE, uint64_t, nusk_atomic_and8(A8, x | 0xF0))
LOOP(atomic_and8_builtin, BASE, uint64_t, __atomic_fetch_and(&cell8, uint8_t(x | 0xF0), __ATOMIC_SEQ_CST))
LOOP(atomic_nand64_nusk, BASE, uint64_t, nusk_atomic_nand64(A64, x))
LOOP(atomic_nand64_builtin, BASE, uint64_t, __atomic_fetch_nand(&cell64, x, __ATOMIC_SEQ_CST))
LOOP(cmpxchg64_nusk, BASE, uint64_t, nusk_cmpxchg64(A64, x, y))
LOOP(cmpxchg64_builtin, BASE, uint64_t, [](uint64_t o, uint64_t n) {
  // The exchange succeeds only when o equals cell64's contents. On failure the call writes the
  // current contents into o, so o always ends up holding the value seen before the operation.
  __atomic_compare_exchange_n(&cell64, &o, n, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return o;
}(x, y))
LOOP(xchg64_nusk, BASE, uint64_t, nusk_xchg64(A64, x))
LOOP(xchg64_builtin, BASE, uint64_t, __atomic_exchange_n(&cell64, x, __ATOMIC_SEQ_CST))
LOOP(atomicread64_nusk, BASE, uint64_t, nusk_atomicread64(A64) + x)
LOOP(atomicread64_builtin, BASE, uint64_t, __atomic_load_n(&cell64, __ATOMIC_SEQ_CST) + x)
LOOP(atomicwrite64_nusk, BASE, uint64_t, (nusk_atomicwrite64(A64, x), x))
LOOP(atomicwrite64_builtin, BASE, uint64_t, (__atomic_store_n(&cell64, x, __ATOMIC_SEQ_CST), x))

}  // namespace

// Runs every benchmark that the LOOP expansions registered.
BENCHMARK_MAIN();
