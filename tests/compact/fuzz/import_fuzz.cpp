// Fuzz target: region images damaged as the input says are imported, and
// every value an import accepts is walked in full.
#include "damage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static rt_regs *R = rt_self();
  static auto *originals = new std::vector<damage::Image>(damage::originals(R));
  damage::run_one(R, *originals, data, size);
  return 0;
}
