// Quon.Compact.Serialized: export hands the caller the region's blocks and
// root address while the region's lock is held; import has the runtime
// allocate each block, the caller fill it, and the runtime fix the
// pointers up.
#include <cstring>
#include <vector>

#include "quon-compact/support.h"
#include "Quon/Compact/Serialized.syms.h"
#include "quon/bytestring.h"
#include "quon/internal-maybe.h"
#include "quon/internal-ptr.h"
#include "quon/rt/compact.h"
#include "quon/rt/mutvar.h"
#include "quon/rt/services.h"
#include "quon/rt/core.h"

extern "C" {
extern const rt_info SerializedCompact_con;
extern const rt_info qc_fill_strings_info;
RT_ENTRY(qc_fill_strings_fn);
}

namespace {

// SerializedCompact: the block list (pairs of address and size), then the
// root's address.
enum { SC_BLOCKS, SC_ROOT, SC_FIELDS };
// The fill function importCompactByteStrings hands import: its one free
// variable is the MutVar# of the strings not used yet.
enum { FILL_STRINGS, FILL_FVS };

// The size of a block-list pair, evaluating the pair and then the size;
// the address is never read.
rt_word pair_size(rt_regs *R, rt_word p) { return qc_unbox(R, qp_snd(rt_eval(R, p))); }

// Runs fill on the new block's address and size; the result is dropped.
void fill_block(rt_regs *R, rt_word fill, rt_word block, rt_word size) {
  rt_word args[3] = {qi_ptr(R, block), qp_box_word(R, size), 0};
  rt_apply(R, fill, 3, args);
}

rt_word import(rt_regs *R, rt_word sc, rt_word fill) {
  sc = rt_eval(R, sc);
  rt_word list = rt_eval(R, rt_field(sc, SC_BLOCKS));
  if (qp_is_nil(list)) return qi_nothing();
  rt_word size = pair_size(R, qp_head(list));
  rt_word old_root = qi_ptr_addr(rt_eval(R, rt_field(sc, SC_ROOT)));
  // The first block is held here until the fix-up; each further block by
  // the one before it.
  volatile rt_word first = rt_compactAllocateBlock(R, size, 0, 0, 0, 0);
  fill_block(R, fill, first, size);
  rt_word prev = first;
  for (list = rt_eval(R, qp_tail(list)); !qp_is_nil(list); list = rt_eval(R, qp_tail(list))) {
    size = pair_size(R, qp_head(list));
    prev = rt_compactAllocateBlock(R, size, prev, 0, 0, 0);
    fill_block(R, fill, prev, size);
  }
  rt_word region = rt_compactFixupPointers(R, first, old_root, 0, 0, 0);
  rt_word root = R->ret[1];
  if (!root) return qi_nothing();
  return qi_just(R, qc_handle(R, region, root, qc_new_lock(R)));
}

// Whether the strings match the blocks one to one, each of its block's size.
bool strings_fit(rt_regs *R, rt_word blocks, rt_word strings) {
  for (;;) {
    blocks = rt_eval(R, blocks);
    strings = rt_eval(R, strings);
    if (qp_is_nil(blocks) || qp_is_nil(strings)) return qp_is_nil(blocks) && qp_is_nil(strings);
    rt_word size = pair_size(R, qp_head(blocks));
    rt_word length = qb_length(rt_eval(R, qp_head(strings)));
    if (size != length) return false;
    blocks = qp_tail(blocks);
    strings = qp_tail(strings);
  }
}

const char kNoStringLeft[] =
    "Pattern match failure in 'do' block at libraries/quon-compact/Quon/Compact/Serialized:197:11-21";

}  // namespace

extern "C" {

RT_ENTRY(SerializedCompact_fn) {
  rt_word f[SC_FIELDS];
  f[SC_BLOCKS] = a0;
  f[SC_ROOT] = a1;
  return rt_con(R, &SerializedCompact_con, f, SC_FIELDS);
}

RT_ENTRY(blockList_fn) {
  return rt_eval(R, rt_field(rt_eval(R, a0), SC_BLOCKS));
}

RT_ENTRY(root_fn) {
  return rt_eval(R, rt_field(rt_eval(R, a0), SC_ROOT));
}

RT_ENTRY(withSerialized_fn) {
  rt_word f = a1;
  rt_word c = rt_eval(R, a0);
  rt_word region = rt_field(c, QC_REGION), root = rt_field(c, QC_ROOT), lock = rt_field(c, QC_LOCK);
  return qc_locked(R, lock, [&](rt_regs *R) {
    std::vector<std::pair<rt_word, rt_word>> blocks;
    for (rt_word a = rt_compactGetFirstBlock(R, region, 0, 0, 0, 0); a;
         a = rt_compactGetNextBlock(R, region, a, 0, 0, 0))
      blocks.emplace_back(a, R->ret[1]);
    rt_word list = qp_nil();
    for (size_t i = blocks.size(); i-- > 0;)
      list = qp_cons(R, qp_pair(R, qi_ptr(R, blocks[i].first), qp_box_word(R, blocks[i].second)), list);
    rt_word fields[SC_FIELDS];
    fields[SC_BLOCKS] = list;
    fields[SC_ROOT] = qi_ptr(R, root);
    rt_word sc = rt_con(R, &SerializedCompact_con, fields, SC_FIELDS);
    rt_word action = rt_apply(R, f, 1, &sc);
    return rt_keepAlive(R, region, action, 0, 0, 0);
  });
}

RT_ENTRY(import_fn) {
  return import(R, a0, a1);
}

RT_ENTRY(importBSgo_fn) {
  return qp_bool(strings_fit(R, a0, a1));
}

RT_ENTRY(importBS_fn) {
  rt_word sc = rt_eval(R, a0);
  rt_word blocks = rt_eval(R, rt_field(sc, SC_BLOCKS));
  rt_word strings = rt_eval(R, a1);
  if (!strings_fit(R, blocks, strings)) return qi_nothing();
  rt_word left = rt_newMutVar(R, strings, 0, 0, 0, 0);  // before the closure: it allocates
  rt_obj *fill = rt_alloc(R, RT_HDR_WORDS + FILL_FVS);
  fill->info = RT_DESC(qc_fill_strings_info);
  fill->ccs = R->cur_ccs;
  fill->p[FILL_STRINGS] = left;
  return import(R, sc, rt_ref(fill, 3));
}

RT_ENTRY(qc_fill_strings_fn) {
  rt_word block = qi_ptr_addr(rt_eval(R, a0));
  rt_word size = qc_unbox(R, a1);
  rt_word var = rt_field(self, FILL_STRINGS);
  rt_word strings = rt_eval(R, rt_mutvar_of(var)->value);
  if (qp_is_nil(strings)) rt_raise_error(R, kNoStringLeft);
  rt_word bs = rt_eval(R, qp_head(strings));
  volatile rt_word storage = qb_storage(bs);
  memcpy(reinterpret_cast<void *>(block), reinterpret_cast<const void *>(qb_addr(bs)), size);
  (void)storage;
  rt_mutvar_write(R, var, qp_tail(strings));
  return qp_unit();
}

}  // extern "C"
