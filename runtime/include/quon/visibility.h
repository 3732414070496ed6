/*
 * quon/visibility.h -- the one spelling of what a library exports.
 *
 * Every library, the runtime included, is compiled with hidden visibility
 * and linked with a version script: a name leaves the library only when its
 * declaration is marked public here and the library's export list holds it
 * (the build checks that the two agree).
 *   QN_EXPORT      one declaration the library exports
 *   QN_HIDDEN      one declaration that stays inside the library
 *   QN_PUBLIC_BEGIN / QN_PUBLIC_END
 *                  bracket a public header: every function and variable
 *                  declared between them is exported by the library that
 *                  defines it (static inline functions stay in their caller)
 *   QN_TEST_EXPORT an internal of the runtime that the test programs read
 *                  because nothing public offers it; runtime/test-exports.txt
 *                  lists each one, and nothing else may carry the mark
 */
#ifndef QUON_VISIBILITY_H
#define QUON_VISIBILITY_H

#define QN_EXPORT __attribute__((visibility("default")))
#define QN_HIDDEN __attribute__((visibility("hidden")))
#define QN_PUBLIC_BEGIN _Pragma("GCC visibility push(default)")
#define QN_PUBLIC_END _Pragma("GCC visibility pop")
#define QN_TEST_EXPORT QN_EXPORT

#endif
