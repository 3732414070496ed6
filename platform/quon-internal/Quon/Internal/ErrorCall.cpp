// Quon.Internal.ErrorCall: error and errorWithoutStackTrace raise the error
// exception whose message is their character list, evaluated completely
// first and written in UTF-8; error's exception carries its call stack.
#include <string>

#include "quon/base-internal.h"
#include "quon/prim.h"
#include "quon/rt/core.h"

namespace {
void put_utf8(std::string &s, uint32_t c) {
  char b[4];
  s.append(b, rt_utf8_encode(c, b));
}

rt_word error_exc(rt_regs *R, rt_word chars) {
  std::string msg;
  for (rt_word l = rt_eval(R, chars); !qp_is_nil(l); l = rt_eval(R, qp_tail(l)))
    put_utf8(msg, qp_char(rt_eval(R, qp_head(l))));
  return rt_error_exc(R, msg.c_str());
}
}  // namespace

extern "C" RT_ENTRY(errorWithoutStackTrace_fn) {
  rt_raise(R, error_exc(R, a0));
}

// a0 the call stack, a1 the message.
extern "C" RT_ENTRY(qi_error_fn) {
  rt_word stack = a0;
  rt_raise(R, rt_exc_with_stack(R, error_exc(R, a1), stack));
}
