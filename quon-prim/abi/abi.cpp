// The C interface of include/quon/abi.h.  A C caller's mistakes (a NULL
// name, the 0 of an absent export, a value of another type) become language
// exceptions with a message naming the call, never a wild read.
#include "quon/abi.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "quon/prim.h"
#include "Quon/Types.syms.h"
#include "quon/rt/symbols.h"

extern "C" {
extern const rt_info I_con, W_con, C_con, F_con, D_con, Cons_con;
extern rt_obj Nil_val;
}

namespace {

// An exception that no handler takes would reach the C caller, whose frames
// cannot take it: the process ends with its text instead of an anonymous
// abort.  Other unhandled failures keep the handler that was there.
std::terminate_handler previous_terminate;
[[noreturn]] void uncaught() {
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (rt::Raise &r) {
      fflush(nullptr);
      fprintf(stderr, "quon: uncaught exception: %s\n", rt_exception_text(r.exc));
      fflush(stderr);
      _exit(1);
    } catch (...) {
    }
  }
  if (previous_terminate) previous_terminate();
  std::abort();
}

// Every call that touches the heap runs as one call of the runtime's C
// interface (rt_enter, rt_leave, or rt_entered for both): between calls
// the thread is outside the runtime, and a collection never waits for it.
// The handler above is installed first.
std::atomic<bool> handler_installed{false};
[[gnu::noinline, gnu::cold]] void install_handler() {
  static const bool installed = [] {
    previous_terminate = std::set_terminate(uncaught);
    handler_installed.store(true, std::memory_order_release);
    return true;
  }();
  (void)installed;
}
inline bool handler_ready() { return handler_installed.load(std::memory_order_acquire); }
inline void ready() {
  if (__builtin_expect(!handler_ready(), 0)) install_handler();
}
struct Call {
  rt_regs *R;
  Call() {
    ready();
    R = rt_enter();
  }
  ~Call() { rt_leave(R); }
  Call(const Call &) = delete;
  Call &operator=(const Call &) = delete;
};

// Raises the formatted error.  Kept out of line: a message buffer in a
// reader's own frame would sit there unwritten on every successful call,
// and the collector scans stack frames conservatively, so whatever stale
// reference that buffer happened to hold would stay alive.
[[noreturn]] __attribute__((noinline, cold, format(printf, 2, 3))) void refuse(rt_regs *R, const char *fmt, ...) {
  char msg[192];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  rt_raise_error(R, msg);
}

rt_word value(rt_regs *R, rt_word r, const char *call) {
  if (r == 0) {
    refuse(R, "%s: 0 is not a value (an absent export?)", call);
  }
  return rt_eval(R, r);
}

rt_word box(const rt_info &con, rt_word w) {
  Call c;
  return rt_con(c.R, &con, &w, 1);
}
// The payload of a box of the given constructor, evaluating first.
rt_word unbox(rt_word r, const rt_info &con, const char *call, const char *type) {
  Call c;
  rt_regs *R = c.R;
  rt_word v = value(R, r, call);
  if (rt_info_ref(v) != &con) {
    refuse(R, "%s: not %s but %s", call, type, rt_info_ref(v)->name ? rt_info_ref(v)->name : "?");
  }
  return rt_field(v, QP_PAYLOAD);
}

const rt_info *nil_con() { return rt_info_of(&Nil_val); }

// The evaluated list cell; a value of another type is refused.
rt_word list_cell(rt_regs *R, rt_word r, const char *call) {
  rt_word v = value(R, r, call);
  const rt_info *i = rt_info_ref(v);
  if (i != &Cons_con && i != nil_con()) {
    refuse(R, "%s: not a list but %s", call, i->name ? i->name : "?");
  }
  return v;
}
rt_word cons_cell(rt_regs *R, rt_word r, const char *call) {
  rt_word v = list_cell(R, r, call);
  if (rt_info_ref(v) != &Cons_con) {
    refuse(R, "%s: the empty list", call);
  }
  return v;
}

// A value that raises, when evaluated, the error exception of a call given
// more arguments than what it applies takes: the mistake surfaces where the
// value is demanded (quon_eval, quon_try, a reader), inside the caller's
// handlers, and not in the call that only builds it.
[[gnu::noinline, gnu::cold]] rt_word over_applied(rt_regs *R, rt_word got, size_t left) {
  char msg[192];
  const char *name = rt_info_ref(got)->name;
  snprintf(msg, sizeof msg, "quon_apply: %zu argument%s left over for a value that is not a function but %s", left,
           left == 1 ? "" : "s", name ? name : "?");
  rt_word exc = rt_error_exc(R, msg);
  rt_obj *o = rt_alloc(R, sizeof(rt_ind_obj) / sizeof(rt_word));
  o->info = RT_DESC(rt_raising_info);
  o->ccs = R->cur_ccs;
  rt_ind_of(rt_ref(o, 0))->value = exc;
  return rt_ref(o, 0);
}

}  // namespace

extern "C" {

void quon_init(void) { Call c; }

void *quon_lookup(const char *package, const char *module, const char *binding, const char *kind) {
  if (!package || !module || !binding || !kind) return nullptr;
  return rt_lookup(package, module, binding, kind);
}

rt_word quon_value(const char *package, const char *module, const char *binding) {
  if (!package || !module || !binding) return 0;
  auto *o = static_cast<rt_obj *>(rt_lookup(package, module, binding, "val"));
  if (!o) return 0;
  const rt_info *i = rt_info_of(o);
  bool evaluated = i->kind == RT_CON || i->kind == RT_FUN;
  return rt_ref(o, evaluated ? i->ptag : 0);
}

[[gnu::noinline]] static rt_word eval_first(rt_word r) {
  Call c;
  return value(c.R, r, "quon_eval");
}
[[gnu::aligned(64)]] rt_word quon_eval(rt_word r) {
  if (__builtin_expect(r == 0 || !handler_ready(), 0)) return eval_first(r);
  return rt_eval_entered(r);
}

// The arguments a function takes are applied now; those left over go to
// its result, and when that is not a function the value returned raises
// (over_applied).
static rt_word apply_general(rt_regs *R, rt_word f, size_t n, const rt_word *args) {
  if (f == 0) refuse(R, "quon_apply: 0 is not a function (an absent export?)");
  if (n > 0 && !args) refuse(R, "quon_apply: no argument array");
  for (;;) {
    rt_word v = rt_eval(R, f);
    size_t takes = rt_arity_left(v);
    if (n <= takes) return rt_apply(R, v, n, args);
    if (takes == 0) return over_applied(R, v, n);
    f = rt_apply(R, v, takes, args);
    args += takes;
    n -= takes;
  }
}
// The general way, the handler installed first.  self: the function, a0
// the count, a1 the arguments.
static RT_ENTRY(apply_call) {
  ready();
  return apply_general(R, self, a0, reinterpret_cast<const rt_word *>(a1));
}
// The exact call of an evaluated function of 1 to 4 arguments enters its
// code as the call of the C interface, as compiled code makes it (rt_apply
// with a count known); the rest goes the general way.  The descriptor is
// read before the thread enters the runtime: f, which the caller holds,
// stays where it is, and a function's descriptor never changes.
// Each count is tested against its own constant shape, and the slots past
// it are left as they are (rt_no_arg).
[[gnu::aligned(64)]] rt_word quon_apply(rt_word f, size_t n, const rt_word *args) {
  if (__builtin_expect(handler_ready() && f != 0 && args, 1)) {
    const rt_info *i = rt_info_now(f);
    if (n == 2 && __builtin_expect(rt_exact(i, 2), 1))
      return rt_entered(i->entry, f, args[0], args[1], rt_no_arg(), rt_no_arg());
    if (n == 1 && __builtin_expect(rt_exact(i, 1), 1))
      return rt_entered(i->entry, f, args[0], rt_no_arg(), rt_no_arg(), rt_no_arg());
    if (n == 3 && __builtin_expect(rt_exact(i, 3), 1))
      return rt_entered(i->entry, f, args[0], args[1], args[2], rt_no_arg());
    if (n == 4 && __builtin_expect(rt_exact(i, 4), 1))
      return rt_entered(i->entry, f, args[0], args[1], args[2], args[3]);
  }
  return rt_entered(apply_call, f, n, reinterpret_cast<rt_word>(args), 0, 0);
}

rt_word quon_suspend(rt_word f, size_t n, const rt_word *args) {
  Call c;
  rt_regs *R = c.R;
  if (f == 0) refuse(R, "quon_suspend: 0 is not a function (an absent export?)");
  if (n > 0 && !args) refuse(R, "quon_suspend: no argument array");
  // Claimed on entry: f may be a C callback whose effects must not repeat.
  rt_word t = rt_ap_thunk(R, f, args, n);
  rt_obj_of(t)->info = RT_DESC(rt_ap_once_info);
  return t;
}

rt_word quon_mk_int(int64_t i) { return box(I_con, static_cast<rt_word>(i)); }
rt_word quon_mk_word(uint64_t w) { return box(W_con, w); }
rt_word quon_mk_char(uint32_t c) { return box(C_con, c); }
rt_word quon_mk_double(double d) { return box(D_con, rt_double_w(d)); }
rt_word quon_mk_float(float f) { return box(F_con, rt_float_w(f)); }
int64_t quon_int(rt_word r) { return static_cast<int64_t>(unbox(r, I_con, "quon_int", "an Int")); }
uint64_t quon_word(rt_word r) { return unbox(r, W_con, "quon_word", "a Word"); }
uint32_t quon_char(rt_word r) { return static_cast<uint32_t>(unbox(r, C_con, "quon_char", "a Char")); }
double quon_double(rt_word r) { return rt_w_double(unbox(r, D_con, "quon_double", "a Double")); }
float quon_float(rt_word r) { return rt_w_float(unbox(r, F_con, "quon_float", "a Float")); }

rt_word quon_bool(int b) { return qp_bool(b != 0); }
int quon_is_true(rt_word r) {
  Call c;
  rt_regs *R = c.R;
  rt_word v = value(R, r, "quon_is_true");
  const rt_info *i = rt_info_ref(v);
  if (i != rt_info_of(&qp_False_val) && i != rt_info_of(&qp_True_val)) {
    refuse(R, "quon_is_true: not a Bool but %s", i->name ? i->name : "?");
  }
  return i == rt_info_of(&qp_True_val);
}

rt_word quon_nil(void) { return qp_nil(); }
rt_word quon_cons(rt_word head, rt_word tail) {
  Call c;
  rt_regs *R = c.R;
  if (head == 0 || tail == 0) refuse(R, "quon_cons: 0 is not a value (an absent export?)");
  rt_word f[2] = {head, tail};
  return rt_con(R, &Cons_con, f, 2);
}
int quon_is_cons(rt_word list) {
  Call c;
  return rt_info_ref(list_cell(c.R, list, "quon_is_cons")) == &Cons_con;
}
rt_word quon_head(rt_word cons) {
  Call c;
  return qp_head(cons_cell(c.R, cons, "quon_head"));
}
rt_word quon_tail(rt_word cons) {
  Call c;
  return qp_tail(cons_cell(c.R, cons, "quon_tail"));
}

int quon_run(rt_word action, rt_word *result, rt_word *exc) {
  Call c;
  rt_regs *R = c.R;
  rt_word res = 0, e = 0;
  int raised = rt::guard(R, [&] {
    rt_word v = value(R, action, "quon_run");
    if (!rt_is_action(v)) rt_checked_action(R, v, "quon_run");  // raises
    rt_word tok = 0;
    res = rt_apply(R, v, 1, &tok);
  }, &e);
  if (raised && exc) *exc = e;
  if (!raised && result) *result = res;
  return raised;
}

int quon_try(rt_word r, rt_word *value_out, rt_word *exc) {
  Call c;
  rt_regs *R = c.R;
  rt_word v = 0, e = 0;
  int raised = rt::guard(R, [&] { v = value(R, r, "quon_try"); }, &e);
  if (raised && exc) *exc = e;
  if (!raised && value_out) *value_out = v;
  return raised;
}

// The handler is this frame's own: call runs outside the runtime, as the
// caller's code does, and only the exception's hand-over enters it.
int quon_catch(void (*call)(void *), void *data, rt_word *exc) {
  try {
    if (!call) {
      Call c;
      refuse(c.R, "quon_catch: no function to call");
    }
    call(data);
    return 0;
  } catch (rt::Raise &e) {
    Call c;
    c.R->in_flight = 0;
    if (exc) *exc = e.exc;
    return 1;
  }
}

const char *quon_exception_text(rt_word exc) { return exc ? rt_exception_text(exc) : nullptr; }

}  // extern "C"
