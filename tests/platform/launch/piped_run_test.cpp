// Running a helper program with its input on a pipe and its output captured,
// within an output limit and a time limit.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "platform/launch/launch_command.h"

namespace quorvanta::platform {
namespace {

using namespace std::chrono_literals;

TEST(PipedRun, FeedsInputAndCapturesBothOutputs) {
  const auto run = run_launch_piped({"sh", {"-c", "cat; echo oops >&2; exit 3"}}, "hello\n", 1024, 10s);
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_EQ(run->output, "hello\n");
  EXPECT_EQ(run->error_tail, "oops\n");
  EXPECT_EQ(WEXITSTATUS(run->wait_status), 3);
}

TEST(PipedRun, LimitsEndTheRun) {
  const struct {
    const char* script;
    std::size_t limit;
    const char* message;
  } cases[] = {
      {"sleep 30", 1024, "timed out"},
      {"exec 0<&-; sleep 30", 1024, "timed out"},
      {"yes", 4096, "output limit exceeded"},
  };
  for (const auto& c : cases) {
    // The input is more than a socket buffer holds, for a program that never reads it.
    const auto run = run_launch_piped({"sh", {"-c", c.script}}, std::string(8 << 20, 'x'), c.limit, 300ms);
    ASSERT_FALSE(run) << c.script;
    EXPECT_EQ(run.error().message(), c.message);
  }
}

// A program that leaves a descendant holding its output (as wl-copy does
// when it serves in the background) ends the run when it exits itself.
TEST(PipedRun, ABackgroundDescendantDoesNotHoldTheRun) {
  const auto run = run_launch_piped({"sh", {"-c", "sleep 30 & echo started"}}, {}, 1024, 10s);
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_EQ(run->output, "started\n");
}

TEST(PipedRun, InputToAProgramThatDoesNotReadIsNoFailure) {
  const std::string input(1 << 20, 'x');
  const auto run = run_launch_piped({"true", {}}, input, 1024, 10s);
  ASSERT_TRUE(run) << run.error().message();
  EXPECT_EQ(WEXITSTATUS(run->wait_status), 0);
}

}  // namespace
}  // namespace quorvanta::platform
