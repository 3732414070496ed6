// The Eq and Ord instances of lists: generic (through the element record)
// and specialised ([Int], [Char], [[Char]]).  Oracle: the lexicographic
// three-way comparison of std::vector.
#include <cmath>
#include <compare>
#include <cstdint>
#include <functional>
#include <limits>

#include "lists.h"
#include "quon/abi.h"

using namespace ql;

namespace {

struct Lists : ::testing::Test {
  rt_regs *R = rt_self();
};

// The answer of method k on lists whose order is c.
Outcome expected(rt_regs *, size_t k, std::strong_ordering c) {
  Outcome o;
  switch (k) {
    case 0: o.value = Bool(c == 0); break;
    case 1: o.value = Bool(c != 0); break;
    case 2: o.value = c < 0 ? LT() : c == 0 ? EQ() : GT(); break;
    case 3: o.value = Bool(c < 0); break;
    case 4: o.value = Bool(c <= 0); break;
    case 5: o.value = Bool(c > 0); break;
    case 6: o.value = Bool(c >= 0); break;
    case 7: o.operand = c > 0 ? 'x' : 'y'; break;  // ties answer ys
    default: o.operand = c > 0 ? 'y' : 'x'; break;
  }
  return o;
}

// An element type: its static element records, the specialised records of
// its lists, and the generic record built for its lists.
struct Elem {
  const char *name;
  rt_word (*ord)();           // the element Ord record
  const char *specialised;    // "[Int]": Ord@[Int], ...
  const char *ty;             // "ListInt": eqListInt, ...
};
rt_word generic_ord(rt_regs *R, rt_word elem_ord) { return call(R, cls("Ord@[]"), {elem_ord}); }

const Elem kElems[] = {
    {"Int", [] { return cls("Ord@Int"); }, "[Int]", "ListInt"},
    {"Char", [] { return cls("Ord@Char"); }, "[Char]", "ListChar"},
    {"[Char]", [] { return call(rt_self(), cls("Ord@[]"), {cls("Ord@Char")}); }, "[[Char]]", "ListListChar"},
};

// The four ways to reach the nine methods of lists of one element type.
std::vector<probe::Refs> forms(rt_regs *R, const Elem &e) {
  std::vector<probe::Refs> f(4);
  rt_word built = generic_ord(R, e.ord());
  rt_word spec = cls(std::string("Ord@") + e.specialised);
  const char *names[] = {"eq", "ne", "compare", "lt", "le", "gt", "ge", "max", "min"};
  for (size_t k = 0; k < kNumMethods; k++) {
    f[0].push_back(method(R, built, k));
    f[1].push_back(method(R, spec, k));
    f[2].push_back(cls(names[k] + std::string(e.ty)));
    // The generic methods, bound here to the element record (>= has no
    // exported generic form: that of the built record).
    if (k == 6) {
      f[3].push_back(f[0][6]);
    } else {
      rt_word g = cls(names[k] + std::string("List"));
      rt_word d = k < 2 ? call(R, cls("$p0Ord"), {e.ord()}) : e.ord();
      f[3].push_back(rt_apply(R, g, 1, &d));
    }
  }
  return f;
}

template <class V>
void check_against_oracle(rt_regs *R, const Elem &e, const std::vector<V> &values,
                          const std::function<rt_word(const V &)> &build) {
  auto f = forms(R, e);
  for (size_t i = 0; i < values.size(); i++) {
    for (size_t j = 0; j < values.size(); j++) {
      rt_word xs = build(values[i]), ys = build(values[j]);  // separate objects
      std::strong_ordering c = values[i] <=> values[j];
      for (size_t form = 0; form < f.size(); form++)
        for (size_t k = 0; k < kNumMethods; k++) {
          Outcome want = expected(R, k, c);
          if (want.operand && values[i].empty() && values[j].empty()) want.operand = '=';  // the static []
          EXPECT_EQ(run(R, f[form][k], xs, ys), want)
              << e.name << " form " << form << " " << kMethods[k] << " on values " << i << ", " << j;
        }
    }
  }
}

TEST_F(Lists, AllFormsAgreeWithLexicographicOrder) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min(), kMax = std::numeric_limits<int64_t>::max();
  std::vector<std::vector<int64_t>> int_values = {{}, {-1}, {0}, {kMin}, {kMax}, {0, 1}, {0, 1, 2}, {0, 2}, {1}, {-1, 5}};
  check_against_oracle<std::vector<int64_t>>(R, kElems[0], int_values, ints);
  // Code points order unsigned, valid or not.
  std::vector<std::vector<uint64_t>> char_values = {{}, {'a'}, {'b'}, {'a', 'b'}, {'a', 'b', 'c'}, {0x10FFFF}, {uint64_t{1} << 63}, {'a', uint64_t{1} << 63}};
  check_against_oracle<std::vector<uint64_t>>(R, kElems[1], char_values, [](const std::vector<uint64_t> &v) { return chars(v); });
  std::vector<std::vector<std::string>> string_values = {{}, {""}, {"a"}, {"a", ""}, {"a", "b"}, {"b"}, {"ab"}, {"a", "bc"}, {"ab", "c"}};
  check_against_oracle<std::vector<std::string>>(R, kElems[2], string_values, [](const std::vector<std::string> &v) {
    return list_of(v.size(), [&](size_t k) { return chars(v[k]); });
  });
}

// Every form answers like the generic record and raises the same probe,
// over lists whose elements, or whose end, fail when evaluated: the
// specialised methods evaluate in the generic order.
TEST_F(Lists, SpecialisedAndDirectFormsEvaluateLikeTheGenericRecord) {
  long next_id = 100;
  for (const Elem &e : kElems) {
    SCOPED_TRACE(e.name);
    // Two elements that compare as a < b, and a failing one.
    std::function<rt_word(int)> element = [&](int which) -> rt_word {
      if (which == 2) return probe::failing(R, next_id++);
      if (e.name[0] == 'I') return quon_mk_int(which);
      if (e.name[0] == 'C') return box_char('a' + which);
      return which == 0 ? chars("a") : quon_cons(box_char('b'), probe::failing(R, next_id++));
    };
    // Lists of up to two elements over {a, b, failing}, ending in [] or in
    // a failing tail; built afresh for each side so probes are not shared.
    auto build_all = [&] {
      probe::Refs out;
      for (int len = 0; len <= 2; len++)
        for (int code = 0; code < (len == 0 ? 1 : len == 1 ? 3 : 9); code++)
          for (bool failing_end : {false, true}) {
            probe::Refs elems;
            for (int p = 0, c = code; p < len; p++, c /= 3) elems.push_back(element(c % 3));
            out.push_back(list(elems, failing_end ? probe::failing(R, next_id++) : 0));
          }
      return out;
    };
    probe::Refs xs_set = build_all(), ys_set = build_all();
    auto f = forms(R, e);
    for (rt_word xs : xs_set)
      for (rt_word ys : ys_set)
        for (size_t k = 0; k < kNumMethods; k++) {
          Outcome want = run(R, f[0][k], xs, ys);
          for (size_t form = 1; form < f.size(); form++)
            ASSERT_EQ(run(R, f[form][k], xs, ys), want) << "form " << form << " " << kMethods[k];
        }
  }
}

TEST_F(Lists, WithBothOperandsFailingLtAndGeRaiseTheSecond) {
  for (const Elem &e : kElems) {
    auto f = forms(R, e);
    for (size_t form = 0; form < f.size(); form++)
      for (size_t k = 0; k < kNumMethods; k++) {
        SCOPED_TRACE(std::string(e.name) + " form " + std::to_string(form) + " " + kMethods[k]);
        bool second = k == 3 || k == 6;
        EXPECT_RAISES_PROBE(R, call(R, f[form][k], {probe::failing(R, 1), probe::failing(R, 2)}), second ? 2 : 1);
      }
  }
}

// The element record is not evaluated when no pair of elements is compared;
// the comparison stops at the first deciding pair.
TEST_F(Lists, ElementRecordAndTheRestAreEvaluatedOnlyWhenNeeded) {
  rt_word failing_d = probe::failing(R, 9);
  rt_word nil = types("[]");
  rt_word one = ints({1});
  struct Case {
    const char *fn;
    rt_word xs, ys, answer;
  } cases[] = {
      {"eqList", nil, nil, True()},      {"eqList", nil, one, False()},     {"eqList", one, nil, False()},
      {"neList", nil, one, True()},      {"compareList", nil, nil, EQ()},   {"compareList", nil, one, LT()},
      {"compareList", one, nil, GT()},   {"ltList", nil, one, True()},      {"gtList", one, nil, True()},
  };
  for (const Case &c : cases) EXPECT_EQ(call(R, cls(c.fn), {failing_d, c.xs, c.ys}), c.answer) << c.fn;
  EXPECT_RAISES_PROBE(R, call(R, cls("compareList"), {failing_d, one, one}), 9);

  // A record built from a failing element record fails only when it comes
  // to compare elements, or when its Eq field is evaluated.
  rt_word built = call(R, cls("Ord@[]"), {failing_d});
  EXPECT_EQ(call(R, method(R, built, 2), {nil, one}), LT());
  EXPECT_EQ(call(R, method(R, built, 6), {one, nil}), True());
  EXPECT_RAISES_PROBE(R, call(R, method(R, built, 3), {one, one}), 9);
  EXPECT_RAISES_PROBE(R, call(R, cls("$p0Ord"), {built}), 9);

  // Decided by the first pair: the failing rest is never looked at.
  rt_word x = list({quon_mk_int(1)}, probe::failing(R, 10));
  rt_word y = list({quon_mk_int(2), probe::failing(R, 11)}, probe::failing(R, 12));
  for (const char *fn : {"compareListInt", "ltListInt", "geListInt", "eqListInt", "maxListInt"})
    EXPECT_NO_THROW(call(R, cls(fn), {x, y})) << fn;
  EXPECT_EQ(call(R, cls("compareList"), {cls("Ord@Int"), x, y}), LT());
}

TEST_F(Lists, MaxOfEqualListsIsTheSecondAndMinTheFirst) {
  for (const Elem &e : kElems) {
    auto f = forms(R, e);
    for (auto &form : f) {
      rt_word xs = list({e.name[0] == '[' ? chars("q") : e.name[0] == 'I' ? quon_mk_int(7) : box_char('q')});
      rt_word ys = list({e.name[0] == '[' ? chars("q") : e.name[0] == 'I' ? quon_mk_int(7) : box_char('q')});
      EXPECT_TRUE(probe::same_object(call(R, form[7], {xs, ys}), ys)) << e.name;
      EXPECT_TRUE(probe::same_object(call(R, form[8], {xs, ys}), xs)) << e.name;
    }
  }
}

// The element compare is called as given, not assumed antisymmetric: with
// a NaN, compare answers GT both ways.
TEST_F(Lists, NaNElementsAnswerFromTheSwappedComparison) {
  rt_word built = generic_ord(R, cls("Ord@Double"));
  rt_word a = list({quon_mk_double(std::numeric_limits<double>::quiet_NaN())});
  rt_word b = list({quon_mk_double(1.0)});
  struct Case {
    size_t k;
    rt_word ab, ba;
  } cases[] = {{2, GT(), GT()}, {3, True(), True()}, {5, True(), True()}, {4, False(), False()}, {6, False(), False()}};
  for (const Case &c : cases) {
    rt_word m = method(R, built, c.k);
    EXPECT_EQ(call(R, m, {a, b}), c.ab) << kMethods[c.k];
    EXPECT_EQ(call(R, m, {b, a}), c.ba) << kMethods[c.k];
  }
}

// The generic methods use only == of the element Eq record and compare of
// the element Ord record.
TEST_F(Lists, GenericMethodsUseOnlyTheElementEqualityAndCompare) {
  probe::Refs ord_fields{probe::failing(R, 20), method(R, cls("Ord@Int"), 2)};
  for (long id = 21; id < 27; id++) ord_fields.push_back(probe::failing(R, id));
  rt_word ord = rt_apply(R, cls("C:Ord"), 8, ord_fields.data());
  probe::Refs eq_fields{method(R, cls("Ord@Int"), 0), probe::failing(R, 27)};
  rt_word eq = rt_apply(R, cls("C:Eq"), 2, eq_fields.data());
  rt_word xs = ints({1, 2}), ys = ints({1, 3});
  EXPECT_EQ(call(R, cls("eqList"), {eq, xs, ys}), False());
  EXPECT_EQ(call(R, cls("neList"), {eq, xs, ys}), True());
  rt_word built = generic_ord(R, ord);
  for (size_t k = 2; k < kNumMethods; k++) EXPECT_EQ(run(R, method(R, built, k), xs, ys), expected(R, k, std::strong_ordering::less)) << kMethods[k];

  // An element == that is a partial application, suspended in its record,
  // is applied to every pair as well.
  rt_word eq3 = probe::function(R, "ppp", [](rt_regs *, const rt_word *a) {
    return Bool(quon_int(a[1]) == quon_int(a[2]));
  });
  probe::Counter selected;
  probe::Refs pap_fields{probe::counting(R, rt_ap1(R, eq3, quon_mk_int(0), 0, 0, 0), selected),
                         probe::failing(R, 28)};
  rt_word pap_eq = rt_apply(R, cls("C:Eq"), 2, pap_fields.data());
  EXPECT_EQ(call(R, cls("eqList"), {pap_eq, xs, ys}), False());
  EXPECT_EQ(call(R, cls("eqList"), {pap_eq, xs, ints({1, 2})}), True());
  EXPECT_EQ(selected.runs, 1);
}

// Instance functions evaluate nothing and build a fresh record per call;
// each suspended field yields its function once, and >= is a function
// already.
TEST_F(Lists, InstanceFunctionsBuildFreshLazyRecords) {
  probe::Counter runs;
  rt_word d = probe::counting(R, cls("Ord@Int"), runs);
  rt_word r1 = call(R, cls("Ord@[]"), {d});
  rt_word r2 = call(R, cls("Ord@[]"), {d});
  EXPECT_FALSE(probe::same_object(r1, r2));
  EXPECT_EQ(rt_tag_bits(r1), 1u);
  EXPECT_EQ(rt_info_ref(r1), quon_lookup("quon-prim", "Quon.Classes", "C:Ord", "con"));
  for (size_t k = 0; k < 8; k++) {
    rt_word fld = field(r1, k);
    if (k == 5) {
      EXPECT_EQ(rt_tag_bits(fld), 2u) << "the >= field";
    } else {
      EXPECT_EQ(rt_tag_bits(fld), 0u) << k;
      rt_word v = rt_eval(R, fld);
      EXPECT_EQ(rt_eval(R, fld), v) << k;  // shared after the first demand
    }
  }
  rt_word eq1 = call(R, cls("Eq@[]"), {cls("Eq@Int")});
  EXPECT_EQ(rt_tag_bits(field(eq1, 0)), 0u);
  EXPECT_EQ(rt_tag_bits(field(eq1, 1)), 0u);
  EXPECT_FALSE(probe::same_object(eq1, call(R, cls("Eq@[]"), {cls("Eq@Int")})));
  // Only the Eq field looked at d.
  EXPECT_EQ(runs.runs, 1);
  rt_word sup = call(R, cls("$p0Ord@[]"), {cls("Ord@Int")});
  EXPECT_EQ(call(R, method(R, generic_ord(R, cls("Ord@Int")), 0), {ints({1}), ints({1})}), True());
  EXPECT_EQ(call(R, call(R, cls("=="), {sup}), {ints({1}), ints({2})}), False());
}

TEST_F(Lists, SpecialisedRecordsHoldTheExportedMethods) {
  const char *names[] = {"compare", "lt", "le", "gt", "ge", "max", "min"};
  for (const Elem &e : kElems) {
    SCOPED_TRACE(e.specialised);
    rt_word ord = cls(std::string("Ord@") + e.specialised), eq = cls(std::string("Eq@") + e.specialised);
    EXPECT_EQ(field(ord, 0), eq);
    EXPECT_EQ(rt_tag_bits(field(ord, 0)), 1u);
    EXPECT_EQ(field(eq, 0), cls(std::string("eq") + e.ty));
    EXPECT_EQ(field(eq, 1), cls(std::string("ne") + e.ty));
    for (size_t k = 0; k < 7; k++) {
      EXPECT_EQ(field(ord, k + 1), cls(names[k] + std::string(e.ty))) << names[k];
      EXPECT_EQ(rt_tag_bits(field(ord, k + 1)), 2u) << names[k];
    }
  }
}

// ------------------------------------------------------- long lists

// Far deeper than the small stack either way; the stress setting marks
// the lists at each of its collections.
const size_t kLong = probe::stressed() ? 50000 : 1000000;
constexpr size_t kSmallStack = 256 * 1024;

// Two equal lists of kLong elements (the walk goes to the end), and one
// that differs in its last element.
struct LongLists {
  rt_word xs, ys, last_differs;
};
template <class E, class O>
LongLists long_lists(E elem, O other) {
  return {list_of(kLong, elem), list_of(kLong, elem),
          list_of(kLong, [&](size_t k) { return k + 1 == kLong ? other() : elem(k); })};
}

// The comparison loops run in constant native stack and allocate nothing:
// 10^6-element lists on a thread with a small stack.  last_differs is
// below xs.
void check_long(rt_regs *R, const char *what, rt_word ord, const LongLists &l) {
  SCOPED_TRACE(what);
  // Methods taken (and the records' fields evaluated) before measuring.
  probe::Refs m;
  for (size_t k = 0; k < kNumMethods; k++) m.push_back(method(R, ord, k));
  // A generic element record fills its own suspended fields on first use.
  rt_word one = list({rt_field(rt_eval(R, l.xs), 0)});
  call(R, m[0], {one, one});
  call(R, m[2], {one, one});
  probe::on_small_stack(kSmallStack, [&] {
    rt_regs *T = rt_self();
    uint64_t before = T->alloc_bytes;
    rt_word eq = rt_apply(T, m[0], 2, probe::Refs{l.xs, l.ys}.data());
    rt_word cmp = rt_apply(T, m[2], 2, probe::Refs{l.xs, l.last_differs}.data());
    rt_word lt = rt_apply(T, m[3], 2, probe::Refs{l.last_differs, l.xs}.data());
    rt_word max = rt_apply(T, m[7], 2, probe::Refs{l.xs, l.ys}.data());
    EXPECT_EQ(T->alloc_bytes, before);
    EXPECT_EQ(eq, True());
    EXPECT_EQ(cmp, GT());
    EXPECT_EQ(lt, True());
    EXPECT_TRUE(probe::same_object(max, l.ys));
  });
}

TEST_F(Lists, LongListsCompareInConstantStackWithoutAllocating) {
  // Elements come from a small pool: the cells are what the loops walk.
  probe::Refs pool;
  auto pooled = [&](size_t k) { return pool[k % pool.size()]; };
  for (int64_t i = 0; i < 100; i++) pool.push_back(quon_mk_int(i));
  LongLists il = long_lists(pooled, [] { return quon_mk_int(-1); });
  check_long(R, "[Int]", cls("Ord@[Int]"), il);
  check_long(R, "generic Int", generic_ord(R, cls("Ord@Int")), il);
  pool.clear();
  for (uint64_t c = 1; c <= 100; c++) pool.push_back(box_char(c));
  LongLists cl = long_lists(pooled, [] { return box_char(0); });
  check_long(R, "[Char]", cls("Ord@[Char]"), cl);
  check_long(R, "generic Char", generic_ord(R, cls("Ord@Char")), cl);
  pool.clear();
  for (char c = 'b'; c <= 'z'; c++) pool.push_back(chars(std::string(1, c)));
  LongLists sl = long_lists(pooled, [] { return chars("a"); });
  check_long(R, "[[Char]]", cls("Ord@[[Char]]"), sl);
  check_long(R, "generic [[Char]]", generic_ord(R, generic_ord(R, cls("Ord@Char"))), sl);
  // One long string as the element: the inner loop is long too.
  il = cl = sl = {};
  std::string differs(kLong, 's');
  differs.back() = 'r';
  LongLists inner{list({chars(std::string(kLong, 's'))}), list({chars(std::string(kLong, 's'))}),
                  list({chars(differs)})};
  check_long(R, "[[Char]] long element", cls("Ord@[[Char]]"), inner);
  check_long(R, "generic long element", generic_ord(R, generic_ord(R, cls("Ord@Char"))), inner);
}

// Lists whose cells are suspended: each is evaluated once, inside the loop,
// and still no frame per element.
TEST_F(Lists, LongSuspendedListsAreWalkedInConstantStack) {
  probe::Counter runs;
  auto lazy = [&](int64_t last) {
    rt_word l = types("[]");
    for (size_t k = kLong; k-- > 0;)
      l = probe::counting(R, quon_cons(probe::counting(R, quon_mk_int(k + 1 == kLong ? last : 0), runs), l), runs);
    return l;
  };
  rt_word xs = lazy(1), ys = lazy(2);
  rt_word cmp_int = cls("compareListInt"), cmp_generic = cls("compareList"), ord_int = cls("Ord@Int");
  probe::on_small_stack(kSmallStack, [&] {
    rt_regs *T = rt_self();
    EXPECT_EQ(rt_apply(T, cmp_int, 2, probe::Refs{xs, ys}.data()), LT());
    EXPECT_EQ(runs.runs, static_cast<int>(4 * kLong));
    EXPECT_EQ(rt_apply(T, cmp_generic, 3, probe::Refs{ord_int, ys, xs}.data()), GT());
    EXPECT_EQ(runs.runs, static_cast<int>(4 * kLong));
  });
}

// Walks of evaluated lists apply and allocate nothing for an element
// compared in place: each cell is still a safe point, so endless walks (of
// cyclic lists) let collections through and are killed, specialised and
// generic alike.
TEST_F(Lists, EndlessWalksOfEvaluatedListsReachSafePoints) {
  probe::watchdog_budget(10);
  using probe::cyclic_list;
  probe::Refs keep{cyclic_list(quon_mk_int(1)), cyclic_list(quon_mk_int(1)), cyclic_list(box_char('s')),
                   cyclic_list(box_char('s')), cls("Ord@Int")};
  const struct {
    const char *method;
    size_t xs, ys;
    bool generic;
  } cases[] = {{"eqListInt", 0, 1, false},  {"compareListInt", 0, 1, false},
               {"leListChar", 2, 3, false}, {"compareList", 0, 1, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.method);
    rt_word f = cls(c.method);
    probe::expect_interruptible([&](rt_regs *R) {
      probe::Refs args;
      if (c.generic) args.push_back(keep[4]);
      args.push_back(keep[c.xs]);
      args.push_back(keep[c.ys]);
      rt_apply(R, f, args.size(), args.data());
    });
  }
}

}  // namespace
