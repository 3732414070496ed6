// Quon.Classes: the methods of (), Bool and Ordering.  They order the
// constructors by tag and are strict in both operands: each evaluates both,
// in the order its row gives, even where the first decides the answer.
// These types have only static values, so an operand evaluated is its
// static value, and answering it is answering the operand itself.
#include "Record.h"
#include "quon/rt/core.h"

namespace {

enum Order { XY, YX };  // which operand is evaluated first

template <Order O, class Answer>
rt_word method(rt_regs *R, rt_word x, rt_word y, Answer answer) {
  if (O == XY) {
    x = rt_eval(R, x);
    y = rt_eval(R, y);
  } else {
    y = rt_eval(R, y);
    x = rt_eval(R, x);
  }
  return answer(x, y, qc_tag(x), qc_tag(y));
}

rt_word ordering(unsigned tx, unsigned ty) { return tx < ty ? QC_LT : tx == ty ? QC_EQ : QC_GT; }
rt_word branch(bool b) { return b ? QC_TRUE : QC_FALSE; }

}  // namespace

// One row of a method table: the code's symbol, the order, the answer
// computed from the evaluated operands x, y and their tags tx, ty.
#define METHOD(base, order, ...)                                                \
  extern "C" RT_ENTRY(base##_fn) {                                             \
    return method<order>(R, a0, a1, [](rt_word x, rt_word y, unsigned tx, unsigned ty) { \
      (void)x, (void)y, (void)tx, (void)ty;                                    \
      return __VA_ARGS__;                                                      \
    });                                                                        \
  }

METHOD(eqUnit, XY, QC_TRUE)
METHOD(neUnit, XY, QC_FALSE)
METHOD(compareUnit, XY, QC_EQ)
METHOD(ltUnit, XY, QC_FALSE)
METHOD(leUnit, YX, QC_TRUE)
METHOD(gtUnit, YX, QC_FALSE)
METHOD(maxUnit, YX, x)

// Bool: False (0) < True (1).
METHOD(eqBool, XY, Bool_tbl[tx == ty])
METHOD(neBool, XY, branch(tx != ty))
METHOD(compareBool, XY, ordering(tx, ty))
METHOD(ltBool, XY, tx == 0 ? y : QC_FALSE)
METHOD(leBool, YX, ty == 1 ? QC_TRUE : branch(tx == 0))
METHOD(gtBool, YX, ty == 0 ? x : QC_FALSE)
METHOD(geBool, XY, tx == 1 ? QC_TRUE : branch(ty == 0))
METHOD(maxBool, YX, ty == 1 ? QC_TRUE : x)
METHOD(minBool, YX, ty == 1 ? x : QC_FALSE)

// Ordering: LT (0) < EQ (1) < GT (2); ties answer y for max, x for min.
METHOD(eqOrdering, XY, Bool_tbl[tx == ty])
METHOD(neOrdering, XY, branch(tx != ty))
METHOD(compareOrdering, XY, ordering(tx, ty))
METHOD(ltOrdering, XY, Bool_tbl[tx < ty])
METHOD(leOrdering, YX, branch(tx <= ty))
METHOD(gtOrdering, YX, Bool_tbl[tx > ty])
METHOD(geOrdering, XY, branch(tx >= ty))
METHOD(maxOrdering, YX, tx <= ty ? y : x)
METHOD(minOrdering, YX, tx <= ty ? x : y)
