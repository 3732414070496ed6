// quon/prim.h, the interface other libraries and programs use for
// quon-prim's values: checked against what the dynamic linker finds by
// name and against the plain C interface's own builders and readers.
#include "quon/prim.h"

#include "prim.h"
#include "quon/abi.h"

namespace {

// Every static value the header hands out is the exported object, with the
// tag bits its descriptor gives.
TEST(PrimHeader, StaticValuesAreTheExportsWithTheirTagBits) {
  struct Case {
    rt_word ours;
    const char *module, *binding;
  } cases[] = {
      {qp_unit(), "Quon.Tuple", "()"},       {qp_true(), "Quon.Types", "True"},
      {qp_false(), "Quon.Types", "False"},   {qp_nil(), "Quon.Types", "[]"},
      {qp_ordering(-5), "Quon.Types", "LT"}, {qp_ordering(0), "Quon.Types", "EQ"},
      {qp_ordering(9), "Quon.Types", "GT"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.binding);
    EXPECT_EQ(c.ours, prim::value(c.module, c.binding));
    EXPECT_EQ(rt_tag_bits(c.ours), rt_info_ref(c.ours)->ptag);
  }
  EXPECT_EQ(qp_bool(7), qp_true());
  EXPECT_TRUE(qp_is_true(qp_true()));
  EXPECT_FALSE(qp_is_true(qp_false()));
  for (int c : {-1, 0, 1}) EXPECT_EQ(qp_ordering_sign(qp_ordering(c)), c);
}

// Built values are read back by the plain C interface, and its values by
// the header's readers.
TEST(PrimHeader, BuildersAndReadersAgreeWithThePlainInterface) {
  rt_regs *R = rt_self();
  EXPECT_EQ(quon_int(qp_box_int(R, -42)), -42);
  EXPECT_EQ(quon_word(qp_box_word(R, ~0ull)), ~0ull);
  EXPECT_EQ(quon_char(qp_box_char(R, 0x10FFFF)), 0x10FFFFu);
  EXPECT_EQ(quon_double(qp_box_double(R, -0.5)), -0.5);
  EXPECT_EQ(quon_float(qp_box_float(R, 1.25f)), 1.25f);
  EXPECT_EQ(qp_int(rt_eval(R, quon_mk_int(7))), 7);
  EXPECT_EQ(qp_double(rt_eval(R, quon_mk_double(2.5))), 2.5);

  rt_word list = qp_cons(R, quon_mk_int(1), qp_cons(R, quon_mk_int(2), qp_nil()));
  ASSERT_TRUE(quon_is_cons(list));
  EXPECT_EQ(quon_int(quon_head(list)), 1);
  rt_word ev = rt_eval(R, list);
  EXPECT_FALSE(qp_is_nil(ev));
  EXPECT_TRUE(qp_is_cons(ev));
  EXPECT_FALSE(qp_is_cons(qp_nil()));
  EXPECT_EQ(qp_con_index(ev), 1u);
  EXPECT_EQ(quon_int(qp_head(rt_eval(R, qp_tail(ev)))), 2);
  EXPECT_TRUE(qp_is_nil(rt_eval(R, quon_tail(quon_tail(list)))));

  // Tuples of every size the header builds are the constructors of Quon.Tuple.
  const char *names[] = {"", "", "(,)", "(,,)", "(,,,)", "(,,,,)", "(,,,,,)", "(,,,,,,)"};
  rt_word xs[7];
  for (int i = 0; i < 7; ++i) xs[i] = quon_mk_int(i);
  for (size_t n = 2; n <= 7; ++n) {
    SCOPED_TRACE(names[n]);
    rt_word t = qp_tuple(R, xs, n);
    EXPECT_EQ(rt_info_ref(t), prim::export_of("Quon.Tuple", names[n], "con"));
    EXPECT_EQ(rt_tag_bits(t), rt_info_ref(t)->ptag);
    EXPECT_EQ(quon_int(qp_component(t, (unsigned)n - 1)), (int64_t)n - 1);
  }
  rt_word p = qp_pair(R, qp_true(), qp_unit());
  EXPECT_EQ(qp_component(p, 1), qp_unit());
  EXPECT_EQ(qp_fst(p), qp_true());
  EXPECT_EQ(qp_snd(p), qp_unit());
}

// The record field indices select the methods the static records hold.
TEST(PrimHeader, RecordFieldIndicesSelectTheMethods) {
  rt_regs *R = rt_self();
  rt_word ord = rt_eval(R, prim::value("Quon.Classes", "Ord@Int"));
  EXPECT_EQ(rt_info_ref(ord), &qp_OrdRecord_con);
  EXPECT_EQ(rt_info_ref(ord)->ptrs, (uint32_t)QP_ORD_FIELDS);
  rt_word eq = rt_eval(R, rt_field(ord, QP_ORD_EQREC));
  EXPECT_EQ(rt_info_ref(eq), &qp_EqRecord_con);
  EXPECT_EQ(rt_info_ref(eq)->ptrs, (uint32_t)QP_EQ_FIELDS);
  rt_word args[2] = {quon_mk_int(3), quon_mk_int(4)};
  struct Case {
    rt_word record;
    unsigned field;
    rt_word want;
  } cases[] = {
      {ord, QP_ORD_COMPARE, qp_ordering(-1)}, {ord, QP_ORD_LT, qp_true()},  {ord, QP_ORD_LE, qp_true()},
      {ord, QP_ORD_GT, qp_false()},           {ord, QP_ORD_GE, qp_false()}, {eq, QP_EQ_EQ, qp_false()},
      {eq, QP_EQ_NE, qp_true()},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(rt_eval(R, rt_apply(R, rt_field(c.record, c.field), 2, args)), c.want);
  }
  EXPECT_EQ(quon_int(rt_apply(R, rt_field(ord, QP_ORD_MAX), 2, args)), 4);
  EXPECT_EQ(quon_int(rt_apply(R, rt_field(ord, QP_ORD_MIN), 2, args)), 3);
}

}  // namespace
