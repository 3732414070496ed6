/* Recipe: exporting a compact region and importing it again.
 *
 * withSerializedCompact (Quon.Compact.Serialized) hands an IO callback the
 * region's description, a SerializedCompact: the list of its blocks as
 * pairs (Ptr, Word) of address and size, and the Ptr of its root, while
 * the region is locked and kept alive.  The callback here is C code that
 * copies out the sizes, the root address and the blocks' bytes: what a
 * program would write to a file or a socket.  importCompact takes a
 * description built from them and an IO callback that fills each new
 * block (given its Ptr and size) with the bytes saved for it, and answers
 * Maybe a Compact.  A Ptr is quon-internal's box of an address
 * (Quon.Internal.Ptr): one word; it has no function value to apply, so
 * quon_lookup gives its descriptor and rt_con builds it. */
#include "common.h"

static const char *const C = "quon-compact-0.1.0.0-d225";
static const char *const S = "Quon.Compact.Serialized", *const I = "quon-internal";

/* What the export saved: plain C memory, no references in it. */
static struct {
  size_t count, filled;
  uint64_t *size;
  unsigned char **bytes;
  rt_word root;
} saved;

static rt_word address(rt_word ptr) { return rt_field(quon_eval(ptr), 0); }

/* The export callback: a0 the SerializedCompact; the token passes nothing. */
static RT_ENTRY(save_code) {
  (void)R, (void)self, (void)a1, (void)a2, (void)a3;
  rt_word blocks = quon_apply(quon_value(C, S, "serializedCompactBlockList"), 1, &a0);
  for (size_t k = 0; quon_is_cons(blocks); blocks = quon_tail(blocks), k++) {
    rt_word block = quon_eval(quon_head(blocks)); /* (Ptr, Word) */
    uint64_t size = quon_word(rt_field(block, 1));
    saved.size = realloc(saved.size, (k + 1) * sizeof *saved.size);
    saved.bytes = realloc(saved.bytes, (k + 1) * sizeof *saved.bytes);
    saved.size[k] = size;
    saved.bytes[k] = malloc(size);
    memcpy(saved.bytes[k], (const void *)address(rt_field(block, 0)), size);
    saved.count = k + 1;
  }
  saved.root = address(quon_apply(quon_value(C, S, "serializedCompactRoot"), 1, &a0));
  return quon_value("quon-prim", "Quon.Tuple", "()");
}
QN_FUN_VALUE(static, save, save_code, "main:Main.save", "pv", 2, RT_F_TOKEN);

/* The import callback: a0 the Ptr of the next new block, a1 its size. */
static RT_ENTRY(fill_code) {
  (void)R, (void)self, (void)a2, (void)a3;
  memcpy((void *)address(a0), saved.bytes[saved.filled], quon_word(a1));
  free(saved.bytes[saved.filled++]);
  return quon_value("quon-prim", "Quon.Tuple", "()");
}
QN_FUN_VALUE(static, fill, fill_code, "main:Main.fill", "ppv", 3, RT_F_TOKEN);

int main(void) {
  quon_init();
  rt_regs *R = rt_self();
  rt_word list = quon_nil();
  for (int k = 10000; k >= 1; k--) list = quon_cons(quon_mk_int(k), list);
  rt_word region = run(call(quon_value(C, "Quon.Compact", "compact"), 1, &list));

  rt_word export_args[2] = {region, QN_REF(save)};
  run(call(quon_value(C, S, "withSerializedCompact"), 2, export_args));
  printf("exported %zu block(s)\n", saved.count);

  /* The description again, from what was saved: a Ptr is one word. */
  const rt_info *ptr = quon_lookup(I, "Quon.Internal.Ptr", "Ptr", "con");
  rt_word blocks = quon_nil();
  for (size_t k = saved.count; k-- > 0;) {
    rt_word nowhere = 0; /* import never reads the old addresses */
    rt_word pair[2] = {rt_con(R, ptr, &nowhere, 1), quon_mk_word(saved.size[k])};
    blocks = quon_cons(call(quon_value("quon-prim", "Quon.Tuple", "(,)"), 2, pair), blocks);
  }
  rt_word described[2] = {blocks, rt_con(R, ptr, &saved.root, 1)};
  rt_word sc = call(quon_value(C, S, "SerializedCompact"), 2, described);

  rt_word import_args[2] = {sc, QN_REF(fill)};
  rt_word maybe = quon_eval(run(call(quon_value(C, S, "importCompact"), 2, import_args)));
  if (rt_info_ref(maybe) != quon_lookup(I, "Quon.Internal.Maybe", "Just", "con")) {
    printf("the import failed\n");
    return 1;
  }
  rt_word copy = rt_field(maybe, 0);
  long long n = 0, sum = 0;
  for (rt_word l = call(quon_value(C, "Quon.Compact", "getCompact"), 1, &copy); quon_is_cons(l);
       l = quon_tail(l), n++)
    sum += quon_int(quon_head(l));
  printf("the imported region holds %lld numbers, their sum %lld\n", n, sum);
  free(saved.size);
  free(saved.bytes);
  return 0;
}
