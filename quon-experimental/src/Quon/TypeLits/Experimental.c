/*
 * Quon.TypeLits.Experimental: run-time halves of the type-level operations
 * on symbols and characters.  A singleton has no representation of its
 * own: an SSymbol is its character list, an SChar its Char, an SNat its
 * Natural, and they are taken and returned as such.  The work is done by
 * the internal layer (`++`, the character-range error) and the big-number
 * layer (the Integer and Natural conversions).
 *
 * An operation that exists only under a condition on its operands takes the
 * caller's evidence of the condition first; it is never evaluated.
 */
#include "quon/bignum-natural.h"
#include "quon/internal-char.h"
#include "quon/internal-list.h"
#include "Quon/TypeLits/Experimental.syms.h"
#include "quon/prim.h"
#include "quon/rt/core.h"

/* The largest code point. */
enum { MAX_CODE_POINT = 0x10FFFF };


/* a b -> a ++ b; nothing is evaluated here. */
RT_ENTRY(appendSSymbol_fn) {
  __attribute__((musttail)) return append_fn(R, QN_REF(append), a0, a1, 0, 0);
}

/* c s -> c : s, both as passed. */
RT_ENTRY(consSSymbol_fn) {
  return qp_cons(R, a0, a1);
}

/* c -> its code point as a Natural, by way of the Integer IS. */
RT_ENTRY(sCharToSNat_fn) {
  rt_word code = qp_char(rt_eval(R, a0));
  rt_word integer = rt_con(R, &IS_con, &code, 1);
  __attribute__((musttail)) return integerToNaturalThrow_fn(R, QN_REF(integerToNaturalThrow),
                                                            integer, 0, 0, 0);
}

/* evidence n -> the Char of code point n.  n goes through Integer to a
 * machine integer, which is tested as an unsigned word, so a value that
 * wrapped negative is out of range too.  A value too large for a machine
 * integer keeps only its low word there, which may look like a code point:
 * such a value (a big Integer) is out of range whatever that word is. */
RT_ENTRY(sNatToSChar_fn) {
  rt_word integer = integerFromNatural_fn(R, QN_REF(integerFromNatural), a1, 0, 0, 0);
  rt_word i = integerToIntH_fn(R, QN_REF(integerToIntH), integer, 0, 0, 0);
  if (i > MAX_CODE_POINT || rt_tag_bits(integer) - 1 != QB_IS)
    __attribute__((musttail)) return charRangeError_fn(R, QN_REF(charRangeError), i, 0, 0, 0);
  return rt_con(R, &qp_C_con, &i, 1);
}
