// Helpers for the compact-region tests: the library's exports by name,
// actions and handlers backed by lambdas, and small values to copy.
#pragma once

#include <sys/wait.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime-threads/support.h"
#include "probes.h"
#include "quon/abi.h"
#include "quon/rt/mvar.h"
#include "quon/rt/symbols.h"

namespace cq {

constexpr const char *kPackage = "quon-compact-0.1.0.0-d225";

// An exported function value of Quon.Compact or Quon.Compact.Serialized.
inline rt_word fn(const char *module, const char *name) {
  auto *o = static_cast<rt_obj *>(rt_lookup(kPackage, module, name, "val"));
  EXPECT_NE(o, nullptr) << name;
  return rt_ref(o, rt_info_of(o)->ptag);
}
inline rt_word compact_fn(const char *name) { return fn("Quon.Compact", name); }
inline rt_word serialized_fn(const char *name) { return fn("Quon.Compact.Serialized", name); }

// Runs an IO function on its arguments and the state token.
inline rt_word io(rt_regs *R, rt_word f, probe::Refs args) {
  args.push_back(0);
  return rt_apply(R, f, args.size(), args.data());
}
inline rt_word call(rt_regs *R, rt_word f, probe::Refs args) {
  return rt_apply(R, f, args.size(), args.data());
}

inline rt_word int_(long v) { return quon_mk_int(v); }
inline rt_word word_(uint64_t v) { return quon_mk_word(v); }
using probe::is_true;
using probe::is_nothing;
using probe::just_of;
using probe::ints;

// [from .. to-1] as a fully built list of Ints.
inline rt_word int_list(long from, long to) {
  rt_word l = quon_nil();
  for (long i = to; i-- > from;) l = quon_cons(int_(i), l);
  return l;
}
inline rt_word pair(rt_regs *R, rt_word a, rt_word b) {
  static auto *con = static_cast<const rt_info *>(rt_lookup("quon-prim", "Quon.Tuple", "(,)", "con"));
  rt_word f[2] = {a, b};
  return rt_con(R, con, f, 2);
}

// The handle's fields: region, root, lock.
inline rt_word region_of(rt_regs *R, rt_word c) { return rt_field(rt_eval(R, c), 0); }
inline rt_word lock_of(rt_regs *R, rt_word c) { return rt_field(rt_eval(R, c), 2); }
inline bool lock_full(rt_regs *R, rt_word c) { return rt_isEmptyMVar(R, lock_of(R, c), 0, 0, 0, 0) == 0; }

inline uint64_t size_of(rt_regs *R, rt_word c) { return quon_word(rt_eval(R, io(R, compact_fn("compactSize"), {c}))); }

// A region's exported form kept in C++: block sizes, contents, root.
struct Image {
  std::vector<std::string> blocks;
  rt_word root = 0;
};

// Exports c, copying every block's bytes during the callback.
inline Image export_image(rt_regs *R, rt_word c) {
  Image img;
  rt_word cb = probe::function(R, "pv", [&](rt_regs *R, const rt_word *a) {
    rt_word sc = rt_eval(R, a[0]);
    for (rt_word l = rt_eval(R, rt_field(sc, 0)); rt_tag_bits(l) == 2; l = rt_eval(R, rt_field(l, 1))) {
      rt_word p = rt_eval(R, rt_field(l, 0));
      rt_word addr = rt_field(rt_eval(R, rt_field(p, 0)), 0);
      uint64_t size = quon_word(rt_eval(R, rt_field(p, 1)));
      img.blocks.emplace_back(reinterpret_cast<const char *>(addr), size);
    }
    img.root = rt_field(rt_eval(R, rt_field(sc, 1)), 0);
    return quon_nil();
  });
  io(R, serialized_fn("withSerializedCompact"), {c, cb});
  return img;
}

inline rt_word ptr_(rt_regs *R, rt_word addr) {
  static auto *con = static_cast<const rt_info *>(rt_lookup("quon-internal", "Quon.Internal.Ptr", "Ptr", "con"));
  return rt_con(R, con, &addr, 1);
}

// The description of an image, with the given addresses in its block list.
inline rt_word description(rt_regs *R, const Image &img, rt_word fake_addr = 0) {
  rt_word list = quon_nil();
  for (size_t i = img.blocks.size(); i-- > 0;)
    list = quon_cons(pair(R, ptr_(R, fake_addr), word_(img.blocks[i].size())), list);
  return call(R, serialized_fn("SerializedCompact"), {list, ptr_(R, img.root)});
}

// Runs the current test again in a fresh process of this program, with
// only `extra` added to its environment; true in that process.  For tests
// that the leftovers of earlier tests in the same process must not reach
// (words on the stack that a conservative scan takes for references).
inline bool in_fresh_process(const char *extra) {
  if (getenv(extra)) return true;
  const testing::TestInfo *t = testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + t->test_suite_name() + "." + t->name();
  int status = probe::run_self(std::string(extra) + "=1", {filter});
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the fresh process failed: " << status;
  return false;
}

}  // namespace cq
