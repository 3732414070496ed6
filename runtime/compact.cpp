// Compact regions: a chain of blocks owned by one Compact# object, into
// which values are copied deeply so that the collector sees the region as a
// whole.  docs/architecture.md ("Compact regions") draws the block layout.
//
//   Compact#  rt_compact_obj: first block, last block (where copies go), the
//             block size for new blocks, the bytes of all blocks
//   block     rt_compact_block; private header:  descriptor word (rt_compact_block_info),
//                              next block, owning Compact#, capacity of the
//                              exported part in bytes
//             exported part:   its own address when written, bytes used
//                              (these two words included), then the copied
//                              objects back to back
//
// Blocks are ordinary scanned allocations of the collector.  A reference
// into a block keeps the block alive (interior pointers are recognised),
// the block names its region, and the region names every block: any live
// reference into a region keeps all of it.  Objects inside point only to
// objects of the same region and to descriptors, so the exported part of
// every block, with the root, is all an import needs.
#include <dlfcn.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "internal.h"
#include "layout.h"

extern "C" {
const rt_info rt_compact_info = {nullptr, "quon-rt:Rt.Compact#", nullptr, 2, 2, RT_COMPACT, 0, 0, 0, 0};
const rt_info rt_compact_block_info = {nullptr, "quon-rt:Rt.CompactBlock", nullptr, 0, 0, RT_COMPACT_BLOCK, 0, 0, 0, 0};
}

namespace {

constexpr size_t kHeaderWords = 4;   // private header
constexpr size_t kExportWords = 2;   // own address, bytes used
// Larger requests are refused with the heap-overflow exception rather than
// ending the process: a block size is a program's input.
constexpr size_t kMaxBlockBytes = size_t{1} << 40;

using Block = rt_compact_block;
static_assert(offsetof(Block, self) == kHeaderWords * sizeof(rt_word));

rt_word exported(Block *b) { return reinterpret_cast<rt_word>(&b->self); }
Block *block_of_exported(rt_word a) {
  return reinterpret_cast<Block *>(a - kHeaderWords * sizeof(rt_word));
}

Block *&first_of(rt_compact_obj *c) { return reinterpret_cast<Block *&>(c->first); }
Block *&last_of(rt_compact_obj *c) { return reinterpret_cast<Block *&>(c->last); }
rt_compact_obj *owner_of(const Block *b) { return reinterpret_cast<rt_compact_obj *>(b->owner); }

[[noreturn]] void refuse_size(rt_regs *R) { rt::raise(R, RT_EXC(rt_exc_heap_overflow), false); }

size_t round_up(size_t n) { return (n + 7) & ~size_t{7}; }

// A new block whose exported part holds `capacity` bytes, not yet chained.
Block *new_block(rt_regs *R, size_t capacity) {
  if (capacity > kMaxBlockBytes) refuse_size(R);
  capacity = std::max(round_up(capacity), kExportWords * sizeof(rt_word));
  auto *b = reinterpret_cast<Block *>(rt_alloc(R, kHeaderWords + capacity / sizeof(rt_word)));
  b->info = RT_DESC(rt_compact_block_info);
  b->capacity = capacity;
  b->self = exported(b);
  b->used = kExportWords * sizeof(rt_word);
  return b;
}

size_t footprint(const Block *b) { return kHeaderWords * sizeof(rt_word) + b->capacity; }

// A region without blocks, opening blocks of block_size bytes.
rt_compact_obj *new_region(rt_regs *R, size_t block_size) {
  auto *c = reinterpret_cast<rt_compact_obj *>(rt_alloc(R, sizeof(rt_compact_obj) / sizeof(rt_word)));
  c->info = RT_DESC(rt_compact_info);
  c->ccs = R->cur_ccs;
  c->block_size = block_size;
  return c;
}

void append(rt_compact_obj *c, Block *b) {
  b->owner = reinterpret_cast<rt_word>(c);
  if (last_of(c)) last_of(c)->next = b;
  else first_of(c) = b;
  last_of(c) = b;
  c->bytes += footprint(b);
}

// The block that holds the address, if it lies in the exported part of a
// region's block.
Block *block_holding(rt_word ref) {
  void *base = GC_base(reinterpret_cast<void *>(ref & ~RT_TAG_MASK));
  if (!base) return nullptr;
  auto *b = static_cast<Block *>(base);
  if (b->info != RT_DESC(rt_compact_block_info)) return nullptr;
  rt_word a = ref & ~RT_TAG_MASK;
  if (a < reinterpret_cast<rt_word>(b->data) || a >= exported(b) + b->used) return nullptr;
  return b;
}

// Room for n words in the region's last block, opening a new block when
// they do not fit.
rt_obj *reserve(rt_regs *R, rt_compact_obj *c, size_t nwords) {
  size_t bytes = nwords * sizeof(rt_word);
  Block *b = last_of(c);
  if (b->capacity - b->used < bytes) {
    if (bytes > kMaxBlockBytes) refuse_size(R);
    b = new_block(R, std::max<size_t>(c->block_size, bytes + kExportWords * sizeof(rt_word)));
    append(c, b);
  }
  auto *o = reinterpret_cast<rt_obj *>(reinterpret_cast<char *>(&b->self) + b->used);
  b->used += bytes;
  return o;
}

bool is_frozen_array(const rt_info *i) {
  return i == &rt_MUT_ARR_PTRS_FROZEN_CLEAN_info || i == &rt_MUT_ARR_PTRS_FROZEN_DIRTY_info ||
         i == &rt_SMALL_MUT_ARR_PTRS_FROZEN_CLEAN_info || i == &rt_SMALL_MUT_ARR_PTRS_FROZEN_DIRTY_info;
}

// The shape of an object a region may hold: its size in words and the run
// of reference words [first, first + count) inside it.  False for what a
// region refuses.
struct Shape {
  size_t words, first, count;
};
bool shape_of(const rt_obj *o, Shape *s) {
  const rt_info *i = rt_info_of(o);
  switch (i->kind) {
    case RT_CON:
      *s = {RT_HDR_WORDS + i->ptrs + i->nptrs, RT_HDR_WORDS, i->ptrs};
      return true;
    case RT_BYTEARRAY:
      if (i != &rt_bytearray_info) return false;
      *s = {rt::object_words(o), 0, 0};
      return true;
    case RT_ARRAY:
      if (!is_frozen_array(i)) return false;
      *s = {rt::object_words(o), offsetof(rt_array_obj, elem) / sizeof(rt_word),
            reinterpret_cast<const rt_array_obj *>(o)->count};
      return true;
    case RT_SMALLARRAY:
      if (!is_frozen_array(i)) return false;
      *s = {rt::object_words(o), offsetof(rt_smallarray_obj, elem) / sizeof(rt_word),
            reinterpret_cast<const rt_smallarray_obj *>(o)->count};
      return true;
    default:
      return false;
  }
}

[[noreturn]] void refuse_object(rt_regs *R, const rt_info *i) {
  const char *what = i->kind == RT_FUN || i->kind == RT_PAP ? "a function" : "a mutable or runtime object";
  char msg[200];
  snprintf(msg, sizeof msg, "compaction failed: cannot compact %s (%s)", what, i->name ? i->name : "?");
  rt_raise_error(R, msg);
}

// Copies value into the region.  Each object reached is evaluated first,
// then copied once per path that reaches it, or once in all with sharing.
// Objects already in this region are kept as they are.  Without sharing, an
// object met again on the path that reaches it (a cycle) is linked to its
// copy on that path, so cyclic values end.  The work list holds the slot to
// fill and the value for it; every source stays reachable from `value`
// (updated suspended computations point to their values) or from the
// partial copies, which are in the region and scanned.
rt_word copy_in(rt_regs *R, rt_word region, rt_word value, bool sharing) {
  rt_compact_obj *c = rt_compact_of(region);
  struct Work {
    rt_word *slot;  // null: the object src leaves the current path
    rt_word src;
  };
  std::vector<Work> work;
  std::unordered_map<rt_word, rt_word> seen;  // address -> copy (tag bits included)
  rt_word root = 0;
  work.push_back({&root, value});
  while (!work.empty()) {
    Work w = work.back();
    work.pop_back();
    if (!w.slot) {
      seen.erase(w.src);
      continue;
    }
    rt_word v = w.src;
    if (!rt_tag_bits(v)) {
      uint8_t k = rt_info_ref(v)->kind;
      if (k == RT_THUNK || k == RT_CAF || k == RT_IND || k == RT_RAISING || k == RT_CON || k == RT_FUN ||
          k == RT_PAP)
        v = rt_eval(R, v);
    }
    if (block_holding(v) && owner_of(block_holding(v)) == c) {
      *w.slot = v;
      continue;
    }
    rt_word addr = v & ~RT_TAG_MASK;
    if (auto it = seen.find(addr); it != seen.end()) {
      *w.slot = it->second;
      continue;
    }
    rt_obj *o = rt_obj_of(v);
    Shape s;
    if (!shape_of(o, &s)) refuse_object(R, rt_info_of(o));
    rt_obj *n = reserve(R, c, s.words);
    memcpy(n, o, s.words * sizeof(rt_word));
    rt_word ref = rt_ref(n, rt_tag_bits(v));
    *w.slot = ref;
    if (!s.count) continue;
    seen.emplace(addr, ref);
    if (!sharing) work.push_back({nullptr, addr});
    auto *words = reinterpret_cast<rt_word *>(n);
    for (size_t j = s.count; j-- > 0;) work.push_back({&words[s.first + j], words[s.first + j]});
  }
  asm volatile("" ::"r"(value) : "memory");
  return root;
}

// ----------------------------------------------------------- fixing up

// Whether the descriptor word points one past a readable descriptor of a
// loaded object file, of a kind a region holds.
bool plausible_descriptor(rt_word d) {
  if (d & 7 || d < sizeof(rt_info)) return false;
  Dl_info dl;
  if (!dladdr(reinterpret_cast<void *>(d - sizeof(rt_info)), &dl)) return false;
  if (!dladdr(reinterpret_cast<void *>(d - 1), &dl)) return false;
  return true;
}

struct Moved {
  rt_word old_start, old_end, new_start;
};

// The new reference for an old one, or 0 when it points nowhere inside the
// exported blocks.  `moved` is sorted by old address.
rt_word relocate(const std::vector<Moved> &moved, rt_word ref) {
  rt_word a = ref & ~RT_TAG_MASK;
  auto it = std::upper_bound(moved.begin(), moved.end(), a,
                             [](rt_word x, const Moved &m) { return x < m.old_start; });
  if (it == moved.begin()) return 0;
  --it;
  return a < it->old_end ? it->new_start + (a - it->old_start) + rt_tag_bits(ref) : 0;
}

// Relocates every reference of every object; false at the first thing
// that does not make a region.  The first pass walks the objects, checking
// each against the bytes left in its block, and records where they start;
// the second rewrites the references, each of which must land on the start
// of an object of the region.
bool fix_up(const std::vector<Block *> &blocks, const std::vector<Moved> &moved,
            std::unordered_set<rt_word> &starts) {
  std::unordered_set<rt_word> descriptors;  // checked already
  std::vector<std::pair<rt_word *, Shape>> objects;
  for (Block *b : blocks) {
    auto *p = reinterpret_cast<char *>(b->data);
    auto *end = reinterpret_cast<char *>(&b->self) + b->used;
    rt_word old_base = b->self - exported(b);
    while (p < end) {
      size_t left = size_t(end - p) / sizeof(rt_word);
      auto *o = reinterpret_cast<rt_obj *>(p);
      if (left < RT_HDR_WORDS) return false;
      if (!descriptors.count(o->info)) {
        if (!plausible_descriptor(o->info)) return false;
        descriptors.insert(o->info);
      }
      uint8_t kind = rt_info_of(o)->kind;
      if (kind != RT_CON && left < RT_HDR_WORDS + 2) return false;  // the count words
      // The length words bound the object before its size is computed from
      // them, so that no sum below can wrap around.
      if (kind == RT_BYTEARRAY && reinterpret_cast<rt_bytearray_obj *>(o)->size > left * sizeof(rt_word))
        return false;
      if (kind == RT_ARRAY && (reinterpret_cast<rt_array_obj *>(o)->count > left ||
                               reinterpret_cast<rt_array_obj *>(o)->card_bytes > left * sizeof(rt_word)))
        return false;
      if (kind == RT_SMALLARRAY && reinterpret_cast<rt_smallarray_obj *>(o)->count > left) return false;
      Shape s;
      if (!shape_of(o, &s) || s.words > left || s.first + s.count > s.words) return false;
      objects.push_back({reinterpret_cast<rt_word *>(o), s});
      starts.insert(reinterpret_cast<rt_word>(o) + old_base);
      p += s.words * sizeof(rt_word);
    }
  }
  for (auto &[words, s] : objects)
    for (size_t j = 0; j < s.count; ++j) {
      rt_word old = words[s.first + j];
      rt_word r = starts.count(old & ~RT_TAG_MASK) ? relocate(moved, old) : 0;
      if (!r) return false;
      words[s.first + j] = r;
    }
  return true;
}

}  // namespace

// Whether a reference lands in the objects of some region's block (the heap
// verifier accepts such references: region objects are not heap objects of
// their own).
bool rt::compact_holds(rt_word ref) { return block_holding(ref) != nullptr; }

extern "C" {

RT_ENTRY(rt_compactNew) {
  (void)a0, (void)a1, (void)a2, (void)a3;
  size_t size = self;
  if (size > kMaxBlockBytes) refuse_size(R);
  rt_compact_obj *c = new_region(R, std::max(round_up(size), kExportWords * sizeof(rt_word)));
  append(c, new_block(R, c->block_size));
  return rt_ref(c, 0);
}

RT_ENTRY(rt_compactAdd) {
  (void)a1, (void)a2, (void)a3;
  return copy_in(R, self, a0, false);
}

RT_ENTRY(rt_compactAddWithSharing) {
  (void)a1, (void)a2, (void)a3;
  return copy_in(R, self, a0, true);
}

RT_ENTRY(rt_compactSize) {
  RT_UNUSED_ARGS;
  return rt_compact_of(self)->bytes;
}

RT_ENTRY(rt_compactResize) {
  (void)a1, (void)a2, (void)a3;
  size_t size = a0;
  if (size > kMaxBlockBytes) refuse_size(R);
  rt_compact_of(self)->block_size = std::max(round_up(size), kExportWords * sizeof(rt_word));
  return 0;
}

RT_ENTRY(rt_compactContains) {
  (void)a1, (void)a2, (void)a3;
  Block *b = block_holding(a0);
  return b && owner_of(b) == rt_compact_of(self);
}

RT_ENTRY(rt_compactContainsAny) {
  RT_UNUSED_ARGS;
  return block_holding(self) != nullptr;
}

RT_ENTRY(rt_compactGetFirstBlock) {
  (void)a0, (void)a1, (void)a2, (void)a3;
  Block *b = first_of(rt_compact_of(self));
  R->ret[1] = b ? b->used : 0;
  return b ? exported(b) : 0;
}

RT_ENTRY(rt_compactGetNextBlock) {
  (void)a1, (void)a2, (void)a3;
  Block *b = block_of_exported(a0)->next;
  R->ret[1] = b ? b->used : 0;
  return b ? exported(b) : 0;
}

RT_ENTRY(rt_compactAllocateBlock) {
  (void)a1, (void)a2, (void)a3;
  size_t size = self;
  if (size > kMaxBlockBytes) refuse_size(R);
  // The caller writes exactly `size` bytes from the returned address, the
  // exported words included; the fix-up checks them against the capacity.
  Block *b = new_block(R, size);
  if (a0) block_of_exported(a0)->next = b;
  return exported(b);
}

RT_ENTRY(rt_compactFixupPointers) {
  (void)a1, (void)a2, (void)a3;
  rt_word old_root = a0;
  R->ret[1] = 0;
  std::vector<Block *> blocks;
  std::vector<Moved> moved;
  for (Block *b = self ? block_of_exported(self) : nullptr; b; b = b->next) {
    // The caller has overwritten the exported words: they must give the
    // size the block was allocated with and an aligned old address.
    if (b->used != b->capacity || (b->self & 7) || b->self > UINTPTR_MAX - b->used) return 0;
    moved.push_back({b->self, b->self + b->used, exported(b)});
    blocks.push_back(b);
  }
  if (blocks.empty()) return 0;
  std::sort(moved.begin(), moved.end(), [](const Moved &x, const Moved &y) { return x.old_start < y.old_start; });
  for (size_t i = 1; i < moved.size(); ++i)
    if (moved[i].old_start < moved[i - 1].old_end) return 0;  // overlapping blocks
  std::unordered_set<rt_word> starts;
  if (!fix_up(blocks, moved, starts) || !starts.count(old_root & ~RT_TAG_MASK)) return 0;
  rt_word root = relocate(moved, old_root);
  rt_compact_obj *c = new_region(R, blocks.front()->capacity);
  for (Block *b : blocks) {
    b->self = exported(b);
    b->next = nullptr;
    append(c, b);
  }
  R->ret[1] = root;
  return rt_ref(c, 0);
}

}  // extern "C"
