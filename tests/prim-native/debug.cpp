// Debug lines, checked from a second process: each case runs in a fresh
// copy of this program (selected by an environment variable before the
// tests start) with standard output and standard error sent to files, and
// the parent compares the exact bytes and how the child's action ended.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "probes.h"
#include "quon/nusk.h"
#include "quon/abi.h"
#include "quon/rt/bytearray.h"

namespace {

const char kChildVar[] = "QUON_TEST_DEBUG_CHILD";

rt_word chars(const std::u32string &s, rt_word tail = quon_nil()) {
  for (auto it = s.rbegin(); it != s.rend(); ++it) tail = quon_cons(quon_mk_char(*it), tail);
  return tail;
}

struct DebugCase {
  const char *name;
  // Prints in the child; returns normally or raises.
  std::function<void(rt_regs *)> run;
  std::string out, err;
  long raised;  // the probe exception that escapes, or -1
};

// Runs the Quon.Debug action on the list and checks that it returns unit.
std::function<void(rt_regs *)> action(const char *binding, std::function<rt_word(rt_regs *)> list) {
  return [=](rt_regs *R) {
    rt_word f = quon_value("quon-prim", "Quon.Debug", binding);
    rt_word args[2] = {list(R), 0};
    rt_word r = rt_apply(R, f, 2, args);
    if (!probe::same_object(r, quon_value("quon-prim", "Quon.Tuple", "()"))) _exit(90);
  };
}
std::function<rt_word(rt_regs *)> text(std::u32string s) {
  return [=](rt_regs *) { return chars(s); };
}

const DebugCase cases[] = {
    {"empty list prints a newline", action("debugLn", text(U"")), "\n", "", -1},
    {"abc on standard error", action("debugErrLn", text(U"abc")), "", "abc\n", -1},
    {"low byte of U+0141", action("debugLn", text(U"\u0141b")), "Ab\n", "", -1},
    {"U+0100 ends the text", action("debugLn", text(U"a\u0100c")), "a\n", "", -1},
    {"U+0000 ends the text", action("debugErrLn", text(std::u32string(U"a\0c", 3))), "", "a\n", -1},
    {"unevaluated list", action("debugLn", [](rt_regs *R) {
       static probe::Counter c;
       return probe::counting(R, chars(U"xy"), c);
     }),
     "xy\n", "", -1},
    {"long line", action("debugLn", text(std::u32string(100000, U'z'))), std::string(100000, 'z') + "\n",
     "", -1},
    {"both streams", [](rt_regs *R) {
       action("debugLn", text(U"out"))(R);
       action("debugErrLn", text(U"err"))(R);
     },
     "out\n", "err\n", -1},
    {"failing element", action("debugErrLn", [](rt_regs *R) {
       return quon_cons(quon_mk_char('a'), quon_cons(probe::failing(R, 7), quon_nil()));
     }),
     "", "", 7},
    {"elements fail in list order", action("debugLn", [](rt_regs *R) {
       return quon_cons(probe::failing(R, 7), quon_cons(probe::failing(R, 8), quon_nil()));
     }),
     "", "", 7},
    {"failing spine", action("debugLn", [](rt_regs *R) { return chars(U"ab", probe::failing(R, 9)); }),
     "", "", 9},
    {"C functions", [](rt_regs *) {
       debugLn("hello");
       debugErrLn("oops");
       debugLn("");
     },
     "hello\n\n", "oops\n", -1},
};

// In the child: run the case, flush, and report through the exit status:
// 0 returned normally, 10 + id raised probe exception id, 99 anything else.
const int child_hook = [] {
  const char *which = getenv(kChildVar);
  if (!which) return 0;
  rt_regs *R = rt_self();
  rt_word exc;
  int status = rt::guard(R, [&] { cases[atoi(which)].run(R); }, &exc);
  if (status) {
    long id = probe::exception_id(exc);
    status = id >= 0 && id < 80 ? 10 + int(id) : 99;
  }
  fflush(stdout);
  fflush(stderr);
  _exit(status);
}();

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct ChildResult {
  int status;
  std::string out, err;
};

ChildResult run_child(size_t index) {
  char out_path[] = "/tmp/quon-debug-out-XXXXXX", err_path[] = "/tmp/quon-debug-err-XXXXXX";
  int out = mkstemp(out_path), err = mkstemp(err_path);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out, 1);
  posix_spawn_file_actions_adddup2(&fa, err, 2);
  int status = probe::run_self(std::string(kChildVar) + "=" + std::to_string(index), {}, &fa);
  posix_spawn_file_actions_destroy(&fa);
  close(out);
  close(err);
  ChildResult r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out_path), slurp(err_path)};
  unlink(out_path);
  unlink(err_path);
  return r;
}

TEST(DebugOutput, ExactBytesInAChildProcess) {
  (void)child_hook;
  for (size_t i = 0; i < std::size(cases); i++) {
    const DebugCase &c = cases[i];
    ChildResult r = run_child(i);
    EXPECT_EQ(r.status, c.raised < 0 ? 0 : 10 + c.raised) << c.name << "\nstderr: " << r.err;
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

// The shared helpers on their own: the length walk counts cells from the
// start count without touching heads; the write stores low bytes and a 0.
TEST(DebugOutput, LengthAndWriteHelpers) {
  rt_regs *R = rt_self();
  probe::Counter heads;
  rt_word xs = quon_cons(probe::counting(R, quon_mk_char(0x141), heads),
                         quon_cons(quon_mk_char('b'), quon_nil()));
  rt_word len = quon_value("quon-prim", "Quon.Debug", "debugErrLn_len");
  rt_word a[2] = {5, rt_eval(R, xs)};
  EXPECT_EQ(rt_apply(R, len, 2, a), 7u);
  EXPECT_EQ(heads.runs.load(), 0);

  rt_word write = quon_value("quon-prim", "Quon.Debug", "debugErrLn_write");
  rt_word ba = rt_newByteArray(R, 8, 0, 0, 0, 0);
  memset(rt_bytearray_data(ba), 0xEE, 8);
  rt_word w[4] = {ba, 2, rt_eval(R, xs), 0};
  EXPECT_EQ(rt_apply(R, write, 4, w), 0u);
  const uint8_t want[8] = {0xEE, 0xEE, 0x41, 'b', 0, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(memcmp(rt_bytearray_data(ba), want, 8), 0);
  EXPECT_EQ(heads.runs.load(), 1);
}

}  // namespace
