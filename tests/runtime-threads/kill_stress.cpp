// Up to 10^5 kills (as many as 20 s allow) of threads blocked in a take, a
// put, a delay or an interruptible foreign call (half of them killed as
// soon as they exist).
// Each victim must die exactly once, never inside its masked region, and
// never complete the operation it was blocked in.
#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support.h"
#include "quon/rt/threads.h"

using namespace th;

namespace {

struct Victim {
  int kind;     // 0 take, 1 put, 2 delay, 3 interruptible read
  rt_word box;  // empty for take, full for put
  int fd;       // a pipe nobody writes to
  std::atomic<int> in_masked{0}, deaths{0}, killed_masked{0}, completed{0};
};

const rt_word blocked_status[] = {RT_THREAD_BLOCKED_MVAR, RT_THREAD_BLOCKED_MVAR,
                                  RT_THREAD_BLOCKED_DELAY, RT_THREAD_BLOCKED_FOREIGN};

Victim *victim_of(const rt_word *a) { return reinterpret_cast<Victim *>(a[0]); }

// Shared function values; each victim gets them partially applied to
// itself (a word argument), so the test builds no code per victim.
struct Code {
  rt_word region, work, unmasked_work, on_kill, body, forker;
  rt_word with(rt_regs *R, rt_word f, Victim *v) const {
    rt_word w = reinterpret_cast<rt_word>(v);
    return rt_apply(R, f, 1, &w);
  }
};
const Code *code;

rt_word region(rt_regs *R, const rt_word *a) {  // runs masked: safe points that must not deliver
  Victim *v = victim_of(a);
  v->in_masked = 1;
  for (int i = 0; i < 3; i++) {
    rt_yield(R, 0, 0, 0, 0, 0);
    rt_apply(R, code->region, 0, nullptr);
  }
  v->in_masked = 0;
  return 0;
}

rt_word work(rt_regs *R, const rt_word *a) {
  Victim *v = victim_of(a);
  rt_maskAsyncExceptions(R, code->with(R, code->region, v), 0, 0, 0, 0);
  switch (v->kind) {
    case 0: take(R, v->box); break;
    case 1: put(R, v->box, boxed(1)); break;
    case 2: rt_delay(R, 100000000, 0, 0, 0, 0); break;
    default: {
      char c;
      rt_suspendThread(R, RT_CALL_INTERRUPTIBLE);
      while (::read(v->fd, &c, 1) < 0 && errno == EINTR && !rt_interruptPending(R)) {
      }
      rt_resumeThread(R, RT_CALL_INTERRUPTIBLE);
    }
  }
  v->completed++;
  return 0;
}

rt_word unmasked_work(rt_regs *R, const rt_word *a) {
  return rt_unmaskAsyncExceptions(R, code->with(R, code->work, victim_of(a)), 0, 0, 0, 0);
}

rt_word on_kill(rt_regs *R, const rt_word *a) {
  Victim *v = victim_of(a);
  v->deaths++;
  if (v->in_masked.load()) v->killed_masked++;
  return rt_raise_(R, a[1], 0, 0, 0, 0);  // die of it
}

// The thread's action (forked masked): catch (unmask work) on_kill.
rt_word body(rt_regs *R, const rt_word *a) {
  Victim *v = victim_of(a);
  return rt_catch_(R, code->with(R, code->unmasked_work, v), code->with(R, code->on_kill, v), 0, 0, 0);
}

rt_word forker(rt_regs *R, const rt_word *a) {
  return rt_fork(R, code->with(R, code->body, victim_of(a)), 0, 0, 0, 0);
}

}  // namespace

TEST(Kill, ManyBlockedThreads) {
  probe::watchdog_budget(120);
  rt_regs *R = rt_self();
  // In memory the collector scans: static data is not, and the function
  // values are made once, for every run of the test.
  static const Code *c = new (probe::traced_alloc(sizeof(Code)))
      Code{probe::function(R, "wv", region),        probe::function(R, "wv", work),
           probe::function(R, "wv", unmasked_work), probe::function(R, "wpv", on_kill),
           probe::function(R, "wv", body),          probe::function(R, "wv", forker)};
  code = c;
  constexpr int kKillers = 4;
  const long per_killer = scaled(100000) / kKillers;
  std::atomic<long> failures{0}, kills{0};
  std::vector<std::thread> killers;
  for (int k = 0; k < kKillers; k++)
    killers.emplace_back([&] {
      rt_regs *R = rt_self();
      int fds[2];
      if (pipe(fds) != 0) abort();
      probe::Rounds round(per_killer, 20);
      for (long i = 0; failures.load() < 10 && round.next(); i++) {
        Victim v;
        v.kind = static_cast<int>(i % 4);
        v.fd = fds[0];
        v.box = new_mvar(R);
        if (v.kind == 1) put(R, v.box, boxed(0));
        rt_word t = rt_maskAsyncExceptions(R, code->with(R, code->forker, &v), 0, 0, 0, 0);
        if ((i / 4) % 2 == 0) await_status(R, t, blocked_status[v.kind]);
        kill(R, t);
        join(R, t);
        kills++;
        if (v.deaths.load() != 1 || v.killed_masked.load() != 0 || v.completed.load() != 0 ||
            status(R, t) != RT_THREAD_DIED) {
          failures++;
          ADD_FAILURE() << "victim " << i << " kind " << v.kind << ": deaths " << v.deaths.load()
                        << ", killed masked " << v.killed_masked.load() << ", completed "
                        << v.completed.load() << ", status " << status(R, t);
        }
      }
      close(fds[0]);
      close(fds[1]);
    });
  probe::outside([&] { for (auto &k : killers) k.join(); });
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GE(kills.load(), kKillers);
}
