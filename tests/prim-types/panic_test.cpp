// Quon.Prim.Panic: the process ends with a message; nothing can catch it.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "prim.h"

namespace {

const char *const P = "Quon.Prim.Panic";

// How a child process that ran f ended: its wait status and everything it
// wrote on standard error.  The collector's threads are not copied by
// fork(), so f must neither allocate nor attach a thread: callers resolve
// everything first.
struct Ending {
  int status;
  std::string err;
  bool operator==(const Ending &) const = default;
};

Ending end_of(const std::function<void()> &f) {
  int fd[2];
  EXPECT_EQ(pipe(fd), 0);
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fd[1], 2);
    close(fd[0]);
    f();
    _exit(99);  // f returned: not an ending at all
  }
  close(fd[1]);
  std::string err;
  char buf[256];
  for (ssize_t n; (n = read(fd[0], buf, sizeof buf)) > 0;) err.append(buf, n);
  close(fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {status, err};
}

// Calls f with a message address, catching any language exception, which
// must make no difference.
void call_caught(rt_regs *R, rt_word f, const char *msg) {
  rt_word m = reinterpret_cast<rt_word>(msg);
  (void)probe::escaped(R, [&] { rt_apply(R, f, 1, &m); });
}
void call_caught(const char *binding, const char *msg) {
  call_caught(rt_self(), prim::value(P, binding), msg);
}

TEST(PanicDeathTest, PanicErrorEndsTheProcessWithItsMessage) {
  EXPECT_EXIT(call_caught("panicError", "the impossible happened"), testing::ExitedWithCode(1),
              "quon: panic: the impossible happened\n");
}

TEST(PanicDeathTest, AbsentSumFieldIsAConstantThatPanics) {
  rt_word k = prim::value(P, "absentSumFieldError");
  EXPECT_EQ(rt_tag_bits(k), 0u);
  EXPECT_EQ(rt_info_ref(k)->kind, RT_CAF);
  auto evaluate = [k] {
    rt_regs *R = rt_self();
    (void)probe::escaped(R, [&] { rt_eval(R, k); });
  };
  EXPECT_EXIT(evaluate(), testing::ExitedWithCode(1), "quon: panic: entered absent sum field!\n");
}

TEST(PanicDeathTest, AbsentErrorReportsAnAbsentArgument) {
  EXPECT_EXIT(call_caught("absentError", "Main.f: x"), testing::ExitedWithCode(1),
              "quon: absent argument: Main.f: x\n");
}

// A missing constraint ends the process exactly as a missing argument does.
TEST(PanicDeathTest, AbsentConstraintErrorEndsExactlyAsAbsentError) {
  const char *msg = "Main.g: Ord a";
  rt_regs *R = rt_self();
  rt_word absentError = prim::value(P, "absentError");
  rt_word absentConstraintError = prim::value(P, "absentConstraintError");
  Ending absent = end_of([&] { call_caught(R, absentError, msg); });
  Ending constraint = end_of([&] { call_caught(R, absentConstraintError, msg); });
  ASSERT_TRUE(WIFEXITED(absent.status));
  EXPECT_EQ(WEXITSTATUS(absent.status), 1);
  EXPECT_EQ(absent.err, "quon: absent argument: Main.g: Ord a\n");
  EXPECT_EQ(absent, constraint) << absent.err << " / " << constraint.err;
}

}  // namespace
