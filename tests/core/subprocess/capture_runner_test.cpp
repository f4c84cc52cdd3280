/*
 * Runs real child processes, many of them one-line shell scripts, through run_captured and checks
 * what comes back. ChildFixture supplies the scripts, the limits and a directory to work in. The
 * table covers output tails, line splitting and the sorting of exit statuses; the tests after it
 * take environment, arguments, spawn errors, descriptors, killing and threads in turn. Captured
 * bytes and the lines given to the handler are two views of the same output, each with its own
 * limit. Some checks rely on a Linux /proc.
 */
#include "core/subprocess/capture_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/core/subprocess/child_fixture.h"

namespace quorvanta::core {
namespace {

using quorvanta::testing::ChildFixture;
using Lines = std::vector<std::pair<int, std::string>>;

// The defaults describe a child that exits 0 and writes nothing, so a row names only what differs.
// Designated initialisers must follow the order of the fields, so moving a field here can break
// rows of the table.
struct CaptureCase {
  const char* name = "";
  const char* body = "";
  // Bytes kept per stream, counted from the end: with 4, abcdefgh on stdout comes back as efgh
  // while 123 on stderr stays whole.
  std::uint64_t capture = 1 << 20;
  // Longest line the handler gets; of a longer one the end is kept. It does not shorten the
  // captured output.
  std::uint64_t line = 4096;
  std::optional<std::uint64_t> memory_limit{};
  // Expected outcome: a kind for failures, nothing for success.
  std::optional<ProcessFailureKind> kind{};
  std::string out{};
  std::string err{};
  bool out_truncated = false;
  bool err_truncated = false;
  // The raw wait status, not the exit code: code 3 arrives as 3 x 256 = 768, while death by signal
  // 9 is plain 9.
  std::optional<int> status{};
  std::optional<Lines> lines{};  // checked when given
};

// GoogleTest wants these names unique and without spaces or punctuation, which is why the rows use
// joined words.
std::string case_name(const ::testing::TestParamInfo<CaptureCase>& info) { return info.param.name; }

// Must stay in the namespace of CaptureCase, where GoogleTest finds it by argument-dependent
// lookup; otherwise it falls back on printing the raw bytes of the struct.
void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.name; }

// ChildFixture already brings the GoogleTest base class, so only the parameter interface is added;
// TestWithParam would bring that base in a second time.
class CaptureTable : public ChildFixture, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(CaptureTable, RunsTheChildAndKeepsTheTails) {
  const auto& c = GetParam();
  CommandSpec s = spec(script("child", c.body), limits(c.capture, c.line));
  s.memory_limit = c.memory_limit;
  // Filled from the handler without a lock and read once run_captured has returned, so handler
  // calls must not overlap and none may come later. The text is copied so that it does not depend
  // on the buffer behind the view.
  Lines lines;
  auto result = run_captured(
      s, {}, new_cancel_flag(), std::nullopt,
      [&](int stream, std::string_view b) { lines.emplace_back(stream, std::string(b)); });
  if (c.kind) {
    ASSERT_FALSE(result.has_value());
    const ProcessFailure& f = result.error();
    EXPECT_EQ(f.kind, *c.kind);
    EXPECT_EQ(f.detail, "non-success exit");
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.stdout, c.out);
    EXPECT_EQ(f.stderr, c.err);
    EXPECT_EQ(f.program, s.program);
  } else {
    ASSERT_TRUE(result.has_value()) << process_failure_text(result.error());
    EXPECT_EQ(result->stdout, c.out);
    EXPECT_EQ(result->stderr, c.err);
    EXPECT_EQ(result->stdout_truncated, c.out_truncated);
    EXPECT_EQ(result->stderr_truncated, c.err_truncated);
    EXPECT_EQ(result->status, 0);
  }
  if (c.lines) {
    // Lines of one stream keep their order; the two streams interleave freely.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    EXPECT_EQ(lines, *c.lines);
  }
}

constexpr auto kExit = ProcessFailureKind::Exit;
// Needs a memory limit in the spec, a failing exit, and the words "memory allocation" in the kept
// end of stderr. In the last row the 8-byte tail holds 3456789 and a newline, the words are gone,
// and the failure is a plain exit.
constexpr auto kMemory = ProcessFailureKind::MemoryLimit;

// Carriage return and newline each end a line, so a, CR, LF, b gives a, an empty line and b. The
// truncated flag is set when bytes were dropped: four bytes under a limit of 4 leave it clear, and
// a limit of 0 sets it for the stream that wrote but not for the silent one. A last line without a
// newline is still delivered.
INSTANTIATE_TEST_SUITE_P(
    Table, CaptureTable,
    ::testing::Values(
        CaptureCase{.name = "StdinIsTheNullDevice", .body = "exec /bin/cat", .out = ""},
        CaptureCase{.name = "TailKeepsNewestBytes",
                    .body = "printf abcdefgh; printf 123 >&2",
                    .capture = 4,
                    .out = "efgh",
                    .err = "123",
                    .out_truncated = true,
                    .lines = Lines{{0, "abcdefgh"}, {1, "123"}}},
        CaptureCase{
            .name = "OutputOfExactlyTheLimit", .body = "printf abcd", .capture = 4, .out = "abcd"},
        CaptureCase{.name = "ZeroCaptureFlagsOnlyStreamsThatWrote",
                    .body = "printf x",
                    .capture = 0,
                    .out = "",
                    .out_truncated = true},
        CaptureCase{.name = "CarriageReturnsEndLines",
                    .body = "printf 'a\\r\\nb\\rc\\n'",
                    .out = "a\r\nb\rc\n",
                    .lines = Lines{{0, "a"}, {0, ""}, {0, "b"}, {0, "c"}}},
        CaptureCase{.name = "LongLineKeepsItsEnd",
                    .body = "printf '0123456789\\nxy\\n'",
                    .line = 4,
                    .out = "0123456789\nxy\n",
                    .lines = Lines{{0, "6789"}, {0, "xy"}}},
        CaptureCase{.name = "ZeroLineLimitGivesEmptyLines",
                    .body = "printf 'ab\\ncd\\n'",
                    .line = 0,
                    .out = "ab\ncd\n",
                    .lines = Lines{{0, ""}, {0, ""}}},
        CaptureCase{.name = "LastPartialLineArrivesAtTheEnd",
                    .body = "printf 'one\\ntwo'",
                    .out = "one\ntwo",
                    .lines = Lines{{0, "one"}, {0, "two"}}},
        CaptureCase{.name = "ExitCodeThree",
                    .body = "echo out; echo bad >&2; exit 3",
                    .kind = kExit,
                    .out = "out\n",
                    .err = "bad\n",
                    .status = 768},
        CaptureCase{.name = "KilledBySignalNine", .body = "kill -9 $$", .kind = kExit, .status = 9},
        CaptureCase{.name = "MemoryLimitFromStderrText",
                    .body = "echo 'x: memory allocation failed' >&2; exit 1",
                    .memory_limit = 1 << 30,
                    .kind = kMemory,
                    .err = "x: memory allocation failed\n",
                    .status = 256},
        CaptureCase{.name = "MemoryTextWithoutLimitIsExit",
                    .body = "echo 'memory allocation' >&2; exit 1",
                    .kind = kExit,
                    .err = "memory allocation\n",
                    .status = 256},
        CaptureCase{.name = "MemoryTextOnStdoutIsExit",
                    .body = "echo 'memory allocation'; exit 1",
                    .memory_limit = 1 << 30,
                    .kind = kExit,
                    .out = "memory allocation\n",
                    .status = 256},
        CaptureCase{.name = "MemoryTextPushedOutOfTheTailIsExit",
                    .body = "echo 'memory allocation' >&2; echo 0123456789 >&2; exit 1",
                    .capture = 8,
                    .memory_limit = 1 << 30,
                    .kind = kExit,
                    .err = "3456789\n",
                    .status = 256}),
    case_name);

class CaptureRunner : public ChildFixture {};

TEST_F(CaptureRunner, ChildSeesExactlyTheSpecsEnvironment) {
  for (const CommandEnv& env : {CommandEnv{{"A", "1"}, {"B", "two words"}}, CommandEnv{}}) {
    auto l = limits();
    l.env = env;
    // env is run directly, because a shell in between could add variables of its own. With the
    // empty set the output must be empty, so nothing of the test's own environment gets through.
    auto result = run_captured(spec("/usr/bin/env", std::move(l)), {}, new_cancel_flag(),
                               std::nullopt, ignore_lines);
    ASSERT_TRUE(result.has_value()) << process_failure_text(result.error());
    std::string expected;
    for (const auto& [name, value] : env) expected += name + "=" + value + "\n";
    EXPECT_EQ(result->stdout, expected);
  }
}

TEST_F(CaptureRunner, KeepsTheLastBytesOfALargeOutput) {
  // 20 MiB of numbered 1000-byte lines; the last 4 MiB must come back exactly.
  std::string data;
  data.reserve(20 << 20);
  // Lines are 1000 bytes with the newline, so the loop stops after 20972 of them, at 20972000
  // bytes. The numbers make the lines differ, so a tail taken from the wrong place cannot match.
  // The expected tail begins at byte 16777696, inside a line, because the cut is made by bytes.
  for (int i = 0; data.size() < (20u << 20); ++i) {
    std::string line = std::to_string(i);
    line.resize(999, '.');
    data += line + "\n";
  }
  const auto file = dir().write("data", data);
  CommandSpec s = spec(script("child", "exec /bin/cat \"$1\""), limits(4 << 20, 4096));
  std::size_t lines = 0;
  auto result = run_captured(s, std::vector{path_arg(file)}, new_cancel_flag(), std::nullopt,
                             [&](int, std::string_view) { ++lines; });
  ASSERT_TRUE(result.has_value()) << process_failure_text(result.error());
  EXPECT_TRUE(result->stdout_truncated);
  EXPECT_EQ(result->stdout, data.substr(data.size() - (4 << 20)));
  EXPECT_EQ(lines, data.size() / 1000);
}

TEST_F(CaptureRunner, ArgumentsReachTheChildUnchangedAndArgvZeroIsTheProgram) {
  // printf reuses its format for every argument and so puts a bar after each value; an argument
  // split, joined or dropped would change the output. The byte 0xff is not valid UTF-8 and the
  // path holds "..", yet both must arrive as given.
  const auto program = script("child", "printf '%s|' \"$0\" \"$@\"");
  const CommandSpec s = spec(program);
  const std::vector args = {text_arg("relative/dir"), text_arg("two words"), text_arg("\xff"),
                            path_arg("/abs/../path")};
  auto result = run_captured(s, args, new_cancel_flag(), std::nullopt, ignore_lines);
  ASSERT_TRUE(result.has_value()) << process_failure_text(result.error());
  EXPECT_EQ(result->stdout, program.native() + "|relative/dir|two words|\xff|/abs/../path|");
}

TEST_F(CaptureRunner, ChangesIntoTheWorkingDirectory) {
  const CommandSpec s = spec(script("child", "pwd"));
  auto result = run_captured(s, {}, new_cancel_flag(), dir().path(), ignore_lines);
  ASSERT_TRUE(result.has_value());
  // canonical() resolves symbolic links, which the directory's own path may hold and the answer of
  // pwd is expected not to.
  EXPECT_EQ(result->stdout, std::filesystem::canonical(dir().path()).native() + "\n");
}

TEST_F(CaptureRunner, ChecksTheRequestBeforeSpawning) {
  // In the rows that pass this path, a child that ran would create the file, so its absence shows
  // that the refusal came before the spawn.
  const auto marker = dir() / "ran";
  const CommandSpec s = spec(script("child", "touch \"$1\""));
  struct Refusal {
    std::optional<std::filesystem::path> cwd;
    std::vector<CommandArg> args;
    bool cancelled;
    ProcessFailureKind kind;
    const char* detail;
  };
  const std::vector<Refusal> refusals = {
      {std::filesystem::path(""),
       {path_arg(marker)},
       false,
       ProcessFailureKind::InvalidCommand,
       "working directory must be absolute"},
      {std::filesystem::path("rel"),
       {path_arg(marker)},
       false,
       ProcessFailureKind::InvalidCommand,
       "working directory must be absolute"},
      {std::nullopt,
       {path_arg("ran")},
       false,
       ProcessFailureKind::InvalidCommand,
       "path arguments must be absolute"},
      {std::nullopt,
       {path_arg(marker)},
       true,
       ProcessFailureKind::Cancelled,
       "cancellation requested before spawn"},
  };
  for (const auto& r : refusals) {
    // A new flag for each row keeps a cancelled one from deciding the rows after it.
    const CancelFlag flag = new_cancel_flag();
    if (r.cancelled) request_cancel(flag);
    auto result = run_captured(s, r.args, flag, r.cwd, ignore_lines);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, r.kind);
    EXPECT_EQ(result.error().detail, r.detail);
    EXPECT_FALSE(result.error().status.has_value());
    EXPECT_FALSE(std::filesystem::exists(marker));
  }
}

TEST_F(CaptureRunner, ReportsASpawnFailureWithTheSystemText) {
  const auto not_executable = dir().write("plain", "#!/bin/sh\nexit 0\n");
  // script() goes first to get an executable file; write() then replaces its text under the same
  // name, and expecting error 2 instead of 13 relies on the file staying executable. The system
  // reports a missing interpreter as a missing file.
  const auto no_interpreter = script("orphan", "");
  dir().write("orphan", "#!/nonexistent/interpreter\n");
  struct Case {
    std::filesystem::path program;
    const char* detail;
  };
  for (const Case& c : {Case{not_executable, "Permission denied (os error 13)"},
                        Case{no_interpreter, "No such file or directory (os error 2)"}}) {
    auto result = run_captured(spec(c.program), {}, new_cancel_flag(), std::nullopt, ignore_lines);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ProcessFailureKind::Io);
    EXPECT_EQ(result.error().detail, c.detail);
    EXPECT_FALSE(result.error().status.has_value());
  }
  auto missing_dir = run_captured(spec(script("child", "exit 0")), {}, new_cancel_flag(),
                                  dir() / "missing", ignore_lines);
  ASSERT_FALSE(missing_dir.has_value());
  EXPECT_EQ(missing_dir.error().detail, "No such file or directory (os error 2)");
}

TEST_F(CaptureRunner, OnlyTheThreeStandardDescriptorsReachTheChild) {
  // A descriptor opened without close-on-exec must still not leak.
  const int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  const CommandSpec s = spec("/bin/ls");
  // /proc/self is resolved by ls, so the listing shows the child's descriptors and not the test's;
  // -1 prints one to a line.
  auto result = run_captured(s, std::vector{text_arg("-1"), text_arg("/proc/self/fd")},
                             new_cancel_flag(), std::nullopt, ignore_lines);
  ::close(leaked);
  ASSERT_TRUE(result.has_value()) << process_failure_text(result.error());
  // ls itself holds the directory it lists on the lowest free number.
  EXPECT_EQ(result->stdout, "0\n1\n2\n3\n");
}

TEST_F(CaptureRunner, TimeoutKillsTheWholeProcessTree) {
  const auto pid_file = dir() / "grandchild";
  // The shell records the pid of its background sleep before it prints, so the captured "started"
  // also tells that the file was written. Its wait then outlasts the 300 ms limit.
  const CommandSpec s = spec(script("child", "sleep 30 & echo $! > \"$1\"; echo started; wait"),
                             limits(1 << 20, 4096, std::chrono::milliseconds(300)));
  auto result = run_captured(s, std::vector{path_arg(pid_file)}, new_cancel_flag(), std::nullopt,
                             ignore_lines);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ProcessFailureKind::Timeout);
  EXPECT_EQ(result.error().detail, "direct child killed and reaped");
  EXPECT_EQ(result.error().status, SIGKILL);
  EXPECT_EQ(result.error().stdout, "started\n");
  const pid_t grandchild = std::stoi(quorvanta::testing::read_file(pid_file));
  EXPECT_TRUE(quorvanta::testing::process_dies(grandchild));
}

TEST_F(CaptureRunner, ChildThatExitedIsNotATimeoutBecauseAGrandchildHoldsItsOutput) {
  const auto pid_file = dir() / "grandchild";
  // The background sleep inherits stdout and keeps it open for 30 seconds. Waiting for end of file
  // would run into the 20-second timeout, so the shell's own exit has to settle the result. The
  // leftover sleep must still be gone afterwards.
  const CommandSpec s = spec(script("child", "sleep 30 & echo $! > \"$1\"; echo done; exit 0"),
                             limits(1 << 20, 4096, std::chrono::seconds(20)));
  auto result = run_captured(s, std::vector{path_arg(pid_file)}, new_cancel_flag(), std::nullopt,
                             ignore_lines);
  ASSERT_TRUE(result.has_value()) << process_failure_text(result.error());
  EXPECT_EQ(result->stdout, "done\n");
  const pid_t grandchild = std::stoi(quorvanta::testing::read_file(pid_file));
  EXPECT_TRUE(quorvanta::testing::process_dies(grandchild));
}

TEST_F(CaptureRunner, CancellationWhileRunningKillsTheChild) {
  const CommandSpec s = spec(script("child", "echo ready; exec sleep 30"));
  const auto flag = new_cancel_flag();
  Lines lines;
  auto result = run_captured(s, {}, flag, std::nullopt, [&](int stream, std::string_view line) {
    lines.emplace_back(stream, std::string(line));
    // Raised from inside the handler, once the child has written, so it cannot be mistaken for the
    // refusal before the spawn.
    if (line == "ready") request_cancel(flag);
  });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, ProcessFailureKind::Cancelled);
  EXPECT_EQ(result.error().detail, "direct child killed and reaped");
  EXPECT_EQ(result.error().status, SIGKILL);
  EXPECT_EQ(lines, (Lines{{0, "ready"}}));
}

TEST_F(CaptureRunner, ReaderThreadsCarryTheirName) {
  const CommandSpec s = spec(script("child", "echo ready; read line < \"$1\""));
  // The child waits on a FIFO until the handler has looked at our threads.
  const auto fifo = dir() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  int readers = 0;
  auto result = run_captured(
      s, std::vector{path_arg(fifo)}, new_cancel_flag(), std::nullopt,
      [&](int, std::string_view line) {
        if (line != "ready") return;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
          // Linux keeps 15 bytes of a thread name, so a longer one shows up cut off here, and the
          // comm file adds the newline.
          if (quorvanta::testing::read_file(task.path() / "comm") == "quorvanta-proce\n") {
            ++readers;
          }
        }
        // Opening the FIFO for writing blocks until the child opens it for reading; the temporary
        // stream closes at the end of the statement, and the child can then finish.
        std::ofstream(fifo) << "go\n";
      });
  ASSERT_TRUE(result.has_value()) << process_failure_text(result.error());
  EXPECT_GE(readers, 2);
}

}  // namespace
}  // namespace quorvanta::core
