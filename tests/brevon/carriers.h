// Running an action of each carrier one level down: the carrier's own
// arguments given (environment 1, state 9, output so far 8, the inner
// return as ContT's continuation), and its result read back out of the
// carrier's shape, with what the carrier passes through checked on the way;
// which carriers' lifted instances take a Monoid record of their own, and
// a walk of a class's lifted instances over every carrier.
#pragma once

#include <map>
#include <string>

#include "stacks.h"

namespace bt {

struct Carrier {
  std::string name;
  // The carrier action to the inner action it runs.
  std::function<rt_word(rt_word action, rt_word inner_monad)> run;
  // The inner action's result to the carrier's result.
  std::function<rt_word(rt_word x)> result;
};

// Whether the carrier's lifted instances take a Monoid record of the
// carrier's own output besides the inner class record.
inline bool takes_monoid(const Carrier &c) {
  return c.name == "Lazy.WriterT" || c.name == "Strict.WriterT" || c.name == "Lazy.RWST" ||
         c.name == "Strict.RWST" || c.name == "AccumT";
}

inline std::vector<Carrier> carriers() {
  auto one = [](rt_word a, rt_word) { return a; };
  auto state = [](rt_word a, rt_word) { return qm::ap1(R(), a, I(9)); };
  auto env = [](rt_word a, rt_word) { return qm::ap1(R(), a, I(1)); };
  auto field = [](unsigned k) { return [k](rt_word x) { return component(x, k); }; };
  auto tag = [](unsigned t) {
    return [t](rt_word x) {
      rt_word v = rt_eval(R(), x);
      EXPECT_EQ(rt_con_tag(v), t);
      return rt_field(v, 0);
    };
  };
  auto pair_then = [](int64_t second) {
    return [second](rt_word x) {
      EXPECT_EQ(N(component(x, 1)), second);
      return component(x, 0);
    };
  };
  auto triple_then = [](int64_t s, int64_t w) {
    return [s, w](rt_word x) {
      EXPECT_EQ(N(component(x, 1)), s);
      EXPECT_EQ(N(component(x, 2)), w);
      return component(x, 0);
    };
  };
  (void)field;
  return {
      {"MaybeT", one, tag(1)},
      {"ExceptT", one, tag(1)},
      {"IdentityT", one, [](rt_word x) { return x; }},
      {"ReaderT", env, [](rt_word x) { return x; }},
      {"SelectT", env, [](rt_word x) { return x; }},
      {"ContT", [](rt_word a, rt_word m) { return qm::ap1(R(), a, qm::fld(R(), m, QI_RETURN)); },
       [](rt_word x) { return x; }},
      {"Lazy.StateT", state, pair_then(9)},
      {"Strict.StateT", state, pair_then(9)},
      {"CPS.WriterT", [](rt_word a, rt_word) { return qm::ap1(R(), a, I(8)); }, pair_then(8)},
      {"Lazy.WriterT", one, pair_then(0)},
      {"Strict.WriterT", one, pair_then(0)},
      {"Lazy.RWST", [](rt_word a, rt_word) { return qm::ap2(R(), a, I(1), I(9)); }, triple_then(9, 0)},
      {"Strict.RWST", [](rt_word a, rt_word) { return qm::ap2(R(), a, I(1), I(9)); }, triple_then(9, 0)},
      {"CPS.RWST", [](rt_word a, rt_word) { return qm::ap3(R(), a, I(1), I(9), I(8)); }, triple_then(9, 8)},
      {"AccumT", state, pair_then(0)},
  };
}

// Runs `check` on the record that each lifted instance of `builders` (by
// carrier name) builds over `inner`, with `own` the carrier's own Monoid
// record where it takes one; gives how many carriers it covered.
using Builders = std::map<std::string, rt_obj *>;
template <class Check>
int through_every_carrier(const Builders &builders, rt_word inner, rt_word own, Check check) {
  int covered = 0;
  for (const Carrier &c : carriers()) {
    auto b = builders.find(c.name);
    if (b == builders.end()) continue;
    SCOPED_TRACE(c.name);
    covered++;
    check(c, takes_monoid(c) ? call(*b->second, {inner, own}) : call(*b->second, {inner}));
  }
  return covered;
}

}  // namespace bt
