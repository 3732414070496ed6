// Runtime internals shared by the runtime's own translation units.
#pragma once

#define GC_THREADS 1
#include <gc/gc.h>

#include <atomic>
#include <cstdint>

#include "quon/rt.h"

#define RT_LIKELY(x) __builtin_expect(!!(x), 1)
#define RT_UNLIKELY(x) __builtin_expect(!!(x), 0)

// A language thread.  The object is a ThreadId# in the collected heap; the
// register table points to it and it points back.
struct rt_tso {
  rt_word info;
  rt_word ccs;
  rt_regs *regs;
  uint64_t id;
};

namespace rt {

[[noreturn]] void raise(rt_regs *R, rt_word exc, bool async);
[[noreturn]] void fatal(const char *fmt, ...);

// Atomic views of object words.
inline std::atomic<rt_word> &atom(rt_word &w) {
  return *reinterpret_cast<std::atomic<rt_word> *>(&w);
}

inline rt_word ccs(rt_regs *R) { return R->cur_ccs; }

}  // namespace rt

extern "C" const rt_info rt_tso_info;
