// probe_ffmpeg against fake executables: choice of the executable, the probe
// runs and their failures.
#include "core/ffmpeg/probe.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/core/subprocess/child_fixture.h"

namespace quorvanta::core {
namespace {

// Sets or unsets environment variables for one test and restores them.
class ScopedEnv {
 public:
  // The old value has to be saved before setenv replaces it.
  void set(const char* name, const std::string& value) {
    remember(name);
    ::setenv(name, value.c_str(), 1);
  }
  void unset(const char* name) {
    remember(name);
    ::unsetenv(name);
  }
  // Restores the newest entry first, because a name may be saved more than once. If X was unset
  // and then set to 1 and to 2, the list holds "unset" and "1"; going backwards writes 1 and then
  // unsets X, which is the state at the start.
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  void remember(const char* name) {
    const char* old = std::getenv(name);
    // Copies the text at once, since a later setenv or unsetenv may invalidate the pointer from
    // getenv. An empty optional means the variable was unset, which differs from being set to an
    // empty string.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A fake ffmpeg: `hook` runs first, then the listing of the option in $2 is
// printed. Every run appends "<argument count> <arguments> <environment>" to
// the log file (the environment the program was started with, which the
// shell itself extends with PWD).
std::string fake_ffmpeg_body(const std::filesystem::path& log, const std::string& hook = "") {
  // The environment in /proc is separated by NULs, which tr turns into spaces, so a logged line
  // ends in "LC_ALL=C " with a trailing space. tools are named by absolute path because the runs
  // get no PATH. The hook comes after the log line and before the case, so an exit or exec in it
  // replaces the listing but the run is still logged.
  return "echo \"$# $* $(/usr/bin/tr '\\0' ' ' < /proc/$$/environ)\" >> '" + log.native() + "'\n" +
         hook +
         "\ncase \"$2\" in\n"
         "-version) echo 'ffmpeg version 9.9-fake Copyright';;\n"
         "-encoders) printf 'Encoders:\\n V..... = Video\\n ------\\n V....D libfake Fake "
         "video\\n';;\n"
         "-decoders) printf 'Decoders:\\n ------\\n A....D mp3 MP3\\n';;\n"
         "-muxers) printf 'File formats:\\n D. = Demuxing\\n .E = Muxing\\n --\\n  E mp4 "
         "MP4\\n';;\n"
         "-demuxers) printf 'File formats:\\n --\\n D  mov,mp4 QuickTime\\n';;\n"
         "-protocols) printf 'Supported file protocols:\\nInput:\\n  file\\nOutput:\\n  "
         "pipe\\n';;\n"
         "-filters) printf 'Filters:\\n ... scale V->V Scale\\n';;\n"
         "esac";
}

// Takes complete lines only: text after the last newline is dropped, so "b\na\nc" gives a and b.
std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos;
       start = end + 1, end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Starts each test with no source that names an FFmpeg, so that one installed on the machine can't
// be picked up by accident. Tests then add a candidate, a variable or a PATH entry. The destructor
// of env_ puts the process environment back afterwards.
class ProbeFfmpeg : public quorvanta::testing::ChildFixture {
 protected:
  void SetUp() override {
    env_.unset("QUORVANTA_FFMPEG");
    env_.unset("VELTRANE_FFMPEG");
    // An empty folder as the only PATH entry: no ffmpeg is found there.
    std::filesystem::create_directory(dir() / "empty-path");
    env_.set("PATH", (dir() / "empty-path").native());
  }

  // The fakes of a test write to the same log, whatever their names.
  std::filesystem::path fake(const char* name, const std::string& hook = "") {
    return script(name, fake_ffmpeg_body(log(), hook));
  }
  std::filesystem::path log() const { return dir() / "runs.log"; }

  ScopedEnv env_;
};

TEST_F(ProbeFfmpeg, RunsSevenListingsWithOnlyLcAllAndTwoArguments) {
  const auto program = fake("ffmpeg");
  FfmpegProbeOptions options = default_command_spec();
  options.candidate_path = program;
  auto probed = probe_ffmpeg(std::move(options));
  ASSERT_TRUE(probed.has_value()) << error_text(probed.error());
  // The result has two layers. The outer one fails when a probe went wrong; the inner optional is
  // empty when no FFmpeg is configured, which is not an error. Both must be checked before the
  // double dereference.
  ASSERT_TRUE(probed->has_value());
  const ProbedFfmpeg& found = **probed;
  EXPECT_EQ(found.command.program, program);
  // The command returned for later use carries no memory limit from the probe.
  EXPECT_FALSE(found.command.memory_limit.has_value());
  EXPECT_EQ(found.capabilities.version, "ffmpeg version 9.9-fake Copyright");
  EXPECT_TRUE(found.capabilities.encoders.contains("libfake"));
  EXPECT_TRUE(found.capabilities.demuxers.contains("mp4"));
  // The runs go at once, so the log holds them in no particular order.
  EXPECT_EQ(sorted_lines(quorvanta::testing::read_file(log())),
            (std::vector<std::string>{
                "2 -hide_banner -decoders LC_ALL=C ", "2 -hide_banner -demuxers LC_ALL=C ",
                "2 -hide_banner -encoders LC_ALL=C ", "2 -hide_banner -filters LC_ALL=C ",
                "2 -hide_banner -muxers LC_ALL=C ", "2 -hide_banner -protocols LC_ALL=C ",
                "2 -hide_banner -version LC_ALL=C "}));
}

TEST_F(ProbeFfmpeg, StartsAllSevenListingsBeforeAnyEnds) {
  // Each run notes its start, waits (at most 10 s) until seven starts are
  // noted, then notes its end. Run one after another, the first run would
  // end before the second started.
  const auto starts = dir() / "starts.log";
  // 1000 rounds of 0.01 s give the 10 s. The cap lets a serial probe finish and fail on the count
  // below instead of hanging until a time limit ends it.
  const std::string hook =
      "echo \"start $2\" >> '" + starts.native() + "'\n"
      "i=0; while [ $(/usr/bin/grep -c start '" + starts.native() + "') -lt 7 ] && [ $i -lt 1000 ]; "
      "do /bin/sleep 0.01; i=$((i+1)); done\n"
      "echo \"end $2\" >> '" + starts.native() + "'";
  const auto program = fake("ffmpeg", hook);
  FfmpegProbeOptions options = default_command_spec();
  options.candidate_path = program;
  auto probed = probe_ffmpeg(std::move(options));
  ASSERT_TRUE(probed.has_value()) << error_text(probed.error());
  ASSERT_TRUE(probed->has_value());
  const std::string log_text = quorvanta::testing::read_file(starts);
  const auto first_end = log_text.find("end ");
  ASSERT_NE(first_end, std::string::npos) << log_text;
  // Only starts noted ahead of the first end show that runs overlapped. Serial runs would leave
  // one here, because the first would give up waiting and note its end before the second began.
  const std::string before_end = log_text.substr(0, first_end);
  std::size_t started = 0;
  for (std::size_t at = before_end.find("start "); at != std::string::npos;
       at = before_end.find("start ", at + 1)) {
    ++started;
  }
  EXPECT_EQ(started, 7u) << log_text;
}

TEST_F(ProbeFfmpeg, FirstFailingListingInOrderAnswers) {
  // Both fail; whichever ends first, the answer is the earlier listing's.
  const auto candidate = fake(
      "ffmpeg",
      "[ \"$2\" = -encoders ] && { /bin/sleep 0.3; echo 'encoders broke' >&2; exit 1; }\n"
      "[ \"$2\" = -filters ] && { echo 'filters broke' >&2; exit 1; }");
  // The 0.3 s sleep makes -filters likely to fail first, so an answer picked by finishing time
  // would name the wrong listing.
  FfmpegProbeOptions options = default_command_spec();
  options.candidate_path = candidate;
  auto probed = probe_ffmpeg(std::move(options));
  ASSERT_FALSE(probed.has_value());
  EXPECT_EQ(probed.error().kind, ErrorKind::UnsupportedConversion);
  EXPECT_NE(probed.error().detail.find("stderr tail: encoders broke"), std::string::npos)
      << probed.error().detail;
}

TEST_F(ProbeFfmpeg, DefaultOptionsHaveTheProbeLimits) {
  const FfmpegProbeOptions options = default_command_spec();
  EXPECT_FALSE(options.candidate_path.has_value());
  // 4194304 bytes is 4 MiB. OversizedListingAnswersBeforeLaterListings relies on this number by
  // printing one byte more.
  EXPECT_EQ(options.limits.capture_limit, 4194304u);
  EXPECT_EQ(options.limits.line_limit, 8192u);
  // The whole environment of a run, not an addition to the inherited one, as the log in
  // RunsSevenListingsWithOnlyLcAllAndTwoArguments shows.
  EXPECT_EQ(options.limits.env, (CommandEnv{{"LC_ALL", "C"}}));
  EXPECT_EQ(options.limits.timeout, std::chrono::seconds(30));
}

TEST_F(ProbeFfmpeg, ChoosesTheFirstSourceThatNamesAnExecutable) {
  const auto first = fake("first");
  const auto second = fake("second");
  const auto candidate = fake("candidate");
  // Choosing this link must report the file it points to, so the third row expects candidate and
  // not link.
  const auto link = dir() / "link";
  std::filesystem::create_symlink(candidate, link);
  std::filesystem::create_directory(dir() / "bin");
  const auto on_path = script("bin/ffmpeg", fake_ffmpeg_body(log()));
  struct Case {
    std::optional<std::string> quorvanta, veltrane;
    std::optional<std::filesystem::path> candidate;
    bool path_has_ffmpeg;
    std::optional<std::filesystem::path> chosen;  // nothing: not configured
  };
  // Each row removes the source that won before it, which fixes the order: QUORVANTA_FFMPEG,
  // VELTRANE_FFMPEG, the candidate path, then PATH. A candidate that does not exist is passed
  // over, and PATH is tried next; a variable naming a missing file is an error instead, as
  // ProbeFailures checks.
  const std::vector<Case> cases = {
      {first.native(), second.native(), candidate, true, first},
      {std::nullopt, second.native(), candidate, true, second},
      {std::nullopt, std::nullopt, link, true, candidate},
      {std::nullopt, std::nullopt, dir() / "missing", true, on_path},
      {std::nullopt, std::nullopt, std::nullopt, true, on_path},
      {std::nullopt, std::nullopt, dir() / "missing", false, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt, false, std::nullopt},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // Lives for one round, so the next case starts again from the environment that SetUp made.
    ScopedEnv env;
    c.quorvanta ? env.set("QUORVANTA_FFMPEG", *c.quorvanta) : env.unset("QUORVANTA_FFMPEG");
    c.veltrane ? env.set("VELTRANE_FFMPEG", *c.veltrane) : env.unset("VELTRANE_FFMPEG");
    // A relative entry and an empty folder come first and must not stop the search. Without an
    // ffmpeg the list ends in an empty entry, which must not yield a program either.
    env.set("PATH", "relative:" + (dir() / "empty-path").native() + ":" +
                        (c.path_has_ffmpeg ? (dir() / "bin").native() : ""));
    FfmpegProbeOptions options = default_command_spec();
    options.candidate_path = c.candidate;
    auto probed = probe_ffmpeg(std::move(options));
    ASSERT_TRUE(probed.has_value()) << i << ": " << error_text(probed.error());
    // Finding nothing is still a success of the outer result, so the rows without a chosen program
    // expect an empty optional and not an error.
    ASSERT_EQ(probed->has_value(), c.chosen.has_value()) << i;
    if (c.chosen) {
      EXPECT_EQ((*probed)->command.program, *c.chosen) << i;
    }
  }
}

// The hook shapes how the fake candidate fails. A case that sets a variable never gets as far as
// the candidate, because variables come first.
struct FailureCase {
  const char* name;
  std::optional<std::string> quorvanta;  // "@dir" stands for the test folder
  std::optional<std::string> veltrane;
  std::string hook;  // of the fake candidate
  ErrorKind kind;
  const char* operation;
  std::string detail_part;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// ProbeFfmpeg already brings in the test base class, so the parameter comes from
// WithParamInterface; TestWithParam would add a second copy of that base.
class ProbeFailures : public ProbeFfmpeg, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ProbeFailures, AnswerWithTheSpecifiedError) {
  const auto& c = GetParam();
  const auto candidate = fake("ffmpeg", c.hook);
  // The table is built before the fixture has made its folder, so a case can only hold the marker
  // "@dir", which is replaced here.
  const auto resolve = [&](const std::string& v) {
    return v == "@dir" ? dir().path().native() : v;
  };
  if (c.quorvanta) env_.set("QUORVANTA_FFMPEG", resolve(*c.quorvanta));
  if (c.veltrane) env_.set("VELTRANE_FFMPEG", resolve(*c.veltrane));
  FfmpegProbeOptions options = default_command_spec();
  options.candidate_path = candidate;
  // Only the time-out case waits for the limit; the others keep a margin for
  // a loaded machine, where seven runs of a shell script can take a while.
  const bool times_out = std::string_view(c.operation) == "wait for FFmpeg";
  // The limit is given per run but applied seven times over to each listing: 500 ms x 7 = 3.5 s,
  // the figure in the RunTimesOut message. The hook's 30 s sleep is well beyond that.
  options.limits.timeout = times_out ? std::chrono::milliseconds(500) : std::chrono::milliseconds(20000);
  auto probed = probe_ffmpeg(std::move(options));
  ASSERT_FALSE(probed.has_value());
  EXPECT_EQ(probed.error().kind, c.kind);
  EXPECT_EQ(probed.error().operation, c.operation);
  // Looks for a part only, since the full detail may also hold the program, the output tails or
  // other text that a case does not care about.
  EXPECT_NE(probed.error().detail.find(c.detail_part), std::string::npos) << probed.error().detail;
}

// An empty variable counts as set: it is taken as the program and refused as not absolute,
// although VELTRANE_FFMPEG holds a usable form of path. In InvalidUtf8OnStdout "Decoders:" and its
// newline fill bytes 0 to 9, so the bad byte is at index 10. The sleeps use exec so that sleep
// takes the place of the shell and is itself the process that overruns.
INSTANTIATE_TEST_SUITE_P(
    Table, ProbeFailures,
    ::testing::Values(
        FailureCase{"EmptyVariableIsNotSkipped", "", "/usr/bin/ffmpeg", "",
                    ErrorKind::UnsupportedConversion, "probe FFmpeg",
                    "InvalidCommand, no exit status: executable must be absolute"},
        FailureCase{"RelativeVariable", "bin/ffmpeg", std::nullopt, "",
                    ErrorKind::UnsupportedConversion, "probe FFmpeg",
                    "executable must be absolute"},
        FailureCase{"VariableNamesAMissingFile", "/nonexistent/ffmpeg", std::nullopt, "",
                    ErrorKind::UnsupportedConversion, "probe FFmpeg",
                    "No such file or directory (os error 2)"},
        FailureCase{"VariableNamesADirectory", std::nullopt, "@dir", "",
                    ErrorKind::UnsupportedConversion, "probe FFmpeg",
                    "executable must be a regular file"},
        FailureCase{"SeventhRunFails", std::nullopt, std::nullopt,
                    "[ \"$2\" = -filters ] && { echo broken >&2; exit 1; }",
                    ErrorKind::UnsupportedConversion, "probe FFmpeg",
                    "Exit, exited with status 1: non-success exit; "
                    "stdout tail: ; stderr tail: broken\n"},
        // Each listing is given the per-run limit times the seven listings.
        FailureCase{"RunTimesOut", std::nullopt, std::nullopt,
                    "[ \"$2\" = -muxers ] && exec /bin/sleep 30", ErrorKind::Io, "wait for FFmpeg",
                    "FFmpeg did not answer in time: it was given 3.5 seconds to list what it can do. "
                    "The computer may be busy; try again."},
        // A listing that timed out wins over an earlier one that failed: the
        // failure may be the busy machine's too.
        FailureCase{"TimeOutWinsOverAFailedListing", std::nullopt, std::nullopt,
                    "[ \"$2\" = -version ] && exit 1\n[ \"$2\" = -filters ] && exec /bin/sleep 30",
                    ErrorKind::Io, "wait for FFmpeg", "FFmpeg did not answer in time"},
        FailureCase{"InvalidUtf8OnStdout", std::nullopt, std::nullopt,
                    "[ \"$2\" = -decoders ] && { printf 'Decoders:\\n\\377\\n'; exit 0; }",
                    ErrorKind::ValidationFailed, "parse FFmpeg probe",
                    "invalid utf-8 sequence of 1 bytes from index 10"},
        FailureCase{"ListingDoesNotParse", std::nullopt, std::nullopt,
                    "[ \"$2\" = -protocols ] && exit 0", ErrorKind::ValidationFailed,
                    "parse FFmpeg probe", "missing protocol input/output sections"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProbeFfmpeg, OversizedListingAnswersBeforeLaterListings) {
  // -decoders does not parse either; the oversized -encoders comes first.
  const auto candidate =
      fake("ffmpeg",
           "[ \"$2\" = -encoders ] && exec /usr/bin/head -c 4194305 /dev/zero\n"
           "[ \"$2\" = -decoders ] && exit 0");
  FfmpegProbeOptions options = default_command_spec();
  options.candidate_path = candidate;
  auto probed = probe_ffmpeg(std::move(options));
  ASSERT_FALSE(probed.has_value());
  // 4194305 bytes is one more than the capture limit. The error must be about size, not about the
  // zero bytes failing to parse, and must come from -encoders although the empty -decoders output
  // is also unusable.
  EXPECT_EQ(probed.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(probed.error().detail, "capability output exceeded capture limit");
  EXPECT_EQ(probed.error().path, candidate);
}

TEST_F(ProbeFfmpeg, StandardErrorIsNotLookedAt) {
  // These bytes are not valid UTF-8 and on standard output would fail the probe, as
  // InvalidUtf8OnStdout shows. On standard error of a run that succeeds they change nothing; that
  // stream is quoted only when a run fails.
  const auto candidate = fake("ffmpeg", "printf '\\377\\376 not text' >&2");
  FfmpegProbeOptions options = default_command_spec();
  options.candidate_path = candidate;
  auto probed = probe_ffmpeg(std::move(options));
  ASSERT_TRUE(probed.has_value()) << error_text(probed.error());
  EXPECT_TRUE(probed->has_value());
}

TEST_F(ProbeFfmpeg, ParseErrorCarriesTheProgramPath) {
  const auto candidate = fake("ffmpeg", "[ \"$2\" = -version ] && { echo 'avconv 1'; exit 0; }");
  FfmpegProbeOptions options = default_command_spec();
  options.candidate_path = candidate;
  auto probed = probe_ffmpeg(std::move(options));
  ASSERT_FALSE(probed.has_value());
  EXPECT_EQ(probed.error().detail, "missing FFmpeg version identity");
  // The parser itself leaves the path empty, so this shows that probe_ffmpeg fills it in before
  // returning the error.
  EXPECT_EQ(probed.error().path, candidate);
}

TEST(ProbeFailureError, MapsKindsAndKeepsTheFailureText) {
  struct Case {
    ProcessFailureKind from;
    ErrorKind to;
  };
  // Failures to start or finish properly share one kind, and only Timeout and Cancelled stand
  // apart. Timeout gives LimitsExceeded here, unlike the Io error that probe_ffmpeg returns when a
  // listing runs out of time.
  for (const Case c : {Case{ProcessFailureKind::InvalidCommand, ErrorKind::UnsupportedConversion},
                       Case{ProcessFailureKind::Io, ErrorKind::UnsupportedConversion},
                       Case{ProcessFailureKind::Exit, ErrorKind::UnsupportedConversion},
                       Case{ProcessFailureKind::MemoryLimit, ErrorKind::UnsupportedConversion},
                       Case{ProcessFailureKind::Timeout, ErrorKind::LimitsExceeded},
                       Case{ProcessFailureKind::Cancelled, ErrorKind::Cancelled}}) {
    ProcessFailure failure;
    failure.program = "/opt/ffmpeg";
    failure.kind = c.from;
    failure.detail = "why";
    // Taken before the move below, after which the contents of failure can no longer be relied on.
    const std::string text = process_failure_text(failure);
    const Error error = probe_failure_error(std::move(failure));
    EXPECT_EQ(error.kind, c.to);
    EXPECT_EQ(error.operation, "probe FFmpeg");
    EXPECT_EQ(error.path, "/opt/ffmpeg");
    EXPECT_EQ(error.detail, text);
    EXPECT_FALSE(error.io_kind.has_value());
  }
}

}  // namespace
}  // namespace quorvanta::core
