/*
 * Checks how a command is validated before a run and how a failure is put into words. Most tests
 * hand a program path and a set of limits to validate_command, then look at either the spec it
 * returns or the ProcessFailure that comes in its place. The others build failures and raw wait
 * statuses by hand and compare the wording, so a changed message has to be changed here too. None
 * of these tests calls a runner; the fixture supplies a private folder, small scripts and default
 * limits.
 */
#include "core/subprocess/command_spec.h"

#include <sys/stat.h>

#include <string>

#include <gtest/gtest.h>

#include <csignal>

#include "core/subprocess/process_failure.h"
#include "tests/core/subprocess/child_fixture.h"

namespace quorvanta::core {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

// The same text is expected whichever of the three limits is out of range.
constexpr char kLimitsText[] = "timeout must be positive; capture <=16MiB and line <=1MiB";

struct LimitsCase {
  std::uint64_t capture;
  std::uint64_t line;
  nanoseconds timeout;
  bool accepted;
};

// GoogleTest finds this by argument-dependent lookup and uses it to name a failing row; the fourth
// row prints as 0/0/1ns.
void PrintTo(const LimitsCase& c, std::ostream* os) {
  *os << c.capture << "/" << c.line << "/" << c.timeout.count() << "ns";
}

class ValidateLimits : public quorvanta::testing::ChildFixture,
                       public ::testing::WithParamInterface<LimitsCase> {};

TEST_P(ValidateLimits, AcceptsOnlyLimitsInRange) {
  const auto& c = GetParam();
  // A real executable leaves the limits as the only possible reason for a refusal.
  const auto program = script("child", "exit 0");
  auto made = validate_command(program.native(), limits(c.capture, c.line, c.timeout));
  ASSERT_EQ(made.has_value(), c.accepted);
  if (!c.accepted) {
    EXPECT_EQ(made.error().kind, ProcessFailureKind::InvalidCommand);
    EXPECT_EQ(made.error().detail, kLimitsText);
    EXPECT_FALSE(made.error().status.has_value());
  }
}

// Each bound is tried at its edge: 16 * 1024 * 1024 = 16777216 passes and one more fails, and a
// line limit of 1048576 passes while 1048577 fails. Each refused row breaks one limit only,
// because zero is accepted for capture and line but not for the timeout.
INSTANTIATE_TEST_SUITE_P(Table, ValidateLimits,
                         ::testing::Values(LimitsCase{16777216, 1048576, seconds(1), true},
                                           LimitsCase{16777217, 0, seconds(1), false},
                                           LimitsCase{0, 1048577, seconds(1), false},
                                           LimitsCase{0, 0, nanoseconds(1), true},
                                           LimitsCase{0, 0, nanoseconds(0), false}));

class ValidateProgram : public quorvanta::testing::ChildFixture {};

TEST_F(ValidateProgram, RefusesPathsThatAreNotAbsoluteBeforeTouchingFiles) {
  // None of these starts with a slash. A bare name is refused too instead of being looked up in
  // PATH, although limits() puts PATH in the environment.
  for (const std::string program : {"", "ffmpeg", "./bin/ffmpeg", "bin/ffmpeg"}) {
    auto made = validate_command(program, limits());
    ASSERT_FALSE(made.has_value()) << program;
    EXPECT_EQ(made.error().detail, "executable must be absolute");
    EXPECT_EQ(made.error().program, program);
    EXPECT_TRUE(made.error().stdout.empty());
  }
}

TEST_F(ValidateProgram, ResolvesSymbolicLinksToTheTarget) {
  const auto target = script("real", "exit 0");
  const auto link = dir() / "link";
  std::filesystem::create_symlink(target, link);
  auto made = validate_command((dir().path() / "." / "link").native(), limits());
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->program, std::filesystem::canonical(target));
  EXPECT_FALSE(made->memory_limit.has_value());
  EXPECT_EQ(made->env, (CommandEnv{{"PATH", "/usr/bin:/bin"}}));
}

TEST_F(ValidateProgram, RefusesWhatIsNotARegularFile) {
  const auto fifo = dir() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // A plain open of a FIFO for reading waits for a writer, so a check that opened the file before
  // asking for its type could hang here.
  for (const auto& path : {dir().path(), fifo}) {
    auto made = validate_command(path.native(), limits());
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().detail, "executable must be a regular file");
  }
}

TEST_F(ValidateProgram, ReportsTheSystemTextForAMissingFile) {
  const auto missing = (dir() / "missing").native();
  auto made = validate_command(missing, limits());
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().detail, "No such file or directory (os error 2)");
  EXPECT_EQ(made.error().program, missing);
  // The length is given because the literal holds a NUL: six characters, the NUL and the h make 8.
  // Without it the string would end at /bin/s.
  auto nul = validate_command(std::string("/bin/s\0h", 8), limits());
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().detail, "file name contained an unexpected NUL byte");
}

TEST(ProcessFailureText, ShowsKindStatusDetailAndTails) {
  ProcessFailure failure;
  // The byte 0xFF never occurs in UTF-8, and the 0xC3 that ends stderr below starts a two-byte
  // sequence that is cut short. Each must come out as one U+FFFD, the bytes EF BF BD.
  failure.program = "/usr/bin/ff\xffmpeg";
  failure.stdout = "out";
  failure.stderr = "bad \xc3";
  failure.detail = "non-success exit";
  failure.status = 256;
  failure.kind = ProcessFailureKind::Exit;
  EXPECT_EQ(process_failure_text(failure),
            "run subprocess '/usr/bin/ff\xEF\xBF\xBDmpeg': Exit, exited with status 1: non-success exit; "
            "stdout tail: out; stderr tail: bad \xEF\xBF\xBD");
  failure.status.reset();
  failure.kind = ProcessFailureKind::InvalidCommand;
  EXPECT_NE(process_failure_text(failure).find(": InvalidCommand, no exit status: "), std::string::npos);
}

TEST(ProcessFailureText, WaitStatusesReadAsWords) {
  // A wait status holds the exit code in bits 8 to 15 and the fatal signal in the low seven bits,
  // with 0x80 marking a core dump. So 256 is exit code 1, and a bare SIGKILL is a signal death.
  const std::vector<std::pair<std::optional<std::int32_t>, std::string>> cases{
      {0, "exited with status 0"},
      {256, "exited with status 1"},
      {3 << 8, "exited with status 3"},
      {SIGKILL, "killed by SIGKILL"},
      {SIGSEGV | 0x80, "killed by SIGSEGV (core dumped)"},
      {std::nullopt, "no exit status"},
  };
  for (const auto& [status, words] : cases) EXPECT_EQ(wait_status_words(status), words);
}

TEST(ProcessFailureText, MemoryAllocationIsAPlainSubstring) {
  EXPECT_TRUE(mentions_memory_allocation("x: memory allocation failed"));
  EXPECT_FALSE(mentions_memory_allocation("Memory Allocation failed"));
}

}  // namespace
}  // namespace quorvanta::core
