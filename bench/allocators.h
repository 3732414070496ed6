// The allocators the heap's benchmarks stand beside: the C library's
// malloc, mimalloc and jemalloc, each called through its own entry points
// so that one binary holds all three.  Linked the ordinary way, either
// library would replace malloc for the whole process (the runtime's own
// tables, the C library baseline).  So jemalloc comes from its static
// archive with every name it defines prefixed by bench_je_ (the build
// renames them), and mimalloc, which Debian ships as a shared library
// only, is loaded with its names kept local and called by address.
#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" void *bench_je_malloc(size_t);
extern "C" void bench_je_free(void *);

namespace bench {

struct Allocator {
  const char *name;
  void *(*alloc)(size_t);
  void (*release)(void *);
};

inline const Allocator kLibc = {"malloc", malloc, free};
inline const Allocator kJemalloc = {"jemalloc", bench_je_malloc, bench_je_free};

inline const Allocator &mimalloc() {
  static const Allocator a = [] {
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    constexpr int kDeep = 0;  // the sanitizers refuse RTLD_DEEPBIND
#else
    constexpr int kDeep = RTLD_DEEPBIND;
#endif
#else
    constexpr int kDeep = RTLD_DEEPBIND;
#endif
    void *h = dlopen(QUON_MIMALLOC_LIBRARY, RTLD_NOW | RTLD_LOCAL | kDeep);
    if (!h) {
      fprintf(stderr, "bench: cannot load %s: %s\n", QUON_MIMALLOC_LIBRARY, dlerror());
      abort();
    }
    return Allocator{"mimalloc", reinterpret_cast<void *(*)(size_t)>(dlsym(h, "mi_malloc")),
                     reinterpret_cast<void (*)(void *)>(dlsym(h, "mi_free"))};
  }();
  return a;
}

// The allocator of a name ("malloc", "mimalloc", "jemalloc"), or null.
inline const Allocator *allocator_named(const char *name) {
  if (!strcmp(name, kLibc.name)) return &kLibc;
  if (!strcmp(name, kJemalloc.name)) return &kJemalloc;
  if (!strcmp(name, "mimalloc")) return &mimalloc();
  return nullptr;
}

}  // namespace bench
