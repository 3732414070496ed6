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
#include "quon/internal-experimental.h"
#include "Quon/TypeLits/Experimental.syms.h"
#include "Quon/Types.syms.h"

#define Q(name) "quon-experimental-0.1.0.0-b6d2:Quon.TypeLits.Experimental." name

extern const rt_info C_con, Cons_con;

/* The largest code point. */
enum { MAX_CODE_POINT = 0x10FFFF };

#define QI_SELF(base) rt_ref(&base##_val, base##_info.ptag)

/* a b -> a ++ b; nothing is evaluated here. */
RT_ENTRY(appendSSymbol_fn) {
  (void)self, (void)a2, (void)a3;
  __attribute__((musttail)) return append_fn(R, QI_SELF(append), a0, a1, 0, 0);
}
RT_FUN_INFO(appendSSymbol_info, appendSSymbol_fn, Q("appendSSymbol"), "pp", 2, 0);
RT_STATIC0(appendSSymbol_val, appendSSymbol_info);

/* c s -> c : s, both as passed. */
RT_ENTRY(consSSymbol_fn) {
  (void)self, (void)a2, (void)a3;
  rt_word cell[2] = {a0, a1};
  return rt_con(R, &Cons_con, cell, 2);
}
RT_FUN_INFO(consSSymbol_info, consSSymbol_fn, Q("consSSymbol"), "pp", 2, 0);
RT_STATIC0(consSSymbol_val, consSSymbol_info);

/* c -> its code point as a Natural, by way of the Integer IS. */
RT_ENTRY(sCharToSNat_fn) {
  (void)self, (void)a1, (void)a2, (void)a3;
  rt_word code = rt_field(rt_eval(R, a0), 0);
  rt_word integer = rt_con(R, &IS_con, &code, 1);
  __attribute__((musttail)) return integerToNaturalThrow_fn(R, QB_SELF(integerToNaturalThrow),
                                                            integer, 0, 0, 0);
}
RT_FUN_INFO(sCharToSNat_info, sCharToSNat_fn, Q("sCharToSNat"), "p", 1, 0);
RT_STATIC0(sCharToSNat_val, sCharToSNat_info);

/* evidence n -> the Char of code point n.  n goes through Integer to a
 * machine integer, which is tested as an unsigned word, so a value that
 * wrapped negative is out of range too.  A value too large for a machine
 * integer keeps only its low word there, which may look like a code point:
 * such a value (a big Integer) is out of range whatever that word is. */
RT_ENTRY(sNatToSChar_fn) {
  (void)self, (void)a0, (void)a2, (void)a3;
  rt_word integer = integerFromNatural_fn(R, QB_SELF(integerFromNatural), a1, 0, 0, 0);
  rt_word i = integerToIntH_fn(R, QB_SELF(integerToIntH), integer, 0, 0, 0);
  if (i > MAX_CODE_POINT || rt_tag_bits(integer) - 1 != QB_IS)
    __attribute__((musttail)) return charRangeError_fn(R, QI_SELF(charRangeError), i, 0, 0, 0);
  return rt_con(R, &C_con, &i, 1);
}
RT_FUN_INFO(sNatToSChar_info, sNatToSChar_fn, Q("sNatToSChar"), "pp", 2, 0);
RT_STATIC0(sNatToSChar_val, sNatToSChar_info);
