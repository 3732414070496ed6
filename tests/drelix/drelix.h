// Helpers for the tests of drelix: exports are found by name, as compiled
// programs find them; a second process (helper/semhelper.c, the C library
// only) shares the named semaphores.
#pragma once

#include <fcntl.h>
#include <semaphore.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "probes.h"
#include "quon/abi.h"
#include "quon/rt/symbols.h"

extern char **environ;

namespace dx {

constexpr const char *kPackage = "drelix-1.0.0-1235";
constexpr const char *kModule = "System.Semaphore";

inline rt_word fn(const std::string &name) { return probe::exported(kPackage, kModule, name); }
// Applies an export to its arguments; an action gets its token appended.
inline rt_word call(rt_regs *R, const std::string &name, probe::Refs args, bool action = true) {
  if (action) args.push_back(0);
  return rt_apply(R, fn(name), args.size(), args.data());
}

inline rt_word int_(rt_regs *R, long v) {
  static const rt_info *I = static_cast<const rt_info *>(rt_lookup("quon-prim", "Quon.Types", "I#", "con"));
  rt_word w = static_cast<rt_word>(v);
  return rt_con(R, I, &w, 1);
}
inline long int_of(rt_regs *R, rt_word v) { return static_cast<long>(rt_field(rt_eval(R, v), 0)); }
using probe::is_true;

// Character lists, built and read back.
inline rt_word str(rt_regs *R, const std::string &s) { return probe::char_list(R, s); }
inline std::string text(rt_regs *R, rt_word list) { return probe::chars(R, list); }

// A name no other run or test uses.
inline std::string unique(const std::string &test) {
  return "/quon-drelix-" + std::to_string(getpid()) + "-" + test;
}

// Runs the helper process; returns its exit status (-1 if it did not exit).
inline pid_t spawn(const std::vector<std::string> &args) {
  std::vector<char *> argv{const_cast<char *>(DRELIX_SEMHELPER)};
  for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  EXPECT_EQ(posix_spawn(&pid, DRELIX_SEMHELPER, nullptr, nullptr, argv.data(), environ), 0);
  return pid;
}
inline int finish(pid_t pid) {
  int status;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
inline int helper(const std::vector<std::string> &args) { return finish(spawn(args)); }

// Semaphores made by a test, unlinked when it ends.
struct Names {
  std::vector<std::string> made;
  std::string add(const std::string &n) { made.push_back(n); return n; }
  ~Names() {
    for (auto &n : made) sem_unlink(n.c_str());
  }
};
// Creates a semaphore with the C library, as another program would.
inline bool c_create(const std::string &name, unsigned value = 0) {
  sem_t *s = sem_open(name.c_str(), O_CREAT | O_EXCL, 0600, value);
  if (s == SEM_FAILED) return false;
  sem_close(s);
  return true;
}
inline bool c_exists(const std::string &name) {
  sem_t *s = sem_open(name.c_str(), 0);
  if (s == SEM_FAILED) return false;
  sem_close(s);
  return true;
}

}  // namespace dx
