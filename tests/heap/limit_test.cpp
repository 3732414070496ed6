// The heap under an address-space limit (RLIMIT_AS, ulimit -v), which
// counts every byte mapped: the heap claims its range as it grows, so it
// can take most of what the limit leaves, in small objects or large ones,
// and what one space gave back the other takes.  Run in a second process
// started under a limit of 4 GiB, as shared machines set one.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "probes.h"
#include "quon/rt/bytearray.h"
#include "quon/rt/heap.h"

namespace {

constexpr char kChild[] = "QUON_TEST_LIMIT_CHILD";
constexpr rlim_t kLimit = rlim_t{4} << 30;
constexpr size_t kLive = size_t{2560} << 20;  // 2.5 GiB

// A cell of the small space: the rest of the list, its index, and words
// that fill it to 128 bytes.
constexpr size_t kCellWords = 14;
const rt_info cell_info = {nullptr, "quon-test:Limit.Cell", nullptr, 1, kCellWords - 1, RT_CON, 1, 0, 0, 0};
constexpr size_t kCellBytes = (2 + kCellWords) * sizeof(rt_word);

size_t live_bytes() {
  rt_heap_stats_t s;
  rt_heap_stats(&s);
  return s.live_bytes;
}

void under_the_limit() {
  rlimit lim;
  ASSERT_EQ(getrlimit(RLIMIT_AS, &lim), 0);
  ASSERT_EQ(lim.rlim_cur, kLimit) << "not started under the limit";
  rt_heap_set_limit(size_t{3500} << 20);
  rt_regs *R = rt_self();
  rt_word *list = static_cast<rt_word *>(rt_root_alloc(sizeof(rt_word)));

  // 2.5 GiB of small objects, all live at once.
  const size_t cells = kLive / kCellBytes;
  for (size_t k = 0; k < cells; k++) {
    rt_word f[kCellWords] = {*list, k};
    *list = rt_con(R, &cell_info, f, kCellWords);
  }
  rt_collect();
  EXPECT_GE(live_bytes(), kLive);
  uint64_t sum = 0;
  for (rt_word l = *list; l; l = rt_field(l, 0)) sum += rt_field(l, 1);
  EXPECT_EQ(sum, uint64_t{cells} * (cells - 1) / 2);

  // Dropped, they leave their room to 2.5 GiB of large objects (byte
  // arrays of four pages each, header included), which the allocation's
  // own collections find.
  *list = 0;
  const size_t each = (16 << 10) - sizeof(rt_bytearray_obj), arrays = kLive / (16 << 10);
  auto *kept = static_cast<rt_word *>(rt_root_alloc(arrays * sizeof(rt_word)));
  for (size_t k = 0; k < arrays; k++) kept[k] = rt_newByteArray(R, each, 0, 0, 0, 0);
  rt_collect();
  EXPECT_GE(live_bytes(), kLive);
  rt_root_free(kept);
  rt_root_free(list);
}

TEST(AddressSpaceLimit, TheHeapTakesMostOfWhatTheLimitLeaves) {
  if (getenv(kChild)) {
    probe::watchdog_budget(240);
    under_the_limit();
    return;
  }
  if (probe::sanitized() || probe::stressed())
    GTEST_SKIP() << "the sanitizers' shadow memory takes more than the limit; the stress setting checks "
                    "the whole heap every few allocations";
  probe::watchdog_budget(300);
  std::string setting = std::string(kChild) + "=1", filter = probe::this_test_only();
  std::vector<char *> env = probe::environment_with(setting);
  char self[] = "/proc/self/exe";
  char *argv[] = {self, filter.data(), nullptr};
  // The limit is set between fork and exec, so that the child's heap is
  // laid out under it (as a shell's ulimit -v does).
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    rlimit lim = {kLimit, kLimit};
    if (setrlimit(RLIMIT_AS, &lim) == 0) execve(self, argv, env.data());
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
