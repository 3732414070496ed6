// Raising and catching language exceptions; panics.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "base.h"
#include "blocking.h"
#include "internal.h"
#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/rt/alloc.h"
#include "quon/rt/barrier.h"
#include "quon/rt/eval.h"
#include "quon/rt/exception.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/symbols.h"

[[noreturn]] void rt::raise(rt_regs *R, rt_word exc, bool async) {
  R->in_flight = exc;
  throw rt::Raise{exc, async};
}

extern "C" {

void rt_raise(rt_regs *R, rt_word exc) { rt::raise(R, exc, false); }

}  // extern "C"

namespace {

// Applies f to n arguments (the last one the state token) with the masking
// state m, and restores the caller's state on return and on any exception
// (a language one, or an unwinding that abandons the work).
// Going back to unmasked is a safe point: an exception that waited for it
// is raised there, after the action's results are discarded.
rt_word run_masked(rt_regs *R, uint32_t m, rt_word f, size_t n, const rt_word *args) {
  const uint32_t saved = R->mask;
  R->mask = m;
  rt_word res;
  try {
    rt::poll(R);
    res = rt_apply(R, f, n, args);
  } catch (...) {
    R->mask = saved;
    throw;
  }
  R->mask = saved;
  rt::poll(R);
  return res;
}

rt_word run_action(rt_regs *R, uint32_t m, rt_word action) {
  rt_word token = 0;
  return run_masked(R, m, action, 1, &token);
}

}  // namespace

extern "C" {

// The handler runs with asynchronous exceptions masked (interruptibly,
// unless the catch began masked uninterruptibly); the state the catch
// began in comes back when the handler ends.
rt_word rt_catch(rt_regs *R, rt_word action, rt_word handler) {
  const uint32_t saved = R->mask;
  rt_word exc;
  try {
    rt_word token = 0;
    return rt_apply(R, action, 1, &token);
  } catch (rt::Raise &e) {
    exc = e.exc;
  }
  R->in_flight = 0;
  R->mask = saved;  // masking entries restore their state as they unwind
  rt_word args[2] = {exc, 0};
  return run_masked(R, saved == RT_UNMASKED ? RT_MASKED_INTERRUPTIBLE : saved, handler, 2, args);
}

RT_ENTRY(rt_catch_) {
  return rt_catch(R, self, a0);
}

RT_ENTRY(rt_raise_) {
  rt::raise(R, self, false);
}

RT_ENTRY(rt_raiseIO) {
  rt::raise(R, self, false);
}

RT_ENTRY(rt_maskAsyncExceptions) {
  return run_action(R, RT_MASKED_INTERRUPTIBLE, self);
}

RT_ENTRY(rt_maskUninterruptible) {
  return run_action(R, RT_MASKED_UNINTERRUPTIBLE, self);
}

RT_ENTRY(rt_unmaskAsyncExceptions) {
  return run_action(R, RT_UNMASKED, self);
}

RT_ENTRY(rt_getMaskingState) {
  return R->mask;
}

}  // extern "C"

namespace {

[[noreturn, gnu::cold, gnu::noinline]] void refuse_action(rt_regs *R, const char *call, rt_word v) {
  const rt_info *i = rt_info_ref(v);
  if (i->kind != RT_FUN && i->kind != RT_PAP) rt::refuse_kind(R, call, "an action", v);
  unsigned missing = rt_arity_left(v);
  char msg[200];
  snprintf(msg, sizeof msg, "%s: not an action but a function missing %u argument%s", call, missing,
           missing == 1 ? " that is not the state token" : "s");
  rt_raise_error(R, msg);
}

}  // namespace

extern "C" {

rt_word rt_error_exc(rt_regs *R, const char *msg) {
  size_t n = strlen(msg) + 1;
  rt_word ba = rt_newByteArray(R, n, 0, 0, 0, 0);
  memcpy(rt_bytearray_data(ba), msg, n);
  return rt_con(R, &rt_exc_error_con, &ba, 1);
}

void rt_raise_error(rt_regs *R, const char *msg) { rt::raise(R, rt_error_exc(R, msg), false); }

rt_word rt_checked_action(rt_regs *R, rt_word action, const char *call) {
  rt_word v = rt_eval(R, action);
  if (RT_UNLIKELY(!rt_is_action(v))) refuse_action(R, call, v);
  return v;
}

}  // extern "C"

[[noreturn]] __attribute__((cold)) void rt::refuse_kind(rt_regs *R, const char *call, const char *expected,
                                                       rt_word got) {
  const char *name = rt_info_ref(got)->name;
  char msg[256];
  snprintf(msg, sizeof msg, "%s: not %s but %s", call, expected, name ? name : "?");
  rt_raise_error(R, msg);
}

extern "C" {

rt_word rt_exc_with_stack(rt_regs *R, rt_word exc, rt_word stack) {
  if (rt_exc_call_stack(exc)) return exc;
  rt_word fields[3] = {exc, stack, 0};
  return rt_con(R, &rt_exc_stack_con, fields, 3);
}

}  // extern "C"

namespace {

void put_message(rt_regs *R, std::string &s, rt_word exc);

void put_utf8(std::string &s, uint32_t c) {
  char b[4];
  s.append(b, rt_utf8_encode(c, b));
}

// A character list, evaluated as far as it goes; a part that fails to
// evaluate shows as "?" and ends the text.
void put_chars(rt_regs *R, std::string &s, rt_word list) {
  rt_word exc;
  if (rt::guard(R, [&] {
        for (rt_word l = rt_eval(R, list); rt_tag_bits(l) == 2; l = rt_eval(R, rt_field(l, 1)))
          put_utf8(s, static_cast<uint32_t>(rt_field(rt_eval(R, rt_field(l, 0)), 0)));
      }, &exc))
    s += '?';
}

void put_int(rt_regs *R, std::string &s, rt_word boxed) {
  rt_word exc, v = 0;
  if (rt::guard(R, [&] { v = rt_field(rt_eval(R, boxed), 0); }, &exc))
    s += '?';
  else
    s += std::to_string(static_cast<long long>(v));
}

enum { STACK_EMPTY, STACK_PUSH, STACK_FROZEN };
enum { LOC_PACKAGE, LOC_MODULE, LOC_FILE, LOC_START_LINE, LOC_START_COL };

// The message, then one line per entry of the call stack.  The stack is a
// loop, so a long one costs no native stack.
std::string render(rt_regs *R, rt_word exc) {
  std::string s;
  put_message(R, s, rt_field(exc, 0));
  rt_word stack = rt_field(exc, 1), e;
  for (;;) {
    rt_word st = 0;
    if (rt::guard(R, [&] { st = rt_eval(R, stack); }, &e)) {
      s += "\n  ?";
      break;
    }
    uint32_t tag = rt_con_tag(st);
    if (tag == STACK_FROZEN) {
      stack = rt_field(st, 0);
      continue;
    }
    if (tag != STACK_PUSH) break;
    s += "\n  ";
    put_chars(R, s, rt_field(st, 0));
    s += " at ";
    rt_word loc = 0;
    if (rt::guard(R, [&] { loc = rt_eval(R, rt_field(st, 1)); }, &e)) {
      s += '?';
    } else {
      put_chars(R, s, rt_field(loc, LOC_FILE));
      s += ':';
      put_int(R, s, rt_field(loc, LOC_START_LINE));
      s += ':';
      put_int(R, s, rt_field(loc, LOC_START_COL));
      s += " (";
      put_chars(R, s, rt_field(loc, LOC_PACKAGE));
      s += ' ';
      put_chars(R, s, rt_field(loc, LOC_MODULE));
      s += ')';
    }
    stack = rt_field(st, 2);
  }
  return s;
}

// The runtime's own text of one of its exception values (static, or the
// message an error exception carries), or nullptr.
const char *own_text(rt_word exc) {
  static const struct {
    const rt_obj *obj;
    const char *text;
  } known[] = {
      {&rt_exc_overflow, "arithmetic overflow"},
      {&rt_exc_underflow, "arithmetic underflow"},
      {&rt_exc_divzero, "divide by zero"},
      {&rt_exc_loop, "loop: a suspended computation demanded its own value"},
      {&rt_exc_heap_overflow, "heap overflow"},
      {&rt_exc_stack_overflow, "stack overflow"},
      {&rt_exc_thread_killed, "thread killed"},
      {&rt_exc_blocked_mvar, "thread blocked indefinitely in an MVar operation"},
      {&rt_exc_blocked_stm, "thread blocked indefinitely in a transaction"},
  };
  const rt_obj *o = rt_obj_of(exc);
  for (const auto &k : known)
    if (k.obj == o) return k.text;
  if (rt_info_of(o) == &rt_exc_error_con)
    return reinterpret_cast<const char *>(rt_bytearray_data(rt_con_of(exc)->field[0]));
  return nullptr;
}

const char *type_name(rt_word exc) {
  const char *name = rt_info_ref(exc)->name;
  return name ? name : "unknown exception";
}

// An exception value of the libraries (quon-internal's SomeException: the
// Exception record of the value's type and the value) is shown by the
// display of its record, through quon-internal's displaySomeException,
// found by name once it is loaded: Just the text, or Nothing for a value it
// does not know.  False when there is no such text; a display that fails
// shows as "?".
bool put_displayed(rt_regs *R, std::string &s, rt_word exc) {
  static std::atomic<rt_obj *> display{nullptr};
  rt_obj *f = display.load(std::memory_order_acquire);
  if (!f) {
    f = static_cast<rt_obj *>(rt_lookup("quon-internal", "Quon.Internal.Exception", "displaySomeException", "val"));
    if (!f) return false;
    display.store(f, std::memory_order_release);
  }
  rt_word shown = 0, e;
  if (rt::guard(R, [&] { shown = rt_eval(R, rt_ap1(R, rt_ref(f, 1), exc, 0, 0, 0)); }, &e)) {
    s += '?';
    return true;
  }
  if (rt_tag_bits(shown) != 2) return false;  // Nothing
  put_chars(R, s, rt_field(shown, 0));
  return true;
}

// The message of an exception value: the runtime's own text, the display
// of a SomeException, or the name of the value's type.
void put_message(rt_regs *R, std::string &s, rt_word exc) {
  if (const char *t = own_text(exc)) {
    s += t;
  } else if (!put_displayed(R, s, exc)) {
    s += type_name(exc);
  }
}

// A text made here: a byte array of the heap holding it, NUL-terminated.
rt_word heap_text(rt_regs *R, const std::string &s) {
  rt_word made = rt_newByteArray(R, s.size() + 1, 0, 0, 0, 0);
  memcpy(rt_bytearray_data(made), s.c_str(), s.size() + 1);
  return made;
}
const char *chars_of(rt_word text) { return reinterpret_cast<const char *>(rt_bytearray_data(text)); }

}  // namespace

extern "C" {

// The text of an exception with a call stack is made once and kept in the
// exception: two threads asking at once may both make it, and the first
// one stored is the text both return.
// An exception value without a call stack that the runtime does not know
// is shown through its Exception record afresh on each call, in the heap.
const char *rt_exception_text(rt_word exc) {
  if (rt_info_ref(exc) != &rt_exc_stack_con) {
    if (const char *t = own_text(exc)) return t;
    rt::Inside in(true);
    rt_regs *R = in.R;
    const rt_word saved = R->in_flight;
    std::string s;
    bool shown = put_displayed(R, s, exc);
    R->in_flight = saved;
    return shown ? chars_of(heap_text(R, s)) : type_name(exc);
  }
  rt_word *slot = &rt_con_of(exc)->field[2];
  rt_word text = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
  if (!text) {
    rt::Inside in(true);
    rt_regs *R = in.R;
    // Asked for by handlers that are themselves handling an exception (a
    // forked thread's last words), which cannot take another one.
    rt::NoInterrupts quiet;
    const rt_word saved = R->in_flight;
    std::string s = render(R, exc);
    R->in_flight = saved;
    rt_word made = heap_text(R, s);
    text = 0;
    if (__atomic_compare_exchange_n(slot, &text, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
      text = made;
      rt_remember(R, rt_obj_of(exc));  // the exception may be old
    }
  }
  return chars_of(text);
}

// The process ends here; no handler runs.
static void die(const char *what, const char *msg) {
  fflush(nullptr);
  fprintf(stderr, "quon: %s: %s\n", what, msg);
  fflush(stderr);
  _exit(1);
}

RT_ENTRY(rt_panic) {
  die("panic", reinterpret_cast<const char *>(self));
  __builtin_unreachable();
}

RT_ENTRY(rt_absentError) {
  die("absent argument", reinterpret_cast<const char *>(self));
  __builtin_unreachable();
}

RT_ENTRY(rt_raiseOverflow) {
  rt::raise(R, RT_EXC(rt_exc_overflow), false);
}
RT_ENTRY(rt_raiseUnderflow) {
  rt::raise(R, RT_EXC(rt_exc_underflow), false);
}
RT_ENTRY(rt_raiseDivZero) {
  rt::raise(R, RT_EXC(rt_exc_divzero), false);
}

}  // extern "C"
