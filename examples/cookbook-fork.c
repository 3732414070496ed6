/* Cookbook: fork() after starting threads that use the libraries. */
#include <pthread.h>
#include <stdatomic.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common.h"

static atomic_int stop;

static int64_t sum_to(int64_t n) {
  rt_word list = quon_nil();
  for (int64_t k = n; k >= 1; k--) list = quon_cons(quon_mk_int(k), list);
  int64_t sum = 0;
  for (; quon_is_cons(list); list = quon_tail(list)) sum += quon_int(quon_head(list));
  return sum;
}

/* Builds and sums lists until told to stop, at least once. */
static void *work(void *arg) {
  (void)arg;
  long rounds = 0;
  while (!atomic_load(&stop) || rounds == 0) {
    if (sum_to(10000) != 50005000) abort();
    rounds++;
  }
  return NULL;
}

int main(void) {
  quon_init();
  pthread_t workers[2];
  for (int k = 0; k < 2; k++) pthread_create(&workers[k], NULL, work, NULL);
  rt_word kept = quon_cons(quon_mk_int(7), quon_nil()); /* made before the fork */

  fflush(stdout); /* or the child would print what is still buffered too */
  pid_t pid = fork();
  if (pid == 0) {
    /* The child: one thread, this one; the workers are not there. */
    printf("child: sum 1..100000 = %lld; the list made before: [%lld]\n", (long long)sum_to(100000),
           (long long)quon_int(quon_head(kept)));
    pthread_t helper;
    pthread_create(&helper, NULL, work, NULL); /* threads of its own */
    atomic_store(&stop, 1);
    pthread_join(helper, NULL);
    printf("child: a thread of its own ran and ended\n");
    fflush(stdout);
    _exit(0); /* as forked children do: the exit handlers are the parent's */
  }
  int status;
  waitpid(pid, &status, 0);
  printf("parent: the child exited with status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  atomic_store(&stop, 1);
  for (int k = 0; k < 2; k++) pthread_join(workers[k], NULL);
  printf("parent: its workers went on and ended; sum 1..100 = %lld\n", (long long)sum_to(100));
  return 0;
}
