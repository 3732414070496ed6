// MonadRWS: the RWST records bundle working environment, output and state
// records; the lifted ones build their components on first demand.
#include "stacks.h"

using namespace bt;

namespace {

// ask >>= \r -> tell r >> modify (+ r) >> gets (* 10), with the three
// records of one monad.
rt_word program(rt_word reader, rt_word writer, rt_word state) {
  rt_regs *r = R();
  rt_word m = monad_of(state);
  rt_word k = probe::function(r, "p", [=](rt_regs *R, const rt_word *a) {
    rt_word env = a[0];
    rt_word told = qm::ap1(R, qm::fld(R, writer, BV_WRITER_TELL), env);
    rt_word add = int_fn([e = N(env)](int64_t s) { return s + e; });
    rt_word modified = call(modify_val, {state, add});
    return qm::then(R, m, qm::then(R, m, told, modified), call(gets_val, {state, int_fn([](int64_t s) { return s * 10; })}));
  });
  return qm::bind(r, m, qm::fld(r, reader, BV_READER_ASK), k);
}

TEST(MonadRWS, RWSTRecordsWorkLikeTheDirectOnes) {
  struct Row {
    const char *name;
    rt_obj *builder;
    int carrier_args;  // 2: r, s; 3: r, s, w
  } rows[] = {{"lazy", &MonadRWSLazyRWST_val, 2},
              {"strict", &MonadRWSStrictRWST_val, 2},
              {"cps", &MonadRWSCPSRWST_val, 3}};
  rt_regs *r = R();
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    rt_word w = digits_monoid();
    rt_word d = call(*row.builder, {w, identity()});
    EXPECT_TRUE(probe::same_object(qm::fld(r, d, BV_RWS_MONOID), w));
    rt_word act = program(qm::fld(r, d, BV_RWS_READER), qm::fld(r, d, BV_RWS_WRITER), qm::fld(r, d, BV_RWS_STATE));
    rt_word t = row.carrier_args == 2 ? qm::ap2(r, act, I(3), I(4)) : qm::ap3(r, act, I(3), I(4), I(0));
    EXPECT_EQ(N(component(t, 0)), 70);
    EXPECT_EQ(N(component(t, 1)), 7);
    EXPECT_EQ(N(component(t, 2)), 3);
  }
}

TEST(MonadRWS, LiftedRecordsBuildTheirComponentsOnDemand) {
  rt_regs *r = R();
  rt_word inner = call(MonadRWSLazyRWST_val, {digits_monoid(), identity()});
  for (rt_obj *builder : {&MonadRWSExceptT_val, &MonadRWSIdentityT_val, &MonadRWSMaybeT_val}) {
    rt_word d = call(*builder, {inner});
    for (unsigned f : {BV_RWS_READER, BV_RWS_WRITER, BV_RWS_STATE})
      EXPECT_EQ(rt_info_ref(rt_field(rt_eval(r, d), f))->kind, RT_THUNK);
    EXPECT_TRUE(probe::same_object(qm::fld(r, d, BV_RWS_MONOID), qm::fld(r, inner, BV_RWS_MONOID)));
    EXPECT_TRUE(probe::same_object(qm::fld(r, d, BV_RWS_STATE), qm::fld(r, d, BV_RWS_STATE)));
  }
  // A failing inner record fails the lifted builder at once.
  EXPECT_RAISES_PROBE(r, call(MonadRWSExceptT_val, {probe::failing(r, 5)}), 5);
  // Through IdentityT the program runs as on the inner monad.
  rt_word d = call(MonadRWSIdentityT_val, {inner});
  rt_word act = program(qm::fld(r, d, BV_RWS_READER), qm::fld(r, d, BV_RWS_WRITER), qm::fld(r, d, BV_RWS_STATE));
  rt_word t = qm::ap2(r, act, I(3), I(4));
  EXPECT_EQ(N(component(t, 0)), 70);
  EXPECT_EQ(N(component(t, 2)), 3);
}

}  // namespace
