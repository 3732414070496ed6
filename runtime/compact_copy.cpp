// Compact regions: copying a value in (compactAdd#,
// compactAddWithSharing#): the refusals of what a region cannot hold,
// the copier and the undoing of a failed add.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "blocking.h"
#include "compact.h"
#include "quon/rt/barrier.h"
#include "quon/rt/eval.h"
#include "quon/rt/exception.h"

using namespace rt::compact;

namespace {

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

// Pages seen during one copy, and whether they hold part of one of this
// region's blocks.  Pages of the region's blocks stay so for the whole copy
// (the region is alive); a page found outside it may become part of a new
// block of the region, so opening a block forgets its pages.  A slot holds
// (page number + 1) * 2, plus 1 for a page inside the region; 0 when empty.
struct PageMemo {
  static constexpr size_t kSlots = 256;
  rt_word slot[kSlots] = {};
  static size_t index(rt_word page) { return page % kSlots; }
  static rt_word entry(rt_word page, bool inside) { return (page + 1) << 1 | inside; }
  void forget(rt_word from, rt_word to) {
    for (rt_word p = from >> kPageShift; p <= (to - 1) >> kPageShift; ++p)
      if (slot[index(p)] >> 1 == p + 1) slot[index(p)] = 0;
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
//
// run() keeps the free room of the last block and the stack's top in
// locals, and hands them back to the members around the calls that use
// them (opening a block, recording an object file).
struct Copier {
  rt_regs *R;
  rt_compact_obj *c;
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
  // An object whose fields from `slot` on, `left` of them, are still to
  // fill, at `depth`.
  struct Frame {
    rt_word *slot;
    size_t left, depth;
  };
  std::vector<Frame> stack;
  Frame *stack_end;
  // What run() reads at every object and keeps out of its locals: the
  // heap's span and the large space's, the span of the object file of
  // the last descriptor seen.
  rt::HeapSpan heap, blocks;
  rt_word span_lo = 0, span_len = 0;

  Copier(rt_regs *R_, rt_compact_obj *c_) : R(R_), c(c_) {
    Block *b = last_of(c);
    cur = used_end(b);
    lim = reinterpret_cast<char *>(&b->self) + b->capacity;
    rt_word t = header_of(c)[2];
    if (t) {
      auto *rec = reinterpret_cast<rt_word *>(t);
      auto *e = reinterpret_cast<LibEntry *>(rec + 2);
      for (size_t i = 0; i < rec[1]; ++i) spans.push_back({e[i].lo, e[i].hi - e[i].lo});
    }
    stack.resize(64);
    stack_end = stack.data() + stack.size();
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
  void add_library(rt_word d) {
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
  // The object file of descriptor word d, found among the region's or
  // recorded (spans[last_span] then holds it).
  void note_descriptor(rt_word d) {
    rt_word a = d - sizeof(rt_info);
    for (size_t i = 0; i < spans.size(); ++i)
      if (a - spans[i].lo < spans[i].len) {
        last_span = i;
        return;
      }
    add_library(d);
  }

  bool in_region(rt_word a) {
    rt_word p = a >> kPageShift;
    if (RT_LIKELY(pages.slot[PageMemo::index(p)] == PageMemo::entry(p, false))) return false;
    return in_region_slow(a, p);
  }
  __attribute__((noinline)) bool in_region_slow(rt_word a, rt_word p) {
    rt_word &memo = pages.slot[PageMemo::index(p)];
    Block *b = block_holding(a);
    if (!b) {
      // Outside every block's used part: the page can still hold one of
      // another region's blocks, or the unused end of one of ours.
      void *base = rt::heap_object_base(reinterpret_cast<void *>(a));
      if (base && static_cast<Block *>(base)->info == RT_DESC(rt_compact_block_info)) return false;
      memo = PageMemo::entry(p, false);
      return false;
    }
    if (owner_of(b) != c) return false;
    memo = PageMemo::entry(p, true);
    return true;
  }

  // A deeper stack, the frames below `top` kept; the new top.
  __attribute__((noinline)) Frame *grow(Frame *top) {
    size_t n = size_t(top - stack.data());
    stack.resize(2 * stack.size());
    stack_end = stack.data() + stack.size();
    return stack.data() + n;
  }
  // run()'s slow paths, given its bump pointer and answering the new one:
  // the object file of descriptor word d, and room for `bytes` in a new
  // block.
  __attribute__((noinline)) char *new_library(rt_word d, char *at) {
    cur = at;
    note_descriptor(d);
    span_lo = spans[last_span].lo, span_len = spans[last_span].len;
    return cur;
  }
  __attribute__((noinline)) char *next_block(size_t bytes, char *at) {
    cur = at;
    open_block(bytes);
    return cur;
  }

  // The value of an untagged reference: whatever may be evaluated is (a
  // region holds values); the rest is refused when its object is copied.
  __attribute__((noinline)) rt_word value_of(rt_word v) {
    Held h = held_by_kind(rt_info_ref(v)->kind);
    return h == Held::every || h == Held::value || h == Held::function ? rt_eval(R, v) : v;
  }

  // The copy of object o of `size` words, at `at`, which moves past it.
  __attribute__((always_inline)) rt_word *copy(const rt_obj *o, size_t size, char *&at) {
    if (RT_UNLIKELY(o->info - sizeof(rt_info) - span_lo >= span_len)) at = new_library(o->info, at);
    const size_t bytes = size * kWord;
    if (RT_UNLIKELY(size_t(lim - at) < bytes)) at = next_block(bytes, at);
    auto *n = reinterpret_cast<rt_word *>(at);
    at += bytes;
    n[0] = o->info;
    n[1] = RT_CCS_DONT_CARE;
    // Most objects have one or two words after the header.
    if (size > 2) n[2] = o->p[0];
    if (size > 3) n[3] = o->p[1];
#pragma clang loop unroll(disable) vectorize(disable)
    for (size_t j = 4; j < size; ++j) n[j] = o->p[j - 2];
    return n;
  }

  template <bool kSharing>
  rt_word run(rt_word value) {
    rt_word root = value;
    rt_word *slot = &root;
    size_t depth = 0;
    heap = rt::heap_span(), blocks = rt::region_block_span();
    // The stack's frames are [stack.data(), top), and the bump pointer, as
    // locals (see above).
    Frame *top = stack.data();
    char *at = cur;
    if (!spans.empty()) span_lo = spans[0].lo, span_len = spans[0].len;
    for (;;) {
      // Evaluated data needs no evaluation: a safe point at each object
      // (an exception raised here fails the add, as one from an
      // evaluation does).
      rt_poll(R);
      rt_word v = *slot;
      if (RT_UNLIKELY(!rt_tag_bits(v))) v = value_of(v);
      rt_word addr = v & ~RT_TAG_MASK;
      // Already in this region (only an object of the large space can
      // be), or copied already.
      rt_word done = 0;
      if (RT_UNLIKELY(blocks.holds(addr)) && in_region(addr)) done = v;
      else if (kSharing) done = table.get(addr);
      else if (depth && marks[63 - __builtin_clzl(depth)].src == addr) done = marks[63 - __builtin_clzl(depth)].copy;
      if (done) {
        *slot = done;
      } else {
        auto *o = reinterpret_cast<rt_obj *>(addr);
        const rt_info *info = rt_info_of(o);
        // A constructor's shape is the arithmetic of its layout (layout.h):
        // the cost-centre word, ptrs references, nptrs words.
        size_t size, first = 2, count;
        if (RT_LIKELY(info->kind == RT_CON)) {
          count = info->ptrs;
          size = 2 + count + info->nptrs;
          look_at_words(R, heap, o, info);
        } else if (region_descriptor(info)) {
          Shape s = shape_of(o, info);
          size = s.size, first = s.first, count = s.count;
        } else {
          refuse_object(R, info);
        }
        rt_word *n = copy(o, size, at);
        rt_word ref = rt_ref(n, rt_tag_bits(v));
        *slot = ref;
        if (kSharing) table.insert(addr, ref);
        if (count) {
          if (!((depth + 1) & depth)) marks[63 - __builtin_clzl(depth + 1)] = {addr, ref};
          ++depth;
          slot = n + first;
          // Fields but the last that hold evaluated constructors without
          // references (boxed numbers, nullary constructors) are copied
          // here, each at a safe point, without a frame: such an object
          // is no ancestor of anything.
          for (; count > 1; --count, ++slot) {
            rt_poll(R);
            rt_word w = *slot;
            rt_word a = w & ~RT_TAG_MASK;
            if (!rt_tag_bits(w) || blocks.holds(a)) break;
            auto *l = reinterpret_cast<rt_obj *>(a);
            const rt_info *li = rt_info_of(l);
            if (li->kind != RT_CON || li->ptrs) break;
            if (kSharing) {
              if (rt_word known = table.get(a)) {
                *slot = known;
                continue;
              }
            }
            look_at_words(R, heap, l, li);
            rt_word lref = rt_ref(copy(l, 2 + li->nptrs, at), rt_tag_bits(w));
            *slot = lref;
            if (kSharing) table.insert(a, lref);
          }
          if (count > 1) {
            if (RT_UNLIKELY(top == stack_end)) top = grow(top);
            *top++ = {slot + 1, count - 1, depth};
          }
          continue;
        }
      }
      if (top == stack.data()) break;
      Frame &f = top[-1];
      slot = f.slot++;
      depth = f.depth;
      if (!--f.left) --top;
    }
    cur = at;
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
  Copier cp(R, c);
  rt_word root;
  try {
    root = sharing ? cp.run<true>(value) : cp.run<false>(value);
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

}  // namespace

extern "C" {

RT_ENTRY(rt_compactAdd) {
  return copy_in(R, self, a0, false);
}

RT_ENTRY(rt_compactAddWithSharing) {
  return copy_in(R, self, a0, true);
}

}  // extern "C"
