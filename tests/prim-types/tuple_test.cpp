// Quon.Tuple: unit, Solo with its pattern and getSolo, tuples of 2 to 64.
#include "prim.h"
#include "quon/abi.h"

namespace {

const char *const U = "Quon.Tuple";

std::string tuple_binding(unsigned n) { return n == 1 ? "MkSolo" : "(" + std::string(n - 1, ',') + ")"; }

// Every arity: the constructor function stores argument k in field k
// unevaluated, allocates anew each call, and its result carries tag bits 1.
TEST(Tuples, EveryArityStoresItsArgumentsInOrderUnevaluated) {
  rt_regs *R = rt_self();
  for (unsigned n = 1; n <= 64; n++) {
    const std::string b = tuple_binding(n);
    SCOPED_TRACE(b);
    rt_word f = prim::value(U, b);
    ASSERT_NE(f, 0u);
    EXPECT_EQ(rt_info_ref(f)->arity, n);
    probe::Counter c;
    probe::Refs args;
    for (unsigned k = 0; k < n; k++)
      args.push_back(k % 2 ? probe::failing(R, 100 + k, &c) : probe::counting(R, quon_mk_int(k), c));
    rt_word t = prim::call(R, f, args);
    EXPECT_EQ(rt_tag_bits(t), 1u);
    const rt_info *con = rt_info_ref(t);
    EXPECT_EQ(con, prim::export_of(U, b, "con"));
    EXPECT_EQ("quon-prim:Quon.Tuple." + b, con->name);
    EXPECT_EQ(con->tag, 0u);
    EXPECT_EQ(con->ptrs, n);
    EXPECT_EQ(con->nptrs, 0u);
    EXPECT_EQ(prim::fields(t, n), args);
    EXPECT_EQ(c.runs, 0);
    EXPECT_FALSE(probe::same_object(t, prim::call(R, f, args)));
    // Entering an evaluated tuple again gives it back.
    EXPECT_EQ(rt_eval(R, rt_ref(rt_obj_of(t), 0)), t);
  }
}

TEST(Tuples, SixtyFourthArgumentLandsInSixtyFourthField) {
  rt_regs *R = rt_self();
  probe::Refs args(64, quon_mk_int(0));
  args[63] = quon_mk_int(64);
  rt_word t = prim::call(R, prim::value(U, tuple_binding(64)), args);
  EXPECT_EQ(quon_int(rt_field(t, 63)), 64);
  EXPECT_EQ(rt_obj_of(t)->p[63], args[63]);
}

TEST(Unit, OneStaticValueAndATableOfIt) {
  rt_regs *R = rt_self();
  auto *unit = static_cast<rt_obj *>(prim::export_of(U, "()", "val"));
  for (int k = 0; k < 3; k++) EXPECT_EQ(rt_eval(R, rt_ref(unit, 0)), rt_ref(unit, 1));
  EXPECT_EQ(rt_info_of(unit), prim::export_of(U, "()", "con"));
  EXPECT_STREQ(rt_info_of(unit)->name, "quon-prim:Quon.Tuple.()");
  auto *tbl = static_cast<const rt_word *>(prim::export_of(U, "Unit", "tbl"));
  ASSERT_NE(tbl, nullptr);
  prim::expect_table_of(tbl, 1);
  EXPECT_EQ(tbl[0], rt_ref(unit, 1));
}

TEST(Solo, BuilderIsMkSolo) {
  rt_regs *R = rt_self();
  rt_word x = probe::failing(R, 1);
  rt_word s = prim::call(R, prim::value(U, "buildSolo"), {x});
  EXPECT_EQ(rt_info_ref(s), prim::export_of(U, "MkSolo", "con"));
  EXPECT_EQ(rt_tag_bits(s), 1u);
  EXPECT_EQ(rt_field(s, 0), x);
}

// The matcher evaluates the scrutinee only, hands k the field as it is and
// never looks at the failure continuation.
TEST(Solo, MatcherPassesTheFieldUnevaluatedAndIgnoresFailure) {
  rt_regs *R = rt_self();
  rt_word field = probe::failing(R, 2);
  probe::Counter scrutinee_runs;
  rt_word s = probe::counting(R, prim::call(R, prim::value(U, "MkSolo"), {field}), scrutinee_runs);
  rt_word seen = 0, answer = quon_mk_int(7);
  rt_word k = probe::function(R, "p", [&](rt_regs *, const rt_word *a) {
    seen = a[0];
    return answer;
  });
  rt_word match = prim::value(U, "matchSolo");
  EXPECT_EQ(prim::call(R, match, {s, k, probe::failing(R, 3)}), answer);
  EXPECT_EQ(seen, field);
  EXPECT_EQ(scrutinee_runs.runs, 1);
  // A failing scrutinee fails the match before k is called.
  seen = 0;
  EXPECT_RAISES_PROBE(R, prim::call(R, match, {probe::failing(R, 4), k, probe::failing(R, 3)}), 4);
  EXPECT_EQ(seen, 0u);
}

TEST(Solo, GetSoloEvaluatesTheScrutineeThenTheField) {
  rt_regs *R = rt_self();
  rt_word mk = prim::value(U, "MkSolo"), get = prim::value(U, "getSolo");
  rt_word v = quon_mk_int(5);
  probe::Counter c;
  EXPECT_EQ(prim::call(R, get, {prim::call(R, mk, {probe::counting(R, v, c)})}), v);
  EXPECT_EQ(c.runs, 1);
  // Built around a failing computation, the Solo itself is fine.
  rt_word bad = prim::call(R, mk, {probe::failing(R, 5)});
  EXPECT_EQ(rt_tag_bits(bad), 1u);
  EXPECT_RAISES_PROBE(R, prim::call(R, get, {bad}), 5);
  // A suspended scrutinee is evaluated; a failing one fails before any
  // field is looked at.
  EXPECT_EQ(prim::call(R, get, {rt_ap_thunk(R, mk, &v, 1)}), v);
  EXPECT_RAISES_PROBE(R, prim::call(R, get, {probe::failing(R, 6)}), 6);
}

}  // namespace
