// Byte-code objects.  Code of this system is native; nothing here can run
// byte code, so a byte-code object is kept as the data it was built from
// and refuses to be evaluated, with an exception a program can catch.
#include "base.h"
#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/rt/alloc.h"
#include "quon/rt/exception.h"
#include "quon/rt/bco.h"

extern "C" {

// Four references (instructions, literals, pointers, bitmap), then the arity.
const rt_info rt_bco_info = {nullptr, "quon-rt:Rt.BCO", nullptr, 4, 1, RT_BCO, 0, 0, 0, 0};

RT_ENTRY(rt_newBCO) {
  auto *o = reinterpret_cast<rt_bco_obj *>(rt_alloc(R, sizeof(rt_bco_obj) / sizeof(rt_word)));
  o->info = RT_DESC(rt_bco_info);
  o->ccs = rt::ccs(R);
  o->instrs = self;
  o->literals = a0;
  o->ptrs = a1;
  o->bitmap = a3;
  o->arity = a2;
  return rt_ref(o, 0);
}

RT_ENTRY(rt_mkApUpd0) {
  return rt_ap_thunk(R, self, nullptr, 0);
}

}  // extern "C"

[[noreturn]] void rt::refuse_bco(rt_regs *R) {
  rt_raise_error(R, "byte-code object: this system has no interpreter, so byte code cannot run");
}
