#include "probes.h"
#include "quon/abi.h"

namespace {

rt_word add3(rt_regs *R) {
  return probe::function(R, "ppp", [](rt_regs *, const rt_word *a) {
    return quon_mk_int(quon_int(a[0]) * 100 + quon_int(a[1]) * 10 + quon_int(a[2]));
  });
}

TEST(Apply, ExactPartialAndOverSaturated) {
  rt_regs *R = rt_self();
  rt_word one = quon_mk_int(1), two = quon_mk_int(2), three = quon_mk_int(3);
  rt_word f = add3(R);
  rt_word all[3] = {one, two, three};
  EXPECT_EQ(quon_int(rt_apply(R, f, 3, all)), 123);

  // One argument at a time, through partial applications.
  rt_word p1 = rt_ap1(R, f, one, 0, 0, 0);
  EXPECT_EQ(rt_info_ref(p1)->kind, RT_PAP);
  EXPECT_EQ(rt_tag_bits(p1), 2u);  // two arguments still wanted
  rt_word p2 = rt_ap1(R, p1, two, 0, 0, 0);
  EXPECT_EQ(quon_int(rt_ap1(R, p2, three, 0, 0, 0)), 123);
  // A partial application is reusable.
  EXPECT_EQ(quon_int(rt_ap2(R, p1, three, two, 0, 0)), 132);

  // Over-saturated: a function returning a function.
  rt_word k = probe::function(R, "p", [f](rt_regs *R2, const rt_word *a) {
    return rt_ap1(R2, f, a[0], 0, 0, 0);
  });
  EXPECT_EQ(quon_int(rt_ap3(R, k, three, one, two, 0)), 312);
}

TEST(Apply, ManyArgumentsSpillIntoTheRegisterTable) {
  rt_regs *R = rt_self();
  rt_word f = probe::function(R, "wwwwwwww", [](rt_regs *, const rt_word *a) {
    rt_word r = 0;
    for (int k = 0; k < 8; k++) r = r * 10 + a[k];
    return r;
  });
  rt_word args[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(rt_apply(R, f, 8, args), 12345678u);
  rt_word p = rt_apply(R, f, 5, args);  // partial across the register boundary
  EXPECT_EQ(rt_apply(R, p, 3, args + 5), 12345678u);
}

TEST(Apply, StateTokenCountsButPassesNothing) {
  rt_regs *R = rt_self();
  int runs = 0;
  rt_word act = probe::function(R, "wvw", [&runs](rt_regs *, const rt_word *a) {
    runs++;
    return a[0] * 10 + a[1];  // the token's slot is closed up
  });
  rt_word p = rt_ap2(R, act, 4, 0xdead, 0, 0);
  EXPECT_EQ(runs, 0);  // still waiting for its last argument
  EXPECT_EQ(rt_ap1(R, p, 5, 0, 0, 0), 45u);
  EXPECT_EQ(rt_ap3(R, act, 6, 0xdead, 7, 0), 67u);
  EXPECT_EQ(runs, 2);
}

TEST(Apply, SeveralResultsComeBackInOrder) {
  rt_regs *R = rt_self();
  rt_word divmod = probe::function(R, "ww", [](rt_regs *R2, const rt_word *a) {
    R2->ret[1] = a[0] % a[1];
    return a[0] / a[1];
  });
  EXPECT_EQ(rt_ap2(R, divmod, 17, 5, 0, 0), 3u);
  EXPECT_EQ(R->ret[1], 2u);
}

TEST(Apply, ExceptionsPassThroughUnchanged) {
  rt_regs *R = rt_self();
  rt_word f = add3(R);
  rt_word args[3] = {quon_mk_int(1), probe::failing(R, 5), quon_mk_int(3)};
  EXPECT_RAISES_PROBE(R, rt_apply(R, f, 3, args), 5);
  EXPECT_RAISES_PROBE(R, rt_ap1(R, probe::failing(R, 6), 0, 0, 0, 0), 6);
  // A suspended application raises what the application raises.
  rt_word t = rt_ap_thunk(R, f, args, 3);
  EXPECT_RAISES_PROBE(R, rt_eval(R, t), 5);
}

// Digits of the arguments in order, for functions of 1 to 5 word arguments.
RT_ENTRY(digits_entry) {
  const rt_info *i = rt_info_ref(self);
  rt_word a[5] = {a0, a1, a2, a3, i->arity > 4 ? R->args[4] : 0}, r = 0;
  for (unsigned k = 0; k < i->arity; k++) r = r * 10 + a[k];
  return r;
}
const rt_info digits_info[5] = {
    {digits_entry, "quon-test:Apply.digits1", "w", 0, 0, RT_FUN, 1, 1, 0, 0},
    {digits_entry, "quon-test:Apply.digits2", "ww", 0, 0, RT_FUN, 2, 2, 0, 0},
    {digits_entry, "quon-test:Apply.digits3", "www", 0, 0, RT_FUN, 3, 3, 0, 0},
    {digits_entry, "quon-test:Apply.digits4", "wwww", 0, 0, RT_FUN, 4, 4, 0, 0},
    {digits_entry, "quon-test:Apply.digits5", "wwwww", 0, 0, RT_FUN, 5, 5, 0, 0},
};

rt_word ap_n(rt_regs *R, rt_word f, unsigned n, const rt_word *a) {
  switch (n) {
    case 1: return rt_ap1(R, f, a[0], 0x51, 0x52, 0x53);  // slots past n: junk
    case 2: return rt_ap2(R, f, a[0], a[1], 0x52, 0x53);
    case 3: return rt_ap3(R, f, a[0], a[1], a[2], 0x53);
    case 4: return rt_ap4(R, f, a[0], a[1], a[2], a[3]);
  }
  return rt_apply(R, f, n, a);
}

// Every way of splitting the arguments between a partial application and
// the call that saturates it, through each entry, with the function
// referenced with and without its tag bits, gives the same call.
TEST(Apply, EverySplitOfTheArgumentsMakesTheSameCall) {
  rt_regs *R = rt_self();
  const rt_word args[5] = {1, 2, 3, 4, 5};
  volatile unsigned opaque = 0;  // counts the compiler cannot see
  for (unsigned arity = 1; arity <= 5; arity++) {
    rt_word f = probe::code_value(R, &digits_info[arity - 1]);
    rt_word expected = 0;
    for (unsigned k = 0; k < arity; k++) expected = expected * 10 + args[k];
    for (rt_word fref : {f, f & ~RT_TAG_MASK}) {
      EXPECT_EQ(ap_n(R, fref, arity, args), expected) << arity;
      EXPECT_EQ(rt_apply(R, fref, arity + opaque, args), expected) << arity;
      for (unsigned held = 1; held < arity; held++) {
        rt_word pap = rt_apply(R, fref, held + opaque, args);
        ASSERT_EQ(rt_info_ref(pap)->kind, RT_PAP);
        EXPECT_EQ(rt_tag_bits(pap), arity - held);
        EXPECT_EQ(ap_n(R, pap, arity - held, args + held), expected) << arity << " " << held;
        EXPECT_EQ(ap_n(R, pap & ~RT_TAG_MASK, arity - held, args + held), expected);
        EXPECT_EQ(rt_apply(R, pap, arity - held + opaque, args + held), expected);
      }
    }
  }
}

// countdown n acc: a tail call per step, through generic application.
RT_ENTRY(countdown) {
  if (a0 == 0) return a1;
  [[clang::musttail]] return rt_ap2(R, self, a0 - 1, a1 + 1, 0, 0);
}
const rt_info countdown_info = {countdown, "quon-test:Apply.countdown", "ww", 0, 0, RT_FUN, 2, 2, 0, 0};

// The same through known tail calls: self is an evaluated function of two
// arguments, entered directly; a0 of ~0 counts down forever.
RT_ENTRY(countdown_known) {
  if (a0 == 0) return a1;
  RT_KNOWN_TAIL(2, countdown_known, R, self, a0 == ~rt_word{0} ? a0 : a0 - 1, a1 + 1, 0, 0);
}
const rt_info countdown_known_info = {countdown_known, "quon-test:Apply.countdownKnown", "ww", 0, 0,
                                      RT_FUN, 2, 2, 0, 0};

TEST(Apply, TailCallChainRunsInConstantStack) {
  probe::on_small_stack(256 * 1024, [] {
    rt_regs *R = rt_self();
    for (const rt_info *code : {&countdown_info, &countdown_known_info}) {
      rt_word f = probe::code_value(R, code);
      EXPECT_EQ(rt_ap2(R, f, 1000000, 0, 0, 0), 1000000u) << code->name;
    }
  });
}

// A loop of known tail calls passes a safe point at every call: a
// collection gets through and so does a kill.
TEST(Apply, EndlessKnownTailCallsReachSafePoints) {
  probe::watchdog_budget(10);
  probe::expect_interruptible([](rt_regs *R) {
    rt_ap2(R, probe::code_value(R, &countdown_known_info), ~rt_word{0}, 0, 0, 0);
  });
}

TEST(Apply, SuspendedApplicationRunsOnDemandOnce) {
  rt_regs *R = rt_self();
  int runs = 0;
  rt_word f = probe::function(R, "p", [&runs](rt_regs *, const rt_word *a) {
    runs++;
    return a[0];
  });
  rt_word x = quon_mk_int(8);
  rt_word t = rt_ap_thunk(R, f, &x, 1);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(rt_eval(R, t), x);
  EXPECT_EQ(rt_eval(R, t), x);
  EXPECT_EQ(runs, 1);
}

}  // namespace
