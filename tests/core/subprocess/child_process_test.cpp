#include "core/subprocess/child_process.h"

#include <signal.h>

#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include "tests/core/subprocess/child_fixture.h"

namespace quorvanta::core {
namespace {

class ChildProcessTest : public quorvanta::testing::ChildFixture {};

TEST_F(ChildProcessTest, ChildDiesWithTheThreadThatStartedIt) {
  // The parent-death signal follows the spawning thread: a child handed to
  // another thread is killed as soon as its starter ends, which is why the
  // runners wait for a child on the thread that started it.
  const CommandSpec s = spec(script("child", "exec sleep 30"));
  std::optional<ChildProcess> child;
  std::thread([&] {
    auto spawned = spawn_child(s, {}, std::nullopt, platform::UniqueFd());
    ASSERT_TRUE(spawned.has_value()) << spawned.error().message();
    child.emplace(std::move(spawned->process));
  }).join();
  ASSERT_TRUE(child.has_value());
  auto status = child->reap();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, SIGKILL);
}

TEST_F(ChildProcessTest, ExitSeenWithoutReapingKillsTheRestOfTheGroup) {
  const auto pid_file = dir() / "grandchild";
  const CommandSpec s = spec(script("child", "sleep 30 & echo $! > \"$1\"; exit 4"));
  auto spawned =
      spawn_child(s, std::vector{path_arg(pid_file)}, std::nullopt, platform::UniqueFd());
  ASSERT_TRUE(spawned.has_value());
  ChildProcess& child = spawned->process;
  auto status = child.wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 4 << 8);
  EXPECT_TRUE(quorvanta::testing::process_dies(std::stoi(quorvanta::testing::read_file(pid_file))));
  // Still this thread's to reap, with the same status.
  EXPECT_EQ(child.reap(), 4 << 8);
}

}  // namespace
}  // namespace quorvanta::core
