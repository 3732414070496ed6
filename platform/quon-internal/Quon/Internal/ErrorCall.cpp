// Quon.Internal.ErrorCall: errorWithoutStackTrace raises the error exception
// whose message is its character list, evaluated completely first and
// written in UTF-8.
#include <string>

#include "quon/internal-nulva.h"

namespace {
void put_utf8(std::string &s, uint32_t c) {
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xc0 | c >> 6);
    s += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xe0 | c >> 12);
    s += static_cast<char>(0x80 | (c >> 6 & 0x3f));
    s += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    s += static_cast<char>(0xf0 | c >> 18);
    s += static_cast<char>(0x80 | (c >> 12 & 0x3f));
    s += static_cast<char>(0x80 | (c >> 6 & 0x3f));
    s += static_cast<char>(0x80 | (c & 0x3f));
  }
}
}  // namespace

extern "C" RT_ENTRY(errorWithoutStackTrace_fn) {
  (void)self, (void)a1, (void)a2, (void)a3;
  std::string msg;
  for (rt_word l = rt_eval(R, a0); rt_tag_bits(l) == 2; l = rt_eval(R, rt_field(l, 1)))
    put_utf8(msg, static_cast<uint32_t>(rt_field(rt_eval(R, rt_field(l, 0)), 0)));
  rt_raise(R, rt_error_exc(R, msg.c_str()));
}
