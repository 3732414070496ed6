// Every kind of object the runtime allocates (kinds.h), each built on a
// thread of its own so that only the object holds its fields: after
// collections with the heap check on, and allocations that reuse what the
// collections freed, every field reads back as built, and no field was
// ever found unreachable (each is watched by a finalizer).  The kinds a
// compact region holds are copied into regions and read back, here and,
// exported by a helper program, imported in this process with its
// libraries at other addresses; the others are refused with the
// compaction error.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "kinds.h"
#include "probes.h"
#include "quon/rt/continuation.h"

extern char **environ;

namespace {

// Fields found unreachable, by the name of their kind: of the fields
// watched since the present watch began (a finalizer of an earlier test's
// field may run during this one).
std::mutex lost_lock;
std::vector<std::string> lost;
std::set<const void *> watched;
thread_local const char *building;  // the kind being built on this thread

void found_dead(void *obj, void *kind) {
  std::lock_guard<std::mutex> g(lost_lock);
  if (watched.erase(obj)) lost.push_back(static_cast<const char *>(kind));
}
void watch_field(rt_word field) {
  if (rt_heap_object_start(rt_obj_of(field)) != rt_obj_of(field)) return;  // static
  {
    std::lock_guard<std::mutex> g(lost_lock);
    watched.insert(rt_obj_of(field));
  }
  rt_heap_finalizer(rt_obj_of(field), found_dead, const_cast<char *>(building));
}

// Starts watching: collections check the heap, and fields found dead are
// recorded until the returned guard ends.
struct Watching {
  Watching() {
    kinds::watch = watch_field;
    std::lock_guard<std::mutex> g(lost_lock);
    lost.clear();
    watched.clear();
    rt_heap_set_stress(0, 1);
  }
  ~Watching() {
    rt_heap_set_stress(probe::stress_every(), probe::stressed());
    kinds::watch = [](rt_word) {};
    std::lock_guard<std::mutex> g(lost_lock);
    watched.clear();
  }
  std::vector<std::string> found_dead() {
    std::lock_guard<std::mutex> g(lost_lock);
    return lost;
  }
};

// Collections, each followed by allocations that take the lines it freed
// and overwrite them: a field freed under its object then reads wrong.
void collect_and_reuse(rt_regs *R) {
  for (int round = 0; round < 3; round++) {
    rt_collect();
    for (long k = 0; k < probe::scaled(1000000, 20); k++) quon_cons(quon_mk_int(-k), quon_nil());
  }
  rt_collect();
}

// The kinds, built each on a thread of its own into the slots (object,
// what it needs beside it).
rt_word *build_apart(const std::vector<kinds::Kind> &table) {
  auto *slots = static_cast<rt_word *>(rt_root_alloc(2 * table.size() * sizeof(rt_word)));
  for (size_t k = 0; k < table.size(); k++) {
    std::thread t([&, k] {
      building = table[k].name;
      slots[2 * k] = table[k].build(rt_self(), &slots[2 * k + 1]);
    });
    probe::outside([&] { t.join(); });
  }
  return slots;
}

TEST(Kinds, EveryKindKeepsItsFieldsThroughCollections) {
  rt_regs *R = rt_self();
  const auto table = kinds::table();
  Watching w;
  rt_word *slots = build_apart(table);
  collect_and_reuse(R);
  for (size_t k = 0; k < table.size(); k++) {
    EXPECT_EQ(rt_info_ref(slots[2 * k])->kind, table[k].kind) << table[k].name;
    EXPECT_EQ(table[k].check(R, slots[2 * k], slots[2 * k + 1], false), "") << table[k].name;
  }
  EXPECT_EQ(w.found_dead(), std::vector<std::string>{});
  rt_root_free(slots);
}

// A captured continuation not yet resumed: its frames hold a value that
// nothing else refers to, and only the thread that captured it may resume
// it, so that thread waits while this one collects.
TEST(Kinds, ACapturedContinuationKeepsItsFramesThroughCollections) {
  rt_regs *R = rt_self();
  Watching w;
  std::mutex m;
  std::condition_variable cv;
  int stage = 0;  // 1: captured, 2: collected
  std::string found = "not resumed";
  auto *k = static_cast<rt_word *>(rt_root_alloc(sizeof(rt_word)));
  std::thread t([&] {
    rt_regs *R = rt_self();
    building = "continuation";
    rt_word tag = rt_newPromptTag(R, 0, 0, 0, 0, 0);
    auto act = [&](auto f) { return probe::function(R, "v", [f](rt_regs *R, const rt_word *) { return f(R); }); };
    rt_word keep = probe::function(R, "pv", [k](rt_regs *, const rt_word *a) {
      *k = a[0];
      return rt_word{0};
    });
    rt_word r = rt_prompt(R, tag, act([tag, keep](rt_regs *R) {
                            rt_word x = kinds::fresh(900);
                            rt_word y = rt_control0(R, tag, keep, 0, 0, 0);
                            return kinds::tuple(R, {x, y});
                          }),
                          0, 0, 0);
    {
      std::unique_lock<std::mutex> g(m);
      stage = r == 0 ? 1 : -1;
      cv.notify_all();
    }
    probe::outside([&] {
      std::unique_lock<std::mutex> g(m);
      cv.wait(g, [&] { return stage == 2; });
    });
    rt_word give[2] = {act([](rt_regs *) { return kinds::box(901); }), 0};
    kinds::Found f;
    f.tuple(R, rt_apply(R, *k, 2, give), 2, 900, "resumed");
    found = f.what;
  });
  probe::outside([&] {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return stage != 0; });
  });
  ASSERT_EQ(stage, 1);
  collect_and_reuse(R);
  {
    std::lock_guard<std::mutex> g(m);
    stage = 2;
    cv.notify_all();
  }
  probe::outside([&] { t.join(); });
  EXPECT_EQ(found, "");
  EXPECT_EQ(w.found_dead(), std::vector<std::string>{});
  rt_root_free(k);
}

// Every kind into a region of its own: the copy reads back as built (a
// suspended computation is copied as its value), or the copy is refused.
TEST(Kinds, RegionsHoldTheKindsTheyCanAndRefuseTheOthers) {
  rt_regs *R = rt_self();
  for (const kinds::Kind &kind : kinds::table()) {
    SCOPED_TRACE(kind.name);
    probe::Refs held(2);
    held[0] = kind.build(R, &held[1]);
    rt_word c = rt_compactNew(R, 1024, 0, 0, 0, 0);
    rt_word copy = 0;
    auto e = probe::escaped(R, [&] { copy = rt_compactAdd(R, c, held[0], 0, 0, 0); });
    if (!kind.region) {
      ASSERT_FALSE(e.has_value()) << rt_exception_text(*e);
      EXPECT_EQ(rt_compactContains(R, c, copy, 0, 0, 0), 1u);
      EXPECT_EQ(kind.check(R, copy, held[1], true), "");
    } else {
      ASSERT_TRUE(e.has_value());
      EXPECT_EQ(std::string(rt_exception_text(*e)).rfind(kind.region, 0), 0u) << rt_exception_text(*e);
    }
  }
}

// The helper's images: the address of quon-prim's I# descriptor there,
// then per kind its name, its root and its blocks.
struct Image {
  std::string name;
  rt_word root = 0;
  std::vector<std::string> blocks;
};

TEST(Kinds, ImportedInAnotherProcessTheyReadBackAsBuilt) {
  rt_regs *R = rt_self();
  char path[] = "/tmp/quon-kinds-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  char helper[] = QUON_EXPORT_KINDS;
  char *argv[] = {helper, path, nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, helper, nullptr, nullptr, argv, environ), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  std::ifstream in(path, std::ios::binary);
  unlink(path);
  auto word = [&] {
    rt_word w = 0;
    in.read(reinterpret_cast<char *>(&w), sizeof w);
    return w;
  };
  auto bytes = [&](size_t n) {
    std::string s(n, '\0');
    in.read(s.data(), static_cast<std::streamsize>(n));
    return s;
  };
  rt_word their_box = word();
  std::vector<Image> images;
  for (size_t n = word(); n-- > 0 && in;) {
    Image img;
    img.name = bytes(word());
    img.root = word();
    for (size_t b = word(); b-- > 0;) img.blocks.push_back(bytes(word()));
    images.push_back(std::move(img));
  }
  ASSERT_TRUE(in) << "the helper's file is short";
  std::ifstream aslr("/proc/sys/kernel/randomize_va_space");
  int level = 0;
  if (aslr >> level && level > 0)
    EXPECT_NE(their_box, RT_DESC(*kinds::prim_con("Quon.Types", "I#"))) << "quon-prim at the same address";

  size_t imported = 0;
  for (const kinds::Kind &kind : kinds::table()) {
    if (kind.region) continue;
    SCOPED_TRACE(kind.name);
    auto img = std::find_if(images.begin(), images.end(), [&](const Image &i) { return i.name == kind.name; });
    ASSERT_NE(img, images.end());
    rt_word first = 0, prev = 0;
    for (const std::string &b : img->blocks) {
      prev = rt_compactAllocateBlock(R, b.size(), prev, 0, 0, 0);
      if (!first) first = prev;
      memcpy(reinterpret_cast<void *>(prev), b.data(), b.size());
    }
    probe::Refs held(2);
    held[0] = rt_compactFixupPointers(R, first, img->root, 0, 0, 0);
    held[1] = R->ret[1];
    ASSERT_NE(held[1], 0u) << "the import was refused";
    rt_heap_set_stress(0, 1);
    rt_collect();
    rt_heap_set_stress(probe::stress_every(), probe::stressed());
    EXPECT_EQ(kind.check(R, held[1], 0, true), "");
    imported++;
  }
  EXPECT_EQ(imported, images.size());
}

}  // namespace
