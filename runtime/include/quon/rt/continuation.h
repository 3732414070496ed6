/*
 * quon/rt/continuation.h -- delimited continuations (prompt#, control0#).
 */
#ifndef QUON_RT_CONTINUATION_H
#define QUON_RT_CONTINUATION_H

#include "quon/rt/object.h"

#include "quon/visibility.h"

/* Everything this header declares is libquon-rt's interface. */
QN_PUBLIC_BEGIN

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------- delimited continuations */

/* runtime/stack.cpp (built with stack segments; otherwise prompt# and
 * control0# raise an error exception saying so).
 *   rt_newPromptTag#() -> PromptTag#          a fresh tag
 *   rt_prompt#(tag, action) -> the action's result, or what control0#'s
 *                       function returns when control0# removed the prompt
 *   rt_control0#(tag, f) -> (in the resumed computation) the result of the
 *                       action the continuation was applied to
 * control0# captures the computation up to the nearest enclosing prompt#
 * of the tag, removes it with that prompt, and applies f to the
 * continuation (a function of an action and the state token).  A
 * continuation resumes once, on the thread that captured it; no matching
 * prompt raises an error exception. */
extern const rt_info rt_prompttag_info;
RT_ENTRY_HASH(rt_newPromptTag);
RT_ENTRY_HASH(rt_prompt);
RT_ENTRY_HASH(rt_control0);

#ifdef __cplusplus
}
#endif

QN_PUBLIC_END

#endif
