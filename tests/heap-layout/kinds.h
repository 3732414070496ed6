// One object of every kind the runtime allocates, each holding fresh
// objects of known contents that nothing else refers to, and a reader
// that checks every field of it.  The kinds test builds each on a thread
// of its own, collects with the heap check on and reads them back; the
// helper program (helper/export_kinds.cpp) builds the kinds a compact
// region holds in another process, and the test imports them there.  What
// a region holds is built from descriptors of the shared libraries only,
// which an import in another process finds again.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "probes.h"
#include "quon/abi.h"
#include "quon/export.h"
#include "quon/rt.h"
#include "quon/rt/symbols.h"

namespace kinds {

// References held while a builder allocates lie in memory the collector
// scans (a std::vector of its own would keep them out of its sight).
using Refs = probe::Refs;

// A fresh box of a number no small-number table holds.
constexpr int64_t kBase = int64_t{1} << 40;
// The box holds kBase + n, so box(1) holds 1099511627777; Found::box compares field 0 against the
// same kBase + n, so builder and reader must pass the same n.
inline rt_word box(int64_t n) { return quon_mk_int(kBase + n); }

// Called with every fresh object a builder puts in a field (the test
// watches them with finalizers); nothing by default.
inline void (*watch)(rt_word field) = [](rt_word) {};
// Only builders call this for field contents; readers use plain box for the arguments they pass,
// so those are never watched.
inline rt_word fresh(int64_t n) {
  rt_word b = box(n);
  watch(b);
  return b;
}

// Both builders and readers look descriptors up through this, so a reader can compare descriptor
// addresses directly with those a builder used.
inline const rt_info *prim_con(const char *module, const char *name) {
  return static_cast<const rt_info *>(rt_lookup("quon-prim", module, name, "con"));
}
// n - 1 commas in parentheses: 3 gives "(,,)" and 64 gives 63 commas; every caller here passes n
// of 2 or more.
inline std::string tuple_name(size_t n) { return "(" + std::string(n - 1, ',') + ")"; }
// The tuple's arity comes from fields.size(), so its descriptor is the one tuple_name picks for
// that count.
inline rt_word tuple(rt_regs *R, const Refs &fields) {
  return rt_con(R, prim_con("Quon.Tuple", tuple_name(fields.size()).c_str()), fields.data(), fields.size());
}
// Gives fields the boxes of from, from + 1, ...: (3, 10) gives 10, 11 and 12. They are gathered in
// Refs so that each one stays in the collector's sight while the next is allocated.
inline rt_word tuple_of_fresh(rt_regs *R, size_t n, int64_t from) {
  Refs f;
  for (size_t k = 0; k < n; k++) f.push_back(fresh(from + static_cast<int64_t>(k)));
  return tuple(R, f);
}

// What a reader found wrong, or nothing.
struct Found {
  // Empty while every check has passed; otherwise it holds the first mismatch only.
  std::string what;
  // Later findings are dropped, so a reader reports the earliest field that differs.
  void wrong(const std::string &w) {
    if (what.empty()) what = w;
  }
  void box(rt_word v, int64_t n, const std::string &where) {
    // A box passes only when it is non-null, has the I# descriptor and holds the raw number kBase
    // + n in field 0.
    if (!v || rt_info_ref(v) != prim_con("Quon.Types", "I#") || rt_field(v, 0) != static_cast<rt_word>(kBase + n))
      wrong(where + ": not the box of " + std::to_string(n));
  }
  void tuple(rt_regs *R, rt_word v, size_t n, int64_t from, const std::string &where) {
    // Evaluated first because a reader may be handed a suspended computation or a region's copy of
    // one.
    v = rt_eval(R, v);
    // wrong returns void, so returning its result ends the check before any field of a non-tuple
    // is read.
    if (rt_info_ref(v) != prim_con("Quon.Tuple", tuple_name(n).c_str())) return wrong(where + ": not a tuple of " + std::to_string(n));
    // Field k must be the box of from + k, the layout tuple_of_fresh builds.
    for (size_t k = 0; k < n; k++) box(rt_field(v, k), from + static_cast<int64_t>(k), where + " field " + std::to_string(k));
  }
  void bytes(rt_word ba, size_t n, uint8_t seed, const std::string &where) {
    // The size is checked first, so the byte loop never reads past an array of the wrong length.
    if (rt_bytearray_size(ba) != n) return wrong(where + ": size " + std::to_string(rt_bytearray_size(ba)));
    for (size_t k = 0; k < n; k++)
      if (rt_bytearray_data(ba)[k] != static_cast<uint8_t>(seed + k * 7)) return wrong(where + ": byte " + std::to_string(k));
  }
};
inline void fill(rt_word ba, uint8_t seed) {
  // Writes the pattern Found::bytes expects, over the length the array itself reports.
  for (size_t k = 0; k < rt_bytearray_size(ba); k++) rt_bytearray_data(ba)[k] = static_cast<uint8_t>(seed + k * 7);
}

// Test code behind the functions and computations below: each gives its
// contents back as a tuple.
inline RT_ENTRY(fun_code) {  // a function of one argument with free variables
  // Fields 0 and 1 are references and field 2 is a raw word. The word is boxed with quon_mk_int so
  // the result tuple holds only references, and readers unwrap it with quon_int.
  rt_con_obj *f = rt_con_of(self);
  return tuple(R, {f->field[0], f->field[1], quon_mk_int(static_cast<int64_t>(f->field[2])), a0});
}
// The function-value builder installs this descriptor on a raw allocation, so calls to that object
// run fun_code.
inline const rt_info fun_info = {fun_code, "quon-test:Kinds.fun", "p", 2, 1, RT_FUN, 1, 1, 0, 0};
inline RT_ENTRY(thunk_code) {
  // Free variables mirror the function's: two references and then a raw word, all returned in one
  // tuple.
  rt_thunk_obj *t = rt_thunk_of(self);
  return tuple(R, {t->fv[0], t->fv[1], quon_mk_int(static_cast<int64_t>(t->fv[2]))});
}
inline const rt_info thunk_info = {thunk_code, "quon-test:Kinds.thunk", nullptr, 2, 1, RT_THUNK, 0, 0, 0, 0};
inline RT_ENTRY(raising_code) {
  // The "raising computation" row compares this message verbatim, both in its reader and as its
  // region text.
  rt_raise(R, rt_error_exc(R, "kinds: the raising computation's own message"));
}
inline const rt_info raising_info = {raising_code, "quon-test:Kinds.raising", nullptr, 0, 0, RT_THUNK, 0, 0, 0, 0};
// Four arguments, a word among them: "pwpp".
inline RT_ENTRY(four_code) {
  // a1 is the word argument of "pwpp", so it alone is boxed; a0, a2 and a3 are returned as they
  // came.
  return tuple(R, {a0, quon_mk_int(static_cast<int64_t>(a1)), a2, a3});
}
QN_FUN_VALUE(inline, four, four_code, "quon-test:Kinds.four", "pwpp", 4, 0);
// Three arguments of kinds the descriptor does not list.
inline RT_ENTRY(unlisted_code) {
  // All three arguments go back unchanged, so the reader can check them as boxes.
  return tuple(R, {a0, a1, a2});
}
QN_FUN_VALUE(inline, unlisted, unlisted_code, "quon-test:Kinds.unlisted", nullptr, 3, 0);

// Takes Refs by value, so the arguments stay in scanned memory during the call. The result may be
// a computation, which is why readers pass it to rt_eval.
inline rt_word apply(rt_regs *R, rt_word f, Refs args) { return rt_apply(R, f, args.size(), args.data()); }
// A frozen array: frozen dirty in place, as the unsafe freeze leaves it, or
// frozen clean, a state only the runtime sets: its frozen copy.
inline rt_word frozen(rt_regs *R, rt_word a, const rt_info &info) {
  // The clean states come from the runtime's freeze of the whole range, which returns a copy; the
  // array passed in is then left unused.
  if (&info == &rt_MUT_ARR_PTRS_FROZEN_CLEAN_info) return rt_freezeArray(R, a, 0, rt_array_count(a), 0, 0);
  if (&info == &rt_SMALL_MUT_ARR_PTRS_FROZEN_CLEAN_info)
    return rt_freezeSmallArray(R, a, 0, rt_array_count(a), 0, 0);
  // Any other descriptor is written over the array's own header, so the same object is returned in
  // the new state.
  rt_obj_of(a)->info = RT_DESC(info);
  return a;
}
// Raw word stored in non-reference fields and arguments; readers compare it after quon_int.
constexpr int64_t kWord = 0x5eed;

// One kind.  `build` returns an object of kind `kind`; `also` receives
// what the object needs alive beside it without holding it (a weak
// pointer's key, the value a stable name names), or 0.  `check` reads every
// field back ("" when all are as built); `copy` says it reads a region's
// copy (of the object, or of its value for a suspended computation).
// `region`: nullptr when a compact region holds the kind, else what the
// exception of compactAdd# says.
struct Kind {
  const char *name;
  // The test expects the built object's descriptor kind to equal this.
  rt_kind kind;
  rt_word (*build)(rt_regs *R, rt_word *also);
  // Given the object, the `also` word from build, and copy set only when reading a region's copy.
  // The copy flag lets checks that hold only for the original (indirection, alignment) be skipped.
  std::string (*check)(rt_regs *R, rt_word v, rt_word also, bool copy);
  // The test matches this against the start of the compaction exception's text. Rows with nullptr
  // are the ones the helper exports and the import test reads.
  const char *region;
};

// Region texts for the refused kinds; only their prefix is matched.
constexpr const char *kFunction = "compaction failed: cannot compact a function";
constexpr const char *kMutable = "compaction failed: cannot compact a mutable or runtime object";

// Every rt_kind must appear either here or in kUnbuilt, as enforced by the static_assert at the
// end.
inline constexpr Kind kTable[] = {
    {"constructor of a word", RT_CON,
     [](rt_regs *, rt_word *) { return box(1); },
     [](rt_regs *, rt_word v, rt_word, bool) {
       Found f;
       // The box here is the constructor itself and it holds a raw number, so this row watches
       // nothing.
       f.box(v, 1, "box");
       return f.what;
     },
     nullptr},
    {"constructor of references", RT_CON,
     [](rt_regs *R, rt_word *) { return tuple_of_fresh(R, 3, 10); },
     [](rt_regs *R, rt_word v, rt_word, bool) {
       Found f;
       f.tuple(R, v, 3, 10, "triple");
       return f.what;
     },
     nullptr},
    {"constructor of 64 references", RT_CON,
     [](rt_regs *R, rt_word *) { return tuple_of_fresh(R, 64, 100); },
     [](rt_regs *R, rt_word v, rt_word, bool) {
       Found f;
       f.tuple(R, v, 64, 100, "64-tuple");
       return f.what;
     },
     nullptr},
    {"constructor of references and words", RT_CON,
     [](rt_regs *R, rt_word *) {
       // Fields 0 to 2 are references and 3 to 5 are raw words. The reader checks the words as raw
       // values and the references as boxes 20 to 22.
       rt_word fields[6] = {fresh(20), fresh(21), fresh(22), 0x1111, 0x2222, 3};
       return rt_con(R, prim_con("Quon.Types", "TyCon"), fields, 6);
     },
     [](rt_regs *, rt_word v, rt_word, bool) {
       Found f;
       if (rt_info_ref(v) != prim_con("Quon.Types", "TyCon")) return std::string("not a TyCon");
       for (int k = 0; k < 3; k++) f.box(rt_field(v, k), 20 + k, "reference " + std::to_string(k));
       if (rt_field(v, 3) != 0x1111 || rt_field(v, 4) != 0x2222 || rt_field(v, 5) != 3) f.wrong("words");
       return f.what;
     },
     nullptr},
    {"constructor without fields", RT_CON,
     [](rt_regs *, rt_word *) { return quon_nil(); },
     [](rt_regs *, rt_word v, rt_word, bool) {
       // [] has no fields, so comparing descriptors is the whole check.
       return rt_info_ref(v) == rt_info_ref(quon_nil()) ? std::string() : std::string("not []");
     },
     nullptr},
    {"function value with free variables", RT_FUN,
     [](rt_regs *R, rt_word *) {
       // The raw allocation has room for a header and three fields. The descriptor, cost centre
       // and all three fields are set below before the object is returned, so no field is left
       // unset.
       auto *o = rt_con_of(rt_ref(rt_alloc(R, RT_HDR_WORDS + 3), 0));
       o->info = RT_DESC(fun_info);
       o->ccs = RT_CCS_DONT_CARE;
       o->field[0] = fresh(30);
       o->field[1] = fresh(31);
       o->field[2] = kWord;
       return rt_ref(o, 1);
     },
     [](rt_regs *R, rt_word v, rt_word, bool) {
       Found f;
       // Applying one more argument, box(33), runs fun_code; the reader ignores that argument in
       // field 3 of the result.
       rt_word t = rt_eval(R, apply(R, v, {box(33)}));
       f.box(rt_field(t, 0), 30, "free variable 0");
       f.box(rt_field(t, 1), 31, "free variable 1");
       if (quon_int(rt_field(t, 2)) != kWord) f.wrong("word free variable");
       return f.what;
     },
     kFunction},
    {"suspended computation", RT_THUNK,
     [](rt_regs *R, rt_word *) {
       // Same free-variable layout as the function: two fresh boxes and then kWord as a raw word.
       rt_word fv[3] = {fresh(40), fresh(41), kWord};
       return rt_thunk(R, &thunk_info, fv, 3);
     },
     [](rt_regs *R, rt_word v, rt_word, bool) {
       Found f;
       rt_word t = rt_eval(R, v);
       f.box(rt_field(t, 0), 40, "free variable 0");
       f.box(rt_field(t, 1), 41, "free variable 1");
       if (quon_int(rt_field(t, 2)) != kWord) f.wrong("word free variable");
       return f.what;
     },
     nullptr},
    {"suspended application", RT_THUNK,
     [](rt_regs *R, rt_word *) {
       rt_word args[4] = {fresh(50), kWord, fresh(52), fresh(53)};
       // Arguments follow "pwpp", with the raw word in position 1. All four are given, so this
       // builds a suspended call of four rather than a partial one.
       return rt_ap_thunk(R, QN_REF(four), args, 4);
     },
     [](rt_regs *R, rt_word v, rt_word, bool) {
       Found f;
       rt_word t = rt_eval(R, v);
       f.box(rt_field(t, 0), 50, "argument 0");
       if (quon_int(rt_field(t, 1)) != kWord) f.wrong("word argument");
       f.box(rt_field(t, 2), 52, "argument 2");
       f.box(rt_field(t, 3), 53, "argument 3");
       return f.what;
     },
     nullptr},
    {"partial application", RT_PAP,
     [](rt_regs *R, rt_word *) { return apply(R, QN_REF(four), {fresh(60), kWord, fresh(62)}); },
     [](rt_regs *R, rt_word v, rt_word, bool) {
       Found f;
       // box(63) is the fourth argument, which saturates four; field 3 of the result is not
       // checked.
       rt_word t = rt_eval(R, apply(R, v, {box(63)}));
       f.box(rt_field(t, 0), 60, "argument 0");
       if (quon_int(rt_field(t, 1)) != kWord) f.wrong("word argument");
       f.box(rt_field(t, 2), 62, "argument 2");
       return f.what;
     },
     kFunction},
    {"partial application of a function without argument kinds", RT_PAP,
     [](rt_regs *R, rt_word *) { return apply(R, QN_REF(unlisted), {fresh(70), fresh(71)}); },
     [](rt_regs *R, rt_word v, rt_word, bool) {
       Found f;
       // unlisted takes three arguments and was given two, so box(72) completes the call.
       rt_word t = rt_eval(R, apply(R, v, {box(72)}));
       f.box(rt_field(t, 0), 70, "argument 0");
       f.box(rt_field(t, 1), 71, "argument 1");
       return f.what;
     },
     kFunction},
    {"evaluated computation", RT_IND,
     [](rt_regs *R, rt_word *) {
       rt_word fv[3] = {fresh(80), fresh(81), kWord};
       rt_word t = rt_thunk(R, &thunk_info, fv, 3);
       // Forcing the thunk is what turns it into an indirection to its value. The value is not
       // kept here; it is read back through t.
       rt_eval(R, t);
       return t;
     },
     [](rt_regs *R, rt_word v, rt_word, bool copy) {
       Found f;
       // A region holds the value in place of the indirection, so the kind is checked only on the
       // original.
       if (!copy && rt_info_ref(v)->kind != RT_IND) f.wrong("not an indirection");
       rt_word t = rt_eval(R, v);
       f.box(rt_field(t, 0), 80, "value field 0");
       f.box(rt_field(t, 1), 81, "value field 1");
       return f.what;
     },
     nullptr},
    {"raising computation", RT_RAISING,
     [](rt_regs *R, rt_word *) {
       rt_word t = rt_thunk(R, &raising_info, nullptr, 0);
       rt_word exc;
       // Catching the raise leaves t in the raising state the row's kind names; the exception
       // itself is not needed here.
       rt::guard(R, [&] { rt_eval(R, t); }, &exc);
       return t;
     },
     [](rt_regs *R, rt_word v, rt_word, bool) {
       if (rt_info_ref(v)->kind != RT_RAISING) return std::string("not raising");
       rt_word exc = 0;
       // guard reports true when the evaluation raised, and the raised exception is stored in exc.
       if (!rt::guard(R, [&] { rt_eval(R, v); }, &exc)) return std::string("raised nothing");
       return std::string(rt_exception_text(exc)) == "kinds: the raising computation's own message"
                  ? std::string()
                  : std::string("the message is ") + rt_exception_text(exc);
     },
     "kinds: the raising computation's own message"},
    {"byte array", RT_BYTEARRAY,
     [](rt_regs *R, rt_word *) {
       // 13 is not a multiple of the word size, so the pattern also covers a partial last word.
       rt_word b = rt_newByteArray(R, 13, 0, 0, 0, 0);
       fill(b, 1);
       return b;
     },
     [](rt_regs *, rt_word v, rt_word, bool) {
       Found f;
       f.bytes(v, 13, 1, "bytes");
       return f.what;
     },
     nullptr},
    {"large byte array", RT_BYTEARRAY,
     [](rt_regs *R, rt_word *) {
       // The size is odd, and the reader walks every one of its bytes.
       rt_word b = rt_newByteArray(R, 100003, 0, 0, 0, 0);
       fill(b, 2);
       return b;
     },
     [](rt_regs *, rt_word v, rt_word, bool) {
       Found f;
       f.bytes(v, 100003, 2, "bytes");
       return f.what;
     },
     nullptr},
    {"aligned byte array", RT_BYTEARRAY,
     [](rt_regs *R, rt_word *) {
       rt_word b = rt_newAlignedPinnedByteArray(R, 100, 64, 0, 0, 0);
       fill(b, 3);
       return b;
     },
     [](rt_regs *, rt_word v, rt_word, bool copy) {
       Found f;
       f.bytes(v, 100, 3, "bytes");
       // Alignment is checked only on the original; a region's copy is read for its bytes alone.
       if (!copy && reinterpret_cast<uintptr_t>(rt_bytearray_data(v)) % 64) f.wrong("not aligned");
       return f.what;
     },
     nullptr},
    {"large aligned byte array", RT_BYTEARRAY,
     [](rt_regs *R, rt_word *) {
       rt_word b = rt_newAlignedPinnedByteArray(R, 10000, 4096, 0, 0, 0);
       fill(b, 4);
       return b;
     },
     [](rt_regs *, rt_word v, rt_word, bool copy) {
       Found f;
       f.bytes(v, 10000, 4, "bytes");
       if (!copy && reinterpret_cast<uintptr_t>(rt_bytearray_data(v)) % 4096) f.wrong("not aligned");
       return f.what;
     },
     nullptr},
    {"mutable array", RT_ARRAY,
     [](rt_regs *R, rt_word *) {
       rt_word a = rt_newArray(R, 5, 0, 0, 0, 0);
       // Elements go in through rt_array_store, the same call the frozen arrays below use before
       // they are frozen.
       for (int k = 0; k < 5; k++) rt_array_store(R, a, k, fresh(200 + k));
       return a;
     },
     [](rt_regs *, rt_word v, rt_word, bool) {
       Found f;
       if (rt_array_count(v) != 5) return std::string("count");
       for (int k = 0; k < 5; k++) f.box(rt_array_elems(v)[k], 200 + k, "element " + std::to_string(k));
       return f.what;
     },
     kMutable},
    {"frozen array", RT_ARRAY,
     [](rt_regs *R, rt_word *) {
       rt_word a = rt_newArray(R, 129, 0, 0, 0, 0);
       for (int k = 0; k < 129; k++) rt_array_store(R, a, k, fresh(300 + k));
       // 129 elements, then frozen dirty in place, so the returned array is the one filled here.
       return frozen(R, a, rt_MUT_ARR_PTRS_FROZEN_DIRTY_info);
     },
     [](rt_regs *, rt_word v, rt_word, bool) {
       Found f;
       if (rt_array_count(v) != 129) return std::string("count");
       for (int k = 0; k < 129; k++) f.box(rt_array_elems(v)[k], 300 + k, "element " + std::to_string(k));
       return f.what;
     },
     nullptr},
    {"large frozen array", RT_ARRAY,
     [](rt_regs *R, rt_word *) {
       rt_word a = rt_newArray(R, 5000, 0, 0, 0, 0);
       for (int k = 0; k < 5000; k++) rt_array_store(R, a, k, fresh(1000 + k));
       // Frozen clean, so the returned object is the runtime's copy, and the array filled here is
       // dropped.
       return frozen(R, a, rt_MUT_ARR_PTRS_FROZEN_CLEAN_info);
     },
     [](rt_regs *, rt_word v, rt_word, bool) {
       Found f;
       if (rt_array_count(v) != 5000) return std::string("count");
       for (int k = 0; k < 5000; k++) f.box(rt_array_elems(v)[k], 1000 + k, "element " + std::to_string(k));
       return f.what;
     },
     nullptr},
    {"small array", RT_SMALLARRAY,
     [](rt_regs *R, rt_word *) {
       rt_word a = rt_newSmallArray(R, 3, 0, 0, 0, 0);
       for (int k = 0; k < 3; k++) rt_smallarray_store(R, a, k, fresh(400 + k));
       return a;
     },
     [](rt_regs *, rt_word v, rt_word, bool) {
       Found f;
       if (rt_array_count(v) != 3) return std::string("count");
       for (int k = 0; k < 3; k++) f.box(rt_smallarray_elems(v)[k], 400 + k, "element " + std::to_string(k));
       return f.what;
     },
     kMutable},
    {"frozen small array", RT_SMALLARRAY,
     [](rt_regs *R, rt_word *) {
       rt_word a = rt_newSmallArray(R, 4, 0, 0, 0, 0);
       for (int k = 0; k < 4; k++) rt_smallarray_store(R, a, k, fresh(500 + k));
       // Frozen clean through the runtime, so a copy is returned, as in the large frozen array.
       return frozen(R, a, rt_SMALL_MUT_ARR_PTRS_FROZEN_CLEAN_info);
     },
     [](rt_regs *, rt_word v, rt_word, bool) {
       Found f;
       if (rt_array_count(v) != 4) return std::string("count");
       for (int k = 0; k < 4; k++) f.box(rt_smallarray_elems(v)[k], 500 + k, "element " + std::to_string(k));
       return f.what;
     },
     nullptr},
    {"mutable variable", RT_MUTVAR,
     [](rt_regs *R, rt_word *) { return rt_newMutVar(R, fresh(600), 0, 0, 0, 0); },
     [](rt_regs *, rt_word v, rt_word, bool) {
       Found f;
       // The contents are read straight from the object's value field, without a runtime call.
       f.box(reinterpret_cast<rt_mutvar_obj *>(rt_obj_of(v))->value, 600, "contents");
       return f.what;
     },
     kMutable},
    {"mailbox", RT_MVAR,
     [](rt_regs *R, rt_word *) {
       rt_word m = rt_newMVar(R, 0, 0, 0, 0, 0);
       // The mailbox starts empty, so the put stores fresh(610) as its contents.
       rt_putMVar(R, m, fresh(610), 0, 0, 0);
       return m;
     },
     [](rt_regs *R, rt_word v, rt_word, bool) {
       Found f;
       f.box(rt_readMVar(R, v, 0, 0, 0, 0), 610, "contents");
       return f.what;
     },
     kMutable},
    {"I/O port", RT_IOPORT,
     [](rt_regs *R, rt_word *) {
       rt_word p = rt_newIOPort(R, 0, 0, 0, 0, 0);
       rt_writeIOPort(R, p, fresh(620), 0, 0, 0);
       return p;
     },
     [](rt_regs *, rt_word v, rt_word, bool) {
       Found f;
       // The port's contents are read through the mailbox accessor rt_mvar_of.
       f.box(rt_mvar_of(v)->value, 620, "contents");
       return f.what;
     },
     kMutable},
    {"transactional variable", RT_TVAR,
     [](rt_regs *R, rt_word *) { return rt_newTVar(R, fresh(630), 0, 0, 0, 0); },
     [](rt_regs *R, rt_word v, rt_word, bool) {
       Found f;
       f.box(rt_readTVarIO(R, v, 0, 0, 0, 0), 630, "contents");
       return f.what;
     },
     kMutable},
    {"weak pointer", RT_WEAK,
     [](rt_regs *R, rt_word *also) {
       // Keyed on an aligned byte array, which lies behind padding in its
       // allocation: the key's mark is its allocation's.
       *also = rt_newAlignedPinnedByteArray(R, 40, 256, 0, 0, 0);
       fill(*also, 7);
       // The key is also handed back through `also`, so the test keeps it alive beside the weak
       // pointer and the pointer can still be dereferenced.
       return rt_mkWeakNoFinalizer(R, *also, fresh(641), 0, 0, 0);
     },
     [](rt_regs *R, rt_word v, rt_word also, bool) {
       Found f;
       // 1 means the pointer is alive; the value then comes back in R->ret[1].
       if (rt_deRefWeak(R, v, 0, 0, 0, 0) != 1) return std::string("dead");
       f.box(R->ret[1], 641, "value");
       f.bytes(also, 40, 7, "key");
       return f.what;
     },
     kMutable},
    {"stable name", RT_STABLENAME,
     [](rt_regs *R, rt_word *also) {
       *also = box(650);
       // The named value goes back through `also` so the reader can ask for its name again.
       return rt_makeStableName(R, *also, 0, 0, 0, 0);
     },
     [](rt_regs *R, rt_word v, rt_word also, bool) {
       // Naming the same object again must give the same stable-name object.
       if (rt_obj_of(rt_makeStableName(R, also, 0, 0, 0, 0)) != rt_obj_of(v)) return std::string("another name");
       return std::string();
     },
     kMutable},
    {"thread", RT_TSO,
     [](rt_regs *R, rt_word *) {
       // The builder returns its own thread. In the kinds test that thread has ended by the time
       // the object is read, so the label pair is reachable only through it.
       rt_word me = R->cur_thread;
       rt_labelThread(R, me, tuple_of_fresh(R, 2, 660), 0, 0, 0);
       return me;
     },
     [](rt_regs *R, rt_word v, rt_word, bool) {
       Found f;
       // 1 means a label is set; the label itself comes back in R->ret[1].
       if (rt_threadLabel(R, v, 0, 0, 0, 0) != 1) return std::string("no label");
       f.tuple(R, R->ret[1], 2, 660, "label");
       return f.what;
     },
     kMutable},
    {"byte-code object", RT_BCO,
     [](rt_regs *R, rt_word *) {
       // The byte-code object's parts are built apart: 24 bytes of pattern 5, two literals, one
       // pointer, an 8-byte bitmap of pattern 6, and arity 2.
       rt_word instrs = rt_newByteArray(R, 24, 0, 0, 0, 0);
       fill(instrs, 5);
       rt_word lits = rt_newArray(R, 2, 0, 0, 0, 0);
       rt_array_store(R, lits, 0, fresh(670));
       rt_array_store(R, lits, 1, fresh(671));
       rt_word ptrs = rt_newSmallArray(R, 1, fresh(672), 0, 0, 0);
       rt_word bitmap = rt_newByteArray(R, 8, 0, 0, 0, 0);
       fill(bitmap, 6);
       // The literals are frozen clean, so the object holds the runtime's copy and not lits.
       return rt_newBCO(R, instrs, frozen(R, lits, rt_MUT_ARR_PTRS_FROZEN_CLEAN_info), ptrs, 2, bitmap);
     },
     [](rt_regs *, rt_word v, rt_word, bool) {
       Found f;
       rt_bco_obj *b = rt_bco_of(v);
       f.bytes(b->instrs, 24, 5, "instructions");
       f.box(rt_array_elems(b->literals)[0], 670, "literal 0");
       f.box(rt_array_elems(b->literals)[1], 671, "literal 1");
       f.box(rt_smallarray_elems(b->ptrs)[0], 672, "pointer 0");
       f.bytes(b->bitmap, 8, 6, "bitmap");
       if (b->arity != 2) f.wrong("arity");
       return f.what;
     },
     kMutable},
    {"compact region and its blocks", RT_COMPACT,
     [](rt_regs *R, rt_word *) {
       // The value copied dies after the copy; the copy lives in the blocks.
       rt_word c = rt_compactNew(R, 512, 0, 0, 0, 0);
       Refs f;
       // Plain boxes, not fresh ones: they stay unwatched because the originals die after the
       // copy.
       for (int k = 0; k < 40; k++) f.push_back(box(700 + k));
       rt_compactAdd(R, c, tuple(R, f), 0, 0, 0);  // several blocks
       return c;
     },
     [](rt_regs *R, rt_word v, rt_word, bool) {
       // The copy is the last thing of the region; its blocks hold it in
       // one piece from some object start on: find it by its contents.
       size_t blocks = 0, bytes = 0;
       // Counts the blocks and adds up their sizes, which each step reports in R->ret[1].
       for (rt_word b = rt_compactGetFirstBlock(R, v, 0, 0, 0, 0); b; b = rt_compactGetNextBlock(R, v, b, 0, 0, 0)) {
         blocks++;
         bytes += R->ret[1];
       }
       if (blocks < 2) return std::string("fewer than two blocks");
       // Also follows the region's own block list and requires each block's descriptor to be of
       // the block kind.
       for (auto *b = reinterpret_cast<rt_compact_block *>(rt_compact_of(v)->first); b; b = b->next)
         if (rt_info_of(reinterpret_cast<rt_obj *>(b))->kind != RT_COMPACT_BLOCK) return std::string("a block's kind");
       // The region's reported size must cover at least the sum of its blocks.
       if (rt_compactSize(R, v, 0, 0, 0, 0) < bytes) return std::string("size");
       const auto *tuple40 = prim_con("Quon.Tuple", tuple_name(40).c_str());
       for (rt_word b = rt_compactGetFirstBlock(R, v, 0, 0, 0, 0); b; b = rt_compactGetNextBlock(R, v, b, 0, 0, 0)) {
         auto *w = reinterpret_cast<rt_word *>(b);
         // Scans each block word by word, from word 2 to its end (8-byte words), for the
         // 40-tuple's descriptor. The first match is taken as the copy's root and read as boxes
         // 700 to 739.
         for (size_t k = 2; k < R->ret[1] / 8; k++)
           if (w[k] == RT_DESC(*tuple40)) {
             Found f;
             f.tuple(R, rt_ref(w + k, tuple40->ptag), 40, 700, "root");
             return f.what;
           }
       }
       return std::string("the copy is not in the blocks");
     },
     kMutable},
    {"prompt tag", RT_PROMPTTAG,
     [](rt_regs *R, rt_word *) { return rt_newPromptTag(R, 0, 0, 0, 0, 0); },
     [](rt_regs *, rt_word v, rt_word, bool) {
       // The check compares the descriptor's address with the runtime's prompt-tag descriptor.
       return rt_info_ref(v) == &rt_prompttag_info ? std::string() : std::string("not a prompt tag");
     },
     kMutable},
};
// Copies kTable into a vector, which the tests iterate row by row.
inline std::vector<Kind> table() { return {std::begin(kTable), std::end(kTable)}; }

// The kinds of the runtime's list (RT_KINDS) that no row above builds, and
// why.  Every kind is built above or named here: a kind the list gains
// fails the build until it is one or the other.
struct Unbuilt {
  rt_kind kind;
  const char *why;
};
// Each entry names a kind with no row in kTable, together with the reason.
inline constexpr Unbuilt kUnbuilt[] = {
    {RT_CAF, "a constant is static data: the runtime allocates none"},
    {RT_OTHER, "no object has it"},
    {RT_COMPACT_BLOCK, "the blocks of the compact region built above, read with it"},
};
// Expands the runtime's RT_KINDS list into an array and requires each kind to appear in exactly
// one of kTable and kUnbuilt. built == unbuilt is caught both when a kind is in neither and when
// it is in both. RT_COMPACT_BLOCK, for example, has no row but is named in kUnbuilt, so it passes.
constexpr bool every_kind_answered() {
#define KINDS_ITEM_(kind, number, name) kind,
  constexpr rt_kind all[] = {RT_KINDS(KINDS_ITEM_)};
#undef KINDS_ITEM_
  for (rt_kind k : all) {
    bool built = false, unbuilt = false;
    for (const Kind &row : kTable) built = built || row.kind == k;
    for (const Unbuilt &u : kUnbuilt) unbuilt = unbuilt || u.kind == k;
    if (built == unbuilt) return false;
  }
  return true;
}
// Evaluated at compile time, so a kind missing from both tables stops the build.
static_assert(every_kind_answered(), "a kind of RT_KINDS that kinds.h neither builds nor names in kUnbuilt");

}  // namespace kinds
