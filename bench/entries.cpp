// The runtime entries that check the kind of what they are given, on their
// paths without contention: a put and a take of one mailbox through the
// wrappers putMVar# and takeMVar#; a transaction reading and writing one
// variable, its body calling the wrappers readTVar# and writeTVar#, run
// through atomically#; readTVarIO#; and the C interface's quon_apply and
// quon_run of a small function and action.  Beside each, the plain C++ that
// does the same work: a slot under a mutex, a counter under a mutex, a
// load, a call through a function pointer.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <mutex>

#include "quon/abi.h"
#include "quon/rt/mvar.h"
#include "quon/rt/stm.h"
#include "quon/rt/symbols.h"
#include "wrapper.h"

namespace {

rt_fn code(rt_word f) { return rt_info_ref(f)->entry; }

void BM_MailboxPutTake(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word put = wrapper("putMVar#"), take = wrapper("takeMVar#");
  rt_fn put_code = code(put), take_code = code(take);
  rt_word box = rt_newMVar(R, 0, 0, 0, 0, 0), v = quon_mk_int(1);
  for (auto _ : st) {
    put_code(R, put, box, v, 0, 0);
    benchmark::DoNotOptimize(take_code(R, take, box, 0, 0, 0));
  }
}
BENCHMARK(BM_MailboxPutTake);

void BM_MutexSlotPutTake(benchmark::State &st) {
  std::mutex m;
  uint64_t slot = 0, v = 1;
  for (auto _ : st) {
    {
      std::lock_guard<std::mutex> g(m);
      slot = v;
    }
    std::lock_guard<std::mutex> g(m);
    uint64_t got = slot;
    slot = 0;
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_MutexSlotPutTake);

// The action: reads the variable in p[0] through readTVar# and writes it
// back, one more, through writeTVar#.
rt_word read_tvar, write_tvar;
RT_ENTRY(increment_entry) {
  rt_word tv = rt_obj_of(self)->p[0];
  rt_word v = code(read_tvar)(R, read_tvar, tv, 0, 0, 0);
  code(write_tvar)(R, write_tvar, tv, v + 8, 0, 0);
  return 0;
}
const rt_info increment_info = {increment_entry, "bench:increment", "v", 1, 0, RT_FUN, 1, 1, RT_F_TOKEN, 0};

void BM_TransactionReadWrite(benchmark::State &st) {
  rt_regs *R = rt_self();
  read_tvar = wrapper("readTVar#");
  write_tvar = wrapper("writeTVar#");
  rt_word atomically = wrapper("atomically#");
  rt_word tvar = rt_newTVar(R, 0, 0, 0, 0, 0);  // before the closure: it allocates
  rt_obj *o = rt_alloc(R, RT_HDR_WORDS + 1);
  o->info = RT_DESC(increment_info);
  o->ccs = RT_CCS_DONT_CARE;
  o->p[0] = tvar;
  rt_word act = rt_ref(o, 1);
  rt_fn run = code(atomically);
  for (auto _ : st) benchmark::DoNotOptimize(run(R, atomically, act, 0, 0, 0));
}
BENCHMARK(BM_TransactionReadWrite);

void BM_MutexCounter(benchmark::State &st) {
  std::mutex m;
  uint64_t v = 0;
  for (auto _ : st) {
    std::lock_guard<std::mutex> g(m);
    benchmark::DoNotOptimize(v += 8);
  }
}
BENCHMARK(BM_MutexCounter);

void BM_ReadTVarIO(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word read = wrapper("readTVarIO#");
  rt_fn read_code = code(read);
  rt_word tv = rt_newTVar(R, quon_mk_int(3), 0, 0, 0, 0);
  for (auto _ : st) benchmark::DoNotOptimize(read_code(R, read, tv, 0, 0, 0));
}
BENCHMARK(BM_ReadTVarIO);

void BM_AtomicLoad(benchmark::State &st) {
  uint64_t cell = 3;
  for (auto _ : st) {
    benchmark::DoNotOptimize(&cell);
    benchmark::DoNotOptimize(__atomic_load_n(&cell, __ATOMIC_ACQUIRE));
  }
}
BENCHMARK(BM_AtomicLoad);

// +# through quon_apply, and quon_run of an action applied up to its token
// (writeTVar# of a variable and a value); beside a call through a pointer.
void BM_QuonApply(benchmark::State &st) {
  rt_word plus = wrapper("+#");
  rt_word args[2] = {1, 3};
  for (auto _ : st) {
    benchmark::DoNotOptimize(args[0]);
    benchmark::DoNotOptimize(quon_apply(plus, 2, args));
  }
}
BENCHMARK(BM_QuonApply);

void BM_QuonRun(benchmark::State &st) {
  rt_regs *R = rt_self();
  rt_word args[2] = {rt_newTVar(R, 0, 0, 0, 0, 0), quon_mk_int(4)};
  rt_word action = quon_apply(wrapper("writeTVar#"), 2, args);
  rt_word atomically = quon_apply(wrapper("atomically#"), 1, &action);
  for (auto _ : st) {
    rt_word result;
    benchmark::DoNotOptimize(quon_run(atomically, &result, nullptr));
  }
}
BENCHMARK(BM_QuonRun);

__attribute__((noinline)) uint64_t plus(uint64_t x, uint64_t y) { return x + y; }
void BM_PointerCall(benchmark::State &st) {
  uint64_t (*f)(uint64_t, uint64_t) = plus;
  uint64_t x = 1;
  for (auto _ : st) {
    benchmark::DoNotOptimize(f);
    benchmark::DoNotOptimize(x);
    benchmark::DoNotOptimize(f(x, 3));
  }
}
BENCHMARK(BM_PointerCall);

}  // namespace

BENCHMARK_MAIN();
