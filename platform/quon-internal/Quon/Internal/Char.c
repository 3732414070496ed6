/* Quon.Internal.Char: the character-range error (quon/internal-char.h). */
#include <inttypes.h>
#include <stdio.h>

#include "quon/internal-char.h"
#include "quon/rt/core.h"

/* Raises an error exception naming the rejected value a0 as a signed 64-bit number, truncated to
   fit the 80-byte buffer. */
RT_ENTRY(charRangeError_fn) {
  char msg[80];
  snprintf(msg, sizeof msg, "chr: not a code point: %" PRId64, (int64_t)a0);
  rt_raise_error(R, msg);
}
