// Runtime services behind the evaluation and profiling wrappers: the spark
// pool, keep-alive, cost-centre clearing, event tracing, the allocation
// counter's setter, and the object queries that have nothing to find here.
#include <mutex>

#include "base.h"
#include "quon/rt/object.h"
#include "quon/rt/regs.h"
#include "roots.h"
#include "quon/rt/services.h"

namespace {

// The spark pool: one for the process, first in first out, bounded.  Its
// slots are roots, so the sparks it holds stay alive.  Nothing evaluates sparks by itself; a thread
// takes them with getSpark#.
constexpr size_t kPoolSize = 4096;
struct Pool {
  std::mutex m;
  size_t head = 0, count = 0;
  rt_word sparks[kPoolSize] = {};
};
constinit Pool pool;
rt::RootRange spark_roots(pool.sparks, kPoolSize);

// A spark is worth keeping while it is a suspended computation that nobody
// has started: anything else is evaluated, or being evaluated, already.
bool unevaluated(rt_word v) {
  if (rt_tag_bits(v)) return false;
  const rt_obj *o = rt_obj_of(v);
  const rt_info *i = reinterpret_cast<const rt_info *>(
                         rt::atom(const_cast<rt_obj *>(o)->info).load(std::memory_order_acquire)) -
                     1;
  return (i->kind == RT_THUNK || i->kind == RT_CAF) &&
         rt::atom(rt_thunk_of(v)->state).load(std::memory_order_acquire) == 0;
}

}  // namespace

extern "C" {

rt_word newSpark(rt_regs *R, rt_word value) {
  if (!unevaluated(value)) return 0;
  std::lock_guard<std::mutex> g(pool.m);
  if (pool.count == kPoolSize) return 0;
  pool.sparks[(pool.head + pool.count++) % kPoolSize] = value;
  return 1;
}

// Results: 1 and the oldest spark still unevaluated, or 0 and 0 when there
// is none.  Sparks evaluated since they were offered are dropped on the way.
RT_ENTRY(rt_getSpark) {
  std::lock_guard<std::mutex> g(pool.m);
  while (pool.count > 0) {
    rt_word s = pool.sparks[pool.head];
    pool.sparks[pool.head] = 0;
    pool.head = (pool.head + 1) % kPoolSize;
    pool.count--;
    if (unevaluated(s)) {
      R->ret[1] = s;
      return 1;
    }
  }
  R->ret[1] = 0;
  return 0;
}

RT_ENTRY(rt_numSparks) {
  std::lock_guard<std::mutex> g(pool.m);
  return pool.count;
}

// self: the value, a0: the action.  The value stays in this frame, where
// the collector's stack scan finds it, until the action has returned.
RT_ENTRY(rt_keepAlive) {
  volatile rt_word kept = self;
  rt_word token = 0;
  rt_word r = rt_apply(R, a0, 1, &token);
  (void)kept;
  return r;
}

// self: the action, run with the current cost-centre stack cleared and
// given back afterwards, also when the action raises.
RT_ENTRY(rt_clearCCS) {
  struct Restore {
    rt_regs *R;
    rt_word ccs;
    ~Restore() { R->cur_ccs = ccs; }
  } restore{R, R->cur_ccs};
  R->cur_ccs = RT_CCS_DONT_CARE;
  rt_word token = 0;
  return rt_apply(R, self, 1, &token);
}

// The runtime keeps no event log: events and markers are dropped, as they
// are whenever tracing is off.
#define DROPPED(entry) \
  RT_ENTRY(entry) {    \
    return 0;          \
  }
DROPPED(rt_traceEvent)
DROPPED(rt_traceBinaryEvent)
DROPPED(rt_traceMarker)

// self: the counter's new value; getThreadAllocationCounter# then counts on
// from it.
RT_ENTRY(rt_setThreadAllocationCounter) {
  R->alloc_bytes = self;
  return 0;
}

// self: the value, a0: the offset.  The runtime never captures a stack
// into an object, so there is no stack value to fetch: results 0 and the
// value itself.
RT_ENTRY(rt_getApStackVal) {
  R->ret[1] = self;
  return 0;
}

// self: the value, a0: the caller's word, not used.  Descriptors carry no
// record of where in the source they come from: 0, nothing known.
RT_ENTRY(rt_whereFrom) {
  return 0;
}

}  // extern "C"
