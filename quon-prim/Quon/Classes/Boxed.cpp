// Quon.Classes: equality and ordering of Int, Word, Char, Float and Double.
// Every method evaluates x, then y, to its box and compares the machine
// values; max and min answer one of the two boxes itself.  Floating-point
// values are compared with the quiet predicates: a NaN is unordered with
// everything and raises no invalid-operation flag.
#include <cstdint>

#include "Record.h"
#include "quon/prim.h"
#include "quon/rt/core.h"

namespace {

// The machine value in an evaluated box, by type.
template <class T> T unbox(rt_word box);
template <> int64_t unbox(rt_word b) { return qp_int(b); }
template <> uint64_t unbox(rt_word b) { return qp_word(b); }
template <> float unbox(rt_word b) { return qp_float(b); }
template <> double unbox(rt_word b) { return qp_double(b); }

// Both boxes evaluated already (tagged) is the common case, answered
// without a frame; the evaluations go apart.
template <class T, class Answer>
[[gnu::noinline]] rt_word method_evaluating(rt_regs *R, rt_word x, rt_word y, Answer answer) {
  x = rt_eval(R, x);
  y = rt_eval(R, y);
  return answer(x, y, unbox<T>(x), unbox<T>(y));
}
template <class T, class Answer>
[[gnu::always_inline]] inline rt_word method(rt_regs *R, rt_word x, rt_word y, Answer answer) {
  if (__builtin_expect(rt_tag_bits(x) != 0 && rt_tag_bits(y) != 0, 1))
    return answer(x, y, unbox<T>(x), unbox<T>(y));
  return method_evaluating<T>(R, x, y, answer);
}

template <class T> rt_word compare_prim(T a, T b) { return a < b ? QC_LT : a == b ? QC_EQ : QC_GT; }
rt_word branch(bool b) { return b ? QC_TRUE : QC_FALSE; }

}  // namespace

// One row of a method table: the code's symbol, the machine type, the answer
// computed from the evaluated boxes x, y and their machine values a, b.
#define METHOD(base, T, ...)                                                    \
  extern "C" RT_ENTRY(base##_fn) {                                             \
    return method<T>(R, a0, a1, [](rt_word x, rt_word y, T a, T b) {           \
      (void)x, (void)y;                                                        \
      return __VA_ARGS__;                                                      \
    });                                                                        \
  }

// Int: signed; Word and Char: unsigned words.  x > y decides max and min,
// so ties answer y for max and x for min.
#define WORD_RELATIONS(M, T, Ty)                                                \
  M(lt##Ty, T, Bool_tbl[a < b])                                                \
  M(le##Ty, T, Bool_tbl[a <= b])                                               \
  M(gt##Ty, T, Bool_tbl[a > b])                                                \
  M(ge##Ty, T, Bool_tbl[a >= b])
#define WORD_MINMAX(M, T, Ty)                                                   \
  M(max##Ty, T, a > b ? x : y)                                                 \
  M(min##Ty, T, a > b ? y : x)

METHOD(eqInt, int64_t, Bool_tbl[a == b])
METHOD(neInt, int64_t, Bool_tbl[a != b])
WORD_RELATIONS(METHOD, int64_t, Int)
METHOD(compareInt, int64_t, compare_prim(a, b))
WORD_MINMAX(METHOD, int64_t, Int)

METHOD(eqWord, uint64_t, Bool_tbl[a == b])
METHOD(neWord, uint64_t, Bool_tbl[a != b])
WORD_RELATIONS(METHOD, uint64_t, Word)
METHOD(compareWord, uint64_t, compare_prim(a, b))
WORD_MINMAX(METHOD, uint64_t, Word)

METHOD(eqChar, uint64_t, Bool_tbl[a == b])
METHOD(neChar, uint64_t, Bool_tbl[a != b])
WORD_RELATIONS(METHOD, uint64_t, Char)
METHOD(compareChar, uint64_t, a == b ? QC_EQ : a > b ? QC_GT : QC_LT)
WORD_MINMAX(METHOD, uint64_t, Char)

extern "C" RT_ENTRY(compareIntPrim_fn) {
  return compare_prim(static_cast<int64_t>(a0), static_cast<int64_t>(a1));
}
extern "C" RT_ENTRY(compareWordPrim_fn) {
  return compare_prim(a0, a1);
}

// Float and Double.  == is IEEE equality, itself a quiet predicate; the
// others are the quiet forms of <, <=, >, >=.  compare answers GT for an
// unordered pair, and max/min answer x/y for it.
#define FLOATING(T, Ty)                                                         \
  METHOD(eq##Ty, T, Bool_tbl[a == b])                                          \
  METHOD(ne##Ty, T, branch(!(a == b)))                                         \
  METHOD(lt##Ty, T, Bool_tbl[__builtin_isless(a, b)])                          \
  METHOD(le##Ty, T, Bool_tbl[__builtin_islessequal(a, b)])                     \
  METHOD(gt##Ty, T, Bool_tbl[__builtin_isgreater(a, b)])                       \
  METHOD(ge##Ty, T, Bool_tbl[__builtin_isgreaterequal(a, b)])                  \
  METHOD(compare##Ty, T, __builtin_isgreater(b, a) ? QC_LT : a == b ? QC_EQ : QC_GT) \
  METHOD(max##Ty, T, __builtin_isgreaterequal(b, a) ? y : x)                   \
  METHOD(min##Ty, T, __builtin_isgreaterequal(b, a) ? x : y)
FLOATING(float, Float)
FLOATING(double, Double)
