/*
 * Stages archive members into a temporary folder and checks what reaches the disk, what is
 * recorded in the context and outputs, and which error stops a bad member. The fixture links an
 * ExtractionContext to its StagedOutputs, and its stage() passes a payload and a separately
 * declared size to stage_archive_member, so the two can disagree. Other tests go directly to the
 * parts behind it: the file metadata, the folder chain, the validator that checks a staged file
 * again, and the free-space guard.
 */
#include "engines/archive/staged_member.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/output/validation.h"
#include "engines/archive/archive_errors.h"
#include "engines/archive/member_validator.h"
#include "engines/archive/staged_metadata.h"
#include "tests/engines/archive/archive_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::archive {
namespace {

using core::ErrorKind;

// Uses lstat so that a symbolic link is reported as itself and not as its target. If the call
// fails, the test is marked as failed and a zeroed struct comes back, so S_ISDIR on it is false.
struct stat lstat_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status;
}

class StagedMemberTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so the tests can rely on the staging
  // folder.
  void SetUp() override {
    const auto root = dir_ / ".quorvanta-stage";
    ASSERT_EQ(::mkdir(root.c_str(), 0700), 0);
    core::OutputLimits limits;
    limits.engine = core::default_engine_limits(core::EngineDomain::Archive);
    outputs_ = core::StagedOutputs(root, limits);
    context_.display_path = "/src/a.tar";
    context_.budget = test_budget();
    // The context keeps a pointer to the fixture's own outputs_, so that member must stay in place
    // and alive while the context is used. Tests clear the pointer to run without staging.
    context_.staging_root = &outputs_;
    // Captures the fixture to collect each report as "kind:name", the form the skip test compares.
    context_.skipped_reporter = [this](const std::filesystem::path& path, const SkippedMember& m) {
      EXPECT_EQ(path, "/src/a.tar");
      skipped_.push_back(m.kind + ":" + m.name);
    };
  }

  // The declared size is independent of the payload, which lets a test announce 5 bytes and
  // deliver 6. The default mode and time are acceptable ones, so a test names just what it is
  // about.
  core::Result<void> stage(std::string_view name, std::string_view kind, std::uint64_t declared,
                           std::string payload, std::uint32_t mode = 0644,
                           std::int64_t seconds = 1700000000, std::uint32_t nanos = 0) {
    PiecewiseReader reader(std::move(payload));
    return stage_archive_member(context_, name, kind, declared, mode, seconds, nanos, reader);
  }

  std::filesystem::path staged(std::string_view name) const { return outputs_.root() / name; }

  // Being a separate function, its ASSERT ends the helper and not the test, so later probes in the
  // same test still run.
  static void expect_error(const core::Result<void>& result, ErrorKind kind,
                           std::string_view detail) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, kind) << core::error_text(result.error());
    EXPECT_EQ(result.error().detail, detail);
  }

  // Declared first and so destroyed last: the outputs and the context are gone before the folder
  // is removed.
  quorvanta::testing::TempDir dir_;
  core::StagedOutputs outputs_;
  ExtractionContext context_;
  std::vector<std::string> skipped_;
};

// One execute bit, whoever it belongs to, leads to 0755, and a file without one gets 0644. So
// 04700 loses its setuid bit but stays executable, and 0010 becomes 0755 from the group bit alone.
TEST_F(StagedMemberTest, ModesAreReplacedBySafeOnes) {
  struct Case {
    const char* name;
    const char* kind;
    std::uint32_t mode;
    std::uint32_t safe;
  };
  const Case cases[] = {{"setuid", "file", 04700, 0755},
                        {"private", "file", 0640, 0644},
                        {"group-exec", "file", 0010, 0755},
                        {"world-writable", "file", 0666, 0644},
                        {"folder", "directory", 0700, 0755}};
  for (const Case& c : cases) {
    ASSERT_TRUE(stage(c.name, c.kind, 0, "", c.mode)) << c.name;
    // back() is the member just staged, because folders are recorded here as well as files.
    EXPECT_EQ(context_.members.back().mode, c.safe) << c.name;
    const struct stat status = lstat_of(staged(c.name));
    if (std::string_view(c.kind) == "file") {
      // The mask 07777 keeps the setuid, setgid and sticky bits in the comparison, so a leftover
      // 04755 would fail.
      EXPECT_EQ(status.st_mode & 07777, c.safe) << c.name;
    } else {
      EXPECT_TRUE(S_ISDIR(status.st_mode));
    }
  }
}

// Second 0 with 999,999,999 nanoseconds is the edge of the range: rounding to microseconds or
// going through a floating-point number would show. The folders docs and docs/notes have no
// members of their own and must be created on the way.
TEST_F(StagedMemberTest, FileIsWrittenWithItsExactTimeAndRecorded) {
  ASSERT_TRUE(stage("docs/notes/a.txt", "file", 5, "hello", 0644, 0, 999999999));
  EXPECT_EQ(testing::read_file(staged("docs/notes/a.txt")), "hello");
  const struct stat status = lstat_of(staged("docs/notes/a.txt"));
  EXPECT_EQ(status.st_mtim.tv_sec, 0);
  EXPECT_EQ(status.st_mtim.tv_nsec, 999999999);
  ASSERT_EQ(context_.members.size(), 1u);
  // 0x3610A686 is the CRC-32 of "hello", and the size is 5.
  EXPECT_EQ(context_.members[0],
            (StagedMember{"docs/notes/a.txt", 0, 999999999, 5, 0x3610A686u, 0644, false}));
  ASSERT_EQ(outputs_.entries.size(), 1u);
  EXPECT_EQ(outputs_.entries[0].path, "docs/notes/a.txt");
  EXPECT_EQ(outputs_.entries[0].format, "zip");
}

TEST_F(StagedMemberTest, MetadataLeavesTheAccessTimeAndRefusesNegativeTimes) {
  const auto file = dir_.write("plain", "x");
  // Both times are set to an old value first, so a change of the access time can be told from the
  // moment the file was created.
  const struct timespec old_times[2] = {{12345, 678}, {12345, 678}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old_times, 0), 0);
  platform::UniqueFd fd(::open(file.c_str(), O_RDWR | O_CLOEXEC));
  ASSERT_TRUE(apply_staged_metadata(fd.get(), file, 0755, 1600000000, 5));
  const struct stat status = lstat_of(file);
  EXPECT_EQ(status.st_atim.tv_sec, 12345);
  EXPECT_EQ(status.st_atim.tv_nsec, 678);
  EXPECT_EQ(status.st_mtim.tv_sec, 1600000000);
  EXPECT_EQ(status.st_mtim.tv_nsec, 5);
  EXPECT_EQ(status.st_mode & 07777, 0755u);

  // Second -1 lies before the epoch. The error names the staged path, not the archive, and the
  // member must not be recorded.
  auto refused = stage("old.txt", "file", 1, "x", 0644, -1, 0);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::DecodeFailed);
  EXPECT_EQ(refused.error().detail, "member timestamp out of range");
  EXPECT_EQ(refused.error().path, staged("old.txt"));
  EXPECT_TRUE(context_.members.empty());
}

TEST_F(StagedMemberTest, MembersOfInterleavedFoldersLandInTheirFolders) {
  // The open folder chain moves between neighbours, back up and down again.
  const std::vector<std::string> files = {"a/b/x", "a/c/y", "a/b/z", "top", "a/b/q/deep", "d/e/w"};
  ASSERT_TRUE(stage("a/", "directory", 0, ""));
  // Each file holds its own path as content, so one that landed in the wrong folder is noticed
  // when it is read back.
  for (const std::string& name : files) ASSERT_TRUE(stage(name, "file", name.size(), name)) << name;
  // The folder already exists because of d/e/w, and its late member must still succeed.
  ASSERT_TRUE(stage("d/", "directory", 0, ""));
  for (const std::string& name : files) {
    std::ifstream in(staged(name));
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, name);
  }
  EXPECT_TRUE(S_ISDIR(lstat_of(staged("d/e")).st_mode));
  // Six files give six entries: the two folder members add none.
  EXPECT_EQ(outputs_.entries.size(), files.size());
}

TEST(StagedFolderChainTest, OnlyRealFoldersAreEntered) {
  quorvanta::testing::TempDir dir;
  const auto root = dir / "root";
  const auto outside = dir / "outside";
  std::filesystem::create_directories(root);
  std::filesystem::create_directories(outside);
  std::filesystem::create_directory_symlink(outside, root / "link");
  { std::ofstream(root / "plain"); }
  // The same chain serves all cases, so each one starts from the folders the previous one left
  // open.
  StagedFolderChain chain(root);
  struct Case {
    const char* relative;
    int error;  // 0: entered
  };
  // The order matters: a refusal at the link or the plain file is followed by a folder that must
  // still open, which shows that a failure leaves the chain usable. Folders such as a/b and e/f do
  // not exist beforehand and are created, and the empty path stands for the root.
  const std::vector<Case> cases = {
      {"a/b", 0}, {"link/x", ENOTDIR}, {"a/b/c", 0}, {"plain/x", ENOTDIR}, {"a", 0},
      {"link", ENOTDIR}, {"", 0}, {"a/b", 0}, {"e/f", 0},
  };
  for (const Case& c : cases) {
    auto entered = chain.folder(c.relative);
    if (c.error != 0) {
      ASSERT_FALSE(entered) << c.relative;
      EXPECT_EQ(entered.error().raw_os_error(), c.error) << c.relative;
      continue;
    }
    ASSERT_TRUE(entered) << c.relative;
    struct stat by_fd {};
    ASSERT_EQ(::fstat(*entered, &by_fd), 0);
    const struct stat by_path = lstat_of(root / c.relative);
    EXPECT_TRUE(S_ISDIR(by_path.st_mode)) << c.relative;
    // Equal inode numbers show that the descriptor is the folder at that path and not one left
    // over from an earlier case.
    EXPECT_EQ(by_fd.st_ino, by_path.st_ino) << c.relative;
  }
  // Had the link been followed, link/x would have created a folder x in here.
  EXPECT_TRUE(std::filesystem::is_empty(outside));
}

TEST_F(StagedMemberTest, ExistingFileIsNeverOverwritten) {
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete before staging tries the same name.
  std::ofstream(staged("a.txt")) << "mine";
  auto refused = stage("a.txt", "file", 3, "new");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().operation, "create staged archive member");
  EXPECT_EQ(refused.error().io_kind, core::IoErrorKind::AlreadyExists);
  EXPECT_EQ(refused.error().path, staged("a.txt"));
  EXPECT_EQ(testing::read_file(staged("a.txt")), "mine");
}

// The running total is checked before a chunk is written. All 6 bytes of the first payload come in
// one chunk and cross the declared 5, so the file stays empty. The second writes 32,768 bytes, and
// the next 7,233 would bring it to 40,001 against 40,000. The partial file stays on disk but is
// not recorded.
TEST_F(StagedMemberTest, PayloadLongerThanDeclaredStopsBeforeTheCrossingChunk) {
  expect_error(stage("small", "file", 5, "123456"), ErrorKind::LimitsExceeded, kExpansionText);
  EXPECT_EQ(lstat_of(staged("small")).st_size, 0);
  expect_error(stage("big", "file", 40000, std::string(40001, 'b')), ErrorKind::LimitsExceeded,
               kExpansionText);
  EXPECT_EQ(lstat_of(staged("big")).st_size, 32768);
  EXPECT_TRUE(context_.members.empty());
}

TEST_F(StagedMemberTest, PayloadShorterThanDeclaredIsTruncated) {
  // The literal is split after \xBC because "be" are hex digits too and would be read as part of
  // the escape.
  expect_error(stage("dir/\xC3\xBC" "ber.txt", "file", 5, "1234"), ErrorKind::DecodeFailed,
               "The archive member \"dir/\xC3\xBC" "ber.txt\" is cut short: its data ends before the size its header "
               "gives.");
  EXPECT_TRUE(context_.members.empty());
}

TEST_F(StagedMemberTest, FolderWithPayloadIsRefused) {
  // The declared size is refused by itself here, with a different error from the one for surplus
  // bytes below. Each probe has a name of its own, so a name left registered cannot decide the
  // result.
  expect_error(stage("docs/", "directory", 1, "x"), ErrorKind::DecodeFailed,
               "directory member has payload");
  // A folder member whose reader still yields bytes is the expansion error.
  expect_error(stage("other/", "directory", 0, "x"), ErrorKind::LimitsExceeded, kExpansionText);
}

TEST_F(StagedMemberTest, SkippedKindsAreDrainedReportedAndKeepTheirName) {
  PiecewiseReader target("target");
  ASSERT_TRUE(stage_archive_member(context_, "a", "symlink", 6, 0777, 0, 0, target));
  // A skipped member's data must still be read to its end, so that a sequential reader stands
  // behind it.
  EXPECT_EQ(target.consumed(), 6u);
  ASSERT_TRUE(stage("p", "fifo", 0, ""));
  EXPECT_EQ(skipped_, (std::vector<std::string>{"symlink:a", "fifo:p"}));
  EXPECT_TRUE(context_.members.empty());
  EXPECT_FALSE(std::filesystem::exists(staged("a")));

  // The link's name stays registered.
  expect_error(stage("a", "file", 1, "x"), ErrorKind::ValidationFailed,
               "duplicate, case-colliding or conflicting member \"a\"");

  // Skipped members get the same length checks although nothing is written: 5 bytes against 6 are
  // cut short, and 4 against 2 go over.
  expect_error(stage("b", "symlink", 6, "short"), ErrorKind::DecodeFailed,
               "The archive member \"b\" is cut short: its data ends before the size its header gives.");
  expect_error(stage("c", "hard link", 2, "long"), ErrorKind::LimitsExceeded, kExpansionText);
}

// The skipped link holds the name "a", so the file becomes "a 2". The file "docs" blocks a folder
// of that name, so the folder part is renamed and the member becomes "docs 2/in.txt". The link is
// not recorded, which leaves three members.
TEST_F(StagedMemberTest, RenamingPassNumbersAConflictingFile) {
  context_.rename_on_collision = true;
  ASSERT_TRUE(stage("a", "symlink", 0, ""));
  ASSERT_TRUE(stage("a", "file", 1, "x"));
  ASSERT_TRUE(stage("docs", "file", 1, "y"));
  ASSERT_TRUE(stage("docs/in.txt", "file", 1, "z"));
  ASSERT_EQ(context_.members.size(), 3u);
  EXPECT_EQ(context_.members[0].name, "a 2");
  EXPECT_EQ(context_.members[2].name, "docs 2/in.txt");
  EXPECT_EQ(testing::read_file(staged("docs 2/in.txt")), "z");
}

// Without a staging root the payload is still read, counted and held to its declared size.
// 0xCBF43926 is the standard CRC-32 check value for "123456789"; with checksums off the recorded
// value is 0 while the size remains 9.
TEST_F(StagedMemberTest, WithoutStagingNothingIsWritten) {
  context_.staging_root = nullptr;
  context_.checksum_payloads = true;
  ASSERT_TRUE(stage("a.txt", "file", 9, "123456789"));
  EXPECT_EQ(context_.members.back().crc32, 0xCBF43926u);
  context_.checksum_payloads = false;
  ASSERT_TRUE(stage("b.txt", "file", 9, "123456789"));
  EXPECT_EQ(context_.members.back().crc32, 0u);
  EXPECT_EQ(context_.members.back().size, 9u);
  expect_error(stage("c.txt", "file", 2, "123"), ErrorKind::LimitsExceeded, kExpansionText);
  EXPECT_TRUE(outputs_.entries.empty());
  EXPECT_TRUE(std::filesystem::is_empty(outputs_.root()));
}

// The first member is staged before decoded_total is set and leaves the tracker at 0. The second
// adds its 4 bytes to both counters, so the expected value is 4 and not 8.
TEST_F(StagedMemberTest, ByteProgressComesFromMembersOnlyWithADecodedTotal) {
  auto tracker = std::make_shared<ProgressTracker>(core::JobStage::Decode, 10, 0.1F, 0.45F,
                                                   StageProgress{});
  context_.budget.progress = tracker;
  ASSERT_TRUE(stage("a", "file", 4, "abcd"));
  EXPECT_EQ(tracker->done(), 0u);
  context_.decoded_total = new_shared_counter();
  ASSERT_TRUE(stage("b", "file", 4, "abcd"));
  EXPECT_EQ(tracker->done(), 4u);
  EXPECT_EQ(*context_.decoded_total, 4u);
}

TEST_F(StagedMemberTest, StagedFileIsCheckedAgainBeforePublication) {
  ASSERT_TRUE(stage("d/a.txt", "file", 5, "hello"));
  // The reference into entries stays valid because this test stages nothing more. The entry
  // carries the validator that knows the size and CRC-32 found while staging.
  const core::ManifestEntry& entry = outputs_.entries.at(0);
  const auto path = staged("d/a.txt");
  std::vector<double> progress;
  auto checked = core::validate_staged_file(path, entry.format, entry.validator, outputs_.limits,
                                            [&](double x) { progress.push_back(x); });
  ASSERT_TRUE(checked.has_value()) << core::error_text(checked.error());
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 1.0);

  // Same size, other bytes: the CRC-32 differs.
  std::ofstream(path, std::ios::trunc) << "jello";
  auto changed = core::validate_staged_file(path, entry.format, entry.validator, outputs_.limits, {});
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error().kind, ErrorKind::ValidationFailed);
  EXPECT_EQ(changed.error().detail, "extracted size or CRC-32 differs from source member");
  EXPECT_EQ(changed.error().path, path);

  std::ofstream(path, std::ios::trunc) << "hell";
  auto shorter = core::validate_staged_file(path, entry.format, entry.validator, outputs_.limits, {});
  ASSERT_FALSE(shorter.has_value());
  EXPECT_EQ(shorter.error().detail, "extracted size or CRC-32 differs from source member");

  // Six bytes against five is a limit error and not a mismatch, unlike the shorter file above.
  std::ofstream(path, std::ios::trunc) << "hello!";
  auto grown = core::validate_staged_file(path, entry.format, entry.validator, outputs_.limits, {});
  ASSERT_FALSE(grown.has_value());
  EXPECT_EQ(grown.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(grown.error().detail, kExpansionText);
}

TEST_F(StagedMemberTest, CheckWithoutARecordedChecksumFails) {
  // The CRC-32 of an empty file is 0, so a cell that read as 0 before being set would let this
  // file pass. The validator shares the cell and therefore sees the value stored later. A second
  // set is refused and leaves the first value in place.
  auto cell = std::make_shared<ChecksumCell>();
  const auto file = dir_.write("f", "");
  const core::OutputValidator validator = make_member_validator(0, cell, test_budget());
  auto unset = core::validate_staged_file(file, "zip", validator, outputs_.limits, {});
  ASSERT_FALSE(unset.has_value());
  EXPECT_EQ(unset.error().detail, "extracted size or CRC-32 differs from source member");
  EXPECT_TRUE(cell->set(0));
  EXPECT_FALSE(cell->set(7));  // set once
  EXPECT_EQ(cell->get(), 0u);
  EXPECT_TRUE(core::validate_staged_file(file, "zip", validator, outputs_.limits, {}));
}

// The probe reports 512 MiB free, and writing all 64 MiB would still leave 448 MiB. The guard must
// stop the write anyway, long before the disk could refuse it, and the error names the guarded
// destination instead of the staged file.
TEST_F(StagedMemberTest, WritesCountTowardsTheFreeSpaceGuard) {
  context_.budget.disk_guard = DiskGuard("/dest", std::make_shared<ScriptedProbe>(
                                                       std::vector<ScriptedProbe::Answer>{512ull << 20}));
  ZeroReader zeros(64ull << 20, 32768);
  auto stopped = stage_archive_member(context_, "big.bin", "file", 64ull << 20, 0644, 0, 0, zeros);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().kind, ErrorKind::StorageFull);
  EXPECT_EQ(stopped.error().detail, "Stopped because the disk is almost full.");
  EXPECT_EQ(stopped.error().path, "/dest");
}

}  // namespace
}  // namespace quorvanta::engines::archive
