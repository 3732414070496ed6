// A thread that took its register table (rt_self) and then waits outside
// the runtime without the safe bracket holds every collection up for as
// long as it waits.  Keeping the contract is the program's part; the
// collector says so once on stderr after a few seconds, naming the thread
// and the remedy.  Checked in a second process, whose stderr this one
// reads with a deadline of its own and which it releases once the message
// has come.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace {

constexpr char kChild[] = "QUON_TEST_UNBRACKETED_CHILD";

// In the second process: a thread takes its register table, says which
// system thread it is, and waits on standard input with no bracket; the
// main thread collects, which waits for it until the first process writes.
void held_up() {
  std::atomic<bool> waiting{false};
  std::thread t([&] {
    rt_regs *R = rt_self();
    fprintf(stderr, "waiting thread: %ld\n", static_cast<long>(syscall(SYS_gettid)));
    waiting = true;
    char c;
    EXPECT_EQ(read(0, &c, 1), 1);  // the wait, without rt_suspendThread
    rt_heap_safepoint(R);
  });
  while (!waiting.load()) std::this_thread::yield();
  rt_collect();
  t.join();
}

// Reads what fd gives into text until stop(text) holds, the fd ends, or
// the deadline passes.
void read_until(int fd, std::string &text, std::chrono::steady_clock::time_point deadline,
                const std::function<bool(const std::string &)> &stop) {
  while (!stop(text)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return;
    text.append(buf, static_cast<size_t>(n));
  }
}

TEST(Unbracketed, ACollectionHeldUpByAThreadWaitingOutsideTheBracketSaysSo) {
  if (getenv(kChild)) {
    held_up();
    return;
  }
  int in[2], err[2];
  ASSERT_EQ(pipe(in), 0);
  ASSERT_EQ(pipe(err), 0);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  for (int fd : {in[0], in[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&fa, fd);
  std::string setting = std::string(kChild) + "=1", filter = probe::this_test_only();
  std::vector<char *> env = probe::environment_with(setting);
  char self[] = "/proc/self/exe";
  char *argv[] = {self, filter.data(), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, self, &fa, nullptr, argv, env.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(err[1]);

  const std::string said = "quon: a collection has waited ";
  std::string text;
  read_until(err[0], text, std::chrono::steady_clock::now() + std::chrono::seconds(30), [&](const std::string &t) {
    size_t a = t.find(said);
    return a != std::string::npos && t.find('\n', a) != std::string::npos;
  });
  // Released, the waiting thread reaches a safe point, the collection
  // ends, and so does the process.
  EXPECT_EQ(write(in[1], "x", 1), 1);
  close(in[1]);
  read_until(err[0], text, std::chrono::steady_clock::now() + std::chrono::seconds(30), [](const std::string &) { return false; });
  close(err[0]);
  int status = 0;
  for (int k = 0; k < 100 && waitpid(pid, &status, WNOHANG) == 0; k++)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the second process did not end once released";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ", stderr:\n" << text;

  size_t at = text.find(said);
  ASSERT_NE(at, std::string::npos) << "no word from the collector; stderr:\n" << text;
  EXPECT_EQ(text.find(said, at + 1), std::string::npos) << "said more than once:\n" << text;
  std::string line = text.substr(at, text.find('\n', at) - at);
  size_t w = text.find("waiting thread: ");
  ASSERT_NE(w, std::string::npos) << text;
  std::string tid = text.substr(w + 16, text.find('\n', w) - w - 16);
  EXPECT_NE(line.find("(system thread " + tid + ")"), std::string::npos) << line;
  EXPECT_NE(line.find("a mutator that has not reached a safe point"), std::string::npos) << line;
  EXPECT_NE(line.find("rt_suspendThread/rt_resumeThread"), std::string::npos) << line;
  EXPECT_NE(line.find("rt_heap_safepoint"), std::string::npos) << line;
}

}  // namespace
