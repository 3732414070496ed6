// The generic defaults and the GNFData instances: a representation is
// walked outside in, products left before right, sums only in their present
// alternative, fields handed to their records and, in arity One, the
// parameter to the element function.
#include "nulva.h"
#include "quon/abi.h"

using namespace nt;

namespace {

constexpr rt_info kGeneric = {nullptr, "quon-test:Rep.C:Generic", nullptr, 2, 0, RT_CON, 1, 0, 0, 0};
constexpr rt_info kP = {nullptr, "quon-test:Rep.P", nullptr, 2, 0, RT_CON, 1, 0, 0, 0};
constexpr rt_info kA = {nullptr, "quon-test:Rep.A", nullptr, 1, 0, RT_CON, 1, 0, 0, 0};
constexpr rt_info kB = {nullptr, "quon-test:Rep.B", nullptr, 2, 0, RT_CON, 2, 0, 0, 1};

struct Generic : ::testing::Test {
  rt_regs *R = rt_self();
  Log log;
  int conversions = 0;

  rt_word g(const char *name) { return nv(std::string("GNFData@") + name); }
  // A representation value built with quon-internal's constructor.
  rt_word rep(const char *con, const Refs &fields) {
    auto *info = static_cast<const rt_info *>(
        quon_lookup("quon-internal", "Quon.Internal.Generics", con, "con"));
    return rt_con(R, info, fields.data(), fields.size());
  }
  rt_word product(rt_word l, rt_word r) { return rep(":*:", {l, r}); }
  // The Generic record of a type whose conversion is `from` (counted).
  rt_word generic(std::function<rt_word(rt_regs *, rt_word)> from) {
    rt_word f = fn1(R, [this, from](rt_regs *R, rt_word x) {
      conversions++;
      return from(R, x);
    });
    rt_word fields[2] = {f, 0};
    return rt_con(R, &kGeneric, fields, 2);
  }
  // M1 (K1 c): the meta layer around a field.
  rt_word field(rt_word record) { return apply(R, g("M1"), {apply(R, g("K1"), {record})}); }
};

// data P = P Int Int: M1 (M1 (M1 (K1 Int) :*: M1 (K1 Int))).
TEST_F(Generic, DefaultRnfOfARecordWalksTheFieldsInOrder) {
  rt_word gen = generic([this](rt_regs *R, rt_word x) {
    rt_word p = rt_eval(R, x);
    return product(rt_field(p, 0), rt_field(p, 1));
  });
  rt_word prod = apply(R, g(":*:"), {field(nf_int()), field(nf_int())});
  rt_word grec = apply(R, g("M1"), {apply(R, g("M1"), {prod})});
  rt_word rnf = apply(R, nv("$defaultrnf"), {probe::failing(R, 99), gen, grec});
  rt_word fields[2] = {logged(R, log, "a", quon_mk_int(1)), logged(R, log, "b", quon_mk_int(2))};
  EXPECT_EQ(apply(R, rnf, {rt_con(R, &kP, fields, 2)}), unit());
  EXPECT_EQ(log, (Log{"a", "b"}));
  // The first field fails: the second is never touched.
  probe::Counter second;
  rt_word bad[2] = {probe::failing(R, 3), probe::counting(R, quon_mk_int(2), second)};
  EXPECT_RAISES_PROBE(R, apply(R, rnf, {rt_con(R, &kP, bad, 2)}), 3);
  EXPECT_EQ(second.runs, 0);
  EXPECT_EQ(conversions, 2);  // one conversion per value, the walker shared
}

// data S = A Int | B Int Int: M1 (M1 (M1 (K1 Int)) :+: M1 (M1 (K1 Int) :*: M1 (K1 Int))).
TEST_F(Generic, DefaultRnfOfASumWalksOnlyThePresentConstructor) {
  rt_word gen = generic([this](rt_regs *R, rt_word x) {
    rt_word v = rt_eval(R, x);
    if (rt_con_tag(v) == 0) return rep("L1", {rt_field(v, 0)});
    return rep("R1", {product(rt_field(v, 0), rt_field(v, 1))});
  });
  rt_word left = apply(R, g("M1"), {field(nf_int())});
  rt_word right = apply(R, g("M1"), {apply(R, g(":*:"), {field(nf_int()), field(nf_int())})});
  rt_word grec = apply(R, g("M1"), {apply(R, g(":+:"), {left, right})});
  rt_word rnf = apply(R, nv("$defaultrnf"), {0, gen, grec});
  rt_word a = logged(R, log, "A", quon_mk_int(1));
  EXPECT_EQ(apply(R, rnf, {rt_con(R, &kA, &a, 1)}), unit());
  rt_word b[2] = {logged(R, log, "B1", quon_mk_int(1)), logged(R, log, "B2", quon_mk_int(2))};
  EXPECT_EQ(apply(R, rnf, {rt_con(R, &kB, b, 2)}), unit());
  EXPECT_EQ(log, (Log{"A", "B1", "B2"}));
}

// data T a = T a [a] [[a]]: Par1 :*: (Rec1 [] :*: ([] :.: Rec1 [])).
TEST_F(Generic, DefaultLiftRnfHandsTheParameterToTheElementFunction) {
  rt_word gen = generic([this](rt_regs *R, rt_word x) {
    rt_word t = rt_eval(R, x);
    return product(rt_field(t, 0), product(rt_field(t, 1), rt_field(t, 2)));
  });
  rt_word nested = later(R, g(":.:"), {nv("NFData1@[]"), apply(R, g("Rec1"), {nv("NFData1@[]")})});
  rt_word grec = apply(R, g(":*:"), {g("Par1"), apply(R, g(":*:"), {apply(R, g("Rec1"), {nv("NFData1@[]")}), nested})});
  rt_word lift = apply(R, nv("$defaultliftRnf"), {0, gen, grec, logging_fn(R, log, "r")});
  static constexpr rt_info kT = {nullptr, "quon-test:Rep.T", nullptr, 3, 0, RT_CON, 1, 0, 0, 0};
  rt_word fields[3] = {quon_mk_int(1), list(R, {quon_mk_int(2), quon_mk_int(3)}),
                       list(R, {list(R, {quon_mk_int(4)}), list(R, {}), list(R, {quon_mk_int(5), quon_mk_int(6)})})};
  EXPECT_EQ(apply(R, lift, {rt_con(R, &kT, fields, 3)}), unit());
  EXPECT_EQ(log, (Log{"r(1)", "r(2)", "r(3)", "r(4)", "r(5)", "r(6)"}));
}

TEST_F(Generic, ConstructorlessAndUnboxedRepresentations) {
  rt_word u1 = internal("Quon.Internal.Generics", "U1");
  rt_word args = nv("RnfArgs0");
  EXPECT_EQ(apply(R, g("U1"), {args, logged(R, log, "U1", u1)}), unit());
  EXPECT_EQ(apply(R, g("URec"), {args, logged(R, log, "URec", quon_mk_word(7))}), unit());
  EXPECT_EQ(log, (Log{"U1", "URec"}));
  EXPECT_RAISES_PROBE(R, apply(R, g("V1"), {args, probe::failing(R, 4)}), 4);
  EXPECT_RAISES_PROBE(R, apply(R, g("U1"), {args, probe::failing(R, 5)}), 5);
  // K1 does not use the arity argument; M1 passes it on unchanged.
  EXPECT_EQ(apply(R, g("K1"), {nf_int(), probe::failing(R, 6), quon_mk_int(1)}), unit());
  rt_word seen = 0;
  rt_word inner = probe::function(R, "pp", [&](rt_regs *, const rt_word *a) {
    seen = a[0];
    return unit();
  });
  rt_word marker = quon_mk_int(42);
  EXPECT_EQ(apply(R, g("M1"), {inner, marker, quon_mk_int(0)}), unit());
  EXPECT_EQ(seen, marker);
}

}  // namespace
