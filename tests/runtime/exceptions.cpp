/*
 * Tests raising and catching exceptions. rt_catch runs the handler only when the action raises.
 * The arithmetic entries raise fixed exception objects, and rt_raise_error carries its text.
 * Panics and absent-argument errors end the process with exit code 1 and a prefixed message. Two
 * further tests check the per-thread allocation counter in bytes and where a byte array's data
 * begins.
 */
#include "probes.h"
#include "quon/abi.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/services.h"

namespace {

TEST(Exceptions, CatchRunsHandlerWithTheException) {
  rt_regs *R = rt_self();
  rt_word action = probe::function(R, "v", [](rt_regs *R2, const rt_word *) -> rt_word {
    rt_raise(R2, probe::exception(R2, 77));
  });
  rt_word seen = 0;
  rt_word handler = probe::function(R, "pv", [&seen](rt_regs *, const rt_word *a) {
    seen = a[0];
    return quon_mk_int(1);
  });
  // The handler's result replaces the action's, and the handler's argument is the very exception
  // object that was raised.
  EXPECT_EQ(quon_int(rt_catch(R, action, handler)), 1);
  EXPECT_EQ(probe::exception_id(seen), 77);

  // No exception: the action's result passes through, the handler never runs.
  seen = 0;
  rt_word fine = probe::function(R, "v", [](rt_regs *, const rt_word *) { return quon_mk_int(5); });
  EXPECT_EQ(quon_int(rt_catch(R, fine, handler)), 5);
  EXPECT_EQ(seen, 0u);
}

TEST(Exceptions, ArithmeticEntriesRaiseStaticValues) {
  rt_regs *R = rt_self();
  EXPECT_RAISES_OBJ(R, rt_raiseOverflow(R, 0, 0, 0, 0, 0), rt_exc_overflow);
  EXPECT_RAISES_OBJ(R, rt_raiseUnderflow(R, 0, 0, 0, 0, 0), rt_exc_underflow);
  EXPECT_RAISES_OBJ(R, rt_raiseDivZero(R, 0, 0, 0, 0, 0), rt_exc_divzero);
  EXPECT_STREQ(rt_exception_text(RT_EXC(rt_exc_divzero)), "divide by zero");
}

TEST(Exceptions, ErrorCarriesItsMessage) {
  rt_regs *R = rt_self();
  auto e = probe::escaped(R, [&] { rt_raise_error(R, "readTBQueue: impossible"); });
  ASSERT_TRUE(e);
  EXPECT_STREQ(rt_exception_text(*e), "readTBQueue: impossible");
}

TEST(Exceptions, PanicsEndTheProcessUncatchably) {
  rt_regs *R = rt_self();
  auto panic = [R] {
    printf("buffered");  // flushed before the message
    rt_word e;
    // Even inside rt::guard the panic ends the process, which EXPECT_EXIT sees as exit code 1 with
    // the message matched on stderr.
    rt::guard(R, [&] { rt_panic(R, reinterpret_cast<rt_word>("it broke"), 0, 0, 0, 0); }, &e);
  };
  EXPECT_EXIT(panic(), testing::ExitedWithCode(1), "quon: panic: it broke");
  auto absent = [R] { rt_absentError(R, reinterpret_cast<rt_word>("arg"), 0, 0, 0, 0); };
  EXPECT_EXIT(absent(), testing::ExitedWithCode(1), "quon: absent argument: arg");
}

TEST(Registers, AllocationCounterCountsBytes) {
  rt_regs *R = rt_self();
  rt_word before = rt_getThreadAllocationCounter(R, 0, 0, 0, 0, 0);
  for (int k = 0; k < 100; k++) quon_mk_int(k);  // 3 words each
  rt_word after = rt_getThreadAllocationCounter(R, 0, 0, 0, 0, 0);
  // 100 cells of 3 words each: 100 × 3 × sizeof(rt_word), so 2400 bytes with 8-byte words.
  EXPECT_EQ(after - before, 100u * 3 * sizeof(rt_word));
}

TEST(Registers, ByteArrayLayout) {
  rt_regs *R = rt_self();
  rt_word ba = rt_newByteArray(R, 13, 0, 0, 0, 0);
  EXPECT_EQ(rt_tag_bits(ba), 0u);
  EXPECT_EQ(rt_info_ref(ba)->kind, RT_BYTEARRAY);
  EXPECT_EQ(rt_bytearray_size(ba), 13u);
  // The data follows the first three words of the object.
  EXPECT_EQ(rt_bytearray_data(ba), reinterpret_cast<uint8_t *>(rt_obj_of(ba)) + 3 * sizeof(rt_word));
}

}  // namespace
