/* quon-compact: a list copied into a compact region, read back from it. */
#include "common.h"

/* Package and module under which quon_value finds each export used below. */
static const char *const C = "quon-compact-0.1.0.0-d225", *const M = "Quon.Compact";

int main(void) {
  quon_init();
  rt_word list = quon_nil();
  /* Counting k down from 5 and consing in front leaves the list [1,4,9,16,25]. */
  for (int k = 5; k >= 1; k--) list = quon_cons(quon_mk_int(k * k), list);
  /* compact and isCompact are IO actions, so run executes them; getCompact is pure, so its result
     is forced with quon_eval instead. */
  rt_word region = run(call(quon_value(C, M, "compact"), 1, &list));
  rt_word copy = quon_eval(call(quon_value(C, M, "getCompact"), 1, &region));
  printf("the region holds: [");
  for (rt_word l = copy; quon_is_cons(l); l = quon_tail(l))
    printf("%lld%s", (long long)quon_int(quon_head(l)), quon_is_cons(quon_tail(l)) ? "," : "");
  /* Comparing object pointers tells whether getCompact handed back the given list itself or a
     copy. */
  printf("]; %s the list given\n", rt_obj_of(copy) == rt_obj_of(list) ? "the same object as" : "a copy of");
  printf("the copy is in a region: %s; the original: %s\n",
         quon_is_true(run(call(quon_value(C, M, "isCompact"), 1, &copy))) ? "yes" : "no",
         quon_is_true(run(call(quon_value(C, M, "isCompact"), 1, &list))) ? "yes" : "no");
  rt_word bytes = run(call(quon_value(C, M, "compactSize"), 1, &region));
  printf("region size is a positive number of bytes: %s\n", quon_word(bytes) > 0 ? "yes" : "no");
  return 0;
}
