// Helpers for the tests of kyrn: exports are found by name, as compiled
// programs find them; actions run inside the runtime's transactions.
#pragma once

#include <functional>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "probes.h"
#include "quon/abi.h"
#include "quon/rt/stm.h"
#include "quon/rt/symbols.h"

namespace ky {

constexpr const char *kPackage = "kyrn-2.5.3.1-08c6";

inline rt_word fn(const char *module, const std::string &name) { return probe::exported(kPackage, module, name); }
// Applies an export to its arguments; an action gets its token appended.
inline rt_word call(rt_regs *R, const char *module, const std::string &name,
                    probe::Refs args, bool action = true) {
  if (action) args.push_back(0);
  return rt_apply(R, fn(module, name), args.size(), args.data());
}

// An action (a function of the token alone) running body.
inline rt_word action(rt_regs *R, auto body) {
  return probe::function(R, "v", [body](rt_regs *R2, const rt_word *) { return body(R2); });
}
inline rt_word atomically(rt_regs *R, auto body) {
  return rt_atomically(R, action(R, std::move(body)), 0, 0, 0, 0);
}
// Runs body in a transaction; false when it retried (its writes dropped).
inline bool completes(rt_regs *R, auto body, rt_word *result = nullptr) {
  rt_word out = 0;
  bool done = false;
  atomically(R, [&](rt_regs *R2) {
    rt_word first = action(R2, [&](rt_regs *R3) {
      out = body(R3);
      done = true;
      return rt_word{0};
    });
    rt_word second = action(R2, [&](rt_regs *) {
      done = false;
      return rt_word{0};
    });
    return rt_catchRetry(R2, first, second, 0, 0, 0);
  });
  if (result) *result = out;
  return done;
}

// Boxed Int values, and reading them back.
inline rt_word int_(rt_regs *R, long v) {
  static const rt_info *I = static_cast<const rt_info *>(rt_lookup("quon-prim", "Quon.Types", "I#", "con"));
  rt_word w = static_cast<rt_word>(v);
  return rt_con(R, I, &w, 1);
}
inline long int_of(rt_regs *R, rt_word v) { return static_cast<long>(rt_field(rt_eval(R, v), 0)); }

// Values of quon-prim and quon-internal.
inline rt_word unit() { return quon_value("quon-prim", "Quon.Tuple", "()"); }
using probe::is_true;
using probe::is_nothing;
using probe::just_of;
using probe::ints;
// Applies an Eq record's == to two values.
inline bool equal(rt_regs *R, rt_word eqrec, rt_word a, rt_word b) {
  rt_word eq = rt_eval(R, rt_field(rt_eval(R, eqrec), 0));
  rt_word ne = rt_eval(R, rt_field(rt_eval(R, eqrec), 1));
  bool r = is_true(R, rt_ap2(R, eq, a, b, 0, 0));
  EXPECT_NE(r, is_true(R, rt_ap2(R, ne, a, b, 0, 0))) << "== and /= agree";
  return r;
}

// Producers and consumers on threads of their own: producer p puts
// p * each + k for k from 0 to each - 1, in that order; the consumers take
// producers * each values between them.  Returns each consumer's values in
// the order taken.
inline std::vector<std::vector<long>> produce_consume(int producers, int consumers, long each,
                                                      std::function<void(rt_regs *, long)> put,
                                                      std::function<long(rt_regs *)> take) {
  std::vector<std::vector<long>> got(consumers);
  std::vector<std::thread> ts;
  for (int p = 0; p < producers; p++)
    ts.emplace_back([&, p] {
      rt_regs *T = rt_self();
      for (long k = 0; k < each; k++) put(T, p * each + k);
    });
  for (int c = 0; c < consumers; c++)
    ts.emplace_back([&, c] {
      rt_regs *T = rt_self();
      for (long k = 0; k < each * producers / consumers; k++) got[c].push_back(take(T));
    });
  probe::outside([&] { for (auto &t : ts) t.join(); });
  return got;
}
// Every value from 0 to n - 1 was taken exactly once.
inline void expect_each_once(const std::vector<std::vector<long>> &got, long n) {
  std::multiset<long> all;
  for (auto &g : got) all.insert(g.begin(), g.end());
  ASSERT_EQ(all.size(), size_t(n));
  EXPECT_EQ(std::set<long>(all.begin(), all.end()).size(), all.size()) << "a value was taken twice";
  EXPECT_EQ(*all.begin(), 0);
  EXPECT_EQ(*all.rbegin(), n - 1);
}

}  // namespace ky
