// Quon.Internal.Typeable: complete evaluation of type representations.
// Each function evaluates its value and everything it holds (names, kinds,
// kind arguments, the parts of applications) and returns unit.
#include "quon/internal-typeable.h"
#include "quon/prim.h"
#include "quon/rt/core.h"

namespace {


// quon-prim's kinds, as only this walk reads them (names, modules and type
// constructors are named in quon/prim.h).
enum kindrep_con {
  KINDREP_TYCONAPP, KINDREP_VAR, KINDREP_APP, KINDREP_FUN, KINDREP_TYPE, KINDREP_TYPELIT_S,
  KINDREP_TYPELIT_D
};
enum kindrep_tyconapp_field { KR_TYCONAPP_TYCON, KR_TYCONAPP_KINDS };
enum kindrep_app_field { KR_APP_FUN, KR_APP_ARG };  // and KindRepFun's argument, result
enum kindrep_type_field { KR_TYPE_REP };
enum kindrep_typelit_field { KR_TYPELIT_SORT, KR_TYPELIT_VALUE };

void rnf_string(rt_regs *R, rt_word s) {
  for (rt_word l = rt_eval(R, s); !qp_is_nil(l); l = rt_eval(R, qp_tail(l))) rt_eval(R, qp_head(l));
}
// TrNameS holds an address, TrNameD a character list.
void rnf_trname(rt_regs *R, rt_word n) {
  rt_word v = rt_eval(R, n);
  if (rt_tag_bits(v) == QP_TRNAME_D) rnf_string(R, rt_field(v, QP_TRNAME_TEXT));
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
  rnf_trname(R, rt_field(v, QP_MODULE_PACKAGE));
  rnf_trname(R, rt_field(v, QP_MODULE_NAME));
}
void rnf_tycon(rt_regs *R, rt_word t);
// KindRep: TyConApp (tycon, kinds), Var, App, Fun, TYPE (a RuntimeRep),
// TypeLitS (sort, address), TypeLitD (sort, string).
void rnf_kindrep(rt_regs *R, rt_word k) {
  rt_word v = rt_eval(R, k);
  switch (rt_con_tag(v)) {
    case KINDREP_TYCONAPP:
      rnf_tycon(R, rt_field(v, KR_TYCONAPP_TYCON));
      for (rt_word l = rt_eval(R, rt_field(v, KR_TYCONAPP_KINDS)); !qp_is_nil(l); l = rt_eval(R, qp_tail(l)))
        rnf_kindrep(R, qp_head(l));
      break;
    case KINDREP_APP:
    case KINDREP_FUN:
      rnf_kindrep(R, rt_field(v, KR_APP_FUN));
      rnf_kindrep(R, rt_field(v, KR_APP_ARG));
      break;
    case KINDREP_TYPE:
      rnf_constructors(R, rt_field(v, KR_TYPE_REP));
      break;
    case KINDREP_TYPELIT_S:
      rt_eval(R, rt_field(v, KR_TYPELIT_SORT));
      break;
    case KINDREP_TYPELIT_D:
      rt_eval(R, rt_field(v, KR_TYPELIT_SORT));
      rnf_string(R, rt_field(v, KR_TYPELIT_VALUE));
      break;
    default:
      break;
  }
}
void rnf_tycon(rt_regs *R, rt_word t) {
  rt_word v = rt_eval(R, t);
  rnf_module(R, rt_field(v, QP_TYCON_MODULE));
  rnf_trname(R, rt_field(v, QP_TYCON_NAME));
  rnf_kindrep(R, rt_field(v, QP_TYCON_KIND));
}
void rnf_someTypeRep(rt_regs *R, rt_word s);
// The fingerprint words follow the fields.
void rnf_typeRep(rt_regs *R, rt_word t) {
  rt_word v = rt_eval(R, t);
  if (rt_con_tag(v) == QI_TR_TYCON) {
    rnf_tycon(R, rt_field(v, QI_TRTYCON_TYCON));
    for (rt_word l = rt_eval(R, rt_field(v, QI_TRTYCON_KINDS)); !qp_is_nil(l); l = rt_eval(R, qp_tail(l)))
      rnf_someTypeRep(R, qp_head(l));
  } else {  // TrApp and TrFun: both fields are TypeReps
    rnf_typeRep(R, rt_field(v, QI_TRAPP_FUN));
    rnf_typeRep(R, rt_field(v, QI_TRAPP_ARG));
  }
}
void rnf_someTypeRep(rt_regs *R, rt_word s) { rnf_typeRep(R, rt_field(rt_eval(R, s), QI_SOMETYPEREP_REP)); }

}  // namespace

#define RNF_ENTRY(name, walk)                                                   \
  extern "C" RT_ENTRY(name##_fn) {                                             \
    walk(R, a0);                                                               \
    return qp_unit();                                                             \
  }
RNF_ENTRY(rnfTypeRep, rnf_typeRep)
RNF_ENTRY(rnfSomeTypeRep, rnf_someTypeRep)
RNF_ENTRY(rnfTyCon, rnf_tycon)
RNF_ENTRY(rnfModule, rnf_module)
