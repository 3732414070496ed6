// Quon.Internal.ErrorCall: error and errorWithoutStackTrace raise the error
// exception whose message is their character list, evaluated completely
// first and written in UTF-8; error's exception carries its call stack.
#include <string>

#include "quon/base-internal.h"
#include "quon/base-internal.h"

namespace {
void put_utf8(std::string &s, uint32_t c) {
  char b[4];
  s.append(b, rt_utf8_encode(c, b));
}

rt_word error_exc(rt_regs *R, rt_word chars) {
  std::string msg;
  for (rt_word l = rt_eval(R, chars); rt_tag_bits(l) == 2; l = rt_eval(R, rt_field(l, 1)))
    put_utf8(msg, static_cast<uint32_t>(rt_field(rt_eval(R, rt_field(l, 0)), 0)));
  return rt_error_exc(R, msg.c_str());
}
}  // namespace

extern "C" RT_ENTRY(errorWithoutStackTrace_fn) {
  (void)self, (void)a1, (void)a2, (void)a3;
  rt_raise(R, error_exc(R, a0));
}

// a0 the call stack, a1 the message.
extern "C" RT_ENTRY(qi_error_fn) {
  (void)self, (void)a2, (void)a3;
  rt_word stack = a0;
  rt_raise(R, rt_exc_with_stack(R, error_exc(R, a1), stack));
}
