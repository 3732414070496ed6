// Quon.Internal.Typeable: complete evaluation of type representations.
// Each function evaluates its value and everything it holds (names, kinds,
// kind arguments, the parts of applications) and returns unit.
#include "quon/internal-typeable.h"
#include "quon/prim.h"

namespace {

rt_word unit() { return qp_Unit_tbl[0]; }

void rnf_string(rt_regs *R, rt_word s) {
  for (rt_word l = rt_eval(R, s); rt_tag_bits(l) == 2; l = rt_eval(R, rt_field(l, 1)))
    rt_eval(R, rt_field(l, 0));
}
// TrNameS holds an address, TrNameD (tag 1) a character list.
void rnf_trname(rt_regs *R, rt_word n) {
  rt_word v = rt_eval(R, n);
  if (rt_con_tag(v) == 1) rnf_string(R, rt_field(v, 0));
}
// Constructor trees (RuntimeRep and its parts): every reference field.
void rnf_constructors(rt_regs *R, rt_word x) {
  rt_word v = rt_eval(R, x);
  const rt_info *i = rt_info_ref(v);
  if (i->kind != RT_CON) return;
  for (uint32_t k = 0; k < i->ptrs; k++) rnf_constructors(R, rt_field(v, k));
}
void rnf_module(rt_regs *R, rt_word m) {
  rt_word v = rt_eval(R, m);
  rnf_trname(R, rt_field(v, 0));
  rnf_trname(R, rt_field(v, 1));
}
void rnf_tycon(rt_regs *R, rt_word t);
// KindRep: TyConApp (tycon, kinds), Var, App, Fun, TYPE (a RuntimeRep),
// TypeLitS (sort, address), TypeLitD (sort, string).
void rnf_kindrep(rt_regs *R, rt_word k) {
  rt_word v = rt_eval(R, k);
  switch (rt_con_tag(v)) {
    case 0:
      rnf_tycon(R, rt_field(v, 0));
      for (rt_word l = rt_eval(R, rt_field(v, 1)); rt_tag_bits(l) == 2; l = rt_eval(R, rt_field(l, 1)))
        rnf_kindrep(R, rt_field(l, 0));
      break;
    case 2:
    case 3:
      rnf_kindrep(R, rt_field(v, 0));
      rnf_kindrep(R, rt_field(v, 1));
      break;
    case 4:
      rnf_constructors(R, rt_field(v, 0));
      break;
    case 5:
      rt_eval(R, rt_field(v, 0));
      break;
    case 6:
      rt_eval(R, rt_field(v, 0));
      rnf_string(R, rt_field(v, 1));
      break;
    default:
      break;
  }
}
// TyCon: p[0] Module, p[1] TrName, p[2] KindRep, then machine words.
void rnf_tycon(rt_regs *R, rt_word t) {
  rt_word v = rt_eval(R, t);
  rnf_module(R, rt_field(v, 0));
  rnf_trname(R, rt_field(v, 1));
  rnf_kindrep(R, rt_field(v, 2));
}
void rnf_someTypeRep(rt_regs *R, rt_word s);
// TrTyCon (tycon, kind arguments), TrApp (function, argument), TrFun
// (argument, result); the fingerprint words follow.
void rnf_typeRep(rt_regs *R, rt_word t) {
  rt_word v = rt_eval(R, t);
  if (rt_con_tag(v) == 0) {
    rnf_tycon(R, rt_field(v, 0));
    for (rt_word l = rt_eval(R, rt_field(v, 1)); rt_tag_bits(l) == 2; l = rt_eval(R, rt_field(l, 1)))
      rnf_someTypeRep(R, rt_field(l, 0));
  } else {
    rnf_typeRep(R, rt_field(v, 0));
    rnf_typeRep(R, rt_field(v, 1));
  }
}
void rnf_someTypeRep(rt_regs *R, rt_word s) { rnf_typeRep(R, rt_field(rt_eval(R, s), 0)); }

}  // namespace

#define RNF_ENTRY(name, walk)                                                   \
  extern "C" RT_ENTRY(name##_fn) {                                             \
    (void)self, (void)a1, (void)a2, (void)a3;                                  \
    walk(R, a0);                                                               \
    return unit();                                                             \
  }
RNF_ENTRY(rnfTypeRep, rnf_typeRep)
RNF_ENTRY(rnfSomeTypeRep, rnf_someTypeRep)
RNF_ENTRY(rnfTyCon, rnf_tycon)
RNF_ENTRY(rnfModule, rnf_module)
