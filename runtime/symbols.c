/* The one symbol encoding of the project (see quon/rt/symbols.h).  Compiled into the
 * runtime and into the build-time generators, so both agree by construction. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "quon/rt/symbols.h"

static int is_alnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

/* Appends s with each letter or digit as is and every other byte as '_' plus two lowercase hex
   digits, so "a.b" becomes "a_2eb"; since an escape always ends in a hex digit, "__" never appears
   inside a part. It returns -1 once a byte would leave no room for the terminator. */
static int put_part(char *out, size_t cap, size_t *n, const char *s) {
  static const char hex[] = "0123456789abcdef";
  for (; *s; s++) {
    unsigned char c = (unsigned char)*s;
    if (is_alnum(c)) {
      if (*n + 1 >= cap) return -1;
      out[(*n)++] = (char)c;
    } else {
      if (*n + 3 >= cap) return -1;
      out[(*n)++] = '_';
      out[(*n)++] = hex[c >> 4];
      out[(*n)++] = hex[c & 15];
    }
  }
  return 0;
}

static int put_lit(char *out, size_t cap, size_t *n, const char *s) {
  size_t l = strlen(s);
  if (*n + l >= cap) return -1;
  memcpy(out + *n, s, l);
  *n += l;
  return 0;
}

/* Builds "qn_" then package, module, binding and kind joined by "__", and returns its length
   without the terminator, or -1 with out emptied when cap is too small. */
int rt_symbol_encode(char *out, size_t cap, const char *package, const char *module,
                     const char *binding, const char *kind) {
  size_t n = 0;
  if (cap == 0) return -1;
  if (put_lit(out, cap, &n, "qn_") || put_part(out, cap, &n, package) ||
      put_lit(out, cap, &n, "__") || put_part(out, cap, &n, module) ||
      put_lit(out, cap, &n, "__") || put_part(out, cap, &n, binding) ||
      put_lit(out, cap, &n, "__") || put_part(out, cap, &n, kind)) {
    out[0] = 0;
    return -1;
  }
  out[n] = 0;
  return (int)n;
}

static int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

/* Decodes one part starting at *s; stops at "__" or the end. */
static int get_part(const char **s, char *out, size_t cap) {
  size_t n = 0;
  const char *p = *s;
  /* Stopping at the first "__" is sound because put_part never emits one inside a part. */
  while (*p && !(p[0] == '_' && p[1] == '_')) {
    int c;
    if (*p == '_') {
      int h = hexval(p[1]), l = h < 0 ? -1 : hexval(p[2]);
      if (h < 0 || l < 0) return -1;
      c = h * 16 + l;
      /* An escape the encoder would never write, of a letter, digit or NUL, is refused, so each
         set of parts has exactly one spelling. */
      if (c == 0 || is_alnum((unsigned char)c)) return -1; /* not canonical */
      p += 3;
    } else if (is_alnum((unsigned char)*p)) {
      c = *p++;
    } else {
      return -1;
    }
    /* cap bounds each of the four output buffers separately, terminator included. */
    if (n + 1 >= cap) return -1;
    out[n++] = (char)c;
  }
  out[n] = 0;
  *s = p;
  return 0;
}

int rt_symbol_decode(const char *sym, char *package, char *module, char *binding,
                     char *kind, size_t cap) {
  char *parts[4] = {package, module, binding, kind};
  if (strncmp(sym, "qn_", 3) != 0) return -1;
  sym += 3;
  for (int i = 0; i < 4; i++) {
    if (get_part(&sym, parts[i], cap)) return -1;
    if (i < 3) {
      if (sym[0] != '_' || sym[1] != '_') return -1;
      sym += 2;
    }
  }
  /* Text after the fourth part makes the symbol invalid. */
  return *sym ? -1 : 0;
}

void *rt_lookup(const char *package, const char *module, const char *binding,
                const char *kind) {
  /* A name whose encoding exceeds 1023 bytes fails to encode, so the lookup returns NULL. */
  char sym[1024];
  if (rt_symbol_encode(sym, sizeof sym, package, module, binding, kind) < 0) return NULL;
  return dlsym(RTLD_DEFAULT, sym);
}
