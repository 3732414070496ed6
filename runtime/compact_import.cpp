// Compact regions: importing an exported image.  The caller allocates
// blocks and fills them with the exported parts (compactAllocateBlock#),
// then asks for the fix-up (compactFixupPointers#), which checks the image,
// moves its descriptor words and references into this process and answers
// a new region with the relocated root.
#include <algorithm>
#include <vector>

#include "compact.h"
#include "quon/rt/barrier.h"

using namespace rt::compact;

namespace {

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

  // The block range holding an old address, or null: most references
  // land in the block of the last one.
  const Moved *find(rt_word a) {
    const Moved &m = moved[hint];
    if (RT_LIKELY(a - m.old_start < m.old_end - m.old_start)) return &m;
    return find_slow(a);
  }
  __attribute__((noinline)) const Moved *find_slow(rt_word a) {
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
  // The last descriptor words met, translated: the new word (0 for none
  // a region holds), the size of a constructor's objects (0 for the
  // kinds whose objects give their own), and what their starts are
  // marked with.
  struct Recent {
    rt_word old_d = 0, new_d = 0;
    size_t size = 0;
    uint8_t start = 0;
  } recent[16];
  const Recent &descriptor(rt_word d) {
    Recent &r = recent[(d >> 3) % 16];
    if (RT_LIKELY(r.old_d == d)) return r;
    return translate(r, d);
  }
  __attribute__((noinline)) const Recent &translate(Recent &r, rt_word d) {
    r = {d, known(d), 0, 0};
    if (r.new_d) {
      const rt_info *i = reinterpret_cast<const rt_info *>(r.new_d) - 1;
      if (i->kind == RT_CON) r.size = RT_HDR_WORDS + i->ptrs + i->nptrs;
      r.start = kObjectStart | (i->kind == RT_CON ? i->ptag : 0);
    }
    return r;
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
        __builtin_prefetch(p + 64, 1);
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
        const Recent &d = descriptor(w);
        if (!d.new_d || p[1] != ccs_old) return false;
        auto *o = reinterpret_cast<rt_obj *>(p);
        size_t words = d.size;
        if (RT_UNLIKELY(!words)) {
          // The size is read through the translated descriptor, and bounded
          // by what is left of the block whatever the counts say; the counts
          // of the variable kinds lie in their first two payload words.
          const rt_info *i = reinterpret_cast<const rt_info *>(d.new_d) - 1;
          if (left < RT_HDR_WORDS + 2) return false;
          // An array's card table as its count needs: a write after a thaw
          // marks the element's card.
          if (i->kind == RT_ARRAY && o->p[1] != rt_array_card_count(o->p[0])) return false;
          words = rt::object_words_within(o, i, left);
          if (!words) return false;
        } else if (words > left) {
          return false;
        }
        o->info = d.new_d;
        o->ccs = RT_CCS_DONT_CARE;
        m->starts[at] = d.start;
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
        __builtin_prefetch(p + 64, 1);
        if (p[0] & 1) {
          p += p[0] >> 8;
          continue;
        }
        auto *o = reinterpret_cast<rt_obj *>(p);
        const rt_info *i = rt_info_of(o);
        // A constructor's shape is the arithmetic of its layout (layout.h).
        size_t first = RT_HDR_WORDS, count = i->ptrs, size = RT_HDR_WORDS + i->ptrs + i->nptrs;
        if (i->kind != RT_CON) {
          Shape s = shape_of(o, i);
          first = s.first, count = s.count, size = s.size;
        }
        for (rt_word *r = p + first, *e = r + count; r < e; ++r) {
          rt_word n = relocate(*r, kObjectStart | rt_tag_bits(*r));
          if (!n) return false;
          *r = n | rt_tag_bits(*r);
        }
        p += size;
      }
    }
    return true;
  }
};

}  // namespace

extern "C" {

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
