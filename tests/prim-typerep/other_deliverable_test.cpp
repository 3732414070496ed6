// The generator serving another deliverable (fixtures/demo-records.tbl):
// its records point to quon-prim's shared kind records and type records.
#include <gtest/gtest.h>

#include "records.h"

extern "C" {
// Static records emitted for the demo fixture, reached directly through their symbols. Each is
// taken with tag bit 1, the ptag of both TyCon and Module.
extern rt_obj qn_demo_2d1_2e0_2dabcd__Demo_2eQueue__module_3aDemo_2eQueue__val;
extern rt_obj qn_demo_2d1_2e0_2dabcd__Demo_2eQueue__tycon_3aQueue__val;
extern rt_obj qn_demo_2d1_2e0_2dabcd__Demo_2eQueue__tycon_3a_27MkQueue__val;
extern rt_obj qn_demo_2d1_2e0_2dabcd__Demo_2eQueue__tycon_3a_27Token__val;
extern rt_obj qn_demo_2d1_2e0_2dabcd__Demo_2eQueue__tycon_3aPair__val;
extern rt_obj qn_demo_2d1_2e0_2dabcd__Demo_2eQueue__tycon_3a_27MkUnit__val;
}

namespace {

using namespace typerep;

TEST(OtherDeliverable, PointsToQuonPrimRecords) {
  rt_word mod = rt_ref(&qn_demo_2d1_2e0_2dabcd__Demo_2eQueue__module_3aDemo_2eQueue__val, 1);
  EXPECT_STREQ(trname_text(rt_field(mod, 0)), "demo-1.0-abcd");
  EXPECT_EQ(module_text(mod), "Demo.Queue");

  rt_word queue = rt_ref(&qn_demo_2d1_2e0_2dabcd__Demo_2eQueue__tycon_3aQueue__val, 1);
  EXPECT_EQ(tc_module(queue), mod);
  EXPECT_EQ(tc_kind(queue), kind("Type->Type"));

  rt_word mk = rt_ref(&qn_demo_2d1_2e0_2dabcd__Demo_2eQueue__tycon_3a_27MkQueue__val, 1);
  // MkQueue's kind is a chain of KindRepFun records. Field 0 of the outer one is the Int argument,
  // a KindRepTyConApp whose field 0 must be quon-prim's own Int record rather than a copy.
  EXPECT_EQ(render(tc_kind(mk)), "Int -> List k0 -> List k0 -> Queue k0");
  rt_word int_arg = rt_field(tc_kind(mk), 0);
  EXPECT_EQ(rt_field(int_arg, 0), tycon("Quon.Types", "Int"));

  rt_word token = rt_ref(&qn_demo_2d1_2e0_2dabcd__Demo_2eQueue__tycon_3a_27Token__val, 1);
  EXPECT_EQ(render(tc_kind(token)), "Token");
  rt_word unit = rt_ref(&qn_demo_2d1_2e0_2dabcd__Demo_2eQueue__tycon_3a_27MkUnit__val, 1);
  EXPECT_EQ(rt_field(tc_kind(unit), 0), tycon("Quon.Tuple", "Unit"));

  // A kind without a shared record of its own is built here from the shared ones.
  rt_word pair = rt_ref(&qn_demo_2d1_2e0_2dabcd__Demo_2eQueue__tycon_3aPair__val, 1);
  // Pair's kind record belongs to the fixture, but its argument field must be the shared Type
  // record and its result field the shared Type->Type record.
  EXPECT_EQ(rt_field(tc_kind(pair), 0), kind("Type"));
  EXPECT_EQ(rt_field(tc_kind(pair), 1), kind("Type->Type"));
}

}  // namespace
