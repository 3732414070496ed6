// The C interface of include/quon/abi.h.
#include "quon/abi.h"

#include "Quon/Types.syms.h"

extern "C" {
extern const rt_info I_con, W_con, C_con, F_con, D_con, Cons_con;
extern rt_obj Nil_val;
extern const rt_word Bool_tbl[2];
}

namespace {
rt_word box(const rt_info &con, rt_word w) { return rt_con(rt_self(), &con, &w, 1); }
rt_word unbox(rt_word r) { return rt_field(quon_eval(r), 0); }
}  // namespace

extern "C" {

void quon_init(void) { (void)rt_self(); }

void *quon_lookup(const char *package, const char *module, const char *binding, const char *kind) {
  return rt_lookup(package, module, binding, kind);
}

rt_word quon_value(const char *package, const char *module, const char *binding) {
  auto *o = static_cast<rt_obj *>(rt_lookup(package, module, binding, "val"));
  if (!o) return 0;
  const rt_info *i = rt_info_of(o);
  bool evaluated = i->kind == RT_CON || i->kind == RT_FUN;
  return rt_ref(o, evaluated ? i->ptag : 0);
}

rt_word quon_eval(rt_word r) { return rt_eval(rt_self(), r); }
rt_word quon_apply(rt_word f, size_t n, const rt_word *args) { return rt_apply(rt_self(), f, n, args); }
rt_word quon_suspend(rt_word f, size_t n, const rt_word *args) {
  return rt_ap_thunk(rt_self(), f, args, n);
}

rt_word quon_mk_int(int64_t i) { return box(I_con, static_cast<rt_word>(i)); }
rt_word quon_mk_word(uint64_t w) { return box(W_con, w); }
rt_word quon_mk_char(uint32_t c) { return box(C_con, c); }
rt_word quon_mk_double(double d) { return box(D_con, rt_double_w(d)); }
rt_word quon_mk_float(float f) { return box(F_con, rt_float_w(f)); }
int64_t quon_int(rt_word r) { return static_cast<int64_t>(unbox(r)); }
uint64_t quon_word(rt_word r) { return unbox(r); }
uint32_t quon_char(rt_word r) { return static_cast<uint32_t>(unbox(r)); }
double quon_double(rt_word r) { return rt_w_double(unbox(r)); }
float quon_float(rt_word r) { return rt_w_float(unbox(r)); }

rt_word quon_bool(int b) { return Bool_tbl[b != 0]; }
int quon_is_true(rt_word r) { return rt_con_tag(quon_eval(r)) == 1; }

rt_word quon_nil(void) { return RT_SREF(Nil_val, 1); }
rt_word quon_cons(rt_word head, rt_word tail) {
  rt_word f[2] = {head, tail};
  return rt_con(rt_self(), &Cons_con, f, 2);
}
int quon_is_cons(rt_word list) { return rt_tag_bits(quon_eval(list)) == 2; }
rt_word quon_head(rt_word cons) { return rt_field(quon_eval(cons), 0); }
rt_word quon_tail(rt_word cons) { return rt_field(quon_eval(cons), 1); }

int quon_run(rt_word action, rt_word *result, rt_word *exc) {
  rt_regs *R = rt_self();
  return rt::guard(R, [&] { rt_word tok = 0; *result = rt_apply(R, action, 1, &tok); }, exc);
}

int quon_try(rt_word r, rt_word *value, rt_word *exc) {
  rt_regs *R = rt_self();
  return rt::guard(R, [&] { *value = rt_eval(R, r); }, exc);
}

const char *quon_exception_text(rt_word exc) { return rt_exception_text(exc); }

}  // extern "C"
