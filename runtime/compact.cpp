// Compact regions: a chain of blocks owned by one Compact# object, into
// which values are copied deeply so that the collector sees the region as a
// whole.  docs/architecture.md ("Compact regions") draws the block layout.
//
//   Compact#  p[0] first block, p[1] last block (where copies go), p[2] the
//             block size for new blocks, p[3] the bytes of all blocks
//   block     private header:  descriptor word (rt_compact_block_info),
//                              next block, owning Compact#, capacity of the
//                              exported part in bytes
//             exported part:   its own address when written, bytes used
//                              (these two words included), then objects and
//                              records back to back
//
// The first object of the first block is the region's header record; it
// names the region's library record, which lists every loaded object file
// whose descriptors the region's objects use: its identity (build id), where
// it was loaded and the span of its segments.  An import in another process
// moves each descriptor word by the distance between the two load addresses
// of its object file, and refuses an image whose object files are not
// loaded here in the same build.
//
// A record is told from an object by the low bit of its first word, which
// no descriptor word has: (words << 8) | (kind << 3) | 1.
//
// Objects inside point only to objects of the same region and to
// descriptors, so the exported part of every block, with the root, is all
// an import needs.  An import is accepted only when it is structurally
// sound (see the fix-up below and quon/rt/compact.h); its contents are not
// checked against the type the program reads them as.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "base.h"
#include "blocking.h"
#include "internal.h"
#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "quon/rt/barrier.h"
#include "quon/rt/eval.h"
#include "quon/rt/exception.h"
#include "layout.h"
#include "quon/rt/array.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/compact.h"

extern "C" {
const rt_info rt_compact_info = {nullptr, "quon-rt:Rt.Compact#", nullptr, 2, 2, RT_COMPACT, 0, 0, 0, 0};
const rt_info rt_compact_block_info = {nullptr, "quon-rt:Rt.CompactBlock", nullptr, 0, 0, RT_COMPACT_BLOCK, 0, 0, 0, 0};
}

namespace {

constexpr size_t kWord = sizeof(rt_word);
constexpr size_t kHeaderWords = 4;   // private header
constexpr size_t kExportWords = 2;   // own address, bytes used
// Larger requests are refused with the heap-overflow exception rather than
// ending the process: a block size is a program's input.
constexpr size_t kMaxBlockBytes = size_t{1} << 40;

using Block = rt_compact_block;
static_assert(offsetof(Block, self) == kHeaderWords * kWord);

rt_word exported(const Block *b) { return reinterpret_cast<rt_word>(&b->self); }
Block *block_of_exported(rt_word a) { return reinterpret_cast<Block *>(a - kHeaderWords * kWord); }
char *used_end(Block *b) { return reinterpret_cast<char *>(&b->self) + b->used; }

Block *&first_of(rt_compact_obj *c) { return reinterpret_cast<Block *&>(c->first); }
Block *&last_of(rt_compact_obj *c) { return reinterpret_cast<Block *&>(c->last); }
rt_compact_obj *owner_of(const Block *b) { return reinterpret_cast<rt_compact_obj *>(b->owner); }

[[noreturn]] void refuse_size(rt_regs *R) { rt::raise(R, RT_EXC(rt_exc_heap_overflow), false); }

size_t round_up(size_t n) { return (n + 7) & ~size_t{7}; }

// ------------------------------------------------------------ the heap side
//
// Everything the region code asks of the heap goes through these: a new
// block, the heap object (a block of any region, or another) holding an
// address, and the span of the heap's addresses.  Blocks
// take at least a page of their own, so a page holds either part of one
// block or no block at all; the copy relies on that to remember answers
// per page.
//
// The collector reads only a block's links (next block, owner): objects in
// a region refer to nothing outside it but descriptors, and a reference
// into any block keeps the block, its region and so every other block
// alive, so a collection marks a region in proportion to its blocks.
// While a copy runs, its partial copies still name source objects; those
// stay reachable from the value being copied.
constexpr rt_word kPageShift = 12;

Block *heap_block(rt_regs *R, size_t capacity) {
  size_t bytes = std::max(kHeaderWords * kWord + capacity, size_t{1} << kPageShift);
  // A run of pages of its own in the large-object space.
  void *b = rt::alloc_region_block(R, (bytes + kWord - 1) / kWord);
  R->alloc_bytes += bytes;
  return static_cast<Block *>(b);
}

// The block that holds the address, if it lies in the used exported part of
// a region's block.
Block *block_holding(rt_word ref) {
  void *base = rt::heap_object_base(reinterpret_cast<void *>(ref & ~RT_TAG_MASK));
  if (!base) return nullptr;
  auto *b = static_cast<Block *>(base);
  if (b->info != RT_DESC(rt_compact_block_info)) return nullptr;
  rt_word a = ref & ~RT_TAG_MASK;
  if (a < reinterpret_cast<rt_word>(b->data) || a >= exported(b) + b->used) return nullptr;
  return b;
}

// A new block whose exported part holds `capacity` bytes, not yet chained.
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

size_t footprint(const Block *b) { return kHeaderWords * kWord + b->capacity; }

// A region without blocks, opening blocks of block_size bytes.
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

// ------------------------------------------------------------------ records

enum : unsigned { kHeaderRecord = 1, kLibraryRecord = 2 };
constexpr rt_word record_mark(unsigned kind, size_t words) { return (rt_word(words) << 8) | (kind << 3) | 1; }
constexpr rt_word kRegionMagic = 0x3130676552636d51;  // format of this layout
constexpr size_t kHeaderRecordWords = 3;              // mark, magic, library record
constexpr size_t kLibEntryWords = 5;                  // id (2 words), base, lo, hi

struct LibEntry {
  uint64_t id[2];
  rt_word base, lo, hi;
};
static_assert(sizeof(LibEntry) == kLibEntryWords * kWord);

rt_word *header_of(rt_compact_obj *c) { return first_of(c)->data; }

// --------------------------------------------------- loaded object files

struct Lib {
  uint64_t id[2];
  rt_word base, lo, hi;                           // load address, span
  std::vector<std::pair<rt_word, rt_word>> read;  // readable segments
  bool readable(rt_word a, size_t n) const {
    for (auto &[s, e] : read)
      if (a >= s && a <= e && n <= e - a) return true;
    return false;
  }
};

uint64_t mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15 + (h << 6) + (h >> 2);
  return h * 0xbf58476d1ce4e5b9;
}

// An object file's identity: its build id note, or else a hash of its
// read-only segments.
void identify(const dl_phdr_info *info, Lib *l) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    auto *p = reinterpret_cast<const char *>(info->dlpi_addr + ph.p_vaddr), *end = p + ph.p_memsz;
    while (p + sizeof(ElfW(Nhdr)) <= end) {
      auto *n = reinterpret_cast<const ElfW(Nhdr) *>(p);
      const char *name = p + sizeof(*n), *desc = name + ((n->n_namesz + 3) & ~3u);
      if (n->n_type == NT_GNU_BUILD_ID && n->n_namesz == 4 && !memcmp(name, "GNU", 4)) {
        uint64_t h[2] = {0x6c62272e07bb0142, 0x8422c5c4b5b6e0d9};
        for (size_t k = 0; k < n->n_descsz; ++k) h[k & 1] = mix(h[k & 1], uint8_t(desc[k]));
        l->id[0] = h[0], l->id[1] = h[1];
        return;
      }
      p = desc + ((n->n_descsz + 3) & ~3u);
    }
  }
  uint64_t h[2] = {0x243f6a8885a308d3, 0x13198a2e03707344};
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr) &ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W)) continue;
    auto *p = reinterpret_cast<const unsigned char *>(info->dlpi_addr + ph.p_vaddr);
    for (size_t k = 0; k + 8 <= ph.p_filesz; k += 8) {
      uint64_t w;
      memcpy(&w, p + k, 8);
      h[0] = mix(h[0], w), h[1] = mix(h[1], w ^ k);
    }
  }
  l->id[0] = h[0], l->id[1] = h[1];
}

// The object files of the process, looked up again when an address or an
// identity is not found (a library opened since).  Entries are never freed.
struct Libraries {
  std::mutex mu;
  std::vector<const Lib *> now;            // loaded at the last look
  std::vector<std::unique_ptr<Lib>> seen;  // every one ever seen

  static int visit(dl_phdr_info *info, size_t, void *ctx) {
    auto *self = static_cast<Libraries *>(ctx);
    rt_word lo = ~rt_word{0}, hi = 0;
    std::vector<std::pair<rt_word, rt_word>> read;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
      const ElfW(Phdr) &ph = info->dlpi_phdr[i];
      if (ph.p_type != PT_LOAD) continue;
      rt_word s = info->dlpi_addr + ph.p_vaddr, e = s + ph.p_memsz;
      lo = std::min(lo, s), hi = std::max(hi, e);
      if (ph.p_flags & PF_R) read.push_back({s, e});
    }
    if (hi <= lo) return 0;
    for (auto &l : self->seen)
      if (l->base == info->dlpi_addr && l->lo == lo && l->hi == hi) {
        self->now.push_back(l.get());
        return 0;
      }
    auto l = std::make_unique<Lib>();
    l->base = info->dlpi_addr, l->lo = lo, l->hi = hi, l->read = std::move(read);
    identify(info, l.get());
    self->now.push_back(l.get());
    self->seen.push_back(std::move(l));
    return 0;
  }
  template <class P>
  const Lib *find(P pred) {
    std::lock_guard<std::mutex> g(mu);
    for (int pass = 0; pass < 2; ++pass) {
      for (const Lib *l : now)
        if (pred(l)) return l;
      now.clear();
      dl_iterate_phdr(visit, this);
    }
    return nullptr;
  }
};

Libraries &libraries() {
  static Libraries *l = new Libraries;  // holds no heap references
  return *l;
}

const Lib *lib_containing(rt_word a) {
  return libraries().find([a](const Lib *l) { return a >= l->lo && a < l->hi; });
}
const Lib *lib_with_id(const uint64_t id[2]) {
  return libraries().find([id](const Lib *l) { return l->id[0] == id[0] && l->id[1] == id[1]; });
}

// ------------------------------------------------------------------ shapes

bool is_frozen_array(const rt_info *i) {
  return i == &rt_MUT_ARR_PTRS_FROZEN_CLEAN_info || i == &rt_MUT_ARR_PTRS_FROZEN_DIRTY_info ||
         i == &rt_SMALL_MUT_ARR_PTRS_FROZEN_CLEAN_info || i == &rt_SMALL_MUT_ARR_PTRS_FROZEN_DIRTY_info;
}

// What a region holds of each kind of object.  Constructors, plain byte
// arrays and frozen arrays and small arrays: their layouts (layout.h) have
// no ambiguous word and their references form one run, which is all a copy
// and a fix-up need to know of them.
enum class Held : uint8_t {
  every,     // every object of the kind: constructors
  some,      // the objects of the descriptors region_descriptor names; the
             // others are refused as runtime objects
  value,     // never the object, but the value a copy evaluates it to
  function,  // refused: "cannot compact a function"
  runtime,   // refused: "cannot compact a mutable or runtime object"
};
constexpr Held held(rt_kind k) {
  switch (k) {
    case RT_CON:
      return Held::every;
    case RT_BYTEARRAY:
    case RT_ARRAY:
    case RT_SMALLARRAY:
      return Held::some;
    case RT_THUNK:
    case RT_CAF:
    case RT_IND:
    case RT_RAISING:
      return Held::value;
    case RT_FUN:
    case RT_PAP:
      return Held::function;
    case RT_MUTVAR:
    case RT_TVAR:
    case RT_MVAR:
    case RT_IOPORT:
    case RT_TSO:
    case RT_WEAK:
    case RT_STABLENAME:
    case RT_PROMPTTAG:
    case RT_COMPACT:
    case RT_OTHER:
    case RT_BCO:
    case RT_COMPACT_BLOCK:
      return Held::runtime;
  }
}
// held of every kind, by kind byte, computed by the compiler: a kind of the
// list (RT_KINDS) that held has no case for fails the build here.
constexpr auto kHeld = [] {
  std::array<Held, rt::kKindCount + 1> h{};
  h[0] = Held::runtime;
  for (rt_kind k : rt::kKinds) h[k] = held(k);
  return h;
}();
inline Held held_by_kind(unsigned k) { return rt::is_kind(k) ? kHeld[k] : Held::runtime; }

// The descriptors of the kinds of which a region holds some objects: those
// of plain byte arrays and of frozen arrays.  Nothing is read: the fix-up
// asks this of what may not be a descriptor at all (trustworthy).
bool region_descriptor(const rt_info *i) { return i == &rt_bytearray_info || is_frozen_array(i); }

// The shape of an object of a kind a region holds, by descriptor i (its
// own, or the one an import translates its old one to): its size in words
// and its run of reference words [first, first + count) (the layouts of
// these kinds have at most one).
struct Shape : rt::Walk {
  size_t size = 1, first = 0, count = 0;
  void refs(rt_word *, size_t n) {
    first = size, count = n;
    size += n;
  }
  void ambiguous(rt_word *, size_t n) { size += n; }
  void words(rt_word *, size_t n) { size += n; }
};
__attribute__((always_inline)) inline Shape shape_of(const rt_obj *o, const rt_info *i) {
  Shape s;
  rt::walk(const_cast<rt_obj *>(o), i, s);
  return s;
}

[[noreturn]] void refuse(rt_regs *R, const char *what, const rt_info *i) {
  char msg[200];
  snprintf(msg, sizeof msg, "compaction failed: cannot compact %s (%s)", what, i->name ? i->name : "?");
  rt_raise_error(R, msg);
}
[[noreturn]] void refuse_object(rt_regs *R, const rt_info *i) {
  refuse(R, held_by_kind(i->kind) == Held::function ? "a function" : "a mutable or runtime object", i);
}

// A constructor's plain words are copied as they stand.  One that holds an
// address inside a heap object (a byte string's start address, which
// points into its storage byte array) would go on naming the original,
// which the collector frees once the region is all that holds the value,
// and would name nothing in another process: the copy of such a value is
// refused.  Nothing tells an address from a number, so no word is ever
// rewritten; a word that lies in no heap object (a number, the address of
// static or C memory) is copied.
__attribute__((noinline)) void refuse_heap_addresses(rt_regs *R, rt::HeapSpan heap, const rt_obj *o, const rt_info *i) {
  for (uint32_t k = i->ptrs, e = i->ptrs + i->nptrs; k < e; ++k)
    if (heap.holds(o->p[k]) && rt::heap_object_base(reinterpret_cast<void *>(o->p[k])))
      refuse(R, "a word holding an address inside a heap object, such as a byte string's", i);
}
// The look every copied constructor takes: a compare for a single word
// (a boxed number), the loop above for more.
__attribute__((always_inline)) inline void look_at_words(rt_regs *R, rt::HeapSpan heap, const rt_obj *o,
                                                         const rt_info *i) {
  if (i->nptrs && (RT_UNLIKELY(i->nptrs > 1) || RT_UNLIKELY(heap.holds(o->p[i->ptrs]))))
    refuse_heap_addresses(R, heap, o, i);
}

// ----------------------------------------------------------------- copying

uint64_t hash_addr(rt_word a) { return (a >> 3) * 0x9e3779b97f4a7c15; }

// Source object -> its copy (tag bits included), for copies with sharing:
// open addressing, linear probing, at most half full.
struct CopyTable {
  std::vector<std::pair<rt_word, rt_word>> slot;
  size_t count = 0;
  unsigned bits = 0;
  void grow(unsigned b) {
    std::vector<std::pair<rt_word, rt_word>> old(size_t{1} << b);
    old.swap(slot);
    bits = b;
    for (auto &e : old)
      if (e.first) put(e.first, e.second);
  }
  void put(rt_word key, rt_word val) {
    size_t mask = slot.size() - 1;
    for (size_t i = hash_addr(key) >> (64 - bits);; i = (i + 1) & mask)
      if (!slot[i].first) {
        slot[i] = {key, val};
        return;
      }
  }
  rt_word get(rt_word key) const {
    if (slot.empty()) return 0;
    size_t mask = slot.size() - 1;
    for (size_t i = hash_addr(key) >> (64 - bits);; i = (i + 1) & mask) {
      if (slot[i].first == key) return slot[i].second;
      if (!slot[i].first) return 0;
    }
  }
  void insert(rt_word key, rt_word val) {
    if (2 * ++count > slot.size()) grow(slot.empty() ? 10 : bits + 1);
    put(key, val);
  }
};

// Pages seen during one copy, and whether they hold part of one of this
// region's blocks.  Pages of the region's blocks stay so for the whole copy
// (the region is alive); a page found outside it may become part of a new
// block of the region, so opening a block forgets its pages.
struct PageMemo {
  static constexpr size_t kSlots = 256;
  rt_word page[kSlots] = {};  // page number + 1; 0 for an empty slot
  bool inside[kSlots] = {};
  void forget(rt_word from, rt_word to) {
    for (rt_word p = from >> kPageShift; p <= (to - 1) >> kPageShift; ++p)
      if (page[p % kSlots] == p + 1) page[p % kSlots] = 0;
  }
};

// One compactAdd#.  Objects are copied depth first, with an explicit stack
// of the objects whose later fields are still to fill.  The last field of
// an object is filled without a stack entry, so a list takes constant stack.
//
// Without sharing an object is copied once per path that reaches it.  A
// cyclic value would never end, so each object is compared with one
// ancestor on its path: the one at depth 2^k - 1, k the largest with 2^k at
// most its depth.  An object met again on its own path is found within
// about twice the depth where the cycle closes, and is then linked to the
// copy of its ancestor, which is a copy of the same object: the value
// copied is the same, its cycle unrolled at most a few times, at a cost
// of one comparison per object.
struct Copier {
  rt_regs *R;
  rt_compact_obj *c;
  bool sharing;
  char *cur = nullptr, *lim = nullptr;  // free room in the last block
  // The libraries the region's descriptors come from, as their spans here.
  struct Span {
    rt_word lo, len;
  };
  std::vector<Span> spans;
  size_t last_span = 0;
  PageMemo pages;
  CopyTable table;
  struct Mark {
    rt_word src = 0, copy = 0;
  } marks[64];
  struct Frame {
    rt_word *slot;
    size_t left, depth;
  };
  std::vector<Frame> stack;

  Copier(rt_regs *R_, rt_compact_obj *c_, bool sharing_) : R(R_), c(c_), sharing(sharing_) {
    Block *b = last_of(c);
    cur = used_end(b);
    lim = reinterpret_cast<char *>(&b->self) + b->capacity;
    rt_word t = header_of(c)[2];
    if (t) {
      auto *rec = reinterpret_cast<rt_word *>(t);
      auto *e = reinterpret_cast<LibEntry *>(rec + 2);
      for (size_t i = 0; i < rec[1]; ++i) spans.push_back({e[i].lo, e[i].hi - e[i].lo});
    }
  }
  void flush() { last_of(c)->used = size_t(cur - reinterpret_cast<char *>(&last_of(c)->self)); }

  // Room for n words in the region's last block, opening a new block when
  // they do not fit.
  __attribute__((noinline)) void open_block(size_t bytes) {
    if (bytes > kMaxBlockBytes) refuse_size(R);
    flush();
    Block *b = new_block(R, std::max<size_t>(c->block_size, bytes + kExportWords * kWord));
    append(R, c, b);
    pages.forget(reinterpret_cast<rt_word>(b), reinterpret_cast<rt_word>(b) + footprint(b));
    cur = used_end(b);
    lim = reinterpret_cast<char *>(&b->self) + b->capacity;
  }
  rt_word *reserve(size_t nwords) {
    size_t bytes = nwords * kWord;
    if (RT_UNLIKELY(size_t(lim - cur) < bytes)) open_block(bytes);
    auto *o = reinterpret_cast<rt_word *>(cur);
    cur += bytes;
    return o;
  }

  // Records the object file of a descriptor not yet in the region's
  // library record: a new record, with the old entries and the new one,
  // takes the old one's place in the header.
  __attribute__((noinline)) void add_library(rt_word d) {
    const Lib *l = lib_containing(d - sizeof(rt_info));
    if (!l) rt_raise_error(R, "compaction failed: a descriptor outside every loaded object file");
    for (size_t i = 0; i < spans.size(); ++i)
      if (spans[i].lo == l->lo) {
        last_span = i;
        return;
      }
    size_t n = spans.size() + 1, words = 2 + n * kLibEntryWords;
    rt_word *rec = reserve(words);
    rec[0] = record_mark(kLibraryRecord, words);
    rec[1] = n;
    auto *e = reinterpret_cast<LibEntry *>(rec + 2);
    if (rt_word old = header_of(c)[2]) memcpy(e, reinterpret_cast<rt_word *>(old) + 2, (n - 1) * sizeof(LibEntry));
    e[n - 1] = {{l->id[0], l->id[1]}, l->base, l->lo, l->hi};
    header_of(c)[2] = reinterpret_cast<rt_word>(rec);
    spans.push_back({l->lo, l->hi - l->lo});
    last_span = n - 1;
  }
  void note_descriptor(rt_word d) {
    rt_word a = d - sizeof(rt_info);
    if (RT_LIKELY(last_span < spans.size() && a - spans[last_span].lo < spans[last_span].len)) return;
    for (size_t i = 0; i < spans.size(); ++i)
      if (a - spans[i].lo < spans[i].len) {
        last_span = i;
        return;
      }
    add_library(d);
  }

  bool in_region(rt_word a) {
    rt_word p = a >> kPageShift;
    size_t k = p % PageMemo::kSlots;
    if (RT_LIKELY(pages.page[k] == p + 1) && !pages.inside[k]) return false;
    return in_region_slow(a, p, k);
  }
  __attribute__((noinline)) bool in_region_slow(rt_word a, rt_word p, size_t k) {
    Block *b = block_holding(a);
    if (!b) {
      // Outside every block's used part: the page can still hold one of
      // another region's blocks, or the unused end of one of ours.
      void *base = rt::heap_object_base(reinterpret_cast<void *>(a));
      if (base && static_cast<Block *>(base)->info == RT_DESC(rt_compact_block_info)) return false;
      pages.page[k] = p + 1;
      pages.inside[k] = false;
      return false;
    }
    if (owner_of(b) != c) return false;
    pages.page[k] = p + 1;
    pages.inside[k] = true;
    return true;
  }

  rt_word run(rt_word value) {
    rt_word root = value;
    rt_word *slot = &root;
    size_t depth = 0;
    const rt::HeapSpan heap = rt::heap_span();
    for (;;) {
      // Evaluated data needs no evaluation: a safe point at each object
      // (an exception raised here fails the add, as one from an
      // evaluation does).
      rt_poll(R);
      rt_word v = *slot;
      if (!rt_tag_bits(v)) {
        // Whatever may be evaluated is: a region holds values.
        Held h = held_by_kind(rt_info_ref(v)->kind);
        if (h == Held::every || h == Held::value || h == Held::function) v = rt_eval(R, v);
      }
      rt_word addr = v & ~RT_TAG_MASK;
      if (in_region(addr)) {
        *slot = v;
      } else if (rt_word done = sharing ? table.get(addr)
                                        : depth && marks[63 - __builtin_clzl(depth)].src == addr
                                              ? marks[63 - __builtin_clzl(depth)].copy
                                              : 0) {
        *slot = done;
      } else {
        auto *o = reinterpret_cast<rt_obj *>(addr);
        const rt_info *info = rt_info_of(o);
        // A constructor's shape folds to the arithmetic of its layout.
        Shape s;
        if (RT_LIKELY(info->kind == RT_CON)) {
          s = shape_of(o, info);
          look_at_words(R, heap, o, info);
        } else if (region_descriptor(info)) {
          s = shape_of(o, info);
        } else {
          refuse_object(R, info);
        }
        note_descriptor(o->info);
        rt_word *n = reserve(s.size);
        n[0] = o->info;
        n[1] = RT_CCS_DONT_CARE;
        for (size_t j = 2; j < s.size; ++j) n[j] = o->p[j - 2];
        rt_word ref = rt_ref(n, rt_tag_bits(v));
        *slot = ref;
        if (sharing) table.insert(addr, ref);
        if (s.count) {
          if (!((depth + 1) & depth)) marks[63 - __builtin_clzl(depth + 1)] = {addr, ref};
          ++depth;
          slot = n + s.first;
          if (s.count > 1) stack.push_back({slot + 1, s.count - 1, depth});
          continue;
        }
      }
      if (stack.empty()) break;
      Frame &f = stack.back();
      slot = f.slot++;
      depth = f.depth;
      if (!--f.left) stack.pop_back();
    }
    return root;
  }
};

// Copies value into the region.  Each object reached is evaluated first.
// Objects already in this region are kept as they are.  When the copy
// fails (an object a region cannot hold, an exception from an evaluation),
// the region is left as it was before the add.  Every source stays
// reachable from `value` (updated suspended computations point to their
// values) while fields of the partial copies still name it.
rt_word copy_in(rt_regs *R, rt_word region, rt_word value, bool sharing) {
  rt_compact_obj *c = rt_compact_of(region);
  Block *last = last_of(c);
  size_t used = last->used, bytes = c->bytes;
  rt_word table = header_of(c)[2];
  Copier cp(R, c, sharing);
  rt_word root;
  try {
    root = cp.run(value);
  } catch (...) {
    __atomic_store_n(&last->next, nullptr, __ATOMIC_RELAXED);
    __atomic_store_n(&last_of(c), last, __ATOMIC_RELAXED);
    rt_remember(R, reinterpret_cast<rt_obj *>(c));
    last->used = used;
    c->bytes = bytes;
    header_of(c)[2] = table;
    throw;
  }
  cp.flush();
  asm volatile("" ::"r"(value) : "memory");
  return root;
}

// ------------------------------------------------------------- fixing up
//
// The fix-up is the only validation of an image.  It accepts one whose
// every object has a descriptor of a kind a region holds, translated into
// this process and trusted (trustworthy), and fits what is left of its
// block by the layout of that translated descriptor (layout.h); whose every
// reference, the root included, lands on the start of such an object with
// the tag bits its references carry; and whose records are where the header
// says.  So an accepted region can be walked and collected as one made here.
// What it does not check is meaning: an Int where the program expects a
// list, another constructor of the same shape, are the image's contents.

// The blocks of an image by their old addresses, sorted once.
struct Moved {
  rt_word old_start, old_end, new_start;
  uint8_t *starts;  // per word of the exported part: 0, or what starts there
};
constexpr uint8_t kObjectStart = 0x80, kRecordStart = 0x40;

struct Fixup {
  std::vector<Block *> blocks;
  std::vector<Moved> moved;  // sorted by old address
  std::vector<uint8_t> start_map;
  size_t hint = 0;

  // The block range holding an old address, or null.
  const Moved *find(rt_word a) {
    if (hint < moved.size() && a - moved[hint].old_start < moved[hint].old_end - moved[hint].old_start)
      return &moved[hint];
    auto it = std::upper_bound(moved.begin(), moved.end(), a, [](rt_word x, const Moved &m) { return x < m.old_start; });
    if (it == moved.begin() || a >= (it - 1)->old_end) return nullptr;
    hint = size_t(it - 1 - moved.begin());
    return &*(it - 1);
  }
  // The new address for an old reference that lands on the start of
  // something marked `want` (kObjectStart | tag bits, or kRecordStart).
  rt_word relocate(rt_word ref, uint8_t want) {
    rt_word a = ref & ~RT_TAG_MASK;
    const Moved *m = find(a);
    if (!m || m->starts[(a - m->old_start) / kWord] != want) return 0;
    return m->new_start + (a - m->old_start);
  }

  // The process's libraries for the image's library record.
  struct Map {
    rt_word lo, hi, delta;
    const Lib *lib;
  };
  std::vector<Map> libs;

  // Old descriptor word -> new one, 0 when it is no descriptor of a kind a
  // region holds; each distinct word is checked once.
  CopyTable descs;  // old word -> new word, or 1 for no descriptor
  rt_word ccs_old = 0, ccs_new = 0;

  // Whether the 40 bytes below d' in the library make a descriptor that
  // the walk of an imported object can trust.  It reads what lies there,
  // which need not belong to any variable of the object file: readable
  // memory, but outside what the address checker lets a program read.
  __attribute__((no_sanitize("address"))) static bool trustworthy(rt_word d, const Lib *l) {
    if (d & 7 || !l->readable(d - sizeof(rt_info), sizeof(rt_info))) return false;
    auto *i = reinterpret_cast<const rt_info *>(d) - 1;
    switch (i->kind) {
      default:
        return region_descriptor(i);
      case RT_CON: {
        if (i->entry || i->args || i->arity || i->flags) return false;
        if (i->ptag != (i->tag < 6 ? i->tag + 1 : 7)) return false;
        if (i->ptrs > (1u << 16) || i->nptrs > (1u << 16)) return false;
        auto name = reinterpret_cast<rt_word>(i->name);
        for (auto &[s, e] : l->read)
          if (name >= s && name < e) {
            for (const char *c = i->name; c < reinterpret_cast<const char *>(e); ++c)
              if (!*c) return true;
            return false;
          }
        return false;
      }
    }
  }
  struct Recent {
    rt_word old_d = 0, new_d = 0;
  } recent[16];
  rt_word descriptor(rt_word d) {
    Recent &r = recent[(d >> 3) % 16];
    if (RT_LIKELY(r.old_d == d)) return r.new_d;
    rt_word nd = known(d);
    r = {d, nd};
    return nd;
  }
  rt_word known(rt_word d) {
    if (rt_word known = descs.get(d)) return known & ~rt_word{1};
    rt_word nd = 0;
    if (d && !(d & 7))
      for (auto &m : libs)
        if (d - sizeof(rt_info) >= m.lo && d <= m.hi) {
          nd = trustworthy(d + m.delta, m.lib) ? d + m.delta : 0;
          break;
        }
    descs.insert(d, nd ? nd : 1);
    return nd;
  }

  // Reads the library record the header names, before anything else is
  // checked: it says how to move descriptors.  The pointer must still be
  // found to land on a library record when references are relocated.
  rt_word *library_record(rt_word old_ref) {
    const Moved *m = find(old_ref);
    if (!m || old_ref & 7) return nullptr;
    auto *rec = reinterpret_cast<rt_word *>(m->new_start + (old_ref - m->old_start));
    size_t left = (m->old_end - old_ref) / kWord;
    if (left < 2 || rec[1] > (left - 2) / kLibEntryWords) return nullptr;
    if (rec[0] != record_mark(kLibraryRecord, 2 + rec[1] * kLibEntryWords)) return nullptr;
    auto *e = reinterpret_cast<LibEntry *>(rec + 2);
    const Lib *rt_lib = lib_containing(RT_CCS_DONT_CARE);
    for (size_t k = 0; k < rec[1]; ++k) {
      const Lib *l = lib_with_id(e[k].id);
      if (!l || e[k].lo >= e[k].hi || e[k].hi - e[k].lo != l->hi - l->lo || e[k].lo - e[k].base != l->lo - l->base)
        return nullptr;
      libs.push_back({e[k].lo, e[k].hi, l->base - e[k].base, l});
      if (l == rt_lib) ccs_old = RT_CCS_DONT_CARE - (l->base - e[k].base);
    }
    return rec;
  }

  // Checks every object and record of every block against the bytes left
  // in its block, moves descriptor words and marks where things start.
  bool parse() {
    for (size_t bi = 0; bi < blocks.size(); ++bi) {
      Block *b = blocks[bi];
      const Moved *m = find(b->self);
      auto *p = b->data;
      auto *end = reinterpret_cast<rt_word *>(used_end(b));
      while (p < end) {
        size_t left = size_t(end - p), at = size_t(p - &b->self);
        rt_word w = p[0];
        if (w & 1) {
          size_t words = w >> 8;
          unsigned kind = (w >> 3) & 31;
          if (words < 2 || words > left) return false;
          bool first = bi == 0 && p == b->data;
          if (kind == kHeaderRecord ? !first || words != kHeaderRecordWords : kind != kLibraryRecord || first)
            return false;
          m->starts[at] = kRecordStart;
          p += words;
          continue;
        }
        if (bi == 0 && p == b->data) return false;  // no header
        if (left < RT_HDR_WORDS) return false;
        rt_word d = descriptor(w);
        if (!d || p[1] != ccs_old) return false;
        auto *o = reinterpret_cast<rt_obj *>(p);
        // The size is read through the translated descriptor, and bounded
        // by what is left of the block whatever the counts say; the counts
        // of the variable kinds lie in their first two payload words.
        const rt_info *i = reinterpret_cast<const rt_info *>(d) - 1;
        if (i->kind != RT_CON && left < RT_HDR_WORDS + 2) return false;
        // An array's card table as its count needs: a write after a thaw
        // marks the element's card.
        if (i->kind == RT_ARRAY && o->p[1] != rt_array_card_count(o->p[0])) return false;
        size_t words = rt::object_words_within(o, i, left);
        if (!words) return false;
        o->info = d;
        o->ccs = RT_CCS_DONT_CARE;
        m->starts[at] = kObjectStart | (i->kind == RT_CON ? i->ptag : 0);
        p += words;
      }
    }
    return true;
  }

  // Moves every reference, each of which must land on the start of an
  // object whose evaluated references carry the reference's tag bits.
  bool relocate_all() {
    for (Block *b : blocks) {
      auto *p = b->data;
      auto *end = reinterpret_cast<rt_word *>(used_end(b));
      while (p < end) {
        if (p[0] & 1) {
          p += p[0] >> 8;
          continue;
        }
        auto *o = reinterpret_cast<rt_obj *>(p);
        Shape s = shape_of(o, rt_info_of(o));
        for (rt_word *r = p + s.first, *e = r + s.count; r < e; ++r) {
          rt_word n = relocate(*r, kObjectStart | rt_tag_bits(*r));
          if (!n) return false;
          *r = n | rt_tag_bits(*r);
        }
        p += s.size;
      }
    }
    return true;
  }
};

}  // namespace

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

RT_ENTRY(rt_compactAdd) {
  return copy_in(R, self, a0, false);
}

RT_ENTRY(rt_compactAddWithSharing) {
  return copy_in(R, self, a0, true);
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

RT_ENTRY(rt_compactAllocateBlock) {
  size_t size = self;
  if (size > kMaxBlockBytes) refuse_size(R);
  // The caller writes exactly `size` bytes from the returned address, the
  // exported words included; the fix-up checks them against the capacity.
  Block *b = new_block(R, size);
  if (a0) {
    Block *prev = block_of_exported(a0);  // may be old
    __atomic_store_n(&prev->next, b, __ATOMIC_RELAXED);
    rt_remember(R, reinterpret_cast<rt_obj *>(prev));
  }
  return exported(b);
}

RT_ENTRY(rt_compactFixupPointers) {
  rt_word old_root = a0;
  R->ret[1] = 0;
  Fixup f;
  size_t words = 0;
  for (Block *b = self ? block_of_exported(self) : nullptr; b; b = b->next) {
    // The caller has overwritten the exported words: they must give the
    // size the block was allocated with and an aligned old address.
    if (b->used != b->capacity || (b->self & 7) || b->self > UINTPTR_MAX - b->used) return 0;
    f.moved.push_back({b->self, b->self + b->used, exported(b), nullptr});
    f.blocks.push_back(b);
    words += b->used / kWord;
  }
  if (f.blocks.empty()) return 0;
  f.start_map.assign(words, 0);
  for (size_t i = 0, at = 0; i < f.moved.size(); at += f.blocks[i]->used / kWord, ++i)
    f.moved[i].starts = f.start_map.data() + at;
  std::sort(f.moved.begin(), f.moved.end(), [](const Moved &x, const Moved &y) { return x.old_start < y.old_start; });
  for (size_t i = 1; i < f.moved.size(); ++i)
    if (f.moved[i].old_start < f.moved[i - 1].old_end) return 0;  // overlapping blocks
  // The header: the first thing of the first block.
  Block *first = f.blocks.front();
  if (first->used < (kExportWords + kHeaderRecordWords) * kWord) return 0;
  rt_word *h = first->data;
  if (h[0] != record_mark(kHeaderRecord, kHeaderRecordWords) || h[1] != kRegionMagic) return 0;
  rt_word *rec = nullptr;
  if (h[2] && !(rec = f.library_record(h[2]))) return 0;
  if (!f.parse() || !f.relocate_all()) return 0;
  if (rec) {
    rt_word moved_rec = f.relocate(h[2], kRecordStart);
    if (moved_rec != reinterpret_cast<rt_word>(rec)) return 0;
    h[2] = moved_rec;
    auto *e = reinterpret_cast<LibEntry *>(rec + 2);
    for (size_t k = 0; k < rec[1]; ++k) {
      const Lib *l = f.libs[k].lib;
      e[k].base = l->base, e[k].lo = l->lo, e[k].hi = l->hi;
    }
  }
  rt_word root = f.relocate(old_root, kObjectStart | rt_tag_bits(old_root));
  if (!root) return 0;
  rt_compact_obj *c = new_region(R, first->capacity);
  // The blocks are chained already, in this order (the last one's link is
  // null): each link is written again with the value it holds, never
  // cleared meanwhile, since markers running with the program may read
  // it, and a block reachable only through a link they found cleared
  // would be lost.
  for (Block *b : f.blocks) {
    b->self = exported(b);
    append(R, c, b);
  }
  R->ret[1] = root | rt_tag_bits(old_root);
  return rt_ref(c, 0);
}

}  // extern "C"
