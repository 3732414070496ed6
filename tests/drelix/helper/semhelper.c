/* A second process for the named-semaphore tests, using the C library only:
 *   semhelper wait NAME      waits once; exits 0
 *   semhelper post NAME N    posts N times; exits 0
 *   semhelper value NAME     exits with the count (below 100)
 * Any failure exits 100. */
#include <fcntl.h>
#include <semaphore.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char **argv) {
  if (argc < 3) return 100;
  sem_t *s = sem_open(argv[2], 0);
  if (s == SEM_FAILED) return 100;
  if (strcmp(argv[1], "wait") == 0) return sem_wait(s) == 0 ? 0 : 100;
  if (strcmp(argv[1], "post") == 0 && argc > 3) {
    for (int i = atoi(argv[3]); i > 0; i--)
      if (sem_post(s) != 0) return 100;
    return 0;
  }
  int v;
  if (strcmp(argv[1], "value") == 0 && sem_getvalue(s, &v) == 0 && v < 100) return v;
  return 100;
}
