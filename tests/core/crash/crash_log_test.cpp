/*
 * Checks what is kept when a job fails: the bounded text writer, the text made from an exception,
 * and the log file written to a cache folder. report_panic depends on the marker that a
 * ScopedPanicMarker makes current, so tests install one first or leave it out on purpose. The
 * log's place comes from environment variables, which the tests redirect or unset. The signal
 * tests fork, because the signal ends the process that raises it.
 */
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/crash/diagnostic_writer.h"
#include "core/crash/panic.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::core {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Sets or unsets an environment variable for one test.
class ScopedEnv {
 public:
  // The old value is copied before the variable is changed, since the text getenv points to may
  // not survive setenv. A null value unsets the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // A variable that was not set before is unset again, not left behind as an empty text.
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::vector<fs::path> logs_in(const fs::path& folder) {
  std::vector<fs::path> logs;
  std::error_code ec;
  // With an error code, a missing folder gives an empty list and no exception. Names alone are
  // compared, so folders and links with a matching name are returned too.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("quorvanta-panic-") && name.ends_with(".log")) logs.push_back(entry.path());
  }
  return logs;
}

TEST(DiagnosticWriter, CutsLongTextAtTheLimit) {
  TruncatingDiagnosticWriter out;
  EXPECT_TRUE(out.write_str("panicked at f.cpp:1:1:\n"));
  EXPECT_FALSE(out.write_str(std::string(20000, 'x')));
  // The limit includes the closing note: 16384 bytes less its 24 leave 16360 for text.
  EXPECT_EQ(out.view().size(), 16384u);
  EXPECT_TRUE(out.view().ends_with("\n[diagnostic truncated]\n"));
  EXPECT_FALSE(out.write_str("more"));
  EXPECT_EQ(out.view().size(), 16384u);
}

TEST(DiagnosticWriter, LeavesOutACharacterThatStraddlesTheLimit) {
  TruncatingDiagnosticWriter out;
  out.write_str(std::string(16359, 'a'));
  EXPECT_FALSE(out.write_str("\xC3\xA9"));  // two bytes, one byte of room
  // The character is dropped whole: 16359 bytes plus the 24-byte note make 16383, one under the
  // limit.
  EXPECT_EQ(out.view().size(), 16359u + 24u);
  TruncatingDiagnosticWriter chars;
  chars.write_str(std::string(16358, 'a'));
  EXPECT_FALSE(chars.write_char(U'\u20AC'));  // three bytes, two of room
  EXPECT_EQ(chars.view().substr(16358, 1), "\n");
}

TEST(Panic, DescribesDefectsWithTheirPlace) {
  // The defect must stay on the line right after this one, because its place is expected as this
  // line plus one.
  const auto line = std::source_location::current().line() + 1;
  const auto defect = std::make_exception_ptr(Defect("boom"));
  const std::string text = describe_panic(defect);
  EXPECT_TRUE(text.starts_with("panicked at ")) << text;
  EXPECT_NE(text.find(fmt::format("crash_log_test.cpp:{}:", line)), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(":\nboom")) << text;
  // These exceptions carry no place. The int has no message either, so the colon and the second
  // line are missing.
  EXPECT_EQ(describe_panic(std::make_exception_ptr(std::runtime_error("bad"))),
            "panicked at <unknown>:\nbad");
  EXPECT_EQ(describe_panic(std::make_exception_ptr(42)), "panicked at <unknown>");
}

TEST(Panic, WritesOnePrivateLogAndSetsTheMarker) {
  TempDir dir;
  ScopedEnv cache("XDG_CACHE_HOME", dir.path().c_str());
  auto marker = std::make_shared<JobPanicMarker>();
  {
    // The inner block ends the scope before the last check, which expects no current marker; the
    // outer pointer still shows that the marker was set.
    ScopedPanicMarker scope(marker);
    EXPECT_TRUE(report_panic("panicked at F:10:5:\nboom"));
  }
  EXPECT_TRUE(marker->is_set());
  const fs::path folder = dir / "Quorvanta/panics";
  const auto logs = logs_in(folder);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(testing::read_file(logs[0]), "panicked at F:10:5:\nboom");
  EXPECT_EQ(logs[0].filename().string().size(), std::string("quorvanta-panic-XXXXXX.log").size());
  // Masking with perms::all leaves the nine rwx bits: 0600 for the log and 0700 for its folder.
  EXPECT_EQ(fs::status(logs[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_FALSE(current_panic_marker());
}

TEST(Panic, WithoutAMarkerNothingIsWritten) {
  TempDir dir;
  ScopedEnv cache("XDG_CACHE_HOME", dir.path().c_str());
  EXPECT_FALSE(report_panic("panicked at <unknown>"));
  EXPECT_FALSE(fs::exists(dir / "Quorvanta"));
}

struct FolderCase {
  const char* name;
  bool relative_cache;  // XDG_CACHE_HOME relative (else unset)
  bool with_home;
  bool expect_log_under_home;
};

class CrashFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(CrashFolder, FollowsTheEnvironment) {
  const auto& c = GetParam();
  TempDir dir;
  // A relative path is not followed: the log goes to .cache under HOME, and nothing appears in the
  // working folder.
  ScopedEnv cache("XDG_CACHE_HOME", c.relative_cache ? "relative/cache" : nullptr);
  ScopedEnv home("HOME", c.with_home ? dir.path().c_str() : nullptr);
  auto marker = std::make_shared<JobPanicMarker>();
  ScopedPanicMarker scope(marker);
  EXPECT_TRUE(report_panic("panicked at <unknown>"));
  EXPECT_TRUE(marker->is_set());  // the job still fails even when no log can be written
  EXPECT_EQ(logs_in(dir / ".cache/Quorvanta/panics").size(), c.expect_log_under_home ? 1u : 0u);
  EXPECT_FALSE(fs::exists("relative"));
}

INSTANTIATE_TEST_SUITE_P(Table, CrashFolder,
                         ::testing::Values(FolderCase{"RelativeCache", true, true, true},
                                           FolderCase{"NoCacheNoHome", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Panic, RefusesASymlinkInPlaceOfTheFolder) {
  TempDir dir;
  TempDir elsewhere;
  ScopedEnv cache("XDG_CACHE_HOME", dir.path().c_str());
  fs::create_directories(dir / "Quorvanta");
  fs::create_directory_symlink(elsewhere.path(), dir / "Quorvanta/panics");
  ScopedPanicMarker scope(std::make_shared<JobPanicMarker>());
  // A log written through the link would show up in its target, so the target has to stay empty.
  report_panic("panicked at <unknown>");
  EXPECT_TRUE(elsewhere.listing().empty());
}

TEST(Panic, KeepsTheTenNewestLogsAndIgnoresOtherEntries) {
  TempDir dir;
  ScopedEnv cache("XDG_CACHE_HOME", dir.path().c_str());
  const fs::path folder = dir / "Quorvanta/panics";
  fs::create_directories(folder);
  // Ten existing logs with increasing times; the oldest is "a".
  const char* names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  for (int i = 0; i < 10; ++i) {
    const fs::path p = folder / fmt::format("quorvanta-panic-{}00000.log", names[i]);
    std::FILE* f = std::fopen(p.c_str(), "w");
    std::fclose(f);
    // Ages run from 100 hours for "a" down to 91 for "j", so the new log is the eleventh and "a"
    // is the one to go.
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(100 - i));
  }
  // The folder and the link match the log name pattern, yet they must neither count towards the
  // ten nor be removed.
  fs::create_directory(folder / "quorvanta-panic-dir000.log");
  fs::create_symlink("/nonexistent", folder / "quorvanta-panic-lnk000.log");
  std::fclose(std::fopen((folder / "notes.txt").c_str(), "w"));

  ScopedPanicMarker scope(std::make_shared<JobPanicMarker>());
  report_panic("panicked at <unknown>");

  EXPECT_EQ(logs_in(folder).size(), 10u + 2u);  // ten logs, the folder and the link
  EXPECT_FALSE(fs::exists(folder / "quorvanta-panic-a00000.log"));
  EXPECT_TRUE(fs::exists(folder / "quorvanta-panic-b00000.log"));
  EXPECT_TRUE(fs::exists(folder / "quorvanta-panic-dir000.log"));
  EXPECT_TRUE(fs::is_symlink(folder / "quorvanta-panic-lnk000.log"));
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
}

// A fatal signal on a job thread leaves one log and still ends the process.
TEST(PanicDeathTest, FatalSignalOnAJobThreadLeavesALog) {
  for (const int sig : {SIGABRT, SIGBUS}) {
    TempDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must not return into the test runner: either the signal ends it or _exit(0) does,
    // and status 0 makes the parent's check fail.
    if (child == 0) {
      ::setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
      ScopedPanicMarker scope(std::make_shared<JobPanicMarker>());
      ::raise(sig);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "signal " << sig;
    const auto logs = logs_in(dir / "Quorvanta/panics");
    ASSERT_EQ(logs.size(), 1u) << "signal " << sig;
    // For SIGABRT, number 6 on Linux, the second line reads "fatal signal 6 (SIGABRT)";
    // sigabbrev_np gives the name without its SIG.
    EXPECT_EQ(testing::read_file(logs[0]),
              fmt::format("panicked at <unknown>:\nfatal signal {} (SIG{})", sig, sigabbrev_np(sig)));
  }
}

TEST(PanicDeathTest, FatalSignalWithoutAMarkerLeavesNoLog) {
  TempDir dir;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The marker is gone before the signal is raised, so none is current by then. Unlike in the test
  // above, the child has to die by a signal.
  if (child == 0) {
    ::setenv("XDG_CACHE_HOME", dir.path().c_str(), 1);
    { ScopedPanicMarker scope(std::make_shared<JobPanicMarker>()); }
    ::raise(SIGABRT);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(logs_in(dir / "Quorvanta/panics").empty());
}

}  // namespace
}  // namespace quorvanta::core
