// Evaluation, spark, cost-centre, runtime-service and prefetch wrappers.
#include <string>
#include <vector>

#include "probes.h"
#include "wrappers.h"
#include "quon/abi.h"
#include "quon/export.h"
#include "quon/rt/array.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/services.h"
#include "quon/rt/symbols.h"

namespace {

using pwt::call;

// An evaluated reference to a static constructor value of Quon.Types.
rt_word con_val(const char *name) {
  // Tags the looked-up object with the pointer tag its own descriptor carries, so callers get an
  // already evaluated reference shaped as the runtime would hand out for that constructor.
  auto *o = static_cast<rt_obj *>(rt_lookup("quon-prim", "Quon.Types", name, "val"));
  EXPECT_NE(o, nullptr) << name;
  return rt_ref(o, rt_info_of(o)->ptag);
}
// The "con" symbol is the constructor's descriptor rather than a value, which rt_con needs to
// build fresh heap constructors such as KindRepTypeLitD below.
const rt_info *con_info(const char *name) {
  return static_cast<const rt_info *>(rt_lookup("quon-prim", "Quon.Types", name, "con"));
}

// getSpark# gives 1 in its first result each time it takes a spark, so looping until it does not
// leaves the pool empty and later counts start from zero.
void drain_sparks() {
  while (call("getSpark#", {})[0] == 1) {
  }
}

}  // namespace

TEST(EvalWrappers, PointerEqualityComparesTheWholeWord) {
  rt_regs *R = rt_self();
  probe::Counter runs;
  rt_word t = probe::counting(R, quon_mk_int(1), runs);
  rt_word v = con_val("True");
  EXPECT_EQ(pwt::both("reallyUnsafePtrEquality#", {t, t}, 1)[0], 1u);
  EXPECT_EQ(pwt::both("reallyUnsafePtrEquality#", {v, v}, 1)[0], 1u);
  // Clearing the tag bits names the same object with a different word, and the result is 0, so the
  // wrapper compares whole words, not the objects they point to.
  EXPECT_EQ(call("reallyUnsafePtrEquality#", {v, v & ~RT_TAG_MASK})[0], 0u);
  EXPECT_EQ(call("reallyUnsafePtrEquality#", {v, con_val("False")})[0], 0u);
  // No comparison forced the counting thunk.
  EXPECT_EQ(runs.runs, 0);
}

// The tag readers evaluate first, tagged or not; the large form reads the
// descriptor only behind tag bits 7.
TEST(EvalWrappers, TagReadersGiveTheConstructorTag) {
  rt_regs *R = rt_self();
  struct Case {
    const char *name;
    uint64_t tag;
  } small[] = {{"False", 0}, {"True", 1}, {"LT", 0}, {"EQ", 1}, {"GT", 2}};
  for (const Case &c : small) {
    rt_word v = con_val(c.name);
    EXPECT_EQ(pwt::both("dataToTagSmall#", {v}, 1)[0], c.tag) << c.name;
    EXPECT_EQ(pwt::both("dataToTagLarge#", {v}, 1)[0], c.tag) << c.name;
    EXPECT_EQ(call("dataToTagSmall#", {v & ~RT_TAG_MASK})[0], c.tag) << c.name << " untagged";
  }
  const char *vec[] = {"Int8ElemRep",  "Int16ElemRep",  "Int32ElemRep",  "Int64ElemRep",
                       "Word8ElemRep", "Word16ElemRep", "Word32ElemRep", "Word64ElemRep",
                       "FloatElemRep", "DoubleElemRep"};
  for (uint64_t k = 0; k < 10; k++) {
    rt_word v = con_val(vec[k]);
    // Tags saturate at 7: Int8ElemRep (k=0) carries tag 1 and Word16ElemRep (k=5) carries 6, but
    // FloatElemRep (k=8) carries 7, so dataToTagLarge# must read its 8 from the descriptor.
    EXPECT_EQ(rt_tag_bits(v), k < 6 ? k + 1 : 7) << vec[k];
    EXPECT_EQ(pwt::both("dataToTagLarge#", {v}, 1)[0], k) << vec[k];
  }
  rt_word fields[2] = {0, 0};
  // A fresh KindRepTypeLitD with two zero fields also carries tag bits 7, yet both readers give 6
  // for it.
  rt_word lit = rt_con(R, con_info("KindRepTypeLitD"), fields, 2);
  ASSERT_EQ(rt_tag_bits(lit), 7u);
  EXPECT_EQ(call("dataToTagLarge#", {lit})[0], 6u);
  EXPECT_EQ(call("dataToTagSmall#", {lit})[0], 6u);

  probe::Counter runs;
  rt_word gt = probe::counting(R, con_val("GT"), runs);
  EXPECT_EQ(call("dataToTagSmall#", {gt})[0], 2u);
  EXPECT_EQ(call("dataToTagLarge#", {gt})[0], 2u);
  // Both readers evaluate the thunk, but it runs once, so the second call sees the value the first
  // one produced.
  EXPECT_EQ(runs.runs, 1);
  // A raise inside the evaluation reaches the caller through both the direct and the applied
  // entry.
  EXPECT_RAISES_PROBE(R, call("dataToTagLarge#", {probe::failing(R, 12)}), 12);
  EXPECT_RAISES_PROBE(R, pwt::apply("dataToTagSmall#", {probe::failing(R, 13)}), 13);
}

TEST(EvalWrappers, ValuesAndAddressesConvertWithTheirTagBits) {
  rt_regs *R = rt_self();
  probe::Counter runs;
  // Covers a tagged value, the same value untagged and an unevaluated thunk: each converts to an
  // identical address word and back, and runs staying 0 shows neither direction evaluates.
  for (rt_word v : {con_val("GT"), con_val("GT") & ~RT_TAG_MASK, probe::counting(R, quon_mk_int(1), runs)}) {
    rt_word a = pwt::both("anyToAddr#", {v}, 1)[0];
    EXPECT_EQ(a, v);
    EXPECT_EQ(pwt::both("addrToAny#", {a}, 1)[0], v);
  }
  EXPECT_EQ(runs.runs, 0);
}

TEST(EvalWrappers, CostCentreStacks) {
  rt_regs *R = rt_self();
  rt_word t = con_val("True");
  // A static constructor reports RT_CCS_DONT_CARE whether its word is tagged or not.
  EXPECT_EQ(pwt::both("getCCSOf#", {t}, 1)[0], RT_CCS_DONT_CARE);
  EXPECT_EQ(call("getCCSOf#", {t & ~RT_TAG_MASK})[0], RT_CCS_DONT_CARE);
  // A heap object records the stack current at its creation.
  probe::Counter runs;
  rt_word thunk = probe::counting(R, quon_mk_int(1), runs);
  EXPECT_EQ(call("getCCSOf#", {thunk})[0], rt_obj_of(thunk)->ccs);
  EXPECT_EQ(rt_obj_of(thunk)->ccs, R->cur_ccs);
  EXPECT_EQ(runs.runs, 0);
  // The argument of getCurrentCCS# is never looked at.
  EXPECT_EQ(pwt::both("getCurrentCCS#", {probe::failing(R, 3)}, 1)[0], R->cur_ccs);

  // clearCCS# runs the action with the stack cleared, and restores it,
  // also when the action raises.
  const rt_word saved = R->cur_ccs;
  // A distinctive stack value makes it visible that clearCCS# cleared it for the action and put it
  // back afterwards; the saved value is restored at the end so later tests see the original.
  R->cur_ccs = 0x1230;
  rt_word seen = 0;
  rt_word action = probe::function(R, "v", [&](rt_regs *R, const rt_word *) {
    seen = R->cur_ccs;
    return rt_word{99};
  });
  EXPECT_EQ(pwt::call("clearCCS#", {action})[0], 99u);
  EXPECT_EQ(seen, RT_CCS_DONT_CARE);
  EXPECT_EQ(R->cur_ccs, 0x1230u);
  rt_word raising = probe::function(
      R, "v", [](rt_regs *R, const rt_word *) -> rt_word { rt_raise(R, probe::exception(R, 21)); });
  // The stack is restored even though the action left by raising.
  EXPECT_RAISES_PROBE(R, pwt::apply("clearCCS#", {raising}), 21);
  EXPECT_EQ(R->cur_ccs, 0x1230u);
  R->cur_ccs = saved;
}

// Sparks go to the pool unevaluated and come back oldest first; an
// evaluated value is not taken, and a spark evaluated meanwhile is dropped.
TEST(EvalWrappers, SparksGoThroughThePool) {
  rt_regs *R = rt_self();
  drain_sparks();
  EXPECT_EQ(call("numSparks#", {})[0], 0u);
  probe::Counter runs;
  rt_word a = probe::counting(R, quon_mk_int(1), runs), b = probe::counting(R, quon_mk_int(2), runs),
          c = probe::counting(R, quon_mk_int(3), runs);
  EXPECT_EQ(pwt::call("spark#", {a})[0], a);
  // par# answers 1 when it adds the spark, while spark# hands back its argument.
  EXPECT_EQ(pwt::apply("par#", {b})[0], 1u);
  EXPECT_EQ(pwt::call("spark#", {c})[0], c);
  // An already evaluated constructor is refused with 0, which is why the count below is 3, not 4.
  EXPECT_EQ(call("par#", {con_val("True")})[0], 0u);
  EXPECT_EQ(pwt::apply("numSparks#", {})[0], 3u);
  EXPECT_EQ(runs.runs, 0);
  // Evaluating b while it sits in the pool makes getSpark# skip it, so the retrievals give a and
  // then c.
  rt_eval(R, b);
  pwt::Results r = pwt::apply("getSpark#", {});
  EXPECT_EQ(r[0], 1u);
  EXPECT_EQ(r[1], a);
  r = call("getSpark#", {});
  EXPECT_EQ(r[0], 1u);
  EXPECT_EQ(r[1], c);  // b was evaluated meanwhile
  EXPECT_EQ(call("getSpark#", {})[0], 0u);
  EXPECT_EQ(call("numSparks#", {})[0], 0u);
  // The single run is the rt_eval of b; retrieving sparks did not evaluate them.
  EXPECT_EQ(runs.runs, 1);
  // The identity holds whatever the pool did with the spark.
  EXPECT_EQ(
      call("reallyUnsafePtrEquality#", {call("spark#", {con_val("GT")})[0], con_val("GT")})[0], 1u);
}

TEST(EvalWrappers, KeepAliveRunsTheActionAndPassesItsResult) {
  rt_regs *R = rt_self();
  probe::Counter runs;
  rt_word kept = probe::counting(R, quon_mk_int(1), runs);
  int ran = 0;
  rt_word action = probe::function(R, "v", [&](rt_regs *, const rt_word *) {
    ran++;
    return rt_word{42};
  });
  // Each entry form runs the action once, hence ran reaching 2.
  EXPECT_EQ(pwt::call("keepAlive#", {kept, action})[0], 42u);
  EXPECT_EQ(pwt::apply("keepAlive#", {kept, action})[0], 42u);
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(runs.runs, 0);  // the value is kept, not evaluated
  rt_word raising = probe::function(
      R, "v", [](rt_regs *R, const rt_word *) -> rt_word { rt_raise(R, probe::exception(R, 22)); });
  EXPECT_RAISES_PROBE(R, call("keepAlive#", {kept, raising}), 22);
}

TEST(EvalWrappers, RuntimeServices) {
  rt_regs *R = rt_self();
  // The wrapper writes R->alloc_bytes, and the C service reads the same field back.
  EXPECT_EQ(pwt::apply("setThreadAllocationCounter#", {1000})[0], 0u);
  EXPECT_EQ(R->alloc_bytes, 1000u);
  EXPECT_EQ(rt_getThreadAllocationCounter(R, 0, 0, 0, 0, 0), 1000u);
  const char msg[] = "event";
  EXPECT_EQ(call("traceEvent#", {reinterpret_cast<rt_word>(msg)})[0], 0u);
  EXPECT_EQ(call("traceMarker#", {reinterpret_cast<rt_word>(msg)})[0], 0u);
  EXPECT_EQ(call("traceBinaryEvent#", {reinterpret_cast<rt_word>(msg), 5})[0], 0u);
  rt_word v = con_val("EQ");
  // For a constructor at offset 0 the first result is 0 and the second is the value passed in.
  pwt::Results r = pwt::apply("getApStackVal#", {v, 0});
  EXPECT_EQ(r[0], 0u);
  EXPECT_EQ(r[1], v);
  EXPECT_EQ(call("whereFrom#", {v, 0})[0], 0u);
}

// Prefetch hints change nothing and cannot fault, wherever they point.
TEST(EvalWrappers, PrefetchesHaveNoEffect) {
  rt_word ba = call("newByteArray#", {64})[0];
  uint8_t *p = rt_bytearray_data(ba);
  for (int i = 0; i < 64; i++) p[i] = static_cast<uint8_t>(i);
  // Offsets reach the last byte, one past the end, far past it, below the start and 2^50, none of
  // which may fault.
  const rt_word offsets[] = {
      0, 63, 64, 4096, static_cast<rt_word>(-1), static_cast<rt_word>(-4096), rt_word{1} << 50};
  for (int level = 0; level < 4; level++) {
    const std::string n = std::to_string(level) + "#";
    for (rt_word off : offsets) {
      EXPECT_EQ(call("prefetchByteArray" + n, {ba, off})[0], 0u);
      EXPECT_EQ(pwt::apply("prefetchMutableByteArray" + n, {ba, off})[0], 0u);
      EXPECT_EQ(call("prefetchAddr" + n, {reinterpret_cast<rt_word>(p), off})[0], 0u);
      // A null base address with every offset is also accepted.
      EXPECT_EQ(call("prefetchAddr" + n, {0, off})[0], 0u);
    }
    // Values include 0 and an arbitrary word besides real objects.
    for (rt_word v : {con_val("GT"), ba, rt_word{0}, rt_word{0xdead0007}})
      EXPECT_EQ(pwt::apply("prefetchValue" + n, {v})[0], 0u);
  }
  // The bytes and the size afterwards show that no prefetch wrote anything.
  for (int i = 0; i < 64; i++) ASSERT_EQ(p[i], i);
  EXPECT_EQ(rt_bytearray_size(ba), 64u);
}

// closureSize# and unpackClosure# see objects as they stand, by layout:
// references apart from other words, nothing evaluated.  A suspended
// computation's state word is a reference (0 while unclaimed); a word that
// may or may not be a reference (an argument a function lists no kind
// for, a suspended application's word argument) is handed out as a word.
RT_CON_INFO(pair_con, "quon-test:Probe.Pair", 0, 1, 2, 1);
// first_of_two returns its first argument; unlisted wraps it as a two-argument function with
// nullptr where argument kinds would be, the case unpackClosure# must report as plain words.
RT_ENTRY(first_of_two) { return a0; }
QN_FUN_VALUE(, unlisted, first_of_two, "quon-test:Probe.unlisted", nullptr, 2, 0);
TEST(EvalWrappers, ClosuresAreInspectedAsTheyStand) {
  rt_regs *R = rt_self();
  probe::Counter runs;
  rt_word x = con_val("LT"), y = probe::counting(R, x, runs);
  // Two references and the plain word 77, expected back as refs {x, y} and words {77}.
  rt_word pair_fields[3] = {x, y, 77};
  rt_word pair = rt_con(R, &pair_con, pair_fields, 3);
  rt_word bytes13 = call("newByteArray#", {13})[0];
  rt_word big = call("newArray#", {200, x})[0], small = call("newSmallArray#", {3, y})[0];
  rt_word seven = 7;
  // plusAddr# applied to one argument 7 leaves a partial application whose only reference is the
  // function itself.
  rt_word pap = rt_apply(R, pwt::value("plusAddr#"), 1, &seven);
  rt_word unlisted = rt_apply(R, QN_REF(unlisted), 1, &x);
  rt_word word_then_ref = probe::function(R, "wp", [](rt_regs *, const rt_word *a) { return a[1]; });
  rt_word ap_args[2] = {seven, x};
  // A suspended application of word_then_ref to 7 and x; the word 7 must come back among the
  // words, not the references.
  rt_word ap = rt_ap_thunk(R, word_then_ref, ap_args, 2);
  struct Case {
    const char *what;
    rt_word v;
    size_t size;
    probe::Refs refs, words;  // words: leading ones checked
  } cases[] = {
      {"static constructor", con_val("True"), 2, {}, {}},
      {"constructor", pair, 5, {x, y}, {77}},
      {"suspended computation", y, 5, {0, x}, {reinterpret_cast<rt_word>(&runs)}},
      {"suspended application", ap, 8, {0, word_then_ref, x}, {2, 1, 7}},
      {"byte array", bytes13, 5, {}, {13}},
      {"array", big, 205, probe::Refs(200, x), {200, 2, 0}},
      {"small array", small, 6, {y, y, y}, {3}},
      {"partial application", pap, 5, {pwt::value("plusAddr#")}, {1, 7}},
      {"partial application, no argument kinds", unlisted, 5, {QN_REF(unlisted)}, {1, x}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pwt::both("closureSize#", {c.v}, 1)[0], c.size);
    pwt::Results r = pwt::apply("unpackClosure#", {c.v});
    // The first result is the descriptor word of the inspected object.
    EXPECT_EQ(r[0], rt_obj_of(c.v)->info);
    const size_t nwords = rt_bytearray_size(r[1]) / 8;
    // Every payload word appears once: for the pair, size 5 leaves 4, the two references and the
    // one word 77 make 3, and the constant 1 makes up the rest.
    EXPECT_EQ(1 + rt_array_count(r[2]) + nwords, c.size - 1);  // every payload word once
    probe::Refs refs(rt_array_elems(r[2]), rt_array_elems(r[2]) + rt_array_count(r[2]));
    EXPECT_EQ(refs, c.refs);
    // Only the leading words are compared, so c.words may be shorter than what unpackClosure#
    // returns.
    ASSERT_GE(nwords, c.words.size());
    for (size_t k = 0; k < c.words.size(); k++)
      EXPECT_EQ(reinterpret_cast<rt_word *>(rt_bytearray_data(r[1]))[k], c.words[k]) << k;
  }
  // Inspecting y and the small array holding y never ran its counting thunk.
  EXPECT_EQ(runs.runs, 0);
}
