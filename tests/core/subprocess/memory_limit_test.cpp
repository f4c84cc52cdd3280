// A command's memory limit caps the child's address space in both runners.
// The child is an unsanitized stand-in, so it runs under a real RLIMIT_AS
// cap in every build.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/subprocess/capture_runner.h"
#include "core/subprocess/stream_runner.h"
#include "quorvanta_test_paths.h"
#include "tests/core/subprocess/child_fixture.h"

namespace quorvanta::core {
namespace {

using quorvanta::testing::ChildFixture;
using quorvanta::testing::read_all;

// RLIMIT_AS counts the whole address space, including the child's code, libraries and stack, so
// the passing case must stay well below this figure.
constexpr std::uint64_t kCap = 64ull * 1024 * 1024;

// The size is text because it goes to the child unchanged as its argument; a limit of nullopt
// leaves the child uncapped.
struct MemoryCase {
  const char* name;
  const char* mebibytes;  // what the child allocates and touches
  std::optional<std::uint64_t> limit;
  bool succeeds;
};

class MemoryLimit : public ChildFixture, public ::testing::WithParamInterface<MemoryCase> {
 protected:

  CommandSpec child_spec() const {
    CommandSpec s = spec(std::filesystem::path(QV_TEST_BINARY_DIR) / "bin/subprocess_memory_child");
    // Set after validation, since the fixture's limits() takes no memory figure.
    s.memory_limit = GetParam().limit;
    return s;
  }
};

TEST_P(MemoryLimit, StreamingRun) {
  const std::vector args{text_arg(GetParam().mebibytes)};
  auto result = run_streaming(child_spec(), args, new_cancel_flag(), platform::UniqueFd(),
                              std::nullopt, read_all);
  if (GetParam().succeeds) {
    ASSERT_TRUE(result.has_value()) << process_failure_text(result.error().process);
    // The child prints this only after writing to the whole block, so the prefix shows that the
    // memory was usable and not merely reserved.
    EXPECT_EQ(result->rfind("touched ", 0), 0U) << *result;
  } else {
    ASSERT_FALSE(result.has_value());
    const ProcessFailure& failure = result.error().process;
    // Detail and status are those of an ordinary exit with code 1 (1 << 8 = 256); only the kind
    // names the cap as the cause. It depends on the child's message still being in the kept stderr
    // tail.
    EXPECT_EQ(failure.kind, ProcessFailureKind::MemoryLimit) << process_failure_text(failure);
    EXPECT_EQ(failure.detail, "non-success exit");
    EXPECT_EQ(failure.status, 256);
    EXPECT_NE(failure.stderr.find("memory allocation of"), std::string::npos);
  }
}

TEST_P(MemoryLimit, CapturedRun) {
  const std::vector args{text_arg(GetParam().mebibytes)};
  // Here the error is the ProcessFailure itself, while the streaming run holds it in a process
  // member.
  auto result = run_captured(child_spec(), args, new_cancel_flag(), std::nullopt, ignore_lines);
  if (GetParam().succeeds) {
    ASSERT_TRUE(result.has_value()) << process_failure_text(result.error());
    EXPECT_EQ(result->stdout.rfind("touched ", 0), 0U);
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ProcessFailureKind::MemoryLimit)
        << process_failure_text(result.error());
  }
}

// The same 256 MiB fails under the cap and succeeds without one, which ties the failure to the cap
// and not to a machine short of memory.
INSTANTIATE_TEST_SUITE_P(
    , MemoryLimit,
    ::testing::Values(MemoryCase{"PastTheCapFails", "256", kCap, false},
                      MemoryCase{"UnderTheCapRuns", "8", kCap, true},
                      MemoryCase{"WithoutALimitRuns", "256", std::nullopt, true}),
    [](const ::testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvanta::core
