/*
 * quon/rt/symbols.h -- the symbol encoding of exports.
 */
#ifndef QUON_RT_SYMBOLS_H
#define QUON_RT_SYMBOLS_H

#include <stddef.h>

#include "quon/visibility.h"

/* Everything this header declares is libquon-rt's interface. */
QN_PUBLIC_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

/* --------------------------------------------------------------- symbols */

/*
 * Symbol encoding: every export is the ELF symbol
 *     qn_<package>__<module>__<binding>__<kind>
 * where each of package, module and binding keeps its ASCII letters and
 * digits and writes every other byte b as '_' followed by two lowercase hex
 * digits of b ('_' itself becomes "_5f").  "__" therefore only separates
 * parts.  Kinds: val (static value: function value, constructor value,
 * record, constant, table), con (constructor descriptor), info (descriptor
 * of a function or constant), fn (code), tbl (value table).
 */
/* Writes the symbol into out (size cap); returns its length, or -1 if it
 * does not fit. */
int rt_symbol_encode(char *out, size_t cap, const char *package,
                     const char *module, const char *binding, const char *kind);
/* Splits a symbol back into its four parts; returns 0 on success, -1 if the
 * text is not an encoded symbol.  Each buffer has size cap. */
int rt_symbol_decode(const char *sym, char *package, char *module,
                     char *binding, char *kind, size_t cap);
/* Looks an export up in the running process (NULL if absent). */
void *rt_lookup(const char *package, const char *module, const char *binding,
                const char *kind);

#ifdef __cplusplus
}
#endif

QN_PUBLIC_END

#endif
