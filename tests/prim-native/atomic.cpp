// Atomic native support functions: exact results at each width on a
// location between guard bytes, exact final values when 8 threads hammer
// one location, and sequential consistency of the atomic write and read.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "probes.h"
#include "quon/nusk.h"

namespace {

using Fn1 = uint64_t (*)(uint64_t);
using Fn2 = uint64_t (*)(uint64_t, uint64_t);
using Fn3 = uint64_t (*)(uint64_t, uint64_t, uint64_t);

struct Width {
  unsigned n;
  Fn2 add, sub, and_, nand, or_, xor_, xchg;
  Fn3 cmpxchg;
  Fn1 read;
  void (*write)(uint64_t, uint64_t);
  uint64_t mask() const { return n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }
};
#define WIDTH(n)                                                                          \
  Width {                                                                                 \
    n, nusk_atomic_add##n, nusk_atomic_sub##n, nusk_atomic_and##n, nusk_atomic_nand##n,  \
        nusk_atomic_or##n, nusk_atomic_xor##n, nusk_xchg##n, nusk_cmpxchg##n,            \
        nusk_atomicread##n, nusk_atomicwrite##n                                           \
  }
const Width widths[] = {WIDTH(8), WIDTH(16), WIDTH(32), WIDTH(64)};

// An n-bit location at offset 8 of 24 bytes; the others are guards.
struct Cell {
  alignas(16) unsigned char bytes[24];
  unsigned n;
  explicit Cell(unsigned n, uint64_t v = 0) : n(n) {
    memset(bytes, 0xA5, sizeof bytes);
    set(v);
  }
  uint64_t addr() { return reinterpret_cast<uint64_t>(bytes + 8); }
  void set(uint64_t v) { memcpy(bytes + 8, &v, n / 8); }
  uint64_t get() const {
    uint64_t v = 0;
    memcpy(&v, bytes + 8, n / 8);
    return v;
  }
  bool guards_intact() const {
    for (unsigned i = 0; i < sizeof bytes; i++)
      if ((i < 8 || i >= 8 + n / 8) && bytes[i] != 0xA5) return false;
    return true;
  }
};

TEST(NativeAtomic, EdgeCases) {
  Cell c8(8, 0xFF);
  EXPECT_EQ(nusk_atomic_add8(c8.addr(), 1), 0xFFu);
  EXPECT_EQ(c8.get(), 0x00u);
  Cell c16(16, 0);
  EXPECT_EQ(nusk_atomic_sub16(c16.addr(), 1), 0u);
  EXPECT_EQ(c16.get(), 0xFFFFu);
  c8.set(0xF0);
  EXPECT_EQ(nusk_atomic_nand8(c8.addr(), 0x3C), 0xF0u);
  EXPECT_EQ(c8.get(), 0xCFu);
  c16.set(0x2345);
  EXPECT_EQ(nusk_cmpxchg16(c16.addr(), 0x2344, 0x0001), 0x2345u);  // no match
  EXPECT_EQ(c16.get(), 0x2345u);
  EXPECT_EQ(nusk_cmpxchg16(c16.addr(), 0x12345, 0x0001), 0x2345u);  // low 16 bits match
  EXPECT_EQ(c16.get(), 0x0001u);
  EXPECT_TRUE(c8.guards_intact() && c16.guards_intact());
}

// Every operation at every width against plain arithmetic on the low n
// bits: operands carry garbage above n; results are zero-extended; the
// bytes around the location are never touched.
TEST(NativeAtomic, EachOperationAtEachWidth) {
  struct Op {
    const char *name;
    Fn2 Width::*f;
    std::function<uint64_t(uint64_t, uint64_t)> next;
  };
  const Op ops[] = {
      {"add", &Width::add, [](uint64_t v, uint64_t a) { return v + a; }},
      {"sub", &Width::sub, [](uint64_t v, uint64_t a) { return v - a; }},
      {"and", &Width::and_, [](uint64_t v, uint64_t a) { return v & a; }},
      {"nand", &Width::nand, [](uint64_t v, uint64_t a) { return ~(v & a); }},
      {"or", &Width::or_, [](uint64_t v, uint64_t a) { return v | a; }},
      {"xor", &Width::xor_, [](uint64_t v, uint64_t a) { return v ^ a; }},
      {"xchg", &Width::xchg, [](uint64_t, uint64_t a) { return a; }},
  };
  std::mt19937_64 g(42);
  for (const Width &w : widths)
    for (int i = 0; i < 200; i++) {
      uint64_t v0 = g() & w.mask(), arg = g(), arg2 = g();
      for (const Op &op : ops) {
        Cell c(w.n, v0);
        EXPECT_EQ((w.*op.f)(c.addr(), arg), v0) << op.name << w.n;
        EXPECT_EQ(c.get(), op.next(v0, arg) & w.mask()) << op.name << w.n;
        EXPECT_TRUE(c.guards_intact()) << op.name << w.n;
      }
      Cell c(w.n, v0);
      EXPECT_EQ(w.read(c.addr()), v0);
      w.write(c.addr(), arg);
      EXPECT_EQ(c.get(), arg & w.mask());
      EXPECT_TRUE(c.guards_intact()) << "write" << w.n;
      // Compare-and-swap compares only the low n bits of old.
      uint64_t cur = arg & w.mask(), garbage = ~w.mask() & arg2;
      EXPECT_EQ(w.cmpxchg(c.addr(), cur ^ 1, arg2), cur);
      EXPECT_EQ(c.get(), cur);
      EXPECT_EQ(w.cmpxchg(c.addr(), cur | garbage, arg2), cur);
      EXPECT_EQ(c.get(), arg2 & w.mask());
      EXPECT_TRUE(c.guards_intact()) << "cmpxchg" << w.n;
    }
}

constexpr int kThreads = 8;
constexpr int kIters = 8192;  // kThreads * kIters = 2^16 operations

// Waits for cond, spinning while the other threads keep up and giving the
// processor away when they do not (a loaded machine may have descheduled
// them; pure spinning would then cost a time slice per round).
template <class F> void spin_until(F cond) {
  for (int n = 0; !cond(); n++)
    if (n >= 256) std::this_thread::yield();
}

// Runs body(t) on kThreads threads released together.
void hammer(const std::function<void(int)> &body) {
  std::atomic<int> ready{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; t++)
    ts.emplace_back([&, t] {
      ready++;
      spin_until([&] { return ready.load() == kThreads; });
      body(t);
    });
  for (auto &th : ts) th.join();
}

// How often each value occurs, over the results of all threads.
using Histogram = std::map<uint64_t, long>;
Histogram histogram(const std::vector<std::vector<uint64_t>> &seen) {
  Histogram h;
  for (const auto &v : seen)
    for (uint64_t x : v) h[x]++;
  return h;
}

TEST(NativeAtomic, HammeredByEightThreads) {
  const long total = long{kThreads} * kIters;
  for (const Width &w : widths) {
    SCOPED_TRACE(testing::Message() << w.n << " bits");
    const uint64_t garbage = ~w.mask() & 0xDEADBEEFCAFEF00Du;
    std::vector<std::vector<uint64_t>> seen(kThreads);
    // The previous values of 2^16 increments by one are 0 .. 2^16 - 1
    // reduced to n bits: each residue equally often.
    auto check_uniform = [&](uint64_t start, bool down) {
      Histogram h = histogram(seen);
      uint64_t residues = w.n >= 16 ? total : uint64_t{1} << w.n;
      EXPECT_EQ(h.size(), residues);
      for (long k = 0; k < total; k++) {
        uint64_t v = (down ? start - k : start + k) & w.mask();
        EXPECT_EQ(h[v], total / long(residues)) << v;
        if (testing::Test::HasFailure()) return;
      }
    };
    Cell c(w.n, 0);
    hammer([&](int t) {
      for (int i = 0; i < kIters; i++) seen[t].push_back(w.add(c.addr(), 1 | garbage));
    });
    EXPECT_EQ(c.get(), total & w.mask());
    check_uniform(0, false);

    c.set(0);
    for (auto &v : seen) v.clear();
    hammer([&](int t) {
      for (int i = 0; i < kIters; i++) seen[t].push_back(w.sub(c.addr(), 1 | garbage));
    });
    EXPECT_EQ(c.get(), -uint64_t(total) & w.mask());
    check_uniform(0, true);

    // Increments through compare-and-swap with garbage above n in old and new.
    c.set(0);
    hammer([&](int) {
      for (int i = 0; i < kIters; i++) {
        uint64_t v = w.read(c.addr());
        while (true) {
          uint64_t found = w.cmpxchg(c.addr(), v | garbage, (v + 1) | garbage);
          if (found == v) break;
          v = found;
        }
      }
    });
    EXPECT_EQ(c.get(), total & w.mask());

    // Thread t owns bit t: it sets it with or and clears it with and (or
    // toggles it twice with xor); every previous value must show the bit as
    // the owner left it, whatever the other threads did meanwhile.
    std::atomic<long> wrong{0};
    c.set(0);
    hammer([&](int t) {
      uint64_t bit = uint64_t{1} << t;
      for (int i = 0; i < kIters; i++) {
        if (w.or_(c.addr(), bit | garbage) & bit) wrong++;
        if (!(w.and_(c.addr(), ~bit) & bit)) wrong++;
        if (w.xor_(c.addr(), bit) & bit) wrong++;
        if (!(w.xor_(c.addr(), bit | garbage) & bit)) wrong++;
      }
    });
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(c.get(), 0u);

    // nand with all ones complements: of 2^16 complements from v0, exactly
    // half see v0 and half see its complement, and v0 is left.
    const uint64_t v0 = 0x5A5A5A5A5A5A5A5Au & w.mask();
    c.set(v0);
    for (auto &v : seen) v.clear();
    hammer([&](int t) {
      for (int i = 0; i < kIters; i++) seen[t].push_back(w.nand(c.addr(), ~uint64_t{0}));
    });
    EXPECT_EQ(c.get(), v0);
    Histogram h = histogram(seen);
    EXPECT_EQ(h.size(), 2u);
    EXPECT_EQ(h[v0], total / 2);
    EXPECT_EQ(h[~v0 & w.mask()], total / 2);

    // Exchange loses and duplicates nothing: the previous values and the
    // final one are, as a multiset, the initial value and everything stored.
    c.set(0);
    for (auto &v : seen) v.clear();
    hammer([&](int t) {
      for (int i = 0; i < kIters; i++) seen[t].push_back(w.xchg(c.addr(), uint64_t(t) * kIters + i + 1));
    });
    Histogram got = histogram(seen), want;
    got[c.get()]++;
    want[0]++;
    for (long k = 1; k <= total; k++) want[uint64_t(k) & w.mask()]++;
    EXPECT_EQ(got, want);
    EXPECT_TRUE(c.guards_intact());
  }
}

// Store buffering: each thread writes its own location and then reads the
// other's.  Under sequential consistency at least one of them sees the
// other's write; a write without a full barrier lets both read the old
// values, which this processor shows readily.
// Rounds are handed off by spinning, so that both sides start together;
// up to 10^5 of them, for at most a few seconds.
TEST(NativeAtomic, WriteThenReadIsSequentiallyConsistent) {
  constexpr int kRounds = 100000, kStop = -2;
  alignas(64) static uint64_t x, y;
  std::atomic<int> round_a{-1}, round_b{-1}, done{0};
  std::vector<uint8_t> seen_a(kRounds), seen_b(kRounds);
  // One side: in round r, write r + 1 to mine, then see whether the other
  // side's r + 1 is already in theirs.
  auto side = [&](std::atomic<int> &round, uint64_t *mine, uint64_t *theirs, std::vector<uint8_t> &seen) {
    return std::thread([&, mine, theirs] {
      for (int r = 0;; r++) {
        spin_until([&] { return round.load() == r || round.load() == kStop; });
        if (round.load() == kStop) return;
        nusk_atomicwrite64(reinterpret_cast<uint64_t>(mine), uint64_t(r) + 1);
        seen[r] = nusk_atomicread64(reinterpret_cast<uint64_t>(theirs)) == uint64_t(r) + 1;
        done++;
      }
    });
  };
  std::thread a = side(round_a, &x, &y, seen_a), b = side(round_b, &y, &x, seen_b);
  int rounds = 0;
  for (probe::Rounds round(kRounds, 3); round.next(); rounds++) {
    round_a.store(rounds);
    round_b.store(rounds);
    spin_until([&] { return done.load() == 2 * (rounds + 1); });
  }
  round_a.store(kStop);
  round_b.store(kStop);
  a.join();
  b.join();
  int both_missed = 0;
  for (int r = 0; r < rounds; r++) both_missed += !seen_a[r] && !seen_b[r];
  EXPECT_EQ(both_missed, 0) << "of " << rounds << " rounds";
}

}  // namespace
