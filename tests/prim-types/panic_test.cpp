// Quon.Prim.Panic: the process ends with a message; nothing can catch it.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "prim.h"

namespace {

const char *const P = "Quon.Prim.Panic";

// How a child process that ran f ended: its wait status and everything it
// wrote on standard error.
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
void call_caught(const char *binding, const char *msg) {
  rt_regs *R = rt_self();
  rt_word f = prim::value(P, binding);
  (void)probe::escaped(R, [&] { prim::call(R, f, {reinterpret_cast<rt_word>(msg)}); });
}

TEST(PanicDeathTest, PanicErrorEndsTheProcessWithItsMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(call_caught("panicError", "the impossible happened"), testing::ExitedWithCode(1),
              "quon: panic: the impossible happened\n");
}

TEST(PanicDeathTest, AbsentSumFieldIsAConstantThatPanics) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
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
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(call_caught("absentError", "Main.f: x"), testing::ExitedWithCode(1),
              "quon: absent argument: Main.f: x\n");
}

// A missing constraint ends the process exactly as a missing argument does.
TEST(PanicDeathTest, AbsentConstraintErrorEndsExactlyAsAbsentError) {
  const char *msg = "Main.g: Ord a";
  Ending absent = end_of([&] { call_caught("absentError", msg); });
  Ending constraint = end_of([&] { call_caught("absentConstraintError", msg); });
  ASSERT_TRUE(WIFEXITED(absent.status));
  EXPECT_EQ(WEXITSTATUS(absent.status), 1);
  EXPECT_EQ(absent.err, "quon: absent argument: Main.g: Ord a\n");
  EXPECT_EQ(absent, constraint) << absent.err << " / " << constraint.err;
}

}  // namespace
