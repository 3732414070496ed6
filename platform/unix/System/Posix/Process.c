/* System.Posix.Process: the process times, in clock ticks. */
#include <sys/times.h>

#include "quon/unix.h"
#include "quon/prim.h"

#define Q(name) "unix:System.Posix.Process." name

/* The state token only. */
RT_ENTRY(getProcessTimes_fn) {
  struct tms t;
  /* times returns the elapsed clock ticks and fills t with the user and system times of the
     process and of its waited-for children. */
  rt_word elapsed = (rt_word)(long)times(&t);
  rt_word ticks[UNIX_TIMES_FIELDS] = {elapsed, (rt_word)(long)t.tms_utime, (rt_word)(long)t.tms_stime,
                                      (rt_word)(long)t.tms_cutime, (rt_word)(long)t.tms_cstime};
  rt_word f[UNIX_TIMES_FIELDS];
  for (int i = 0; i < UNIX_TIMES_FIELDS; i++) f[i] = rt_con(R, &qp_I_con, &ticks[i], 1);
  /* The fields are boxed counts in the array's order. */
  return rt_con(R, &ProcessTimes_con, f, UNIX_TIMES_FIELDS);
}
