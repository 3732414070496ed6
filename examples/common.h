/* What the examples share: running an IO action and building strings,
 * through the plain C interface of quon/abi.h. */
#ifndef QUON_EXAMPLE_COMMON_H
#define QUON_EXAMPLE_COMMON_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quon/abi.h"
#include "quon/export.h"

/* Runs an IO action; a raised exception ends the example with its text. */
static inline rt_word run(rt_word action) {
  rt_word result, exc;
  if (quon_run(action, &result, &exc) != 0) {
    fprintf(stderr, "raised: %s\n", quon_exception_text(exc));
    exit(1);
  }
  return result;
}

/* f applied to its arguments. */
static inline rt_word call(rt_word f, size_t n, const rt_word *args) { return quon_apply(f, n, args); }

/* A character list of a C string. */
static inline rt_word string(const char *s) {
  rt_word l = quon_nil();
  for (size_t k = strlen(s); k-- > 0;) l = quon_cons(quon_mk_char((unsigned char)s[k]), l);
  return l;
}

#endif
