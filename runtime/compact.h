// Compact regions (compact.cpp, compact_libraries.cpp, compact_copy.cpp,
// compact_import.cpp): what their files share.  A region is a chain of
// blocks owned by one Compact# object, into which values are copied
// deeply so that the collector sees the region as a whole.
// docs/architecture.md ("Compact regions") draws the block layout.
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
// sound (see the fix-up in compact_import.cpp and quon/rt/compact.h); its
// contents are not checked against the type the program reads them as.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "base.h"
#include "internal.h"
#include "layout.h"
#include "quon/rt/array.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/compact.h"
#include "quon/rt/exception.h"
#include "quon/rt/object.h"
#include "quon/rt/regs.h"

namespace rt::compact {

constexpr size_t kWord = sizeof(rt_word);
constexpr size_t kHeaderWords = 4;   // private header
constexpr size_t kExportWords = 2;   // own address, bytes used
// Larger requests are refused with the heap-overflow exception rather than
// ending the process: a block size is a program's input.
constexpr size_t kMaxBlockBytes = size_t{1} << 40;

using Block = rt_compact_block;
static_assert(offsetof(Block, self) == kHeaderWords * kWord);

inline rt_word exported(const Block *b) { return reinterpret_cast<rt_word>(&b->self); }
inline Block *block_of_exported(rt_word a) { return reinterpret_cast<Block *>(a - kHeaderWords * kWord); }
inline char *used_end(Block *b) { return reinterpret_cast<char *>(&b->self) + b->used; }

inline Block *&first_of(rt_compact_obj *c) { return reinterpret_cast<Block *&>(c->first); }
inline Block *&last_of(rt_compact_obj *c) { return reinterpret_cast<Block *&>(c->last); }
inline rt_compact_obj *owner_of(const Block *b) { return reinterpret_cast<rt_compact_obj *>(b->owner); }

[[noreturn]] inline void refuse_size(rt_regs *R) { rt::raise(R, RT_EXC(rt_exc_heap_overflow), false); }

inline size_t round_up(size_t n) { return (n + 7) & ~size_t{7}; }

// ------------------------------------------------------------ the heap side
//
// Everything the region code asks of the heap goes through these
// (compact.cpp): a new block, the heap object (a block of any region, or
// another) holding an address, and the span of the heap's addresses.
// Blocks take at least a page of their own, so a page holds either part
// of one block or no block at all; the copy relies on that to remember
// answers per page.
//
// The collector reads only a block's links (next block, owner): objects in
// a region refer to nothing outside it but descriptors, and a reference
// into any block keeps the block, its region and so every other block
// alive, so a collection marks a region in proportion to its blocks.
// While a copy runs, its partial copies still name source objects; those
// stay reachable from the value being copied.
constexpr rt_word kPageShift = 12;

// The block that holds the address, if it lies in the used exported part of
// a region's block.
Block *block_holding(rt_word ref);
// A new block whose exported part holds `capacity` bytes, not yet chained.
Block *new_block(rt_regs *R, size_t capacity);
inline size_t footprint(const Block *b) { return kHeaderWords * kWord + b->capacity; }
// A region without blocks, opening blocks of block_size bytes.
rt_compact_obj *new_region(rt_regs *R, size_t block_size);
// Chains block b as the region's last (see compact.cpp for the barriers).
void append(rt_regs *R, rt_compact_obj *c, Block *b);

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

inline rt_word *header_of(rt_compact_obj *c) { return first_of(c)->data; }

// --------------------------------------------------- loaded object files
//
// The process's object files, by an address in their span or by identity
// (compact_libraries.cpp).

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

const Lib *lib_containing(rt_word a);
const Lib *lib_with_id(const uint64_t id[2]);

// ------------------------------------------------------------------ shapes

inline bool is_frozen_array(const rt_info *i) {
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
inline bool region_descriptor(const rt_info *i) { return i == &rt_bytearray_info || is_frozen_array(i); }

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

// ---------------------------------------------------- tables of addresses

inline uint64_t hash_addr(rt_word a) { return (a >> 3) * 0x9e3779b97f4a7c15; }

// Source object -> its copy (tag bits included), for copies with sharing,
// and an image's descriptor words -> this process's, for the fix-up: open
// addressing, linear probing, at most half full.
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

}  // namespace rt::compact
