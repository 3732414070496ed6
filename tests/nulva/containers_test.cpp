// Containers, functor combinators and wrappers: which parts each instance
// evaluates, in which order, and which element functions it calls.
#include "nulva.h"
#include "quon/abi.h"
#include "quon/rt/array.h"

using namespace nt;

namespace {

// Values of the base library's types, by constructor tag and fields.
constexpr rt_info kCon0 = {nullptr, "quon-test:Base.Con0", nullptr, 0, 0, RT_CON, 1, 0, 0, 0};
// The Maybe values use kCon0 as Nothing and kRight as Just; the Either values use kLeft and
// kRight. The tag, 1 or 2, selects the constructor.
constexpr rt_info kLeft = {nullptr, "quon-test:Base.Left", nullptr, 1, 0, RT_CON, 1, 0, 0, 0};
constexpr rt_info kRight = {nullptr, "quon-test:Base.Right", nullptr, 1, 0, RT_CON, 2, 0, 0, 1};
constexpr rt_info kTwo = {nullptr, "quon-test:Base.Two", nullptr, 2, 0, RT_CON, 1, 0, 0, 0};
// The array helper builds this constructor from four words: lower bound, upper bound, element
// array and count. The count is a raw word, not a boxed Int.
constexpr rt_info kArray = {nullptr, "quon-test:Base.Array", nullptr, 3, 1, RT_CON, 1, 0, 0, 0};

// Each test gets a fresh log. i() wraps an Int so that evaluating it appends its name to the log,
// and r() gives an element function whose calls are logged as tag(value), e.g. r(2).
struct Containers : ::testing::Test {
  rt_regs *R = rt_self();
  Log log;
  rt_word i(const std::string &name, int64_t v) { return logged(R, log, name, quon_mk_int(v)); }
  rt_word con(const rt_info &c, const Refs &f) { return rt_con(R, &c, f.data(), f.size()); }
  rt_word nothing() { return con(kCon0, {}); }
  rt_word left(rt_word x) { return con(kLeft, {x}); }
  rt_word right(rt_word x) { return con(kRight, {x}); }
  rt_word two(rt_word x, rt_word y) { return con(kTwo, {x, y}); }
  rt_word array(rt_word lo, rt_word hi, const Refs &elems) {
    // The slots are filled with nil first, then each element is stored in order.
    rt_word arr = rt_newArray(R, elems.size(), quon_nil(), 0, 0, 0);
    for (size_t k = 0; k < elems.size(); k++) rt_array_store(R, arr, k, elems[k]);
    rt_word f[4] = {lo, hi, arr, elems.size()};
    return rt_con(R, &kArray, f, 4);
  }
  rt_word fails_if_called() {
    // Raises probe 99 if ever called, so a test that calls it by mistake fails with exception 99.
    return probe::function(R, "p", [](rt_regs *R, const rt_word *) -> rt_word {
      rt_raise(R, probe::exception(R, 99));
    });
  }
  // liftRnf turns a lifted record into a function of an element function and a value. liftRnf2
  // takes two element functions.
  rt_word lift(rt_word rec1) { return apply(R, nv("liftRnf"), {rec1}); }
  rt_word lift2(rt_word rec2) { return apply(R, nv("liftRnf2"), {rec2}); }
  rt_word r(const char *tag) { return logging_fn(R, log, tag); }
};

// The NFData instances with the records of Int: every part, in order.
TEST_F(Containers, NFDataInstancesVisitThePartsInOrder) {
  rt_word nf = nf_int();
  struct Case {
    const char *instance;
    unsigned records;
    std::function<rt_word()> value;
    Log visited;
  };
  const Case cases[] = {
      {"NonEmpty", 1, [&] { return two(i("h", 1), list(R, {i("t1", 2), i("t2", 3)})); }, {"h", "t1", "t2"}},
      {"ZipList", 1, [&] { return list(R, {i("z1", 1), i("z2", 2)}); }, {"z1", "z2"}},
      {"Maybe", 1, [&] { return con(kRight, {i("j", 1)}); }, {"j"}},
      {"Data.Monoid.First", 1, [&] { return nothing(); }, {}},
      {"Data.Monoid.Last", 1, [&] { return con(kRight, {i("l", 1)}); }, {"l"}},
      {"Either", 2, [&] { return right(i("r", 1)); }, {"r"}},
      {"Arg", 2, [&] { return two(i("arg", 1), i("val", 2)); }, {"arg", "val"}},
      {"Array", 2, [&] { return array(i("lo", 0), i("hi", 2), {i("e0", 5), i("e1", 6), i("e2", 7)}); },
       {"lo", "hi", "e0", "e1", "e2"}},
      {"Ratio", 1, [&] { return logged(R, log, "ratio", two(i("num", 1), i("den", 2))); }, {"ratio", "num", "den"}},
      {"Complex", 1, [&] { return two(i("re", 1), i("im", 2)); }, {"re", "im"}},
      {"Data.Functor.Sum.Sum", 2, [&] { return left(i("inl", 1)); }, {"inl"}},
      {"Data.Functor.Product.Product", 2, [&] { return two(i("fst", 1), i("snd", 2)); }, {"fst", "snd"}},
      {"Identity", 1, [&] { return i("id", 1); }, {"id"}},
      {"Data.Semigroup.Last", 1, [&] { return i("last", 1); }, {"last"}},
      {"Const", 1, [&] { return i("const", 1); }, {"const"}},
      {"Compose", 1, [&] { return i("compose", 1); }, {"compose"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.instance);
    log.clear();
    // The instance record is given c.records copies of the Int record: one for single-parameter
    // instances, two for Either, Arg, Array, Sum and Product.
    rt_word rec = apply(R, nv(std::string("NFData@") + c.instance), Refs(c.records, nf));
    // The call must return unit, and the log must hold the visited parts in order. For Ratio, the
    // outer value is logged before num and den, so it is forced first.
    EXPECT_EQ(apply(R, rec, {c.value()}), unit());
    EXPECT_EQ(log, c.visited);
  }
}

TEST_F(Containers, FailuresStopTheWalk) {
  rt_word nf = nf_int();
  // An empty array: both bounds, no element; a failing upper bound first.
  rt_word arrays = apply(R, nv("NFData@Array"), {nf, fails_if_called()});
  EXPECT_EQ(apply(R, arrays, {array(i("lo", 1), i("hi", 0), {})}), unit());
  EXPECT_EQ(log, (Log{"lo", "hi"}));
  // A failing upper bound raises before any element is reached.
  EXPECT_RAISES_PROBE(R, apply(R, arrays, {array(quon_mk_int(0), probe::failing(R, 1), {quon_mk_int(1)})}), 1);
  probe::Counter later;
  rt_word elems = apply(R, nv("NFData@Array"), {nf, nf});
  // The first element fails with 2, so the counted second element is never forced.
  EXPECT_RAISES_PROBE(R,
                      apply(R, elems, {array(quon_mk_int(0), quon_mk_int(2),
                                             {probe::failing(R, 2), probe::counting(R, quon_mk_int(1), later)})}),
                      2);
  EXPECT_EQ(later.runs, 0);
  // The numerator fails: the denominator is never evaluated.
  EXPECT_RAISES_PROBE(R, apply(R, nv("NFData@Ratio"), {nf, two(probe::failing(R, 3), probe::counting(R, quon_mk_int(1), later))}), 3);
  EXPECT_EQ(later.runs, 0);
}

TEST_F(Containers, LiftedRecordsCallOnlyTheElementFunctionsThatApply) {
  rt_word never = fails_if_called();
  // Maybe: Nothing never calls the element function.
  EXPECT_EQ(apply(R, lift(nv("NFData1@Maybe")), {never, nothing()}), unit());
  // Either a: Left uses the record of a, never r; liftRnf2 one function only.
  rt_word either1 = apply(R, nv("NFData1@Either"), {nf_int()});
  EXPECT_EQ(apply(R, lift(either1), {never, left(i("a", 1))}), unit());
  EXPECT_EQ(apply(R, lift(either1), {r("r"), right(quon_mk_int(2))}), unit());
  rt_word either2 = lift2(nv("NFData2@Either"));
  EXPECT_EQ(apply(R, either2, {r("r1"), never, left(quon_mk_int(3))}), unit());
  EXPECT_EQ(apply(R, either2, {never, r("r2"), right(quon_mk_int(4))}), unit());
  EXPECT_EQ(log, (Log{"a", "r(2)", "r1(3)", "r2(4)"}));
  // Const: the element functions are never called, even on a failing value.
  log.clear();
  rt_word const1 = apply(R, nv("NFData1@Const"), {nf_int()});
  // The failing value itself is forced and raises 5, but the never element function is not called.
  EXPECT_RAISES_PROBE(R, apply(R, lift(const1), {never, probe::failing(R, 5)}), 5);
  // The function taken from const1 through $p0NFData1 forces c with the Int record given to
  // const1. The failing argument 6 is left alone.
  EXPECT_EQ(apply(R, apply(R, nv("$p0NFData1"), {const1}), {probe::failing(R, 6), i("c", 1)}), unit());
  // Only the first of the two functions is applied to the Const value: r1(7).
  EXPECT_EQ(apply(R, lift2(nv("NFData2@Const")), {r("r1"), never, quon_mk_int(7)}), unit());
  // Arg and Array through their lifted records.
  EXPECT_EQ(apply(R, lift(apply(R, nv("NFData1@Arg"), {nf_int()})), {r("v"), two(i("arg", 1), quon_mk_int(8))}), unit());
  EXPECT_EQ(apply(R, lift2(nv("NFData2@Array")), {r("b"), r("e"), array(quon_mk_int(0), quon_mk_int(1), {quon_mk_int(9), quon_mk_int(10)})}),
            unit());
  EXPECT_EQ(log, (Log{"c", "r1(7)", "arg", "v(8)", "b(0)", "b(1)", "e(9)", "e(10)"}));
}

TEST_F(Containers, WrappersPassTheValueOn) {
  // An element function that does not evaluate its argument: nothing is.
  int calls = 0;
  // lazy never evaluates its argument, so none of the failing values 1, 2 or 3 is raised.
  rt_word lazy = fn1(R, [&](rt_regs *, rt_word) { calls++; return unit(); });
  for (const char *w : {"Identity", "Down", "Dual", "Data.Monoid.Sum", "Data.Monoid.Product", "Min", "Max",
                        "Data.Semigroup.First", "Data.Semigroup.Last", "WrappedMonoid"}) {
    SCOPED_TRACE(w);
    rt_word rec = nv(std::string("NFData1@") + w);
    EXPECT_EQ(apply(R, lift(rec), {lazy, probe::failing(R, 1)}), unit());
    EXPECT_EQ(apply(R, apply(R, nv("$p0NFData1"), {rec}), {lazy, probe::failing(R, 2)}), unit());
    EXPECT_EQ(apply(R, nv(std::string("NFData@") + w), {lazy, probe::failing(R, 3)}), unit());
  }
  // 10 wrappers × 3 calls each = 30. Every form hands its value to lazy exactly once.
  EXPECT_EQ(calls, 30);
}

TEST_F(Containers, CombinatorsOfTwoLiftedRecords) {
  rt_word lists = nv("NFData1@[]"), maybes = nv("NFData1@Maybe");
  // Compose [] Maybe: liftRnf reaches every element inside.
  rt_word compose = apply(R, nv("NFData1@Compose"), {lists, maybes});
  rt_word value = list(R, {con(kRight, {quon_mk_int(1)}), nothing(), con(kRight, {quon_mk_int(2)})});
  // The list of Maybes logs r(1) and r(2); the Nothing in between calls nothing.
  EXPECT_EQ(apply(R, lift(compose), {r("r"), value}), unit());
  rt_word compose_int = apply(R, apply(R, nv("$p0NFData1"), {compose}), {nf_int()});
  EXPECT_EQ(apply(R, compose_int, {list(R, {con(kRight, {i("x", 3)})})}), unit());
  // Sum: only the present side; Product: left before right.
  rt_word sum = apply(R, nv("NFData1@Data.Functor.Sum.Sum"), {lists, maybes});
  // Sum reaches only its present side, s(4). Product goes through the list side and then the Maybe
  // side: p(5), p(6), then l, m.
  EXPECT_EQ(apply(R, lift(sum), {r("s"), right(con(kRight, {quon_mk_int(4)}))}), unit());
  rt_word product = apply(R, nv("NFData1@Data.Functor.Product.Product"), {lists, maybes});
  EXPECT_EQ(apply(R, lift(product), {r("p"), two(list(R, {quon_mk_int(5)}), con(kRight, {quon_mk_int(6)}))}), unit());
  rt_word product_int = apply(R, apply(R, nv("$p0NFData1"), {product}), {nf_int()});
  EXPECT_EQ(apply(R, product_int, {two(list(R, {i("l", 7)}), con(kRight, {i("m", 8)}))}), unit());
  EXPECT_EQ(log, (Log{"r(1)", "r(2)", "x", "s(4)", "p(5)", "p(6)", "l", "m"}));
  // Both sides fail, and 1 escapes: the left side is forced first.
  EXPECT_RAISES_PROBE(R, apply(R, product_int, {two(probe::failing(R, 1), probe::failing(R, 2))}), 1);
}

}  // namespace
