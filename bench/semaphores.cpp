// A named semaphore's release of one and wait on one thread, through the
// library, beside sem_post and sem_wait on a semaphore of the C library.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <semaphore.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "probes.h"
#include "quon/abi.h"
#include "quon/rt/symbols.h"

namespace {

rt_word export_of(const char *name) { return quon_value("drelix-1.0.0-1235", "System.Semaphore", name); }

// Applies an action of the module to its arguments and the token.
rt_word run(rt_regs *R, rt_word f, std::vector<rt_word> args) {
  args.push_back(0);
  return rt_apply(R, f, args.size(), args.data());
}

using probe::char_list;
rt_word int_box(rt_regs *R, long v) {
  static const rt_info *I = static_cast<const rt_info *>(rt_lookup("quon-prim", "Quon.Types", "I#", "con"));
  rt_word w = static_cast<rt_word>(v);
  return rt_con(R, I, &w, 1);
}

std::string name(const char *what) { return "/quon-bench-" + std::to_string(getpid()) + "-" + what; }

void BM_SemaphoreReleaseWait(benchmark::State &st) {
  rt_regs *R = rt_self();
  std::string n = name("library");
  rt_word sem = run(R, export_of("createSemaphore"), {char_list(R, n), int_box(R, 0)});
  const rt_word export_of_release = export_of("releaseSemaphore"), export_of_wait = export_of("waitOnSemaphore");
  // Called as compiled code calls a function of known arity: into its
  // code, the token passing nothing.
  rt_fn release = rt_info_ref(export_of("releaseSemaphore"))->entry;
  rt_fn wait = rt_info_ref(export_of("waitOnSemaphore"))->entry;
  rt_word one = int_box(R, 1);
  for (auto _ : st) {
    release(R, export_of_release, sem, one, 0, 0);
    benchmark::DoNotOptimize(wait(R, export_of_wait, sem, 0, 0, 0));
  }
  sem_unlink(n.c_str());
}
BENCHMARK(BM_SemaphoreReleaseWait);

void BM_SemPostWait(benchmark::State &st) {
  std::string n = name("c");
  sem_t *s = sem_open(n.c_str(), O_CREAT | O_EXCL, 0600, 0);
  for (auto _ : st) {
    sem_post(s);
    sem_wait(s);
  }
  sem_close(s);
  sem_unlink(n.c_str());
}
BENCHMARK(BM_SemPostWait);

}  // namespace

BENCHMARK_MAIN();
