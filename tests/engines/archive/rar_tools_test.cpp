// RAR extraction with the real bsdtar and with stand-in bsdtar scripts,
// over archives from the test's RAR writer, which lsar checks first so the
// writer is not its own oracle.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/output/staged_output.h"
#include "engines/archive/bsdtar_tool.h"
#include "engines/archive/rar_extract.h"
#include "platform/files/unique_fd.h"
#include "quorvanta_test_paths.h"
#include "tests/engines/archive/archive_fixture.h"
#include "tests/engines/archive/rar_fixture.h"
#include "tests/engines/archive/tool_runner.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::archive {
namespace {

using core::ErrorKind;
using namespace rar_fixture;

const std::string kAlpha = "alpha\n";
// At 3000 bytes this member fills five 512-byte tar blocks and part of a sixth, while kAlpha fits
// in one.
const std::string kBravo(3000, 'b');

// The RAR 4 link keeps its target "b.bin" as member data. It stands before the file it points to,
// so the reader has to pass over it and still find the next member.
std::string rar4_sample() {
  return std::string(kRar4Signature) + rar4_main() + rar4_file({.name = "docs", .directory = true}) +
         rar4_file({.name = "docs/a.txt", .data = kAlpha}) + rar4_file({.name = "link", .data = "b.bin", .attributes = 0120777}) +
         rar4_file({.name = "b.bin", .data = kBravo}) + rar4_end();
}

// The same tree as the RAR 4 sample, so one set of expectations serves both. Here the link's
// target is in an extra record and its data is empty.
std::string rar5_sample() {
  return std::string(kRar5Signature) + rar5_main() + rar5_file({.name = "docs", .directory = true}) +
         rar5_file({.name = "docs/a.txt", .data = kAlpha}) +
         rar5_file({.name = "link", .attributes = 0120777, .extra = rar5_symlink_record("b.bin")}) +
         rar5_file({.name = "b.bin", .data = kBravo}) + rar5_end();
}

// Every child this process has, over all its threads.
std::string child_processes() {
  std::string children;
  // Linux lists children by the thread that started them, so reading the main thread alone could
  // miss a child started by another one.
  DIR* tasks = ::opendir("/proc/self/task");
  if (tasks == nullptr) return children;
  while (const dirent* task = ::readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    children += testing::read_file(std::string("/proc/self/task/") + task->d_name + "/children");
  }
  ::closedir(tasks);
  return children;
}

// Gives each test a TMPDIR of its own, so that working folders left behind by a run can be found,
// and offers helpers to make a bsdtar script and run an extraction with it.
class RarArchiveTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old value is copied before setenv replaces it. An empty optional means that the variable
    // was not set, and TearDown then unsets it instead of leaving an empty string.
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    std::filesystem::create_directories(dir_ / "tmp");
    std::filesystem::create_directories(dir_ / "input");
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  }

  void TearDown() override {
    // Nothing of a run outlives it: no child, no private working folder.
    EXPECT_EQ(child_processes(), "");
    // Archives, scripts and stage folders live beside "tmp", not in it, so an entry found here
    // comes from the code under test.
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "tmp")) {
      ADD_FAILURE() << "left behind: " << entry.path();
    }
    if (old_tmpdir_) {
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  // A stand-in bsdtar: answers the probe as libarchive `version`, and runs
  // `body` for everything else.
  std::filesystem::path fake_bsdtar(const std::string& name, const std::string& version,
                                    const std::string& body = "exit 0") {
    const auto path = dir_ / name;
    // The stream is a temporary and closes at the end of this statement. That matters because
    // Linux refuses to execute a file that is still open for writing.
    std::ofstream(path) << "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'bsdtar " << version
                        << " - libarchive " << version << " zlib/1.2.13'; exit 0; fi\n"
                        << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms(0755));
    return path;
  }

  // What one extraction gave: the staged members or the error, and the skipped members as
  // "kind:name" in the order they were reported.
  struct Run {
    core::Result<std::vector<StagedMember>> members;
    std::vector<std::string> skipped;
  };

  Run extract(const BsdtarTool& tool, const std::string& archive_bytes, const ArchiveBudget& budget = test_budget()) {
    const auto archive = dir_.write("input/sample.rar", archive_bytes);
    // A new folder for each run (stage1, stage2 and so on), so a test that extracts twice does not
    // meet the files of its first run.
    const auto root = dir_ / ("stage" + std::to_string(++runs_));
    EXPECT_EQ(::mkdir(root.c_str(), 0700), 0);
    core::OutputLimits limits;
    limits.engine = core::default_engine_limits(core::EngineDomain::Archive);
    // The outputs are kept in the fixture because tests read the extracted files through
    // staged_.back().root() after this method returns. The pointer passed below is used before
    // another run can grow the vector and move its elements.
    staged_.emplace_back(root, limits);
    const platform::UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    std::vector<std::string> skipped;
    auto members = read_rar_via_bsdtar(tool, fd.get(), archive, budget, &staged_.back(),
                                       [&](const std::filesystem::path&, const SkippedMember& m) {
                                         skipped.push_back(m.kind + ":" + m.name);
                                       });
    return Run{std::move(members), std::move(skipped)};
  }

  BsdtarTool real_bsdtar() {
    const std::filesystem::path candidates[] = {"/usr/bin/bsdtar"};
    auto tool = probe_bsdtar_candidates(candidates);
    // A missing bsdtar fails the test instead of skipping it, unlike a missing lsar.
    if (!tool) ADD_FAILURE() << "no usable /usr/bin/bsdtar";
    return tool.value_or(BsdtarTool{});
  }

  static void expect_error(const Run& run, ErrorKind kind, const std::string& detail) {
    ASSERT_FALSE(run.members.has_value()) << "extracted";
    EXPECT_EQ(run.members.error().kind, kind) << core::error_text(run.members.error());
    EXPECT_EQ(run.members.error().detail, detail);
  }

  testing::TempDir dir_;
  std::optional<std::string> old_tmpdir_;
  std::vector<core::StagedOutputs> staged_;
  int runs_ = 0;
};

TEST_F(RarArchiveTools, LsarReadsWhatTheTestWriterWrites) {
  if (!std::filesystem::exists("/usr/bin/lsar")) GTEST_SKIP() << "lsar (unar) is not installed";
  dir_.write("four.rar", rar4_sample());
  dir_.write("five.rar", rar5_sample());
  dir_.write("empty.rar", std::string(kRar4Signature) + rar4_main() + rar4_end());
  dir_.write("emptyfive.rar", std::string(kRar5Signature) + rar5_main() + rar5_end());
  for (const char* archive : {"four.rar", "five.rar"}) {
    const auto listing = run_shell(dir_.path(), std::string("lsar -t ") + archive);
    ASSERT_TRUE(listing.has_value());
    // The count of 4 takes in the folder and the link as well as the two files. Lines are searched
    // for separately, so their order is not checked.
    for (const char* line : {"docs/", "docs/a.txt... OK.", "b.bin... OK.", "link", "4 passed, 0 failed."}) {
      EXPECT_NE(listing->find(line), std::string::npos) << archive << " lacks " << line << "\n" << *listing;
    }
  }
  for (const char* archive : {"empty.rar", "emptyfive.rar"}) {
    const auto listing = run_shell(dir_.path(), std::string("lsar -t ") + archive);
    ASSERT_TRUE(listing.has_value());
    EXPECT_NE(listing->find("0 passed, 0 failed."), std::string::npos) << *listing;
  }
  // A wrong data CRC is wrong for lsar too.
  dir_.write("badcrc.rar", std::string(kRar4Signature) + rar4_main() +
                               rar4_file({.name = "a.txt", .data = kAlpha, .file_crc = 1234}) + rar4_end());
  // The "|| true" keeps the shell's status at zero whatever lsar returns, so the listing can still
  // be read.
  const auto bad = run_shell(dir_.path(), "lsar -t badcrc.rar || true");
  ASSERT_TRUE(bad.has_value());
  EXPECT_NE(bad->find("0 passed, 1 failed."), std::string::npos) << *bad;
}

TEST_F(RarArchiveTools, RealBsdtarExtractsBothFormats) {
  const BsdtarTool tool = real_bsdtar();
  // rfind with position 0 tests for a prefix, so the rest of the version may vary.
  EXPECT_EQ(tool.description.rfind("RAR: libarchive 3.", 0), 0u) << tool.description;
  for (const std::string& archive : {rar4_sample(), rar5_sample()}) {
    const Run run = extract(tool, archive);
    ASSERT_TRUE(run.members.has_value()) << core::error_text(run.members.error());
    // Four headers give three members, in archive order: the link is not staged and must turn up
    // in the skipped list instead.
    ASSERT_EQ(run.members->size(), 3u);
    EXPECT_EQ(run.members->at(0).name, "docs");
    EXPECT_TRUE(run.members->at(0).is_directory);
    EXPECT_EQ(run.members->at(1).name, "docs/a.txt");
    EXPECT_EQ(run.members->at(2).name, "b.bin");
    EXPECT_EQ(testing::read_file(staged_.back().root() / "docs/a.txt"), kAlpha);
    EXPECT_EQ(testing::read_file(staged_.back().root() / "b.bin"), kBravo);
    EXPECT_EQ(run.skipped, std::vector<std::string>{"symlink:link"});
  }
}

TEST_F(RarArchiveTools, RealBsdtarWithAnEmptyArchive) {
  const BsdtarTool tool = real_bsdtar();
  for (const std::string& archive : {std::string(kRar4Signature) + rar4_main() + rar4_end(),
                                     std::string(kRar5Signature) + rar5_main() + rar5_end()}) {
    const Run run = extract(tool, archive);
    ASSERT_TRUE(run.members.has_value()) << core::error_text(run.members.error());
    EXPECT_TRUE(run.members->empty());
    EXPECT_TRUE(run.skipped.empty());
  }
}

TEST_F(RarArchiveTools, HeaderRefusalsComeBeforeBsdtar) {
  const auto marker = dir_ / "started";
  // The tool is built directly, without a probe. Its script writes the marker file when it is
  // asked to do anything but report its version, so a missing marker shows that no extraction was
  // started.
  const BsdtarTool tool{fake_bsdtar("marking", "3.7.2", "echo > " + marker.native()), "fake"};
  expect_error(extract(tool, std::string(kRar4Signature) + rar4_main(0x0080) + rar4_end()), ErrorKind::DecodeFailed,
               std::string(kRarEncryptedText));
  expect_error(extract(tool, std::string(kRar5Signature) + rar5_main(0x0001) + rar5_end()), ErrorKind::DecodeFailed,
               "Couldn't read this RAR archive: " + std::string(kRarMultiPartText));
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(RarArchiveTools, BsdtarOutputThatDiffersFromTheHeadersIsRefused) {
  // bsdtar's output stands in for an archive whose data disagrees with its
  // headers: a stand-in that re-packs another archive.
  const auto other = dir_.write("other.rar", std::string(kRar4Signature) + rar4_main() +
                                                 rar4_file({.name = "docs/a.txt", .data = "changed\n"}) + rar4_end());
  // The script ignores its input and sends the other archive as a pax tar. The member has the same
  // name but 8 bytes instead of 6, so the name alone cannot satisfy the comparison.
  const BsdtarTool tool{fake_bsdtar("swapping", "3.7.2",
                                    "exec /usr/bin/bsdtar -c -f - --format pax @" + other.native()),
                        "fake"};
  expect_error(extract(tool, std::string(kRar4Signature) + rar4_main() +
                                 rar4_file({.name = "docs/a.txt", .data = kAlpha}) + rar4_end()),
               ErrorKind::DecodeFailed, "Couldn't read this RAR archive: member size or CRC-32 differs from RAR headers");
}

TEST_F(RarArchiveTools, ProbeAcceptsLibarchiveFromThreeFour) {
  struct Case {
    const char* version;
    bool accepted;
  };
  // 3.4.0 is the lowest version taken. The versions with two and with four parts are refused
  // although their numbers are high enough.
  const Case cases[] = {{"3.3.3", false}, {"3.4.0", true}, {"3.7.2", true}, {"4.0.0", true},
                        {"3.6", false},   {"3.6.2.1", false}};
  int index = 0;
  for (const Case& c : cases) {
    const std::filesystem::path candidates[] = {fake_bsdtar("probe" + std::to_string(++index), c.version)};
    const auto tool = probe_bsdtar_candidates(candidates);
    EXPECT_EQ(tool.has_value(), c.accepted) << c.version;
    if (tool) {
      EXPECT_EQ(tool->description, std::string("RAR: libarchive ") + c.version + " (system bsdtar)");
    }
  }
  // A refused candidate passes the turn to the next one.
  const std::filesystem::path old_then_new[] = {fake_bsdtar("old", "3.3.3"), dir_ / "missing", fake_bsdtar("new", "3.4.0")};
  // The first candidate is too old and the second does not exist; neither may end the search.
  EXPECT_EQ(probe_bsdtar_candidates(old_then_new)->path, dir_ / "new");
}

TEST_F(RarArchiveTools, LocateHonoursAnAbsoluteVariableOnly) {
  const char* old = std::getenv("QUORVANTA_BSDTAR");
  // The value is copied into a string because the setenv calls below may invalidate the pointer
  // from getenv.
  const std::optional<std::string> saved = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
  const auto fake = fake_bsdtar("configured", "3.7.2");
  ::setenv("QUORVANTA_BSDTAR", fake.c_str(), 1);
  EXPECT_EQ(locate_bsdtar()->path, fake);
  ::setenv("QUORVANTA_BSDTAR", "configured", 1);  // relative: ignored
  // With the relative value ignored, the search falls back to an installed bsdtar, so this test
  // needs one on the machine.
  const auto fallback = locate_bsdtar();
  ASSERT_TRUE(fallback.has_value());
  EXPECT_NE(fallback->path, fake);
  if (saved) {
    ::setenv("QUORVANTA_BSDTAR", saved->c_str(), 1);
  } else {
    ::unsetenv("QUORVANTA_BSDTAR");
  }
}

TEST_F(RarArchiveTools, BsdtarFailuresBecomeSentences) {
  const std::string archive = rar4_sample();
  ManualClock clock;
  ArchiveBudget soon = test_budget(clock);
  // The script sleeps for 30 seconds, far beyond the 300 ms left, so the run can end in time only
  // if the deadline stops it.
  soon.deadline = clock.clock()() + std::chrono::milliseconds(300);
  expect_error(extract({fake_bsdtar("sleeper", "3.7.2", "/usr/bin/sleep 30"), "fake"}, archive, soon),
               ErrorKind::LimitsExceeded, std::string(kRarTooLongText));

  const auto memory_child = std::filesystem::path(QV_TEST_BINARY_DIR) / "bin/subprocess_memory_child";
  // With exec the helper takes the place of the shell, so the process that bsdtar's caller started
  // is the one that uses the memory.
  expect_error(extract({fake_bsdtar("hungry", "3.7.2", "exec " + memory_child.native() + " 1536"), "fake"}, archive),
               ErrorKind::LimitsExceeded, std::string(kRarMemoryText));
  expect_error(extract({fake_bsdtar("silent", "3.7.2", "exit 1"), "fake"}, archive), ErrorKind::DecodeFailed,
               "Couldn't read this RAR archive: invalid or incomplete archive");
  // The word stands on the second line and in mixed case, so neither the first line alone nor an
  // exact match would find it.
  expect_error(extract({fake_bsdtar("secret", "3.7.2",
                                    "echo 'bsdtar: damaged' >&2; echo 'Entry is EnCrYpTeD' >&2; exit 1"),
                        "fake"},
                       archive),
               ErrorKind::DecodeFailed, std::string(kRarEncryptedText));
  // The doubled backslashes leave \t and \n for the shell's printf, which turns them into real
  // tabs and line ends. The run of blanks must become one space, and "more" must be dropped.
  expect_error(extract({fake_bsdtar("spaced", "3.7.2", "printf 'bsdtar:\\tbad   \\t header\\nmore\\n' >&2; exit 1"), "fake"},
                       archive),
               ErrorKind::DecodeFailed, "Couldn't read this RAR archive: bsdtar: bad header");
}

TEST_F(RarArchiveTools, CancellationStopsBsdtar) {
  ArchiveBudget budget = test_budget();
  const BsdtarTool tool{fake_bsdtar("slow", "3.7.2", "/usr/bin/sleep 30"), "fake"};
  // The thread takes its own copy of the cancel flag, which shares its state with the one in
  // budget, and sets it while the script sleeps.
  std::thread canceller([flag = budget.cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    core::request_cancel(flag);
  });
  const Run run = extract(tool, rar4_sample(), budget);
  // Joining comes before the checks, since destroying a thread that is still joinable would end
  // the whole program.
  canceller.join();
  expect_error(run, ErrorKind::Cancelled, "cancellation requested");
}

// A clock that stands still for a number of readings, then jumps a day on.
struct JumpingClock {
  // Shared, because the clock is a function object that may be copied: the copies then add to one
  // counter, which the test can read afterwards.
  std::shared_ptr<int> readings = std::make_shared<int>(0);
  int still = 0;
  core::MonotonicClock clock() const {
    return [readings = readings, still = still] {
      const auto start = core::MonotonicInstant(std::chrono::hours(1));
      // The count goes up before the comparison, so with still = 3 the readings 1 to 3 give hour 1
      // and the fourth gives hour 25.
      return ++*readings <= still ? start : start + std::chrono::hours(24);
    };
  }
};

TEST_F(RarArchiveTools, ADeadlinePassedAfterTheWalkStopsBeforeBsdtar) {
  const std::string archive = rar5_sample();
  // The readings the header walk takes.
  JumpingClock counting{.still = 1 << 30};
  ArchiveBudget budget = test_budget();
  budget.clock = counting.clock();
  const auto file = dir_.write("input/counted.rar", archive);
  const platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(read_rar_headers(fd.get(), file, budget).has_value());
  // This number holds only for these archive bytes, so the run below must use the same archive.
  const int walk = *counting.readings;

  // The walk and the check after it still see time left; the timeout has none.
  JumpingClock jumping{.still = walk + 1};
  budget.clock = jumping.clock();
  // Hour 2 leaves one hour while the clock stands still at hour 1. The first reading after the
  // jump is hour 25, 23 hours too late.
  budget.deadline = core::MonotonicInstant(std::chrono::hours(2));
  const auto marker = dir_ / "started";
  expect_error(extract({fake_bsdtar("marking", "3.7.2", "echo > " + marker.native()), "fake"}, archive, budget),
               ErrorKind::LimitsExceeded, std::string(kRarTooLongText));
  // The sentence is the same as for a bsdtar that ran too long, so only the missing marker shows
  // that it was not started.
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace quorvanta::engines::archive
