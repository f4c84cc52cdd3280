#include "platform/files/parent_death_guard.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

namespace quorvanta::platform {
namespace {

// Makes this test process the reaper of orphaned descendants, so that a
// grandchild whose parent died is re-parented here and can be waited for.
class ParentDeathGuardTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }
  void TearDown() override { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

  // Waits for `pid` with a generous bound; on timeout kills it and fails.
  static int wait_bounded(pid_t pid) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (std::chrono::steady_clock::now() < give_up) {
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "process " << pid << " outlived its parent";
    return status;
  }

  struct Family {
    pid_t parent = -1;
    pid_t child = -1;
  };

  // Forks a parent that forks one child running `child_body(parent pid,
  // report fd)` and then waits forever. The child's pid comes back through a
  // pipe: from the parent when `parent_reports`, else from the child itself
  // (once it is ready).
  static Family start_family(const std::function<void(pid_t, int)>& child_body,
                             bool parent_reports) {
    int report[2];
    EXPECT_EQ(::pipe(report), 0);
    Family family;
    family.parent = ::fork();
    if (family.parent == 0) {
      const pid_t self = ::getpid();
      const pid_t child = ::fork();
      if (child == 0) {
        child_body(self, report[1]);
        ::_exit(4);
      }
      if (parent_reports) {
        (void)!::write(report[1], &child, sizeof child);
      }
      for (;;) {
        ::pause();
      }
    }
    ::close(report[1]);
    EXPECT_EQ(::read(report[0], &family.child, sizeof family.child),
              static_cast<ssize_t>(sizeof family.child));
    ::close(report[0]);
    return family;
  }

  static void kill_and_reap(pid_t pid) {
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  }

  static void run_sleep() { ::execl("/bin/sleep", "sleep", "1000", static_cast<char*>(nullptr)); }
};

TEST_F(ParentDeathGuardTest, GuardedChildDiesWhenItsParentIsKilled) {
  const Family family = start_family(
      [](pid_t parent, int report) {
        if (parent_death_guard(parent)() != 0) {
          return;
        }
        const pid_t me = ::getpid();
        (void)!::write(report, &me, sizeof me);
        run_sleep();
      },
      false);
  ASSERT_GT(family.child, 0);
  kill_and_reap(family.parent);

  const int status = wait_bounded(family.child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST_F(ParentDeathGuardTest, ChildWhoseParentDiedBeforeTheGuardLeavesWithoutRunning) {
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  const Family family = start_family(
      [&](pid_t parent, int) {
        char byte = 0;
        // Wait until the parent is gone, as if it died between fork and exec.
        (void)!::read(go[0], &byte, 1);
        parent_death_guard(parent)();
        run_sleep();
      },
      true);
  ASSERT_GT(family.child, 0);
  kill_and_reap(family.parent);
  ASSERT_EQ(::write(go[1], "x", 1), 1);
  ::close(go[0]);
  ::close(go[1]);

  const int status = wait_bounded(family.child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
}  // namespace quorvanta::platform
