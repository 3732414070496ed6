/*
 * Checks that boxing 5 as an integer and unboxing it gives 5 back.
 */
#include "probes.h"
TEST(Smoke, Box) { rt_regs *R = rt_self(); EXPECT_EQ(quon_int(quon_mk_int(5)), 5); (void)R; }
