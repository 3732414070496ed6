// Answers of the tuple instances over the Int and Double records, the
// records the instance functions build, and the constant stack of
// comparisons nested in the last component.
#include "tuples.h"
#include "quon/abi.h"
#include "quon/rt/heap.h"

using namespace tc;
using namespace qc;

namespace {

struct Tuples : ::testing::Test {
  rt_regs *R = rt_self();
  rt_word ord_int = cls("Ord@Int"), eq_int = cls("Eq@Int"), ord_double = cls("Ord@Double");
};

constexpr double NaN = __builtin_nan("");

// One comparison through the record built from the component records.
// The expected answer is a static value, or "x"/"y" for the operand itself.
struct Case {
  const char *selector;
  rt_word x, y;
  const char *expected;  // "True", "LT", ..., "x", "y"
};

void check(rt_regs *R, rt_word ord, const Case &c) {
  SCOPED_TRACE(c.selector);
  rt_word got = std::string(c.selector) == "==" || std::string(c.selector) == "/="
                    ? use(R, c.selector, select(R, "$p0Ord", ord), c.x, c.y)
                    : use(R, c.selector, ord, c.x, c.y);
  std::string e = c.expected;
  if (e == "x" || e == "y") {
    EXPECT_EQ(got, rt_eval(R, e == "x" ? c.x : c.y));
  } else {
    EXPECT_EQ(got, types(e));
  }
}

TEST_F(Tuples, LexicographicOverInt) {
  rt_word pairs = ord_record(R, times(2, ord_int)), triples = ord_record(R, times(3, ord_int));
  rt_word p15 = ints(R, {1, 5}), p13 = ints(R, {1, 3}), p20 = ints(R, {2, 0}), p12 = ints(R, {1, 2}),
          p11 = ints(R, {1, 1}), p11b = ints(R, {1, 1});
  const Case for_pairs[] = {
      {"compare", p15, p13, "GT"}, {"<", p15, p20, "True"}, {">=", p15, p13, "True"},
      {"<=", p15, p20, "True"},    {"max", p15, p13, "x"},  {"min", p15, p13, "y"},
      {">", p12, p11, "True"},     {">", p11, p11b, "False"}, {"compare", p11, p11b, "EQ"},
      {"<", p11, p11b, "False"},   {"<=", p11, p11b, "True"}, {">=", p11, p11b, "True"},
      {"max", p11, p11b, "y"},     {"min", p11, p11b, "x"},   {"==", p11, p11b, "True"},
      {"/=", p11, p11b, "False"},  {"==", p12, p13, "False"}, {"/=", p12, p13, "True"},
  };
  for (const Case &c : for_pairs) check(R, pairs, c);
  rt_word t129 = ints(R, {1, 2, 9}), t123 = ints(R, {1, 2, 3}), t140 = ints(R, {1, 4, 0}),
          t123b = ints(R, {1, 2, 3});
  const Case for_triples[] = {
      {"<", t129, t123, "False"}, {"compare", t129, t140, "LT"}, {"min", t123, t123b, "x"},
      {"max", t123, t123b, "y"},
  };
  for (const Case &c : for_triples) check(R, triples, c);

  // x > y is y < x for every pair of small pairs.
  for (int a = 0; a < 3; a++)
    for (int b = 0; b < 3; b++)
      for (int c = 0; c < 3; c++)
        for (int d = 0; d < 3; d++) {
          rt_word x = ints(R, {a, b}), y = ints(R, {c, d});
          EXPECT_EQ(use(R, ">", pairs, x, y), use(R, "<", pairs, y, x));
          EXPECT_EQ(use(R, ">", pairs, x, y), Bool(std::pair(a, b) > std::pair(c, d)));
        }
}

// Deciding first components: the later components are never touched.
TEST_F(Tuples, LaterComponentsStayUntouched) {
  rt_word pairs = ord_record(R, times(2, ord_int));
  rt_word x = tuple(R, {quon_mk_int(1), probe::failing(R, 1)});
  rt_word y = tuple(R, {quon_mk_int(2), probe::failing(R, 2)});
  const Case cases[] = {{"compare", x, y, "LT"}, {"<", x, y, "True"}, {">", x, y, "False"},
                        {">=", x, y, "False"},   {"<=", x, y, "True"}, {"max", x, y, "y"},
                        {"min", x, y, "x"},      {"==", x, y, "False"}, {"/=", x, y, "True"}};
  for (const Case &c : cases) check(R, pairs, c);
  // A failing first component surfaces from its comparison, after both
  // pairs were evaluated.
  probe::Counter yruns;
  rt_word bad = tuple(R, {probe::failing(R, 3), quon_mk_int(0)});
  EXPECT_RAISES_PROBE(R, use(R, "compare", pairs, bad, probe::counting(R, ints(R, {0, 0}), yruns)), 3);
  EXPECT_EQ(yruns.runs, 1);
}

// Double: compare and < disagree on NaN, and every method but compare is
// defined through <, so NaN decides nothing by itself.
TEST_F(Tuples, NaNComponents) {
  rt_word solos = ord_record(R, {ord_double}), pairs = ord_record(R, times(2, ord_double));
  rt_word sn = doubles(R, {NaN}), s1 = doubles(R, {1.0});
  const Case for_solo[] = {
      {">", sn, s1, "False"},      {">", s1, sn, "False"},     {"<", sn, s1, "False"},
      {"<", s1, sn, "False"},      {"compare", sn, s1, "GT"},  {"compare", s1, sn, "GT"},
      {"<=", sn, s1, "True"},      {">=", sn, s1, "True"},     {"<=", s1, sn, "True"},
      {"max", sn, s1, "y"},        {"min", sn, s1, "x"},       {"==", sn, sn, "False"},
  };
  for (const Case &c : for_solo) check(R, solos, c);
  rt_word n1 = doubles(R, {NaN, 1.0}), n2 = doubles(R, {NaN, 2.0}), zn = doubles(R, {0.0, NaN}),
          n0 = doubles(R, {NaN, 0.0}), o0 = doubles(R, {1.0, 0.0});
  const Case for_pairs[] = {
      {"<", n1, n2, "False"},   {">", n2, n1, "False"},  {"compare", zn, zn, "GT"},
      {"<", zn, zn, "False"},   {">", zn, zn, "False"},  {"<=", zn, zn, "True"},
      {">=", zn, zn, "True"},   {"<=", n0, o0, "True"},  {">=", n0, o0, "True"},
      {"max", n0, o0, "y"},     {"min", n0, o0, "x"},
  };
  for (const Case &c : for_pairs) check(R, pairs, c);
  // The exported methods, called by name as their reference lists them,
  // answer the same: through <, where a reading "by compare" (compare of
  // NaN and 1.0 is GT) would answer the opposite in every row.
  struct Named {
    const char *name;
    unsigned n;
    rt_word x, y;
    const char *expected;
  };
  const Named by_name[] = {
      {"leSolo", 1, sn, s1, "True"},   {"maxSolo", 1, sn, s1, "y"},   {"minSolo", 1, sn, s1, "x"},
      {"leTuple2", 2, n0, o0, "True"}, {"maxTuple2", 2, n0, o0, "y"}, {"minTuple2", 2, n0, o0, "x"},
  };
  for (const Named &c : by_name) {
    SCOPED_TRACE(c.name);
    Refs args = times(c.n, ord_double);
    args.push_back(c.x);
    args.push_back(c.y);
    rt_word got = apply(R, cls(c.name), args);
    const std::string e = c.expected;
    EXPECT_EQ(got, e == "x" ? rt_eval(R, c.x) : e == "y" ? rt_eval(R, c.y) : types(e));
  }
  // A pair is not equal to itself when its first component is NaN; the
  // second components are not compared.
  rt_word p = tuple(R, {quon_mk_double(NaN), probe::failing(R, 4)});
  rt_word eq = select(R, "$p0Ord", pairs);
  EXPECT_EQ(use(R, "==", eq, p, p), False());
  EXPECT_EQ(use(R, "/=", eq, p, p), True());
}

// Building evaluates nothing: failing component records surface only when
// a method meets tuples, or when the Ord record's Eq field is demanded
// (last component first).
TEST_F(Tuples, BuildingEvaluatesNothing) {
  rt_word x = ints(R, {1, 2}), y = ints(R, {1, 3});
  rt_word ord = ord_record(R, {probe::failing(R, 1), probe::failing(R, 2)});
  EXPECT_EQ(rt_tag_bits(ord), 1u);
  for (unsigned k = 0; k < 8; k++) EXPECT_EQ(rt_tag_bits(field(ord, k)), k == 4 ? 2u : 0u) << k;
  for (const char *s : {"compare", "<", "<=", ">", ">=", "max", "min"}) {
    SCOPED_TRACE(s);
    rt_word m = select(R, s, ord);
    EXPECT_EQ(rt_tag_bits(m), 2u);
    EXPECT_RAISES_PROBE(R, apply(R, m, {x, y}), 1);
  }
  EXPECT_RAISES_PROBE(R, select(R, "$p0Ord", ord), 2);

  // A sound record whose Eq field fails: demanding the pair's Eq field
  // fails although no == is ever applied.
  Refs f{probe::failing(R, 3)};
  for (int i = 0; i < 7; i++) f.push_back(probe::failing(R, 9));
  rt_word no_eq = apply(R, cls("C:Ord"), f);
  EXPECT_RAISES_PROBE(R, select(R, "$p0Ord", ord_record(R, {ord_int, no_eq})), 3);

  // The Eq instance likewise; a component record after the first unequal
  // pair never surfaces.
  rt_word eq = eq_record(R, {probe::failing(R, 5), probe::failing(R, 6)});
  for (const char *s : {"==", "/="}) EXPECT_RAISES_PROBE(R, use(R, s, eq, x, y), 5);
  rt_word half = eq_record(R, {eq_int, probe::failing(R, 6)});
  EXPECT_EQ(use(R, "==", half, ints(R, {1, 0}), ints(R, {2, 0})), False());
  EXPECT_EQ(use(R, "/=", half, ints(R, {1, 0}), ints(R, {2, 0})), True());
}

// Each field is computed once per record and shared; > is there from the
// start; every call of an instance function builds a fresh record.
TEST_F(Tuples, FieldsAreSharedRecordsAreFresh) {
  for (unsigned n = 1; n <= kWidest; n++) {
    SCOPED_TRACE(ty(n));
    rt_word ord = ord_record(R, times(n, ord_int)), again = ord_record(R, times(n, ord_int));
    EXPECT_FALSE(probe::same_object(ord, again));
    rt_word gt = field(ord, 4);
    EXPECT_EQ(select(R, ">", ord), gt);
    EXPECT_EQ(rt_info_ref(gt)->arity, 2u);
    for (const char *s : {"$p0Ord", "compare", "<", "<=", ">=", "max", "min"}) {
      rt_word first = select(R, s, ord);
      EXPECT_EQ(select(R, s, ord), first) << s;
      EXPECT_FALSE(probe::same_object(first, select(R, s, again))) << s;
    }
    rt_word eq = eq_record(R, times(n, eq_int));
    EXPECT_FALSE(probe::same_object(eq, eq_record(R, times(n, eq_int))));
    for (const char *s : {"==", "/="}) EXPECT_EQ(select(R, s, eq), select(R, s, eq)) << s;
  }
}

// Tuple /= negates the component ==, never the component /=.
TEST_F(Tuples, NotEqualUsesTheComponentEquality) {
  rt_word odd = apply(R, cls("C:Eq"), {select(R, "==", eq_int), probe::failing(R, 7)});
  rt_word eq = eq_record(R, {eq_int, odd});
  EXPECT_EQ(use(R, "/=", eq, ints(R, {1, 2}), ints(R, {1, 2})), False());
  EXPECT_EQ(use(R, "/=", eq, ints(R, {1, 2}), ints(R, {1, 3})), True());
}

// The widest member: fifteen records; the fifteenth components decide only
// when the first fourteen are equal.
TEST_F(Tuples, Widest) {
  Refs a, b, c;
  for (int k = 0; k < 15; k++) {
    a.push_back(quon_mk_int(k));
    b.push_back(quon_mk_int(k == 14 ? 99 : k));
    c.push_back(k == 13 ? quon_mk_int(-1) : k == 14 ? probe::failing(R, 8) : quon_mk_int(k));
  }
  rt_word ord = ord_record(R, times(15, ord_int));
  rt_word x = tuple(R, a), y = tuple(R, b), z = tuple(R, c);
  EXPECT_EQ(use(R, "compare", ord, x, y), LT());
  EXPECT_EQ(use(R, ">", ord, y, x), True());
  EXPECT_EQ(use(R, "compare", ord, z, x), LT());
  EXPECT_EQ(use(R, "==", select(R, "$p0Ord", ord), x, z), False());
  EXPECT_EQ(use(R, "max", ord, z, x), x);
}

// With evaluated Int tuples, no method allocates.
TEST_F(Tuples, MethodsAllocateNothing) {
  for (unsigned n = 1; n <= kWidest; n++) {
    SCOPED_TRACE(ty(n));
    Refs xf, yf;
    for (unsigned k = 0; k < n; k++) {
      xf.push_back(quon_mk_int(1));
      yf.push_back(quon_mk_int(k + 1 == n ? 2 : 1));
    }
    rt_word x = tuple(R, xf), y = tuple(R, yf);
    for (const char *m : {"eq", "ne", "compare", "lt", "le", "ge", "max", "min"}) {
      Refs args = times(n, std::string(m) == "eq" || std::string(m) == "ne" ? eq_int : ord_int);
      args.push_back(x);
      args.push_back(y);
      rt_word f = cls(m + ty(n));
      uint64_t before = R->alloc_bytes;
      rt_apply(R, f, args.size(), args.data());
      EXPECT_EQ(R->alloc_bytes - before, 0u) << m;
    }
  }
}

// (1, (2, (3, ...))) nested 10^6 deep: the comparison of the last
// components is a tail call, so the nesting costs no native stack.  The
// component record of the second field is the pair record itself.
TEST_F(Tuples, NestedInTheLastComponentInConstantStack) {
  probe::on_small_stack(256 * 1024, [] {
    rt_regs *R = rt_self();
    // Far deeper than the stack either way; the stress setting marks the
    // whole nest at each of its collections.
    const int64_t kDepth = probe::stressed() ? 50000 : 1000000;
    // Knots: a suspended computation that yields the record built from it.
    // Static, so that the knots can name them; roots, as the collector
    // does not read static data.
    static rt_word ord, eq, x, y;
    static const bool rooted = [] {
      for (rt_word *s : {&ord, &eq, &x, &y}) rt_add_root(s);
      return true;
    }();
    (void)rooted;
    auto knot = [R](rt_word *cell) {
      rt_word f = probe::function(R, "p", [cell](rt_regs *, const rt_word *) { return *cell; });
      rt_word unit = Unit();
      return rt_ap_thunk(R, f, &unit, 1);
    };
    ord = ord_record(R, {cls("Ord@Int"), knot(&ord)});
    eq = eq_record(R, {cls("Eq@Int"), knot(&eq)});
    // x and y agree down to the innermost pair, where x's first component
    // is smaller; the innermost second components are never looked at.
    x = tuple(R, {quon_mk_int(kDepth), probe::failing(R, 1)});
    y = tuple(R, {quon_mk_int(kDepth + 1), probe::failing(R, 2)});
    for (int64_t k = kDepth - 1; k >= 1; k--) {
      rt_word i = quon_mk_int(k);
      x = tuple(R, {i, x});
      y = tuple(R, {i, y});
    }
    EXPECT_EQ(use(R, "compare", ord, x, y), LT());
    EXPECT_EQ(use(R, "<", ord, x, y), True());
    EXPECT_EQ(use(R, ">", ord, x, y), False());
    EXPECT_EQ(use(R, "==", eq, x, y), False());
    EXPECT_EQ(use(R, "/=", eq, x, y), True());
  });
}

}  // namespace
