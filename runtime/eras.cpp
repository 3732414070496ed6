// The user profiling era: one machine word per process that programs read,
// set and advance, and that heap profiles would be labelled with.  Foreign
// functions of the platform's ordinary calling convention, callable from
// any thread.  Each operation is one atomic access, so concurrent calls
// combine as some order of them: no advance is lost.
#include <atomic>
#include <cstdint>

#include "quon/rt/services.h"

namespace {
// Constant-initialised: nothing runs when the runtime is loaded.
constinit std::atomic<uint64_t> user_era{0};
}  // namespace

extern "C" {

void setUserEra(uint64_t era) { user_era.store(era, std::memory_order_seq_cst); }

uint64_t getUserEra(void) { return user_era.load(std::memory_order_seq_cst); }

// Advances the era by `by`, wrapping modulo 2^64, and returns the new era.
uint64_t incrementUserEra(uint64_t by) {
  return user_era.fetch_add(by, std::memory_order_seq_cst) + by;
}

}  // extern "C"
