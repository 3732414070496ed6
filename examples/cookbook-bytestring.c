/* Cookbook: making, reading and compacting byte strings. */
#include "common.h"
#include "quon/packages.h"

static const char *const P = QUON_PKG_QUON_PRIM, *const W = "Quon.PrimopWrappers";
static const char *const C = QUON_PKG_QUON_COMPACT, *const M = "Quon.Compact";

static rt_word wrapper(const char *name) { return quon_value(P, W, name); }
static rt_word contents(rt_word bytes) { return call(wrapper("byteArrayContents#"), 1, &bytes); }

/* A byte string (BS: storage, address of the first byte, length) over
 * `storage` from `offset` on. */
static rt_word bytestring(rt_word storage, rt_word offset, rt_word length) {
  const rt_info *bs = quon_lookup(QUON_PKG_BYTESTRING, "Data.ByteString.Internal", "BS", "con");
  rt_word fields[3] = {storage, contents(storage) + offset, length};
  return rt_con(rt_self(), bs, fields, 3); /* this thread holds its register table from now on */
}

/* A byte string of a C string's bytes: a pinned byte array, filled, then
 * frozen, holds them. */
static rt_word from_c(const char *s) {
  rt_word n = strlen(s);
  rt_word storage = run(call(wrapper("newPinnedByteArray#"), 1, &n));
  memcpy((void *)contents(storage), s, n);
  storage = run(call(wrapper("unsafeFreezeByteArray#"), 1, &storage));
  return bytestring(storage, 0, n);
}

static void print(const char *what, rt_word bs) {
  rt_word v = quon_eval(bs); /* v keeps the storage, and so the bytes, alive */
  printf("%s: \"%.*s\"\n", what, (int)rt_field(v, 2), (const char *)rt_field(v, 1));
}

/* A copy of a value in a region: compactAdd's handle of it, read. */
static rt_word add(rt_word region, rt_word value) {
  rt_word args[2] = {region, value};
  rt_word handle = run(call(quon_value(C, M, "compactAdd"), 2, args));
  return call(quon_value(C, M, "getCompact"), 1, &handle);
}

/* A byte string whose bytes a region keeps: its storage is copied into the
 * region whole, and a byte string is made over that copy, at the same
 * offset.  The region holds byte arrays, not the byte string itself: its
 * address is a plain word, and a copy of it would still name the
 * original storage. */
static rt_word in_region(rt_word region, rt_word bs) {
  rt_word v = quon_eval(bs), storage = rt_field(v, 0);
  rt_word stored = add(region, storage);
  return bytestring(stored, rt_field(v, 1) - contents(storage), rt_field(v, 2));
}

static int in_a_region(rt_word value) { return quon_is_true(run(call(quon_value(C, M, "isCompact"), 1, &value))); }

int main(void) {
  quon_init();
  rt_word hello = from_c("hello, world");
  rt_word world = bytestring(rt_field(quon_eval(hello), 0), 7, 5); /* a slice: from byte 7 of the same storage */
  print("made", hello);
  print("a slice of it", world);

  rt_word nil = quon_nil();
  rt_word region = run(call(quon_value(C, M, "compact"), 1, &nil));
  rt_word kept = in_region(region, world);
  print("the slice, its bytes kept in a region", kept);
  rt_word v = quon_eval(kept), storage = rt_field(v, 0);
  rt_word size = call(wrapper("sizeofByteArray#"), 1, &storage);
  int inside = rt_field(v, 1) >= contents(storage) && rt_field(v, 1) + rt_field(v, 2) <= contents(storage) + size;
  printf("its storage in a region: %s (the slice's: %s); its bytes in its storage: %s\n", in_a_region(storage) ? "yes" : "no",
         in_a_region(rt_field(quon_eval(world), 0)) ? "yes" : "no", inside ? "yes" : "no");
  return 0;
}
