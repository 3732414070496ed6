// The test watchdog: a hanging test ends its process soon, saying which
// test it was and what each language thread waits on.
#include <future>

#include "support.h"

using namespace th;

TEST(Watchdog, StopsAHangingTestAndSaysWhatItsThreadsWaitOn) {
  EXPECT_EXIT(
      {
        probe::watchdog_budget(0.5);
        rt_regs *R = rt_self();
        rt_word m = new_mvar(R);
        fork(R, [m](rt_regs *R) { return take(R, m); });
        std::promise<void>().get_future().wait();  // never served
      },
      ::testing::ExitedWithCode(124),
      "Watchdog.StopsAHangingTestAndSaysWhatItsThreadsWaitOn still runs after(.|\n)*blocked in a mailbox");
}
