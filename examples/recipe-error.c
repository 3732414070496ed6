/* Recipe: raising an error with a call stack, and catching it.
 *
 * A call stack is quon-internal's (Quon.Internal.Stack): PushCallStack
 * (function name, source location, the rest) onto EmptyCallStack; a source
 * location is SrcLoc (package, module, file, start line, start column, end
 * line, end column).  Neither constructor has a function value to apply:
 * quon_lookup gives its descriptor ("con") and rt_con builds it from its
 * fields.  error (Quon.Internal.ErrorCall) takes the call stack and the
 * message. */
#include "common.h"

static const char *const I = "quon-internal";

int main(void) {
  quon_init();
  rt_regs *R = rt_self();

  /* The call stack: "lookup" called in app/Main at line 12, columns 5 to 20. */
  const rt_info *srcloc = quon_lookup(I, "Quon.Internal.Stack", "SrcLoc", "con");
  const rt_info *push = quon_lookup(I, "Quon.Internal.Stack", "PushCallStack", "con");
  rt_word where[7] = {string("main"), string("Main"), string("app/Main"),
                      quon_mk_int(12), quon_mk_int(5), quon_mk_int(12), quon_mk_int(20)};
  rt_word loc = rt_con(R, srcloc, where, 7);
  rt_word entry[3] = {string("lookup"), loc, quon_value(I, "Quon.Internal.Stack", "EmptyCallStack")};
  rt_word stack = rt_con(R, push, entry, 3);

  /* error applied to it and a message, suspended: evaluating it raises. */
  rt_word args[2] = {stack, string("key not found")};
  rt_word failing = quon_suspend(quon_value(I, "Quon.Internal.ErrorCall", "error"), 2, args);

  rt_word value, exc;
  if (quon_try(failing, &value, &exc) != 0) {
    printf("caught: %s\n", quon_exception_text(exc));
    printf("it carries its call stack: %s\n", rt_exc_call_stack(exc) != 0 ? "yes" : "no");
  }
  return 0;
}
