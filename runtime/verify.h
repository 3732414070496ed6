// The heap verifier: checks that every reference slot of an object (as
// layout.h reports them) holds 0 or a reference to the start of an object
// of the heap, of a compact region or of static data, with tag bits that
// agree with that object:
//   evaluated constructor   its descriptor's tag bits
//   function value          min(arity, 7)
//   partial application     min(arity left, 7)
//   anything else           0 (suspended computations, indirections and
//                           every unlifted runtime object)
// Tag 0 is accepted on every object.  The caller says what the heap's
// object starts are; static objects are recognised as lying in a loaded
// object file.  Nothing is evaluated, allocated or changed.  The
// collector's heap check (below) reads every reference slot of the heap
// through the same check (verify.cpp, check_reference).
#pragma once

#include <string>

#include "quon/rt/object.h"

namespace rt {

using ObjectStart = bool (*)(const void *);

// "" when o is sound, else a message naming o, the first bad slot (word
// offset from the object's start), the word in it and what is wrong.
QN_TEST_EXPORT std::string verify_object(rt_obj *o, ObjectStart is_object_start);

// Verifies every object reachable from root, following reference slots
// (explicit work list, no native recursion); "" or the first fault found.
// *visited, if given, receives the number of objects verified.
QN_TEST_EXPORT std::string verify_reachable(rt_word root, ObjectStart is_object_start, size_t *visited = nullptr);

// The same check for one reference, wherever it is held: "" or what is wrong.
QN_TEST_EXPORT std::string verify_reference(rt_word ref, ObjectStart is_object_start);

}  // namespace rt

// The collector's heap check, run with the world stopped when the heap's
// stress mode or a test asks for it (verify_after, allocation.h); each
// ends the program with what it found (at most ten faults) if any:
//   verify_heap          after a collection: every reference slot of every
//                        live object is sound (as above; a word outside
//                        the heap is taken as static data, an object whose
//                        descriptor is not written yet as being built), its
//                        layout fits its allocation
//   verify_generations   before a collection: the barriers' invariant (see
//                        "Generations", collector.h)
//   verify_marked        at the finish of marking that ran with the
//                        program: the marked objects are closed under their
//                        references
namespace gc {
void verify_heap();
void verify_generations();
void verify_marked();
}  // namespace gc
