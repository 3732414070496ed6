/* A plain C program that uses the libraries through include/quon/abi.h
 * only.  Prints "N passed, M failed" and exits non-zero on failure. */
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "quon/abi.h"
#include "quon/rt/heap.h"

static int passed, failed;
#define CHECK(cond)                                                            \
  do {                                                                         \
    if (cond) passed++;                                                        \
    else { failed++; fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); } \
  } while (0)

static const char *const P = "quon-prim";

/* Child modes: each lets an exception escape with no handler around it. */
static int escape(const char *mode) {
  quon_init();
  rt_word args[3] = {quon_mk_int(9), quon_nil(), quon_mk_int(9)};
  rt_word cons = quon_value(P, "Quon.Types", ":");
  printf("before\n"); /* output written before the end is not lost */
  if (!strcmp(mode, "apply")) quon_eval(quon_apply(cons, 3, args)); /* too many arguments */
  if (!strcmp(mode, "apply0")) quon_apply(quon_value(P, "Quon.Types", "absent"), 1, args);
  if (!strcmp(mode, "eval")) quon_eval(quon_suspend(cons, 3, args));
  if (!strcmp(mode, "later")) quon_int(quon_head(quon_cons(quon_suspend(cons, 3, args), quon_nil())));
  if (!strcmp(mode, "reader")) quon_int(quon_nil());
  return 0; /* not reached */
}

/* Calls run under quon_catch: each reads or builds something. */
static void read_nil_as_int(void *data) { *(int64_t *)data = quon_int(quon_nil()); }
static void read_int(void *data) { *(int64_t *)data = quon_int(quon_mk_int(8)); }
static void catch_inside(void *data) {
  rt_word exc;
  int64_t got = 0;
  *(int *)data = quon_catch(read_nil_as_int, &got, &exc);
  quon_head(quon_nil()); /* escapes to the outer quon_catch */
}
/* Allocates until a collection has come and gone. */
static void *allocate_through_collections(void *arg) {
  (void)arg;
  rt_heap_stats_t s;
  rt_heap_stats(&s);
  uint64_t before = s.collections;
  do {
    rt_word l = quon_nil();
    for (int k = 0; k < 10000; k++) l = quon_cons(quon_mk_int(k), l);
    rt_heap_stats(&s);
  } while (s.collections < before + 3);
  return NULL;
}
/* Waits in code of its own inside quon_catch: the collections of the
 * other thread do not wait for it. */
static void join_allocating_thread(void *data) {
  (void)data;
  pthread_t t;
  pthread_create(&t, NULL, allocate_through_collections, NULL);
  pthread_join(t, NULL);
}
static void deadline_passed(int sig) {
  (void)sig;
  static const char msg[] = "deadline passed: a wait inside quon_catch held collections up\n";
  (void)!write(2, msg, sizeof msg - 1);
  _exit(124);
}

/* Runs this program in one child mode: its exit status and what it wrote. */
static int child(const char *self, const char *mode, char *out, size_t cap) {
  char cmd[4096];
  snprintf(cmd, sizeof cmd, "'%s' %s 2>&1", self, mode);
  FILE *p = popen(cmd, "r");
  if (!p) return -1;
  size_t n = fread(out, 1, cap - 1, p);
  out[n] = 0;
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int main(int argc, char **argv) {
  if (argc > 1) return escape(argv[1]);
  quon_init();

  /* Boxes and lists, built from C and read back. */
  CHECK(quon_int(quon_mk_int(-5)) == -5);
  CHECK(quon_word(quon_mk_word(~0ull)) == ~0ull);
  CHECK(quon_char(quon_mk_char(0x1F600)) == 0x1F600);
  CHECK(quon_double(quon_mk_double(2.5)) == 2.5);
  CHECK(quon_float(quon_mk_float(-0.25f)) == -0.25f);
  rt_word l = quon_cons(quon_mk_int(1), quon_cons(quon_mk_int(2), quon_nil()));
  long sum = 0;
  for (; quon_is_cons(l); l = quon_tail(l)) sum += (long)quon_int(quon_head(l));
  CHECK(sum == 3);
  CHECK(quon_is_true(quon_bool(1)) && !quon_is_true(quon_bool(0)));

  /* Exports found by package, module and binding name. */
  rt_word cons = quon_value(P, "Quon.Types", ":");
  CHECK(cons != 0);
  rt_word args[2] = {quon_mk_int(9), quon_nil()};
  rt_word cell = quon_apply(cons, 2, args);
  CHECK(quon_is_cons(cell) && quon_int(quon_head(cell)) == 9);
  CHECK(quon_lookup(P, "Quon.Types", "I#", "con") != NULL);
  CHECK(quon_value(P, "Quon.Types", "nonexistent") == 0);

  /* A suspended application runs when demanded. */
  rt_word boxI = quon_value(P, "Quon.Types", "I#");
  rt_word seven = 7;
  rt_word t = quon_suspend(boxI, 1, &seven);
  CHECK(quon_int(t) == 7);

  /* An exception caught on the way out. */
  rt_word v, exc;
  rt_word three[3] = {args[0], args[1], args[0]};
  rt_word raising = quon_suspend(quon_value(P, "Quon.Types", ":"), 3, three); /* too many */
  CHECK(quon_try(quon_mk_int(1), &v, &exc) == 0 && quon_int(v) == 1);
  CHECK(quon_try(raising, &v, &exc) == 1);
  CHECK(strstr(quon_exception_text(exc), "not a function") != NULL);
  /* Arguments left over for a result that is not a function raise where
   * the result is demanded. */
  CHECK(quon_try(quon_apply(cons, 3, three), &v, &exc) == 1);
  CHECK(strstr(quon_exception_text(exc), "quon_apply: 1 argument left over") != NULL);

  /* A C call run under the handler. */
  int64_t got = 0;
  CHECK(quon_catch(read_nil_as_int, &got, &exc) == 1 && got == 0);
  CHECK(strstr(quon_exception_text(exc), "quon_int: not an Int but") != NULL);
  CHECK(quon_catch(read_int, &got, &exc) == 0 && got == 8);
  CHECK(quon_catch(read_nil_as_int, &got, NULL) == 1);
  CHECK(quon_catch(NULL, NULL, &exc) == 1);
  CHECK(strstr(quon_exception_text(exc), "quon_catch: no function to call") != NULL);
  int inner = -1;
  CHECK(quon_catch(catch_inside, &inner, &exc) == 1 && inner == 1);
  CHECK(strstr(quon_exception_text(exc), "quon_head: the empty list") != NULL);
  signal(SIGALRM, deadline_passed);
  alarm(20);
  CHECK(quon_catch(join_allocating_thread, NULL, &exc) == 0);
  alarm(0);

  /* Bad names find nothing. */
  CHECK(quon_lookup(NULL, "Quon.Types", "I#", "con") == NULL);
  CHECK(quon_lookup(P, "Quon.Types", "I#", NULL) == NULL);
  CHECK(quon_value(P, NULL, "I#") == 0);

  /* An exception with no handler ends the process with its text. */
  static const struct { const char *mode, *text; } ends[] = {
      {"apply", "quon: uncaught exception: quon_apply: 1 argument left over for a value that is not a function"},
      {"apply0", "quon: uncaught exception: quon_apply: 0 is not a function"},
      {"eval", "quon: uncaught exception: application of a value that is not a function"},
      {"later", "quon: uncaught exception: application of a value that is not a function"},
      {"reader", "quon: uncaught exception: quon_int: not an Int"},
  };
  for (size_t i = 0; i < sizeof ends / sizeof ends[0]; i++) {
    char out[4096];
    int status = child(argv[0], ends[i].mode, out, sizeof out);
    CHECK(status == 1);
    CHECK(strncmp(out, "before\n", 7) == 0);
    CHECK(strstr(out, ends[i].text) != NULL);
    if (status != 1 || !strstr(out, ends[i].text)) fprintf(stderr, "%s: status %d: %s\n", ends[i].mode, status, out);
  }

  printf("%d passed, %d failed\n", passed, failed);
  return failed != 0;
}
