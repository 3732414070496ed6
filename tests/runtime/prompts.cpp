// Delimited continuations: prompt#, control0# and applying the captured
// continuation, with nested tags, exceptions, masking and continuations
// whose frames span several stack segments.
#include <atomic>
#include <functional>
#include <string>

#include "probes.h"
#include "quon/abi.h"
#include "quon/rt/continuation.h"
#include "quon/rt/heap.h"
#include "quon/rt/threads.h"

namespace {

using Body = std::function<rt_word(rt_regs *)>;
// Wraps a C++ callable as a runtime function whose argument is ignored and which returns f(R). f
// is copied into the closure, so anything it captures by reference must outlive every call.
rt_word act(rt_regs *R, auto f) {
  return probe::function(R, "v", [f](rt_regs *R, const rt_word *) { return f(R); });
}
// control0#'s function: the continuation, then the state token.
rt_word with_k(rt_regs *R, auto f) {
  return probe::function(R, "pv", [f](rt_regs *R, const rt_word *a) { return f(R, a[0]); });
}
// Each call makes a fresh tag, so prompts of different tags in one test never match each other.
rt_word new_tag(rt_regs *R) { return rt_newPromptTag(R, 0, 0, 0, 0, 0); }
rt_word prompt(rt_regs *R, rt_word tag, rt_word action) { return rt_prompt(R, tag, action, 0, 0, 0); }
rt_word control0(rt_regs *R, rt_word tag, rt_word f) { return rt_control0(R, tag, f, 0, 0, 0); }
// Applies the continuation to the action and a zero word. The action's result becomes what
// control0 returned inside the captured frames, and resume returns what the prompt's body then
// returns.
rt_word resume(rt_regs *R, rt_word k, rt_word action) {
  rt_word a[2] = {action, 0};
  return rt_apply(R, k, 2, a);
}
// Copies the text so the messages can be searched with std::string::find.
std::string text_of(rt_word e) { return rt_exception_text(e); }

TEST(Prompts, ThePromptHandsBackTheActionsResult) {
  rt_regs *R = rt_self();
  EXPECT_EQ(prompt(R, new_tag(R), act(R, [](rt_regs *) { return rt_word{42}; })), 42u);
}

TEST(Prompts, Control0WithoutAMatchingPromptRaises) {
  rt_regs *R = rt_self();
  rt_word a = new_tag(R), b = new_tag(R);
  rt_word f = with_k(R, [](rt_regs *, rt_word) { return rt_word{1}; });
  // Here no prompt# encloses the call at all.
  auto outside = probe::escaped(R, [&] { control0(R, a, f); });
  ASSERT_TRUE(outside.has_value());
  EXPECT_NE(text_of(*outside).find("no enclosing prompt#"), std::string::npos) << text_of(*outside);
  // Here a prompt# does enclose it, but with tag b, which does not match a.
  auto other = probe::escaped(R, [&] { prompt(R, b, act(R, [&](rt_regs *R) { return control0(R, a, f); })); });
  ASSERT_TRUE(other.has_value());
  EXPECT_NE(text_of(*other).find("no enclosing prompt#"), std::string::npos);
}

TEST(Prompts, AFunctionIgnoringTheContinuationAbortsToThePrompt) {
  rt_regs *R = rt_self();
  rt_word tag = new_tag(R);
  bool after = false;
  rt_word r = prompt(R, tag, act(R, [&](rt_regs *R) {
                       // f returns 7 without using k, so the prompt returns 7 and the rest of the
                       // action (after = true, 1000) never runs.
                       control0(R, tag, with_k(R, [](rt_regs *, rt_word) { return rt_word{7}; }));
                       after = true;
                       return rt_word{1000};
                     }));
  EXPECT_EQ(r, 7u);
  EXPECT_FALSE(after);
}

TEST(Prompts, TheContinuationResumesOnceWithTheActionsResult) {
  rt_regs *R = rt_self();
  rt_word tag = new_tag(R);
  // Holds the continuation past the prompt so that a second application can be tried afterwards.
  probe::Refs kept(1);
  rt_word r = prompt(R, tag, act(R, [&](rt_regs *R) {
                       rt_word x = control0(R, tag, with_k(R, [&](rt_regs *R, rt_word k) {
                                               kept[0] = k;
                                               // Trace: resume gives 10 to control0, the action
                                               // returns 10 + 1 = 11, and that comes back here,
                                               // where 11 + 100 = 111 leaves the prompt.
                                               return resume(R, k, act(R, [](rt_regs *) { return rt_word{10}; })) + 100;
                                             }));
                       return x + 1;
                     }));
  EXPECT_EQ(r, 111u);
  // A continuation may be applied only once; the second application raises rather than running the
  // frames again.
  auto again = probe::escaped(R, [&] { resume(R, kept[0], act(R, [](rt_regs *) { return rt_word{0}; })); });
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(text_of(*again).find("resumes once"), std::string::npos) << text_of(*again);
}

TEST(Prompts, PromptsOfOtherTagsInsideTheCaptureAreResumedWithIt) {
  rt_regs *R = rt_self();
  rt_word a = new_tag(R), b = new_tag(R);
  // prompt b (prompt a (control0 b f + 1) + 10)
  auto run = [&](Body given) {
    return prompt(R, b, act(R, [&](rt_regs *R) {
                    return prompt(R, a, act(R, [&](rt_regs *R) {
                                    return control0(R, b, with_k(R, [&](rt_regs *R, rt_word k) {
                                                      return resume(R, k, act(R, given)) + 100;
                                                    })) + 1;
                                  })) + 10;
                  }));
  };
  // Trace: control0 returns 5, then +1 gives 6 out of prompt a and +10 gives 16 at the end of the
  // captured frames. resume returns 16, and 16 + 100 = 116.
  EXPECT_EQ(run([](rt_regs *) { return rt_word{5}; }), 116u);
  // Inside the resumed computation the prompt of a is there again.
  EXPECT_EQ(run([&](rt_regs *R) {
              // Aborts to the resumed prompt of a, which returns 50. Then +10 gives 60 out of the
              // captured frames, and 60 + 100 = 160.
              return control0(R, a, with_k(R, [](rt_regs *, rt_word) { return rt_word{50}; }));
            }),
            160u);
}

TEST(Prompts, ExceptionsReachTheHandlerOfTheComputationTheyRaiseIn) {
  rt_regs *R = rt_self();
  rt_word tag = new_tag(R);
  // Raised by the action given to the continuation, not handled inside:
  // it leaves the resumed frames and reaches whoever applied it.
  long seen = -1;
  rt_word r = prompt(R, tag, act(R, [&](rt_regs *R) {
                       return control0(R, tag, with_k(R, [&](rt_regs *R, rt_word k) {
                                         auto e = probe::escaped(R, [&] {
                                           // The failure crosses the resumed frames and is caught
                                           // here in f, which then returns 9 as the prompt's
                                           // result.
                                           resume(R, k, act(R, [](rt_regs *R) { return rt_eval(R, probe::failing(R, 3)); }));
                                         });
                                         seen = e ? probe::exception_id(*e) : -1;
                                         return rt_word{9};
                                       }));
                     }));
  EXPECT_EQ(r, 9u);
  EXPECT_EQ(seen, 3);
  // A handler inside the captured frames catches it first.
  rt_word h = probe::function(R, "pv", [](rt_regs *, const rt_word *) { return rt_word{77}; });
  r = prompt(R, tag, act(R, [&](rt_regs *R) {
                // rt_catch lies inside the captured frames, so resuming k brings its handler back.
                // h's 77 replaces the failed action and flows back through resume and f to the
                // prompt.
                return rt_catch(R, act(R, [&](rt_regs *R) {
                                  return control0(R, tag, with_k(R, [&](rt_regs *R, rt_word k) {
                                                    return resume(R, k, act(R, [](rt_regs *R) {
                                                                      return rt_eval(R, probe::failing(R, 4));
                                                                    }));
                                                  }));
                                }),
                                h);
              }));
  EXPECT_EQ(r, 77u);
}

TEST(Prompts, MaskingFollowsTheComputation) {
  rt_regs *R = rt_self();
  rt_word tag = new_tag(R);
  rt_word inside = 99, in_f = 99;
  prompt(R, tag, act(R, [&](rt_regs *R) {
           return rt_maskAsyncExceptions(R, act(R, [&](rt_regs *R) {
                                           return control0(R, tag, with_k(R, [&](rt_regs *R, rt_word k) {
                                                             // f runs outside the captured frames, so it sees the
                                                             // state from outside rt_maskAsyncExceptions, which
                                                             // is unmasked.
                                                             in_f = rt_getMaskingState(R, 0, 0, 0, 0, 0);
                                                             return resume(R, k, act(R, [&](rt_regs *R) {
                                                                             // Back inside the resumed frames, the mask set by
                                                                             // rt_maskAsyncExceptions is in force again.
                                                                             inside = rt_getMaskingState(R, 0, 0, 0, 0, 0);
                                                                             return rt_word{0};
                                                                           }));
                                                           }));
                                         }),
                                         0, 0, 0, 0);
         }));
  EXPECT_EQ(in_f, static_cast<rt_word>(RT_UNMASKED));
  EXPECT_EQ(inside, static_cast<rt_word>(RT_MASKED_INTERRUPTIBLE));
  // After the prompt, the thread's own state is unmasked once more.
  EXPECT_EQ(rt_getMaskingState(R, 0, 0, 0, 0, 0), static_cast<rt_word>(RT_UNMASKED));
}

// While a continuation waits to be applied, its frames are the only
// holders of what they refer to: collections keep it, and the resumed
// computation finds it intact.  Here the frames alone hold a list.
std::atomic<int> held_died{0};
// Builds the list n, ..., 1 from the tail up. Each cell gets a finalizer that bumps held_died, so
// any freed cell shows up in the count.
__attribute__((noinline)) rt_word held_list(long n) {
  rt_word l = quon_nil();
  for (long k = 1; k <= n; k++) {
    l = quon_cons(quon_mk_int(k), l);
    rt_heap_finalizer(rt_obj_of(l), [](void *, void *) { held_died++; }, nullptr);
  }
  return l;
}
int64_t sum_of(rt_word l) {
  int64_t s = 0;
  for (; quon_is_cons(l); l = quon_tail(l)) s += quon_int(quon_head(l));
  return s;
}

TEST(Prompts, ASuspendedContinuationKeepsWhatItsFramesHold) {
  rt_regs *R = rt_self();
  constexpr long kCells = 2000;
  rt_word tag = new_tag(R);
  probe::Refs kept(1);
  held_died = 0;
  // prompt (let l = ... in control0 (\k -> keep k; 0) + sum l)
  rt_word r = prompt(R, tag, act(R, [&](rt_regs *R) {
                       rt_word l = held_list(kCells);
                       // f stores k and returns 0 at once, so the frames that hold l stay
                       // suspended inside k.
                       rt_word x = control0(R, tag, with_k(R, [&](rt_regs *, rt_word k) {
                                              kept[0] = k;
                                              return rt_word{0};
                                            }));
                       // Runs only when k is resumed. x is then the resumed action's result, and
                       // sum l is 1 + ... + 2000 = 2001000.
                       return x + static_cast<rt_word>(sum_of(l));
                     }));
  // The prompt yields f's 0, and from here the list is reachable only through k's frames.
  EXPECT_EQ(r, 0u);
  rt_heap_set_stress(0, 1);  // the heap checked after each collection
  for (int k = 0; k < 3; k++) {
    for (int j = 0; j < 20000; j++) quon_cons(quon_mk_int(j), quon_nil());  // reuse what died
    rt_collect();
  }
  // Restores the stress setting that the probes configure for the run.
  rt_heap_set_stress(probe::stress_every(), probe::stressed());
  ASSERT_EQ(held_died.load(), 0) << "cells only the suspended frames held were freed";
  rt_word resumed = resume(R, kept[0], act(R, [](rt_regs *) { return rt_word{5}; }));
  // 5 from the resumed action plus 2001000 from the list gives 2001005.
  EXPECT_EQ(resumed, static_cast<rt_word>(5 + kCells * (kCells + 1) / 2));
}

// Thunk k demands thunk k+1 and adds one; the bottom captures.
RT_ENTRY(chain_step) {
  // Demands the next thunk, held in p[1], and adds one. Three steps over a bottom that yields v
  // give v + 3.
  rt_word v = rt_eval(R, rt_obj_of(self)->p[1]);
  return quon_mk_int(quon_int(v) + 1);
}
const rt_info chain_step_info = {chain_step, "quon-test:Prompts.step", nullptr, 1, 0, RT_THUNK, 0, 0, 0, 0};
// A suspended computation running C++ code; its one word is the code.
RT_ENTRY(run_code) { return (*reinterpret_cast<Body *>(rt_obj_of(self)->p[1]))(R); }
// The Body pointed to is not copied, so it must stay alive until the thunk has been evaluated.
const rt_info code_thunk_info = {run_code, "quon-test:Prompts.code", nullptr, 0, 1, RT_THUNK, 0, 0, 0, 0};

// The evaluations a continuation captures leave the thread with its frames
// and come back on top of the context that applies it: here computations
// the thread has just made, entered unclaimed, captured, then resumed from
// inside another evaluation after the thread has claimed what it evaluates
// (yield#).
TEST(Prompts, EvaluationsTravelWithTheContinuation) {
  rt_regs *R = rt_self();
  rt_word tag = new_tag(R);
  probe::Refs keep(2);
  Body bottom = [&](rt_regs *R) {
    // Captures up to the prompt, taking the three pending chain steps with it. f keeps k and
    // returns -1, which the prompt hands back without any step adding one.
    return control0(R, tag, with_k(R, [&](rt_regs *, rt_word k) {
                      keep[1] = k;
                      return quon_mk_int(-1);
                    }));
  };
  rt_word code = reinterpret_cast<rt_word>(&bottom);
  rt_word c = rt_thunk(R, &code_thunk_info, &code, 1);
  // Three chain steps over the capturing bottom, so resuming with 0 yields 0 + 3 = 3.
  for (int k = 0; k < 3; k++) c = rt_thunk(R, &chain_step_info, &c, 1);
  keep[0] = c;
  EXPECT_EQ(quon_int(prompt(R, tag, act(R, [&](rt_regs *R) { return rt_eval(R, keep[0]); }))), -1);
  // No evaluation is left recorded on the thread once the capture has taken those frames away.
  EXPECT_EQ(R->evaluating, nullptr);
  Body outer = [&](rt_regs *R) {
    rt_yield(R, 0, 0, 0, 0, 0);
    // Resuming with 0 runs the three steps, giving 3, so o's value is 10 + 3 = 13.
    return quon_mk_int(10 + quon_int(resume(R, keep[1], act(R, [](rt_regs *) { return quon_mk_int(0); }))));
  };
  rt_word outer_code = reinterpret_cast<rt_word>(&outer);
  rt_word o = rt_thunk(R, &code_thunk_info, &outer_code, 1);
  EXPECT_EQ(quon_int(rt_eval(R, o)), 13);
  // The resumed steps updated the chain's thunks, so keep[0] now gives 3 instead of reaching
  // control0 again without a prompt.
  EXPECT_EQ(quon_int(rt_eval(R, keep[0])), 3);
  EXPECT_EQ(R->evaluating, nullptr);
}

TEST(Prompts, AContinuationSpanningManySegments) {
  rt_regs *R = rt_self();
  rt_word tag = new_tag(R);
  probe::Refs keep(1);
  Body bottom = [&](rt_regs *R) {
    // f resumes at once with 0, so the whole chain runs again on top of f's context and the prompt
    // returns 0 + 100000.
    return control0(R, tag, with_k(R, [](rt_regs *R, rt_word k) {
                      return resume(R, k, act(R, [](rt_regs *) { return quon_mk_int(0); }));
                    }));
  };
  rt_word code = reinterpret_cast<rt_word>(&bottom);
  rt_word c = rt_thunk(R, &code_thunk_info, &code, 1);
  // 100000 steps deep, so the captured frames span many stack segments.
  for (long k = 0; k < 100000; k++) c = rt_thunk(R, &chain_step_info, &c, 1);
  keep[0] = c;
  // 256 << 10 is 256 KiB of native stack for the new thread.
  probe::on_small_stack(256 << 10, [&] {
    rt_regs *R = rt_self();
    rt_word r = prompt(R, tag, act(R, [&](rt_regs *R) { return rt_eval(R, keep[0]); }));
    EXPECT_EQ(quon_int(r), 100000);
  });
}

}  // namespace
