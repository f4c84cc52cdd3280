/*
 * Pins down the free-space checks made before and during archive output, from the arithmetic up to
 * a real statfs call. The arithmetic tests call the size functions directly, while the guard tests
 * feed scripted probe answers, so a limit can be hit to the byte whatever disk the tests run on.
 * Refusals come back as errors whose kind, path and text are compared. Only the last test asks the
 * real file system.
 */
#include "engines/archive/disk_guard.h"

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/engines/archive/archive_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::archive {
namespace {

using core::ErrorKind;
constexpr std::uint64_t kMiB = 1ull << 20;
constexpr std::uint64_t kGiB = 1ull << 30;

std::shared_ptr<ScriptedProbe> probe(std::vector<ScriptedProbe::Answer> answers) {
  return std::make_shared<ScriptedProbe>(std::move(answers));
}

TEST(DiskGuardArithmetic, BytesNeededByKind) {
  struct Case {
    EstimateKind kind;
    std::uint64_t estimate;
    std::uint64_t needed;
  };
  // ZipOutput adds one percent, rounded up, and 1 MiB: 101 bytes gain 2 and 100 gain 1.
  // DoubledOutput turns 2^63 - 1 into 2^64 - 2, which still fits. Larger needs stop at UINT64_MAX,
  // since a wrapped sum would come out tiny and let the job through.
  const Case cases[] = {
      {EstimateKind::ZipOutput, 0, kMiB},
      {EstimateKind::ZipOutput, 101, 101 + 2 + kMiB},
      {EstimateKind::ZipOutput, 100, 100 + 1 + kMiB},
      {EstimateKind::ZipOutput, UINT64_MAX - 10, UINT64_MAX},
      {EstimateKind::DoubledOutput, 3 * kGiB, 6 * kGiB},
      {EstimateKind::DoubledOutput, (1ull << 63) - 1, UINT64_MAX - 1},
      {EstimateKind::DoubledOutput, 1ull << 63, UINT64_MAX},
      {EstimateKind::Exact, 12345, 12345},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(disk_space_needed(c.kind, c.estimate), c.needed)
        << static_cast<int>(c.kind) << " " << c.estimate;
  }
}

TEST(DiskGuardArithmetic, SizeTexts) {
  EXPECT_EQ(disk_size_text(0), "0 bytes");
  EXPECT_EQ(disk_size_text(1000), "1000 bytes");
  EXPECT_EQ(disk_size_text(1023), "1023 bytes");
  EXPECT_EQ(disk_size_text(1024), "1.0 KiB");
  EXPECT_EQ(disk_size_text(536870912), "512.0 MiB");
  EXPECT_EQ(disk_size_text(1610612736), "1.5 GiB");
  EXPECT_EQ(disk_size_text(1ull << 40), "1.0 TiB");
  // TiB is the largest unit, so the top value is not scaled further: 2^64 / 2^40 is 16777216.
  EXPECT_EQ(disk_size_text(UINT64_MAX), "16777216.0 TiB");
}

TEST(DiskGuardArithmetic, StatfsAnswerUsesTheFragmentSizeElseTheBlockSize) {
  struct statfs answer {};
  answer.f_bavail = 1000;
  answer.f_bsize = 4096;
  answer.f_frsize = 1024;
  EXPECT_EQ(statfs_available_bytes(answer), 1024000u);
  answer.f_frsize = 0;
  EXPECT_EQ(statfs_available_bytes(answer), 4096000u);
  // f_frsize is still 0, so this is multiplied by 4096 and overflows 64 bits; the answer must stop
  // at the maximum instead of wrapping.
  answer.f_bavail = UINT64_MAX / 2;
  EXPECT_EQ(statfs_available_bytes(answer), UINT64_MAX);
}

TEST(DiskGuard, UpFrontCheckKeepsOneGibibyteFree) {
  // The need is 101 + 2 + 1048576 = 1048679 bytes. Exactly that plus 1 GiB passes, and one byte
  // less is refused.
  const std::uint64_t needed = disk_space_needed(EstimateKind::ZipOutput, 101);
  const DiskGuard enough("/dest", probe({needed + kGiB}));
  EXPECT_TRUE(check_disk_space(enough, EstimateKind::ZipOutput, 101).has_value());
  const DiskGuard short_by_one("/dest", probe({needed + kGiB - 1}));
  auto refused = check_disk_space(short_by_one, EstimateKind::ZipOutput, 101);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::StorageFull);
  EXPECT_EQ(refused.error().operation, "process archive");
  EXPECT_EQ(refused.error().path, "/dest");

  // A doubled estimate of 2^63 or more can never fit.
  const DiskGuard huge("/dest", probe({UINT64_MAX}));
  // The need is capped at UINT64_MAX, which is also what the probe reports, so the refusal hinges
  // on the extra gibibyte being counted without wrapping.
  EXPECT_FALSE(check_disk_space(huge, EstimateKind::DoubledOutput, 1ull << 63).has_value());
}

TEST(DiskGuard, RefusalSaysWhatTheOutputNeedsAndWhatMustStayFree) {
  // A small output is refused for the gigabyte that must stay free: the
  // two are said apart, so the output's own need reads as it is.
  struct Case {
    std::uint64_t estimate;
    std::uint64_t available;
    std::string detail;
  };
  const auto said = [](std::string_view output, std::string_view available) {
    return "Not enough free space on this disk: the output needs about " + std::string(output) +
           ", and 1.0 GiB must stay free for the rest of the system; " + std::string(available) +
           " available. Free some space and try again.";
  };
  // Each case has room for the output but not for the extra gibibyte: 10 GiB with 10.5 GiB free
  // falls short of 11, and even an empty output is refused at 1000 free bytes.
  const Case cases[] = {
      {512 * kMiB, 512 * kMiB, said("512.0 MiB", "512.0 MiB")},
      {4 * kMiB, 96 * kMiB + kMiB / 5, said("4.0 MiB", "96.2 MiB")},
      {10 * kGiB, 10 * kGiB + kGiB / 2, said("10.0 GiB", "10.5 GiB")},
      {0, 1000, said("0 bytes", "1000 bytes")},
  };
  for (const Case& c : cases) {
    const DiskGuard guard("/dest", probe({c.available}));
    auto refused = check_disk_space(guard, EstimateKind::Exact, c.estimate);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().detail, c.detail);
  }
}

TEST(DiskGuard, WrittenBytesAreCheckedEverySixtyFourMebibytes) {
  const auto answers = probe({10 * kGiB});
  const DiskGuard guard("/dest", answers);
  const DiskGuard clone = guard;  // clones count into one counter
  // 63 + 2 = 65 MiB crosses the 64 MiB mark and asks once. The 1 MiB left over plus 62 makes 63
  // and does not ask; the last 1 MiB reaches 64 and asks again.
  ASSERT_TRUE(disk_guard_account_written(guard, 63 * kMiB));
  EXPECT_EQ(answers->calls(), 0u);
  ASSERT_TRUE(disk_guard_account_written(clone, 2 * kMiB));
  EXPECT_EQ(answers->calls(), 1u);  // 1 MiB stays in the counter
  ASSERT_TRUE(disk_guard_account_written(guard, 62 * kMiB));
  EXPECT_EQ(answers->calls(), 1u);
  ASSERT_TRUE(disk_guard_account_written(clone, kMiB));
  EXPECT_EQ(answers->calls(), 2u);
}

TEST(DiskGuard, AlmostFullDiskStopsTheWriteThatCrossesTheMark) {
  const DiskGuard guard("/dest", probe({kGiB, kGiB - 1}));
  ASSERT_TRUE(disk_guard_account_written(guard, 64 * kMiB));  // exactly 1 GiB left passes
  // One byte short of the next mark, so the second, failing answer is not drawn until the single
  // byte that follows.
  ASSERT_TRUE(disk_guard_account_written(guard, 64 * kMiB - 1));
  auto stopped = disk_guard_account_written(guard, 1);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().kind, ErrorKind::StorageFull);
  EXPECT_EQ(stopped.error().detail, "Stopped because the disk is almost full.");
  EXPECT_EQ(stopped.error().path, "/dest");
}

TEST(DiskGuard, UnsupportedFileSystemsSkipEveryCheckAndSaySo) {
  for (const int errnum : {ENOSYS, EOPNOTSUPP}) {
    const auto answers = probe({std::unexpected(core::IoError::from_errno(errnum))});
    const DiskGuard guard("/dest", answers);
    ASSERT_TRUE(disk_guard_probe(guard));
    // This needs UINT64_MAX bytes, so it can pass only because the check is skipped; the 200 MiB
    // after it would cross the 64 MiB mark three times.
    EXPECT_TRUE(check_disk_space(guard, EstimateKind::DoubledOutput, 1ull << 63));
    EXPECT_TRUE(disk_guard_account_written(guard, 200 * kMiB));
    EXPECT_EQ(answers->calls(), 1u);  // never asked again
    EXPECT_TRUE(disk_guard_was_skipped(guard));

    std::vector<core::ReportNote> notes;
    append_archive_engine_notes(notes, true, guard);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].message, "Pre-1970 modification times were clamped to the Unix epoch.");
    EXPECT_EQ(notes[1].message,
              "Disk free-space checks are unavailable on this filesystem; the check was skipped.");
    EXPECT_EQ(notes[1].code, core::ReportNoteCode::Other);
  }
}

TEST(DiskGuard, OtherProbeFailuresFailTheJob) {
  struct Case {
    int errnum;
    ErrorKind kind;
  };
  for (const Case c : {Case{EACCES, ErrorKind::OutputNotWritable}, Case{EIO, ErrorKind::Io},
                       Case{ENOENT, ErrorKind::NotFound}}) {
    const DiskGuard guard("/dest", probe({std::unexpected(core::IoError::from_errno(c.errnum))}));
    auto failed = disk_guard_probe(guard);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, c.kind);
    EXPECT_EQ(failed.error().operation, "check archive disk space");
    EXPECT_EQ(failed.error().path, "/dest");
    // A failed probe is not a skipped one: the job ends with the error, so no note about
    // unavailable checks may appear.
    EXPECT_FALSE(disk_guard_was_skipped(guard));
    std::vector<core::ReportNote> notes;
    append_archive_engine_notes(notes, false, guard);
    EXPECT_TRUE(notes.empty());
  }
}

TEST(DiskGuard, RealStatfsOnTheDestination) {
  quorvanta::testing::TempDir dir;
  const DiskGuard guard(dir.path(), statfs_free_space_probe());
  ASSERT_TRUE(disk_guard_probe(guard));
  auto available = disk_guard_available(guard);
  ASSERT_TRUE(available.has_value());
  ASSERT_TRUE(available->has_value());
  EXPECT_GT(**available, 0u);

  // The length of 6 keeps the zero byte and the x after it. Without it the string would end at
  // /tmp, and the probe would succeed on that folder instead of refusing the path.
  const DiskGuard nul(std::string("/tmp\0x", 6), statfs_free_space_probe());
  auto refused = disk_guard_probe(nul);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().io_kind, core::IoErrorKind::InvalidInput);
}

}  // namespace
}  // namespace quorvanta::engines::archive
