/*
 * Each wrapper's static function value is looked up by symbol once and cached, then entered either
 * straight through its info entry with register arguments or through rt_apply with one slot per
 * arity. Before each call, R->ret[1..3] are set to kSentinel, so result slots a wrapper leaves
 * alone show the sentinel. spread builds the shared list of test words on its first use.
 */
#include "wrappers.h"
#include "quon/rt/symbols.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <random>
#include <vector>

namespace pwt {

rt_word value(const std::string &name) {
  // Tests call wrappers from many threads at once.
  static std::mutex lock;
  // A failed lookup records a test failure and returns 0 without caching, so a later call looks
  // the name up again.
  static std::map<std::string, rt_word> cache;
  std::lock_guard<std::mutex> g(lock);
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  void *o = rt_lookup("quon-prim", "Quon.PrimopWrappers", name.c_str(), "val");
  EXPECT_NE(o, nullptr) << "no static value for " << name;
  if (!o) return 0;
  // The reference carries the pointer tag named in the value's own info.
  rt_word v = rt_ref(o, rt_info_of(static_cast<rt_obj *>(o))->ptag);
  cache.emplace(name, v);
  return v;
}

static void clear_results(rt_regs *R) {
  for (int i = 1; i < 4; i++) R->ret[i] = kSentinel;
}

Results call(const std::string &name, std::initializer_list<rt_word> args) {
  rt_regs *R = rt_self();
  rt_word f = value(name);
  probe::Refs a(args);
  // Padded to at least four so that a[0..3] exist for the register arguments; any argument from
  // the fifth on goes into R->args at the same index.
  a.resize(std::max<size_t>(a.size(), 4), 0);
  for (size_t k = 4; k < a.size(); k++) R->args[k] = a[k];
  clear_results(R);
  Results r{};
  r[0] = rt_info_ref(f)->entry(R, f, a[0], a[1], a[2], a[3]);
  for (int i = 1; i < 4; i++) r[i] = R->ret[i];
  return r;
}

Results apply(const std::string &name, std::initializer_list<rt_word> args) {
  rt_regs *R = rt_self();
  rt_word f = value(name);
  const rt_info *fi = rt_info_ref(f);
  probe::Refs slots;
  auto next = args.begin();
  for (size_t k = 0; k < fi->arity; k++)
    slots.push_back(fi->args[k] == 'v' ? 0 : (next != args.end() ? *next++ : 0));
  clear_results(R);
  Results r{};
  r[0] = rt_apply(R, f, slots.size(), slots.data());
  for (int i = 1; i < 4; i++) r[i] = R->ret[i];
  return r;
}

Results both(const std::string &name, std::initializer_list<rt_word> args, size_t nres) {
  Results d = call(name, args), g = apply(name, args);
  for (size_t i = 0; i < nres; i++)
    EXPECT_EQ(d[i], g[i]) << name << ": result " << i << " differs between direct call and apply";
  return d;
}

bool native_support() { return dlsym(RTLD_DEFAULT, "nusk_popcnt64") != nullptr; }

const std::vector<uint64_t> &spread() {
  static const std::vector<uint64_t> v = [] {
    std::vector<uint64_t> s = {0, 1, 2, 3, 5, 7, 0x7f, 0x80, 0xff, 0x100, 0x7fff, 0x8000, 0xffff};
    for (int b : {31, 32, 53, 62, 63}) {
      uint64_t p = uint64_t{1} << b;
      s.insert(s.end(), {p - 1, p, p + 1});
    }
    size_t n = s.size();
    // 13 small words plus 15 around powers of two make 28, and their negations make 56 (0 appears
    // twice). The 24 words from the fixed seed bring the total to 80, the same on every run.
    for (size_t i = 0; i < n; i++) s.push_back(0 - s[i]);
    std::mt19937_64 g(12);
    for (int i = 0; i < 24; i++) s.push_back(g());
    return s;
  }();
  return v;
}

}  // namespace pwt
