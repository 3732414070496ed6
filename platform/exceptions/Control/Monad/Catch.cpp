// Control.Monad.Catch: try, throwM and the general bracket for IO.
#include <initializer_list>

#include "quon/exceptions.h"
#include "quon/internal-either.h"
#include "quon/prim.h"
#include "quon/rt/core.h"


namespace {
rt_word run_io(rt_regs *R, rt_word action) {
  rt_word token = 0;
  return rt_apply(R, action, 1, &token);
}
rt_word apply_io(rt_regs *R, rt_word f, std::initializer_list<rt_word> args) {
  rt_word a[5];
  size_t n = 0;
  for (rt_word x : args) a[n++] = x;
  a[n++] = 0;
  return rt_apply(R, f, n, a);
}
}  // namespace

// a0 call stack, a1 action, then the token.
extern "C" RT_ENTRY(try_fn) {
  rt_word result = 0, exc = 0;
  if (rt::guard(R, [&] { result = run_io(R, a1); }, &exc)) return qi_left(R, exc);
  return qi_right(R, result);
}

// a0 call stack, a1 the exception, then the token.  The exception carries
// the call stack, unless it already carries one of its own.
extern "C" RT_ENTRY(throwM_fn) {
  rt_raise(R, rt_exc_with_stack(R, a1, a0));
}

// a0 call stack, a1 acquire, a2 release, a3 use, then the token.
extern "C" RT_ENTRY(generalBracket_fn) {
  rt_word acquire = a1, release = a2, use = a3;
  uint32_t outer = R->mask;
  return qx_masked(R, [&](rt_regs *R2) -> rt_word {
    rt_word resource = run_io(R2, acquire);
    rt_word b = 0;
    try {
      b = qx_in_state(R2, outer, [&](rt_regs *R3) { return apply_io(R3, use, {resource}); });
    } catch (rt::Raise &e) {
      rt_word exc = e.exc;
      rt_word exit = rt_con(R2, &ExitCaseException_con, &exc, 1);
      apply_io(R2, release, {resource, exit});
      R2->in_flight = exc;
      throw;
    }
    rt_word exit = rt_con(R2, &ExitCaseSuccess_con, &b, 1);
    rt_word c = apply_io(R2, release, {resource, exit});
    rt_word pair[2] = {b, c};
    return rt_con(R2, &qp_Tuple2_con, pair, 2);
  });
}
