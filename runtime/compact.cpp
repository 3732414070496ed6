// Compact regions: the Compact# object and its chain of blocks, the heap
// side of blocks (allocating, chaining, finding the block that holds an
// address), the header record a new region opens with, and the entries
// that read a region: its size, membership, and the walk of its blocks an
// export makes.  compact.h draws the layout the region files share;
// copying in is compact_copy.cpp's, importing compact_import.cpp's, the
// object files named by the library record compact_libraries.cpp's.
#include <algorithm>

#include "compact.h"
#include "quon/rt/barrier.h"

using namespace rt::compact;

extern "C" {
const rt_info rt_compact_info = {nullptr, "quon-rt:Rt.Compact#", nullptr, 2, 2, RT_COMPACT, 0, 0, 0, 0};
const rt_info rt_compact_block_info = {nullptr, "quon-rt:Rt.CompactBlock", nullptr, 0, 0, RT_COMPACT_BLOCK, 0, 0, 0, 0};
}

namespace rt::compact {

namespace {

Block *heap_block(rt_regs *R, size_t capacity) {
  size_t bytes = std::max(kHeaderWords * kWord + capacity, size_t{1} << kPageShift);
  // A run of pages of its own in the large-object space.
  void *b = rt::alloc_region_block(R, (bytes + kWord - 1) / kWord);
  R->alloc_bytes += bytes;
  return static_cast<Block *>(b);
}

}  // namespace

Block *block_holding(rt_word ref) {
  void *base = rt::heap_object_base(reinterpret_cast<void *>(ref & ~RT_TAG_MASK));
  if (!base) return nullptr;
  auto *b = static_cast<Block *>(base);
  if (b->info != RT_DESC(rt_compact_block_info)) return nullptr;
  rt_word a = ref & ~RT_TAG_MASK;
  if (a < reinterpret_cast<rt_word>(b->data) || a >= exported(b) + b->used) return nullptr;
  return b;
}

Block *new_block(rt_regs *R, size_t capacity) {
  if (capacity > kMaxBlockBytes) refuse_size(R);
  capacity = std::max(round_up(capacity), kExportWords * kWord);
  Block *b = heap_block(R, capacity);
  b->info = RT_DESC(rt_compact_block_info);
  b->next = nullptr;
  b->owner = 0;
  b->capacity = capacity;
  b->self = exported(b);
  b->used = kExportWords * kWord;
  return b;
}

rt_compact_obj *new_region(rt_regs *R, size_t block_size) {
  auto *c = reinterpret_cast<rt_compact_obj *>(rt::alloc_cleared(R, sizeof(rt_compact_obj) / kWord));
  c->info = RT_DESC(rt_compact_info);
  c->ccs = R->cur_ccs;
  c->block_size = block_size;
  return c;
}

// The region, its last block and the new one may each be old (a block of
// an import too, allocated before its region): every store of a link is
// remembered (rt_remember), and atomic (markers may read the links while
// the program runs).
void append(rt_regs *R, rt_compact_obj *c, Block *b) {
  __atomic_store_n(&b->owner, reinterpret_cast<rt_word>(c), __ATOMIC_RELAXED);
  rt_remember(R, reinterpret_cast<rt_obj *>(b));
  if (Block *last = last_of(c)) {
    __atomic_store_n(&last->next, b, __ATOMIC_RELAXED);
    rt_remember(R, reinterpret_cast<rt_obj *>(last));
  } else {
    __atomic_store_n(&first_of(c), b, __ATOMIC_RELAXED);
  }
  __atomic_store_n(&last_of(c), b, __ATOMIC_RELAXED);
  rt_remember(R, reinterpret_cast<rt_obj *>(c));
  c->bytes += footprint(b);
}

}  // namespace rt::compact

// Whether a reference lands in the objects of some region's block (the heap
// verifier accepts such references: region objects are not heap objects of
// their own).
bool rt::compact_holds(rt_word ref) { return block_holding(ref) != nullptr; }

extern "C" {

RT_ENTRY(rt_compactNew) {
  size_t size = self;
  if (size > kMaxBlockBytes) refuse_size(R);
  size_t block = std::max(round_up(size), kExportWords * kWord);
  rt_compact_obj *c = new_region(R, block);
  // The header, and a library record naming the runtime itself, whose
  // cost-centre stack every object of a region carries.
  constexpr size_t kFirstWords = kHeaderRecordWords + 2 + kLibEntryWords;
  append(R, c, new_block(R, std::max(block, (kExportWords + kFirstWords) * kWord)));
  const Lib *l = lib_containing(RT_CCS_DONT_CARE);
  if (!l) rt::fatal("the runtime is not among the loaded object files");
  rt_word *h = header_of(c), *rec = h + kHeaderRecordWords;
  h[0] = record_mark(kHeaderRecord, kHeaderRecordWords);
  h[1] = kRegionMagic;
  h[2] = reinterpret_cast<rt_word>(rec);
  rec[0] = record_mark(kLibraryRecord, 2 + kLibEntryWords);
  rec[1] = 1;
  *reinterpret_cast<LibEntry *>(rec + 2) = {{l->id[0], l->id[1]}, l->base, l->lo, l->hi};
  first_of(c)->used += kFirstWords * kWord;
  return rt_ref(c, 0);
}

RT_ENTRY(rt_compactSize) {
  return rt_compact_of(self)->bytes;
}

RT_ENTRY(rt_compactResize) {
  size_t size = a0;
  if (size > kMaxBlockBytes) refuse_size(R);
  rt_compact_of(self)->block_size = std::max(round_up(size), kExportWords * kWord);
  return 0;
}

RT_ENTRY(rt_compactContains) {
  Block *b = block_holding(a0);
  return b && owner_of(b) == rt_compact_of(self);
}

RT_ENTRY(rt_compactContainsAny) {
  return block_holding(self) != nullptr;
}

RT_ENTRY(rt_compactGetFirstBlock) {
  Block *b = first_of(rt_compact_of(self));
  R->ret[1] = b ? b->used : 0;
  return b ? exported(b) : 0;
}

RT_ENTRY(rt_compactGetNextBlock) {
  Block *b = block_of_exported(a0)->next;
  R->ret[1] = b ? b->used : 0;
  return b ? exported(b) : 0;
}

}  // extern "C"
