// Damaged region images, for the fuzz target and for the test that runs a
// fixed set of damages: a few regions exported, a small language of damage
// (flipped bytes, overwritten words, truncated, dropped, swapped and
// repeated blocks, moved roots) read from the fuzzer's bytes, an import
// through the runtime's entries, and a walk that reads every word of every
// object an accepted import reaches, as a program reading the value would.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "quon/abi.h"
#include "quon/rt/core.h"
#include "quon/rt/array.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/compact.h"
#include "quon/rt/symbols.h"

namespace damage {

struct Image {
  std::vector<std::string> blocks;
  rt_word root = 0;
};

inline Image export_region(rt_regs *R, rt_word c, rt_word root) {
  Image img;
  for (rt_word b = rt_compactGetFirstBlock(R, c, 0, 0, 0, 0); b; b = rt_compactGetNextBlock(R, c, b, 0, 0, 0))
    img.blocks.emplace_back(reinterpret_cast<const char *>(b), R->ret[1]);
  img.root = root;
  return img;
}

inline rt_word ints(long from, long to) {
  rt_word l = quon_nil();
  for (long i = to; i-- > from;) l = quon_cons(quon_mk_int(i), l);
  return l;
}

// The regions every damage starts from: several small blocks, sharing, a
// cycle, arrays of both kinds, a byte array, characters and words.
inline std::vector<Image> originals(rt_regs *R) {
  auto *pair_con = static_cast<const rt_info *>(rt_lookup("quon-prim", "Quon.Tuple", "(,)", "con"));
  auto *triple_con = static_cast<const rt_info *>(rt_lookup("quon-prim", "Quon.Tuple", "(,,)", "con"));
  auto pair = [&](rt_word a, rt_word b) {
    rt_word f[2] = {a, b};
    return rt_con(R, pair_con, f, 2);
  };
  std::vector<Image> out;
  auto add = [&](size_t block, bool sharing, rt_word v) {
    rt_word c = rt_compactNew(R, block, 0, 0, 0, 0);
    rt_word root = (sharing ? rt_compactAddWithSharing : rt_compactAdd)(R, c, v, 0, 0, 0);
    out.push_back(export_region(R, c, root));
  };
  add(256, false, ints(0, 60));
  rt_word x = ints(0, 5);
  add(512, true, pair(x, pair(x, quon_cons(quon_mk_char('q'), quon_cons(quon_mk_word(7), quon_nil())))));
  rt_word ones = quon_cons(quon_mk_int(1), quon_nil());
  rt_obj_of(ones)->p[1] = ones;
  add(4096, false, pair(ones, ones));
  rt_word arr = rt_newArray(R, 200, quon_mk_int(3), 0, 0, 0);
  rt_array_store(R, arr, 7, ints(0, 3));
  rt_obj_of(arr)->info = RT_DESC(rt_MUT_ARR_PTRS_FROZEN_DIRTY_info);  // the unsafe freeze
  rt_word small = rt_newSmallArray(R, 3, quon_mk_double(2.5), 0, 0, 0);
  rt_obj_of(small)->info = RT_DESC(rt_SMALL_MUT_ARR_PTRS_FROZEN_CLEAN_info);
  rt_word bytes = rt_newByteArray(R, 21, 0, 0, 0, 0);
  memset(rt_bytearray_data(bytes), 0xa5, 21);
  rt_word f[3] = {arr, small, bytes};
  add(1024, true, rt_con(R, triple_con, f, 3));
  return out;
}

// Reads the damage from the bytes, one step at a time.
struct Reader {
  const uint8_t *p, *end;
  uint64_t take(int n) {
    uint64_t v = 0;
    for (int i = 0; i < n && p < end; ++i) v = v << 8 | *p++;
    return v;
  }
};

inline Image damaged(const std::vector<Image> &originals, const uint8_t *data, size_t size) {
  Reader in{data, data + size};
  Image img = originals[in.take(1) % originals.size()];
  auto old_address = [&](size_t b, size_t off) {
    rt_word a;
    memcpy(&a, img.blocks[b].data(), 8);
    return a + off;
  };
  while (in.p < in.end && !img.blocks.empty()) {
    size_t nb = img.blocks.size();
    size_t b = in.take(1) % nb;
    std::string &blk = img.blocks[b];
    switch (in.take(1) % 8) {
      case 0:  // flip bits of one byte
        if (!blk.empty()) blk[in.take(2) % blk.size()] ^= char(in.take(1) | 1);
        break;
      case 1: {  // a word made to point somewhere in some block
        if (blk.size() < 8) break;
        size_t at = (in.take(2) % (blk.size() / 8)) * 8;
        size_t to = in.take(1) % nb;
        rt_word v = old_address(to, (in.take(2) % (img.blocks[to].size() / 8 + 1)) * 8) + in.take(1) % 8;
        memcpy(&blk[at], &v, 8);
        break;
      }
      case 2:  // a word overwritten with raw bytes
        if (blk.size() >= 8) {
          rt_word v = in.take(8);
          memcpy(&blk[(in.take(2) % (blk.size() / 8)) * 8], &v, 8);
        }
        break;
      case 3:  // a block cut short
        blk.resize(in.take(2) % (blk.size() + 1));
        break;
      case 4:  // a block dropped
        img.blocks.erase(img.blocks.begin() + b);
        break;
      case 5:  // two blocks swapped
        std::swap(blk, img.blocks[in.take(1) % nb]);
        break;
      case 6:  // a block repeated
        img.blocks.insert(img.blocks.begin() + b, blk);
        break;
      case 7:  // the root moved by whole words and its tag bits changed
        img.root += (in.take(1) % 17 - 8) * 8;
        img.root ^= in.take(1) % 8;
        break;
    }
  }
  return img;
}

// Imports through the runtime: the root (0 when refused), *region set.
inline rt_word import(rt_regs *R, const Image &img, rt_word *region) {
  *region = 0;
  if (img.blocks.empty()) return 0;
  rt_word first = 0, prev = 0;
  for (const std::string &b : img.blocks) {
    prev = rt_compactAllocateBlock(R, b.size(), prev, 0, 0, 0);
    if (!first) first = prev;
    memcpy(reinterpret_cast<void *>(prev), b.data(), b.size());
  }
  *region = rt_compactFixupPointers(R, first, img.root, 0, 0, 0);
  return R->ret[1];
}

// Reads every word of everything reachable from root, checking that each
// reference carries the tag bits of its object and stays in the region.
// Returns the number of objects; aborts on anything a region cannot hold.
inline size_t walk(rt_regs *R, rt_word region, rt_word root) {
  std::unordered_set<rt_word> seen;
  std::vector<rt_word> todo{root};
  volatile uint64_t sink = 0;
  while (!todo.empty()) {
    rt_word r = todo.back();
    todo.pop_back();
    if (!rt_compactContains(R, region, r, 0, 0, 0)) abort();
    rt_obj *o = rt_obj_of(r);
    const rt_info *i = rt_info_of(o);
    if (rt_tag_bits(r) != (i->kind == RT_CON ? i->ptag : 0)) abort();
    if (!seen.insert(r).second) continue;
    sink = sink + strlen(i->name) + o->ccs;
    switch (i->kind) {
      case RT_CON:
        for (uint32_t k = 0; k < i->ptrs; ++k) todo.push_back(o->p[k]);
        for (uint32_t k = 0; k < i->nptrs; ++k) sink = sink + o->p[i->ptrs + k];
        break;
      case RT_BYTEARRAY:
        for (size_t k = 0; k < rt_bytearray_size(r); ++k) sink = sink + rt_bytearray_data(r)[k];
        break;
      case RT_ARRAY:
        for (size_t k = 0; k < rt_array_count(r); ++k) todo.push_back(rt_array_elems(r)[k]);
        for (size_t k = 0; k < ((rt_array_count(r) + 127) >> 7); ++k) sink = sink + rt_array_cards(r)[k];
        break;
      case RT_SMALLARRAY:
        for (size_t k = 0; k < rt_array_count(r); ++k) todo.push_back(rt_smallarray_elems(r)[k]);
        break;
      default:
        abort();
    }
  }
  return seen.size();
}

// One damage: import, and walk what is accepted.  True when accepted.
inline bool run_one(rt_regs *R, const std::vector<Image> &originals, const uint8_t *data, size_t size) {
  Image img = damaged(originals, data, size);
  rt_word region;
  rt_word root = import(R, img, &region);
  if (!root) return false;
  walk(R, region, root);
  return true;
}

}  // namespace damage
