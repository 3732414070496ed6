/* drelix: a named system semaphore, created under a fresh name, counted
 * down and up, then removed. */
#include "common.h"

static const char *const D = "drelix-1.0.0-1235", *const S = "System.Semaphore";

/* Looks the export up in System.Semaphore, applies it to the arguments and runs the resulting IO
   action; a raised exception ends the program through run. */
static rt_word op(const char *name, size_t n, const rt_word *args) { return run(call(quon_value(D, S, name), n, args)); }

int main(void) {
  quon_init();
  /* The count starts at 2: one blocking wait leaves 1, the first tryWait takes it to 0, and the
     second finds 0 and is not taken. */
  rt_word fresh[2] = {string("quon-example-"), quon_mk_int(2)};
  rt_word sem = op("freshSemaphore", 2, fresh);
  printf("fresh semaphore, count %lld\n", (long long)quon_int(op("getSemaphoreValue", 1, &sem)));
  op("waitOnSemaphore", 1, &sem);
  printf("after a wait: %lld\n", (long long)quon_int(op("getSemaphoreValue", 1, &sem)));
  printf("tryWaitOnSemaphore: %s\n", quon_is_true(op("tryWaitOnSemaphore", 1, &sem)) ? "taken" : "not taken");
  printf("tryWaitOnSemaphore at 0: %s\n", quon_is_true(op("tryWaitOnSemaphore", 1, &sem)) ? "taken" : "not taken");
  rt_word release[2] = {sem, quon_mk_int(3)};
  /* releaseSemaphore raises the count by 3, here from 0 to 3. */
  op("releaseSemaphore", 2, release);
  printf("after releasing 3: %lld\n", (long long)quon_int(op("getSemaphoreValue", 1, &sem)));
  op("destroySemaphore", 1, &sem);
  printf("destroyed\n");
  return 0;
}
