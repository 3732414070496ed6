// Raising and catching language exceptions; panics.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "internal.h"

[[noreturn]] void rt::raise(rt_regs *R, rt_word exc, bool async) {
  R->in_flight = exc;
  throw rt::Raise{exc, async};
}

extern "C" {

void rt_raise(rt_regs *R, rt_word exc) { rt::raise(R, exc, false); }

rt_word rt_catch(rt_regs *R, rt_word action, rt_word handler) {
  rt_word exc;
  try {
    rt_word token = 0;
    return rt_apply(R, action, 1, &token);
  } catch (rt::Raise &e) {
    exc = e.exc;
  }
  R->in_flight = 0;
  rt_word args[2] = {exc, 0};
  return rt_apply(R, handler, 2, args);
}

rt_word rt_error_exc(rt_regs *R, const char *msg) {
  size_t n = strlen(msg) + 1;
  rt_word ba = rt_newByteArray(R, n, 0, 0, 0, 0);
  memcpy(rt_bytearray_data(ba), msg, n);
  return rt_con(R, &rt_exc_error_con, &ba, 1);
}

void rt_raise_error(rt_regs *R, const char *msg) { rt::raise(R, rt_error_exc(R, msg), false); }

const char *rt_exception_text(rt_word exc) {
  static const struct {
    const rt_obj *obj;
    const char *text;
  } known[] = {
      {&rt_exc_overflow, "arithmetic overflow"},
      {&rt_exc_underflow, "arithmetic underflow"},
      {&rt_exc_divzero, "divide by zero"},
      {&rt_exc_loop, "loop: a suspended computation demanded its own value"},
      {&rt_exc_heap_overflow, "heap overflow"},
      {&rt_exc_thread_killed, "thread killed"},
      {&rt_exc_blocked_mvar, "thread blocked indefinitely in an MVar operation"},
      {&rt_exc_blocked_stm, "thread blocked indefinitely in a transaction"},
  };
  const rt_obj *o = rt_obj_of(exc);
  for (const auto &k : known)
    if (k.obj == o) return k.text;
  const rt_info *i = rt_info_of(o);
  if (i == &rt_exc_error_con) return reinterpret_cast<const char *>(rt_bytearray_data(o->p[0]));
  return i->name ? i->name : "unknown exception";
}

// The process ends here; no handler runs.
static void die(const char *what, const char *msg) {
  fflush(nullptr);
  fprintf(stderr, "quon: %s: %s\n", what, msg);
  fflush(stderr);
  _exit(1);
}

RT_ENTRY(rt_panic) {
  (void)R, (void)a0, (void)a1, (void)a2, (void)a3;
  die("panic", reinterpret_cast<const char *>(self));
  __builtin_unreachable();
}

RT_ENTRY(rt_absentError) {
  (void)R, (void)a0, (void)a1, (void)a2, (void)a3;
  die("absent argument", reinterpret_cast<const char *>(self));
  __builtin_unreachable();
}

RT_ENTRY(rt_raiseOverflow) {
  (void)self, (void)a0, (void)a1, (void)a2, (void)a3;
  rt::raise(R, RT_EXC(rt_exc_overflow), false);
}
RT_ENTRY(rt_raiseUnderflow) {
  (void)self, (void)a0, (void)a1, (void)a2, (void)a3;
  rt::raise(R, RT_EXC(rt_exc_underflow), false);
}
RT_ENTRY(rt_raiseDivZero) {
  (void)self, (void)a0, (void)a1, (void)a2, (void)a3;
  rt::raise(R, RT_EXC(rt_exc_divzero), false);
}

}  // extern "C"
