/*
 * quon/export.h -- the one set of declaration macros of every library.
 *
 * A library's exports are the rows of its modules' tables (Module.syms);
 * tools/gensyms turns each table into Module.syms.h, declarations of the
 * rows' local C names bound to their encoded symbols, and Module.syms.c,
 * the descriptors and static values.  Code only defines the entries
 * (`local_fn`) and the static values a row leaves to it (`value` rows).
 * Libraries are compiled with hidden visibility (quon/visibility.h):
 * QN_EXPORT marks what the table exports, QN_HIDDEN what stays inside the
 * library.
 */
#ifndef QUON_EXPORT_H
#define QUON_EXPORT_H

#include "quon/rt/object.h"

/* Binds a declaration to its encoded ELF symbol. */
#define QN_SYMBOL(sym) __asm__(sym)

#ifdef __cplusplus
#define QN_BEGIN_DECLS extern "C" {
#define QN_END_DECLS }
#else
#define QN_BEGIN_DECLS
#define QN_END_DECLS
#endif

/* Declarations of a function or constant (descriptor, static value, code)
 * that a table does not list: module-private code reached only through the
 * module's own static data. */
#define QN_DECLARE_LOCAL(local)                                                  \
  QN_HIDDEN extern const rt_info local##_info;                                  \
  QN_HIDDEN extern rt_obj local##_val;                                          \
  QN_HIDDEN RT_ENTRY(local##_fn)

/* A function value in static data: its descriptor local##_info (code,
 * description, argument kinds, arity and flags, as RT_FUN_INFO takes them)
 * and the value local##_val, both with the storage class given first
 * (static, QN_EXPORT, or nothing). */
#define QN_FUN_VALUE(storage, local, code, name, kinds, arity, flags)           \
  storage RT_FUN_INFO(local##_info, code, name, kinds, arity, flags);           \
  storage RT_STATIC0(local##_val, local##_info)

/* A reference to the static value of a table row, with the tag bits of an
 * evaluated reference (its arity for functions, 1 for records). */
#define QN_REF(local) rt_ref(&local##_val, local##_info.ptag)

#endif
