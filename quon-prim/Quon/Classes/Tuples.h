// Quon.Classes: equality and ordering of Solo and the tuples of 2 to 15
// fields, written once for every size N.  tools/gentupleclasses instantiates
// these templates for each size and lays out the descriptors and static
// values; this header is the code they share.
//
// A tuple method takes the N component records, then the operands x and y.
// Its record field holds it bound to the component records: a function
// value of arity 2 whose free variables are r1 .. rN, so that generic
// application of the field to two tuples is an exact call and the method's
// last comparison stays a tail call however deeply tuples nest in their
// last component.
//
//   Eq record of an N-tuple (one allocation):
//     [C:Eq | == | /=] [thunk: r1..rN] [thunk: r1..rN]
//   Ord record of an N-tuple (one allocation):
//     [C:Ord | Eq | compare | < | <= | > | >= | max | min]
//     then seven thunks (3 + N words each) and the > closure (2 + N words),
//     in field order; each holds its own copy of r1 .. rN.
//
// A thunk field, when demanded, yields a fresh bound method; the Eq field
// of an Ord record yields the tuple's Eq record, built from the component
// Eq records selected last component first.
#pragma once

#include "Quon/Classes/Record.h"
#include "quon/rt/core.h"

// Internal to quon-prim: the generated entries are the exports.
namespace qt __attribute__((visibility("hidden"))) {

enum Method { EQ, NE, COMPARE, LT, LE, GE, MAX, MIN };
// Tags of the Ordering constructors.
enum OrderingTag { TAG_LT, TAG_EQ, TAG_GT };

// What a method does last: answer a value, or apply a component method to
// the last components, which the entry then does as a tail call.
struct Step {
  rt_word value;
  rt_word fn;
  rt_word a, b;
};
inline Step answer(rt_word v) { return {v, 0, 0, 0}; }
inline Step then_apply(rt_word fn, rt_word a, rt_word b) { return {0, fn, a, b}; }

// Applies field k of a component record to two components and evaluates
// the answer.
inline rt_word component(rt_regs *R, rt_word record, unsigned k, rt_word a, rt_word b) {
  return rt_eval(R, rt_ap2(R, qc_method(R, record, k), a, b, 0, 0));
}
inline bool is_true(rt_word evaluated_bool) { return qc_tag(evaluated_bool) == 1; }
inline rt_word field(rt_word tuple, unsigned k) { return rt_field(tuple, k); }

// The tuple's less-than test on evaluated tuples a and b: compare of the
// components but the last, then < of the last.
template <unsigned N>
bool less(rt_regs *R, const rt_word *r, rt_word a, rt_word b) {
  for (unsigned k = 0; k + 1 < N; k++) {
    unsigned c = qc_tag(component(R, r[k], QP_ORD_COMPARE, field(a, k), field(b, k)));
    if (c != TAG_EQ) return c == TAG_LT;
  }
  return is_true(component(R, r[N - 1], QP_ORD_LT, field(a, N - 1), field(b, N - 1)));
}

template <unsigned N, Method M>
Step run(rt_regs *R, const rt_word *r, rt_word x, rt_word y) {
  // <=, max and min take less(y, x) and evaluate y first, except for pairs.
  if constexpr ((M == LE || M == MAX || M == MIN) && N != 2) {
    y = rt_eval(R, y);
    x = rt_eval(R, x);
  } else {
    x = rt_eval(R, x);
    y = rt_eval(R, y);
  }
  const unsigned last = N - 1;
  if constexpr (M == EQ) {
    for (unsigned k = 0; k < last; k++)
      if (!is_true(component(R, r[k], QP_EQ_EQ, field(x, k), field(y, k)))) return answer(QC_FALSE);
    return then_apply(qc_method(R, r[last], QP_EQ_EQ), field(x, last), field(y, last));
  } else if constexpr (M == NE) {
    for (unsigned k = 0; k < N; k++)
      if (!is_true(component(R, r[k], QP_EQ_EQ, field(x, k), field(y, k)))) return answer(QC_TRUE);
    return answer(QC_FALSE);
  } else if constexpr (M == COMPARE || M == LT) {
    for (unsigned k = 0; k < last; k++) {
      rt_word c = component(R, r[k], QP_ORD_COMPARE, field(x, k), field(y, k));
      if (qc_tag(c) != TAG_EQ) return answer(M == COMPARE ? c : qc_tag(c) == TAG_LT ? QC_TRUE : QC_FALSE);
    }
    unsigned k = M == COMPARE ? QP_ORD_COMPARE : QP_ORD_LT;
    return then_apply(qc_method(R, r[last], k), field(x, last), field(y, last));
  } else if constexpr (M == GE) {
    return answer(less<N>(R, r, x, y) ? QC_FALSE : QC_TRUE);
  } else if constexpr (M == LE) {
    return answer(less<N>(R, r, y, x) ? QC_FALSE : QC_TRUE);
  } else if constexpr (M == MAX) {
    return answer(less<N>(R, r, y, x) ? x : y);
  } else {
    static_assert(M == MIN);
    return answer(less<N>(R, r, y, x) ? y : x);
  }
}

// The first n arguments of a call: a0 .. a3, then the register table.
template <unsigned n>
void arguments(rt_regs *R, rt_word a0, rt_word a1, rt_word a2, rt_word a3, rt_word *out) {
  const rt_word in[4] = {a0, a1, a2, a3};
  for (unsigned k = 0; k < n; k++) out[k] = k < 4 ? in[k] : R->args[k];
}

// A method called with all of its arguments: r1 .. rN, x, y.
template <unsigned N, Method M>
RT_ENTRY(method) {
  rt_word w[N + 2];
  arguments<N + 2>(R, a0, a1, a2, a3, w);
  Step s = run<N, M>(R, w, w[N], w[N + 1]);
  if (!s.fn) return s.value;
  [[clang::musttail]] return rt_ap2(R, s.fn, s.a, s.b, 0, 0);
}

// A method bound to the records held by the function value self; Swap
// exchanges the operands (the > field is < with y on the left).
template <unsigned N, Method M, bool Swap = false>
RT_ENTRY(bound) {
  const rt_word *r = rt_obj_of(self)->p;
  Step s = run<N, M>(R, r, Swap ? a1 : a0, Swap ? a0 : a1);
  if (!s.fn) return s.value;
  [[clang::musttail]] return rt_ap2(R, s.fn, s.a, s.b, 0, 0);
}

// A thunk field of a built record: a fresh function value of descriptor
// `closure` holding the thunk's records (its free variables).
template <unsigned N>
rt_word bind(rt_regs *R, rt_word self, const rt_info *closure) {
  const rt_word *r = rt_thunk_of(self)->fv;
  rt_obj *c = rt_alloc(R, RT_HDR_WORDS + N);
  c->info = reinterpret_cast<rt_word>(closure + 1);
  c->ccs = R->cur_ccs;
  for (unsigned k = 0; k < N; k++) c->p[k] = r[k];
  return rt_ref(c, closure->ptag);
}

// A record and its field objects.  Each field is a thunk (kind RT_THUNK,
// state word then r1 .. rN) or a function value (RT_FUN, r1 .. rN); the
// record holds them in order.  Every field is an allocation of its own: a
// reference must name the start of an object the collector knows.
template <unsigned N, unsigned F>
rt_word build(rt_regs *R, const rt_info *con, const rt_info *const (&fields)[F], const rt_word *r) {
  rt_word field_refs[F];
  for (unsigned i = 0; i < F; i++) {
    const bool thunk = fields[i]->kind == RT_THUNK;
    rt_obj *o = rt_alloc(R, RT_HDR_WORDS + thunk + N);
    o->info = reinterpret_cast<rt_word>(fields[i] + 1);
    o->ccs = R->cur_ccs;
    if (thunk) o->p[0] = 0;  // the state word: unevaluated
    for (unsigned k = 0; k < N; k++) o->p[thunk + k] = r[k];
    field_refs[i] = rt_ref(o, fields[i]->ptag);
  }
  return rt_con(R, con, field_refs, F);
}

// The descriptors of one size: the thunks of the Eq record's two fields,
// and the eight field objects of the Ord record (thunks, and the >
// closure in field QP_ORD_GT).
struct Size {
  const rt_info *eq_fields[QP_EQ_FIELDS];
  const rt_info *ord_fields[QP_ORD_FIELDS];
};

template <unsigned N>
rt_word eq_record(rt_regs *R, const Size &d, const rt_word *eqs) {
  return build<N>(R, &EqRecord_con, d.eq_fields, eqs);
}

// The superclass function: the Eq record of every component, selected from
// the last component to the first, then the tuple's Eq record of them.
template <unsigned N>
rt_word superclass(rt_regs *R, const Size &d, const rt_word *r) {
  rt_word eqs[N];
  for (unsigned k = N; k-- > 0;) eqs[k] = qc_method(R, r[k], QP_ORD_EQREC);
  return eq_record<N>(R, d, eqs);
}

// A thunk field holding a method bound to the records.
template <unsigned N, const rt_info &Closure>
RT_ENTRY(bind_thunk) {
  return bind<N>(R, self, &Closure);
}

template <unsigned N>
rt_word ord_record(rt_regs *R, const Size &d, const rt_word *r) {
  return build<N>(R, &OrdRecord_con, d.ord_fields, r);
}

// The instance functions (eq_record, ord_record) and the superclass
// function, called with r1 .. rN.
template <unsigned N, const Size &D, rt_word (*Body)(rt_regs *, const Size &, const rt_word *)>
RT_ENTRY(with_records) {
  rt_word r[N];
  arguments<N>(R, a0, a1, a2, a3, r);
  return Body(R, D, r);
}
// The Eq field of a built Ord record: the thunk holds r1 .. rN.
template <unsigned N, const Size &D>
RT_ENTRY(superclass_thunk) {
  return superclass<N>(R, D, rt_thunk_of(self)->fv);
}

}  // namespace qt
