// Byte-code objects.  Code of this system is native; nothing here can run
// byte code, so a byte-code object is kept as the data it was built from
// and refuses to be evaluated, with an exception a program can catch.
#include "internal.h"

extern "C" {

// Four references (instructions, literals, pointers, bitmap), then the arity.
const rt_info rt_bco_info = {nullptr, "quon-rt:Rt.BCO", nullptr, 4, 1, RT_BCO, 0, 0, 0, 0};

RT_ENTRY(rt_newBCO) {
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS + 5);
  o->info = RT_DESC(rt_bco_info);
  o->ccs = rt::ccs(R);
  o->p[0] = self;  // instructions
  o->p[1] = a0;    // literals
  o->p[2] = a1;    // pointers
  o->p[3] = a3;    // bitmap
  o->p[4] = a2;    // arity
  return rt_ref(o, 0);
}

RT_ENTRY(rt_mkApUpd0) {
  (void)a0, (void)a1, (void)a2, (void)a3;
  return rt_ap_thunk(R, self, nullptr, 0);
}

}  // extern "C"

[[noreturn]] void rt::refuse_bco(rt_regs *R) {
  rt_raise_error(R, "byte-code object: this system has no interpreter, so byte code cannot run");
}
