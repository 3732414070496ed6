// base.h: what nearly every file of the runtime uses: the branch hints
// (RT_LIKELY), the spin lock of collected objects (SpinLock, Locked),
// atomic views of object words (atom), and the ways the runtime gives up:
// raising a language exception from C++ (raise), refusing an operand
// (refuse_kind, refuse_shrink, refuse_bco) and ending the process (fatal).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "quon/rt/regs.h"

#define RT_LIKELY(x) __builtin_expect(!!(x), 1)
#define RT_UNLIKELY(x) __builtin_expect(!!(x), 0)

namespace rt {

// A lock for short critical sections inside collected objects: zeroed
// memory is an unlocked lock, and nothing needs to be destroyed when the
// collector reclaims the object.
struct SpinLock {
  std::atomic<uint32_t> v;
  void lock();
  void unlock() { v.store(0, std::memory_order_release); }
};
struct Locked {
  SpinLock &l;
  explicit Locked(SpinLock &s) : l(s) { l.lock(); }
  ~Locked() { l.unlock(); }
};

// The ways the runtime gives up.  raise throws the exception as an
// rt::Raise (quon/rt/exception.h); fatal ends the process with one line.
[[noreturn]] void raise(rt_regs *R, rt_word exc, bool async);
[[noreturn]] void fatal(const char *fmt, ...);
// Writes the line whole and ends the process (status 251), once whatever
// the number of threads that call it; safe in a signal handler (heap.cpp).
[[noreturn]] void end_process(const char *line, size_t n);
// The error of a shrink to more than an array holds (its object would
// claim words beyond its allocation): "<op>: <what> <n> is not within the
// array's <held> <unit>" (arrays.cpp).
[[noreturn]] void refuse_shrink(rt_regs *R, const char *op, const char *what, rt_word n, rt_word held,
                                const char *unit);
// Evaluating or applying a byte-code object (runtime/bco.cpp).
[[noreturn]] void refuse_bco(rt_regs *R);
// An entry given an object of another kind than its own raises an error
// exception "<call>: not <expected> but <what it got>" (runtime/exception.cpp).
// Entries test the descriptor word, one compare, and call this out of line.
[[noreturn]] void refuse_kind(rt_regs *R, const char *call, const char *expected, rt_word got);

// Atomic views of object words.
inline std::atomic<rt_word> &atom(rt_word &w) {
  return *reinterpret_cast<std::atomic<rt_word> *>(&w);
}

inline rt_word ccs(rt_regs *R) { return R->cur_ccs; }

}  // namespace rt
