// The transactional array through its mutable-array records.
#include <thread>

#include "kyrn.h"
#include "quon/abi.h"
#include "quon/rt/symbols.h"

namespace {

constexpr const char *kArr = "Control.Concurrent.Kyrn.TArray";

// An Ix record whose rangeSize is the given function of the two Ints.
rt_word ix_record(rt_regs *R, auto size) {
  rt_word fields[7] = {0, 0, 0, 0, 0, 0, 0};
  fields[5] = probe::function(R, "p", [size](rt_regs *R2, const rt_word *a) {
    rt_word pair = rt_eval(R2, a[0]);
    return ky::int_(R2, size(ky::int_of(R2, rt_field(pair, 0)), ky::int_of(R2, rt_field(pair, 1))));
  });
  auto *con = static_cast<const rt_info *>(rt_lookup("quon-internal", "Quon.Internal.Ix", "C:Ix", "con"));
  return rt_con(R, con, fields, 7);
}
rt_word ix_int(rt_regs *R) { return ix_record(R, [](long l, long u) { return u < l ? 0 : u - l + 1; }); }
rt_word bounds(rt_regs *R, long l, long u) {
  rt_word pair = quon_value("quon-prim", "Quon.Tuple", "(,)");
  rt_word f[2] = {ky::int_(R, l), ky::int_(R, u)};
  return rt_apply(R, pair, 2, f);
}

// Method k of an MArray record (C:MArray: Monad, getBounds, getNumElements,
// newArray, newArray_, unsafeNewArray_, unsafeRead, unsafeWrite).
enum { GETBOUNDS = 1, GETNUM, NEWARRAY, NEWARRAY_, UNSAFENEW_, READ, WRITE };
rt_word method(rt_regs *R, const char *instance, int k) {
  return rt_eval(R, rt_field(rt_eval(R, ky::fn(kArr, instance)), k));
}
rt_word run(rt_regs *R, rt_word f, probe::Refs args) {
  args.push_back(0);
  return rt_apply(R, f, args.size(), args.data());
}
// IO methods run as they are; Kyrn ones inside a transaction.
rt_word io(rt_regs *R, int k, probe::Refs args) { return run(R, method(R, "MArray@TArray,IO", k), args); }
rt_word stm(rt_regs *R, int k, probe::Refs args) {
  return ky::atomically(R, [&](rt_regs *R2) { return run(R2, method(R2, "MArray@TArray,Kyrn", k), args); });
}

TEST(TArray, BoundsCountAndElements) {
  rt_regs *R = rt_self();
  rt_word ix = ix_int(R);
  rt_word a = io(R, NEWARRAY, {ix, bounds(R, 3, 7), ky::int_(R, 0)});
  rt_word b = rt_eval(R, io(R, GETBOUNDS, {ix, a}));
  EXPECT_EQ(ky::int_of(R, rt_field(b, 0)), 3);
  EXPECT_EQ(ky::int_of(R, rt_field(b, 1)), 7);
  EXPECT_EQ(ky::int_of(R, io(R, GETNUM, {ix, a})), 5);
  io(R, WRITE, {ix, a, ky::int_(R, 4), ky::int_(R, 44)});
  EXPECT_EQ(ky::int_of(R, io(R, READ, {ix, a, ky::int_(R, 4)})), 44);  // IO write seen by IO read
  EXPECT_EQ(ky::int_of(R, stm(R, READ, {ix, a, ky::int_(R, 4)})), 44);  // and by a transaction
  stm(R, WRITE, {ix, a, ky::int_(R, 0), ky::int_(R, 10)});
  EXPECT_EQ(ky::int_of(R, io(R, READ, {ix, a, ky::int_(R, 0)})), 10);
  for (long k : {1, 2, 3}) EXPECT_EQ(ky::int_of(R, io(R, READ, {ix, a, ky::int_(R, k)})), 0);
  rt_word empty = stm(R, NEWARRAY, {ix, bounds(R, 5, 1), ky::int_(R, 0)});
  EXPECT_EQ(ky::int_of(R, io(R, GETNUM, {ix, empty})), 0);
}

TEST(TArray, ElementsWithoutAValueRaiseTheUndefinedElementError) {
  rt_regs *R = rt_self();
  rt_word ix = ix_int(R);
  for (int k : {NEWARRAY_, UNSAFENEW_}) {
    rt_word a = io(R, k, {ix, bounds(R, 0, 1)});
    rt_word x = io(R, READ, {ix, a, ky::int_(R, 1)});
    auto e = probe::escaped(R, [&] { rt_eval(R, x); });
    ASSERT_TRUE(e.has_value());
    EXPECT_STREQ(rt_exception_text(*e), "MArray: undefined array element");
  }
}

TEST(TArray, NegativeRangeSizeIsAnError) {
  rt_regs *R = rt_self();
  rt_word bad = ix_record(R, [](long, long) { return -1; });
  for (int k : {NEWARRAY, NEWARRAY_}) {
    auto e = probe::escaped(R, [&] {
      probe::Refs args = {bad, bounds(R, 0, 1)};
      if (k == NEWARRAY) args.push_back(ky::int_(R, 0));
      io(R, k, args);
    });
    ASSERT_TRUE(e.has_value());
    EXPECT_STREQ(rt_exception_text(rt_exc_value(*e)), "Negative range size");
  }
}

TEST(TArray, EqualityByIdentityOrEmptiness) {
  rt_regs *R = rt_self();
  rt_word ix = ix_int(R);
  rt_word eq_int = quon_value("quon-prim", "Quon.Classes", "Eq@Int");
  rt_word eq = rt_apply(R, ky::fn(kArr, "Eq@TArray"), 2, probe::Refs{eq_int, probe::failing(R, 1)}.data());
  rt_word a = io(R, NEWARRAY, {ix, bounds(R, 0, 2), ky::int_(R, 1)});
  rt_word b = io(R, NEWARRAY, {ix, bounds(R, 0, 2), ky::int_(R, 1)});
  rt_word e1 = io(R, NEWARRAY, {ix, bounds(R, 1, 0), ky::int_(R, 1)});
  rt_word e2 = io(R, NEWARRAY, {ix, bounds(R, 9, 3), ky::int_(R, 1)});
  EXPECT_TRUE(ky::equal(R, eq, a, a));
  EXPECT_FALSE(ky::equal(R, eq, a, b));
  EXPECT_TRUE(ky::equal(R, eq, e1, e2));  // whatever their bounds
  // An empty array and one with slots differ without a look at the bounds:
  // an index equality that fails shows any comparison.
  rt_word failing_eq = rt_apply(R, ky::fn(kArr, "Eq@TArray"), 2,
                                probe::Refs{probe::failing(R, 3), probe::failing(R, 1)}.data());
  EXPECT_FALSE(ky::equal(R, failing_eq, e1, a));
}

// An index equality coarser than identity finds the bounds of an array
// with slots and of one without equal: the answer is False, and the empty
// array's missing slot 0 is never read.
TEST(TArray, CoarseIndexEqualityDoesNotReachAMissingSlot) {
  rt_regs *R = rt_self();
  rt_word ix = ix_int(R);
  rt_word always = probe::function(R, "pp", [](rt_regs *, const rt_word *) {
    return quon_value("quon-prim", "Quon.Types", "True");
  });
  auto *eq_con = static_cast<const rt_info *>(rt_lookup("quon-prim", "Quon.Classes", "C:Eq", "con"));
  rt_word fields[2] = {always, always};
  rt_word coarse = rt_con(R, eq_con, fields, 2);
  rt_word eq = rt_apply(R, ky::fn(kArr, "Eq@TArray"), 2, probe::Refs{coarse, 0}.data());
  rt_word full = io(R, NEWARRAY, {ix, bounds(R, 0, 3), ky::int_(R, 1)});
  rt_word empty = io(R, NEWARRAY, {ix, bounds(R, 3, 0), ky::int_(R, 1)});
  EXPECT_FALSE(ky::equal(R, eq, full, empty));
}

// A transaction's writes reach other threads only at its commit: a
// transfer between two slots never shows a changed total.
TEST(TArray, SlotsChangeTogetherAtCommit) {
  rt_regs *R = rt_self();
  rt_word ix = ix_int(R);
  rt_word a = io(R, NEWARRAY, {ix, bounds(R, 0, 1), ky::int_(R, 500)});
  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  std::thread auditor([&] {
    rt_regs *T = rt_self();
    rt_word read = method(T, "MArray@TArray,Kyrn", READ);
    while (!done) {
      long total = ky::int_of(T, ky::atomically(T, [&](rt_regs *R2) {
        return ky::int_(R2, ky::int_of(R2, run(R2, read, {ix, a, ky::int_(R2, 0)})) +
                                ky::int_of(R2, run(R2, read, {ix, a, ky::int_(R2, 1)})));
      }));
      if (total != 1000) bad++;
    }
  });
  rt_word read = method(R, "MArray@TArray,Kyrn", READ), write = method(R, "MArray@TArray,Kyrn", WRITE);
  for (int k = 0; k < 2000; k++)
    ky::atomically(R, [&](rt_regs *R2) {
      long x = ky::int_of(R2, run(R2, read, {ix, a, ky::int_(R2, 0)}));
      run(R2, write, {ix, a, ky::int_(R2, 0), ky::int_(R2, x - 1)});
      long y = ky::int_of(R2, run(R2, read, {ix, a, ky::int_(R2, 1)}));
      run(R2, write, {ix, a, ky::int_(R2, 1), ky::int_(R2, y + 1)});
      return rt_word{0};
    });
  done = true;
  probe::outside([&] { auditor.join(); });
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(ky::int_of(R, io(R, READ, {ix, a, ky::int_(R, 1)})), 2500);
}

}  // namespace
