/*
 * Tests the limits that hold archive work to its deadline, memory, byte counts and expansion
 * ratio, and the errors reported when one is crossed. Most cases build a budget, narrow one limit,
 * and try the last value that passes and the first that fails. Guards wrap in-memory readers and
 * share counters of encoded and decoded bytes, which the tests raise by hand in place of a real
 * decoder, so it matters whether a counter changes before or after a guard is built. A guard's
 * refusal travels as an I/O error and is unpacked before it is compared. Time comes from a clock
 * moved by hand, so edges are hit exactly.
 */
#include "engines/archive/archive_budget.h"

#include <fcntl.h>

#include <cerrno>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/job/job_context.h"
#include "engines/archive/archive_errors.h"
#include "engines/archive/guarded_readers.h"
#include "engines/archive/member_copy.h"
#include "tests/engines/archive/archive_fixture.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::engines::archive {
namespace {

using core::ErrorKind;

template <class T>
void expect_error(const core::Result<T>& result, ErrorKind kind, std::string_view detail) {
  // A fatal assertion leaves only this helper, so a caller's later lines still run after it fails.
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, kind) << core::error_text(result.error());
  EXPECT_EQ(result.error().detail, detail);
  EXPECT_EQ(result.error().operation, "process archive");
}

// The Error a guarded reader's I/O failure carries.
template <class T>
core::Error carried_error(const std::expected<T, core::IoError>& result) {
  EXPECT_FALSE(result.has_value());
  auto inside = core::error_in_io_error(result.error());
  EXPECT_TRUE(inside.has_value()) << result.error().message();
  // The empty Error lets a caller's comparisons go on and fail normally when the I/O error carried
  // nothing.
  return inside.value_or(core::Error{});
}

struct DeadlineCase {
  const char* name;
  bool cancelled;
  // How far the clock moves after the budget is built. The cases place the deadline at 24 hours:
  // 23 still passes and 24 fails.
  std::chrono::hours clock_moves;
  // No kind means the check must succeed, and the detail is then not looked at.
  std::optional<ErrorKind> kind;
  const char* detail;
};

class ArchiveBudgetDeadline : public ::testing::TestWithParam<DeadlineCase> {};

TEST_P(ArchiveBudgetDeadline, CancellationBeforeDeadline) {
  const ManualClock clock;
  ArchiveBudget budget = test_budget(clock);
  // The flag sits behind a shared handle, which is why other tests can cancel through a budget
  // that is itself const.
  if (GetParam().cancelled) core::request_cancel(budget.cancel);
  // The budget already exists here, so this works because it reads the same movable time as the
  // clock object, not a time fixed at construction.
  clock.advance(GetParam().clock_moves);
  auto checked = check_archive_deadline(budget, "a.zip");
  if (!GetParam().kind) {
    EXPECT_TRUE(checked.has_value());
  } else {
    expect_error(checked, *GetParam().kind, GetParam().detail);
    EXPECT_EQ(checked.error().path, "a.zip");
  }
}

// The name function gives each case a readable suffix; googletest needs these to be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    , ArchiveBudgetDeadline,
    ::testing::Values(
        DeadlineCase{"Running", false, std::chrono::hours(23), std::nullopt, ""},
        DeadlineCase{"DeadlineReachedExactly", false, std::chrono::hours(24),
                     ErrorKind::LimitsExceeded, "archive deadline exceeded"},
        DeadlineCase{"Cancelled", true, std::chrono::hours(0), ErrorKind::Cancelled,
                     "cancellation requested"},
        DeadlineCase{"CancellationBeatsAnExpiredDeadline", true, std::chrono::hours(25),
                     ErrorKind::Cancelled, "cancellation requested"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ArchiveBudget, BuiltFromTheJobWithItsRemainingTime) {
  const ManualClock clock;
  core::PlannedJob plan;
  plan.limits.max_decode_alloc_bytes = 3 << 20;
  plan.limits.max_archive_input_bytes = 12345;
  core::EngineLimits limits = core::default_engine_limits(core::EngineDomain::Archive);
  core::JobContext context =
      core::new_job_context(plan, limits, core::new_cancel_flag(), nullptr, clock.clock());
  // Two hours pass between creating the job and building its budget, so a budget that restarted
  // the full 24 hours would be caught: the deadline must be 22 hours from now.
  clock.advance(std::chrono::hours(2));
  const ArchiveBudget budget = archive_budget_for_job(context, std::nullopt, nullptr, nullptr);
  EXPECT_EQ(budget.memory_budget_bytes, 3u << 20);
  EXPECT_EQ(budget.encoded_byte_limit, 12345u);
  EXPECT_EQ(budget.max_output_entries, 1000000u);
  // 256 GiB, like the million entries above, comes from the archive defaults, since the plan sets
  // neither.
  EXPECT_EQ(budget.max_output_bytes, 256ull << 30);
  ASSERT_TRUE(budget.deadline.has_value());
  EXPECT_EQ(*budget.deadline, clock.clock()() + std::chrono::hours(22));
  ASSERT_TRUE(budget.clamped_time);
  EXPECT_EQ(budget.cancel, context.cancel);

  // A remaining time that cannot be added to the clock gives no deadline.
  limits.wall_clock_limit = std::chrono::nanoseconds::max();
  core::JobContext endless =
      core::new_job_context(plan, limits, core::new_cancel_flag(), nullptr, clock.clock());
  clock.advance(std::chrono::hours(1));
  EXPECT_FALSE(archive_budget_for_job(endless, std::nullopt, nullptr, nullptr).deadline);
}

// A size equal to the limit is admitted and one byte more is refused; the memory rule likewise
// admits exactly 256 KiB, which is 262144 bytes.
TEST(ArchiveBudget, AdmissionChecksSizeThenWorkingMemory) {
  ArchiveBudget budget = test_budget();
  budget.max_archive_input_bytes = 1000;
  EXPECT_TRUE(check_archive_input(budget, 1000, "a.zip").has_value());
  expect_error(check_archive_input(budget, 1001, "a.zip"), ErrorKind::LimitsExceeded,
               "encoded input byte limit exceeded");
  budget.memory_budget_bytes = 262144;
  // An input of zero bytes meets the size limit, so the outcome rests on the memory rule alone.
  EXPECT_TRUE(check_archive_input(budget, 0, "a.zip").has_value());
  budget.memory_budget_bytes = 262143;
  expect_error(check_archive_input(budget, 0, "a.zip"), ErrorKind::LimitsExceeded,
               "archive working memory requires at least 256 KiB");
  // All three rules are now broken at once: cancelled, 5000 bytes against 1000, and memory one
  // byte short. The expected error shows that cancellation is looked at first.
  core::request_cancel(budget.cancel);
  expect_error(check_archive_input(budget, 5000, "a.zip"), ErrorKind::Cancelled,
               "cancellation requested");
}

// A declared size passes up to the larger of 256 MiB and 1000 times the packed size. For 100 KiB
// packed the product is 102,400,000, below the floor of 268,435,456, so the floor decides and 300
// MiB is refused.
TEST(ArchiveBudget, DeclaredExpansionAtItsEdges) {
  struct Case {
    std::uint64_t unpacked;
    std::uint64_t packed;
    bool passes;
  };
  // In the last case 1000 times 2^60 does not fit in 64 bits. Wrapped, it would be 2^63 and refuse
  // the member; held at UINT64_MAX, it equals the declared size and passes.
  const Case cases[] = {
      {300ull << 20, 100 << 10, false},      // 300 MiB from 100 KiB
      {256ull << 20, 1, true},               // the floor passes whatever the packed size
      {(256ull << 20) + 1, 1, false},
      {300000000, 300000, true},             // exactly 1000:1 above the floor
      {300000001, 300000, false},
      {UINT64_MAX, 1ull << 60, true},        // the product saturates
  };
  for (const Case& c : cases) {
    auto checked = check_declared_expansion(c.unpacked, c.packed, "a.zip");
    EXPECT_EQ(checked.has_value(), c.passes) << c.unpacked << " from " << c.packed;
    if (!c.passes) expect_error(checked, ErrorKind::LimitsExceeded, kExpansionText);
  }
}

// Each note names the first member whose number had text left out, and that
// text (a long one shortened on a character's edge), and counts the rest; one
// note for each kind of number.
TEST(ArchiveBudget, LeftOutTextNotesTheFirstAndCountsTheRest) {
  struct Case {
    std::vector<std::tuple<LeftOut, std::string, std::string>> added;  // kind, member, text
    std::vector<std::string> notes;
  };
  // In UTF-8 the accented letter takes bytes 40 and 41, so a cut at 40 bytes would split it. The
  // expected note therefore stops after the 39 letters before it.
  const std::string long_text = std::string(39, 'z') + "\u00e9" + "tail";
  // The last case adds the size first yet expects the time note first: notes follow the kind of
  // number, not the order of adding. Control characters in a text appear escaped, as the newline
  // after UTC does.
  const Case cases[] = {
      {{}, {}},
      {{{LeftOut::TimeText, "f", "a"}},
       {"The modification time of \"f\" ends in \"a\", which is not part of a time and was left out."}},
      {{{LeftOut::TimeText, "f", "a"}, {LeftOut::TimeText, "g", "b"}},
       {"The modification time of \"f\" ends in \"a\", which is not part of a time and was left out "
        "(and the same for 1 more member)."}},
      {{{LeftOut::TimeText, "d/f", " UTC\n"}, {LeftOut::TimeText, "g", "b"}, {LeftOut::TimeText, "h", "c"}},
       {"The modification time of \"d/f\" ends in \" UTC\\n\", which is not part of a time and "
        "was left out (and the same for 2 more members)."}},
      {{{LeftOut::TimeText, "f", long_text}},
       {"The modification time of \"f\" ends in \"" + std::string(39, 'z') +
        "\u2026\", which is not part of a time and was left out."}},
      {{{LeftOut::SizeText, "s", "x"}, {LeftOut::NoTime, "t", ""}, {LeftOut::NoTime, "u", "x"}},
       {"The modification time of \"t\" holds no number (\"\"), so it was read as 1 January 1970 (and the same "
        "for 1 more member).",
        "The size of \"s\" ends in \"x\", which is not part of a number and was left out."}},
  };
  for (const Case& c : cases) {
    LeftOutText left_out;
    for (const auto& [what, member, text] : c.added) left_out.add(what, member, text);
    EXPECT_EQ(left_out.notes(), c.notes);
  }
}

TEST(ArchiveBudgetGuards, StreamFailsOnTheReadThatCrossesTheArchiveRatio) {
  ArchiveBudget budget = test_budget();
  // A floor below 5 x 1000 leaves the ratio in charge; a higher one would hide it.
  budget.floors.archive = 4096;
  const SharedCounter encoded = new_shared_counter();
  *encoded = 5;  // allowance max(5000, 4096)
  PiecewiseReader exact(std::string(5000, 'x'), 100);
  // The byte limit is set out of reach so that the ratio alone can stop the stream. Output equal
  // to the allowance of 5000 must still pass.
  StreamOutputGuard fits(exact, budget, "a.tar.gz", UINT64_MAX, false, encoded);
  std::vector<char> buffer(4096);
  std::size_t total = 0;
  for (;;) {
    auto got = fits.read(buffer);
    ASSERT_TRUE(got.has_value());
    // Zero bytes mark the end of the data; a refusal would arrive as an error instead.
    if (*got == 0) break;
    total += *got;
  }
  EXPECT_EQ(total, 5000u);

  PiecewiseReader over(std::string(9000, 'x'), 100);
  StreamOutputGuard guard(over, budget, "a.tar.gz", UINT64_MAX, false, encoded);
  // Fifty reads of 100 bytes use up the 5000 allowed, and the next reaches 5100. The bytes that
  // passed through the first guard do not count here, although both share the encoded counter.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(guard.read(buffer).has_value());
  const core::Error error = carried_error(guard.read(buffer));
  EXPECT_EQ(error.detail, kExpansionText);
  EXPECT_EQ(over.consumed(), 5100u);  // stopped at the crossing read, not at the end
}

TEST(ArchiveBudgetGuards, ByteLimitsAskForOneSurplusByteAtMost) {
  const ArchiveBudget budget = test_budget();
  std::vector<char> buffer(8192);
  {
    PiecewiseReader source(std::string(5000, 'x'));
    StreamOutputGuard guard(source, budget, "a", 1000, false, nullptr);
    // With a limit of 1000 the guard asks its source for 1001 bytes: the extra one tells a stream
    // that ends at the limit from one that goes on, without decoding the rest.
    EXPECT_EQ(carried_error(guard.read(buffer)).detail, kExpansionText);
    EXPECT_EQ(source.consumed(), 1001u);
  }
  {
    PiecewiseReader source(std::string(1000, 'x'));
    BoundedEntryReader reader(source, budget, "a", 1000, false);
    EXPECT_EQ(reader.read(buffer).value_or(0), 1000u);
    // The fallback differs from the expected count, here and in the other reads, so an error
    // cannot pass for a correct result.
    EXPECT_EQ(reader.read(buffer).value_or(1), 0u);
  }
  {
    PiecewiseReader source(std::string(1001, 'x'), 600);
    BoundedEntryReader reader(source, budget, "a", 1000, false);
    EXPECT_EQ(reader.read(buffer).value_or(0), 600u);
    // After 600 bytes the reader may ask for 1000 - 600 + 1 = 401, and the source still holds
    // exactly that many, so the surplus byte arrives and the read fails.
    EXPECT_EQ(carried_error(reader.read(buffer)).detail, kExpansionText);
  }
}

TEST(ArchiveBudgetGuards, MemberRatioCountsOnlyTheMembersOwnEncodedBytes) {
  ArchiveBudget budget = test_budget();
  budget.floors.member = 4096;
  const SharedCounter encoded = new_shared_counter();
  *encoded = 1000;  // bytes of earlier members
  std::vector<char> buffer(32768);
  {
    PiecewiseReader source(std::string(10001, 'x'), 10000);
    // The guard must be built before the counter is raised, because it takes the count at that
    // moment as its start. Of the 266 bytes added later 256 are not counted, leaving 10 and an
    // allowance of 10,000; the 1000 earlier bytes would otherwise have raised it.
    MemberOutputGuard guard(source, budget, "a.zip", encoded, nullptr);
    *encoded += 256 + 10;  // allowance max(1000 x 10, 4096)
    EXPECT_EQ(guard.read(buffer).value_or(0), 10000u);
    EXPECT_EQ(carried_error(guard.read(buffer)).detail, kExpansionText);
  }
  {
    // Below 256 encoded bytes only the floor counts.
    PiecewiseReader source(std::string(4097, 'x'), 4096);
    // This guard starts from 1266, so its own share is 200 bytes. That earns no ratio allowance,
    // and the floor of 4096 is the last size to pass.
    MemberOutputGuard guard(source, budget, "a.zip", encoded, nullptr);
    *encoded += 200;
    EXPECT_EQ(guard.read(buffer).value_or(0), 4096u);
    EXPECT_EQ(carried_error(guard.read(buffer)).detail, kExpansionText);
  }
}

TEST(ArchiveBudgetGuards, MemberGuardKeepsTheArchiveWideTotal) {
  ArchiveBudget budget = test_budget();
  budget.floors.archive = 5000;
  budget.floors.member = UINT64_MAX;  // only the archive rule can trip
  const SharedCounter encoded = new_shared_counter();
  const SharedCounter total = new_shared_counter();
  std::vector<char> buffer(32768);
  PiecewiseReader first(std::string(3000, 'x'));
  // Both guards add to one total: 3000 from the first and 2000 from the second just meet the floor
  // of 5000. The encoded counter stays at zero, so the ratio adds no allowance.
  MemberOutputGuard one(first, budget, "a.zip", encoded, total);
  EXPECT_EQ(one.read(buffer).value_or(0), 3000u);
  PiecewiseReader second(std::string(2001, 'x'), 2000);
  MemberOutputGuard two(second, budget, "a.zip", encoded, total);
  EXPECT_EQ(two.read(buffer).value_or(0), 2000u);
  EXPECT_EQ(carried_error(two.read(buffer)).detail, kExpansionText);
  // The byte that crossed the limit is in the total even though its read failed.
  EXPECT_EQ(*total, 5001u);

  // A decoded total without an encoded counter applies no ratio at all.
  PiecewiseReader big(std::string(100000, 'x'));
  MemberOutputGuard free(big, budget, "a.zip", nullptr, total);
  EXPECT_TRUE(free.read(buffer).has_value());
}

TEST(ArchiveBudgetGuards, EncodedReaderCountsSmallReadsAndBoundsSeeks) {
  quorvanta::testing::TempDir dir;
  const auto file = dir.write("a.zip", std::string(1000, 'z'));
  // The descriptor's owner must outlive both readers, which are handed the bare number.
  platform::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  ArchiveBudget budget = test_budget();
  budget.encoded_byte_limit = 600;
  const SharedCounter encoded = new_shared_counter();
  EncodedInputReader reader(fd.get(), budget, "a.zip", UINT64_MAX, false, encoded);
  std::vector<char> buffer(4096);
  // The buffer has room for 4096 bytes, but the reader hands out 256 at a time, which keeps the
  // encoded count close to what a decoder has used.
  EXPECT_EQ(reader.read(buffer).value_or(0), 256u);
  EXPECT_EQ(*encoded, 256u);
  // Seeking exactly to the limit is allowed and adds nothing to the count, which tracks bytes read
  // rather than the position: the next read ends at 856 with 512 counted.
  EXPECT_EQ(reader.seek(600, SeekOrigin::Start).value_or(0), 600u);
  EXPECT_EQ(reader.read(buffer).value_or(0), 256u);
  EXPECT_EQ(*encoded, 512u);
  // The file has 1000 bytes, so 399 before its end is position 601, one past the limit of 600.
  const auto refused = reader.seek(-399, SeekOrigin::End);
  const core::Error error = carried_error(refused);
  EXPECT_EQ(error.kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(error.detail, "decoder seek exceeds encoded byte limit");
  // The refusal comes back out of a decoder unchanged.
  EXPECT_EQ(error_from_reader_io("a.zip", refused.error()), error);

  // A full 256 bytes come back although the first reader had gone on to 856, where 144 remain:
  // each reader keeps its own position on the shared descriptor. The limit of 300 applies here,
  // being lower than the budget's 600.
  EncodedInputReader limited(fd.get(), budget, "a.zip", 300, false, nullptr);
  EXPECT_EQ(limited.read(buffer).value_or(0), 256u);
  // The next read asks for limit - delivered + 1 = 45 bytes: the surplus one fails.
  EXPECT_EQ(carried_error(limited.read(buffer)).detail, kExpansionText);
  EXPECT_EQ(limited.position(), 301u);
}

// Fails each write with the error it was built with, so a test can choose how the destination
// breaks. The error is copied out, so repeated writes fail alike.
class FailingWriter final : public ByteWriter {
 public:
  explicit FailingWriter(core::IoError error) : error_(std::move(error)) {}
  std::expected<void, core::IoError> write_all(std::span<const char> bytes) override {
    written += bytes.size();
    return std::unexpected(error_);
  }
  std::size_t written = 0;

 private:
  core::IoError error_;
};

TEST(ArchiveBudgetCopy, CopiesWithCrcAndRefusesTheCrossingChunkUnwritten) {
  const ArchiveBudget budget = test_budget();
  {
    PiecewiseReader source("123456789");
    StringWriter sink;
    auto copied = copy_member_data(source, sink, 9, "a.zip", budget);
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(copied->bytes, 9u);
    // The standard check value of CRC-32 for these nine digits, so it tests the polynomial and the
    // bit order, not just that two runs agree. The limit of 9 equals the size and passes.
    EXPECT_EQ(copied->crc32, 0xCBF43926u);
    EXPECT_EQ(sink.data, "123456789");
  }
  {
    PiecewiseReader source(std::string(70000, 'q'));
    StringWriter sink;
    // The crossing chunk is refused whole, not trimmed to fit, and the chunks before it stay in
    // the sink. A failed copy can therefore leave partial output behind.
    expect_error(copy_member_data(source, sink, 69999, "a.zip", budget), ErrorKind::LimitsExceeded,
                 kExpansionText);
    EXPECT_EQ(sink.data.size(), 2 * kMemberChunkBytes);  // the third chunk crossed the limit
  }
}

TEST(ArchiveBudgetCopy, WriteFailuresKeepTheirErrorOrBecomeWriteErrors) {
  const ArchiveBudget budget = test_budget();
  const core::Error inner = archive_error(ErrorKind::StorageFull, "/dest", "Stopped because the disk is almost full.");
  PiecewiseReader source("abc");
  FailingWriter carrying(carried(inner));
  auto kept = copy_member_data(source, carrying, 10, "a.zip", budget);
  ASSERT_FALSE(kept.has_value());
  // An Error wrapped in the I/O failure comes back whole: it keeps its own path, "/dest", instead
  // of gaining the archive's name.
  EXPECT_EQ(kept.error(), inner);

  PiecewiseReader again("abc");
  FailingWriter full(core::IoError::from_errno(ENOSPC));
  auto mapped = copy_member_data(again, full, 10, "a.zip", budget);
  ASSERT_FALSE(mapped.has_value());
  // A bare errno carries no such Error, so the copy builds one, turning ENOSPC into a full-storage
  // failure with the archive as its path.
  EXPECT_EQ(mapped.error().kind, ErrorKind::StorageFull);
  EXPECT_EQ(mapped.error().operation, "write staged archive data");
  EXPECT_EQ(mapped.error().path, "a.zip");
}

TEST(ArchiveBudgetCopy, CancellationStopsTheCopy) {
  const ArchiveBudget budget = test_budget();
  core::request_cancel(budget.cancel);
  PiecewiseReader source("abc");
  StringWriter sink;
  expect_error(copy_member_data(source, sink, 10, "a.zip", budget), ErrorKind::Cancelled,
               "cancellation requested");
  // The flag is looked at before the first read, so a cancelled copy takes nothing from its
  // source.
  EXPECT_EQ(source.reads(), 0u);
}

TEST(ArchiveBudgetErrors, DecoderTextsMapToMemoryOrDecodeFailures) {
  const auto memory = archive_decode_error(
      "a.tar.zst", std::string_view("zstd: Frame requires too much memory for decoding"));
  EXPECT_EQ(memory.kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(memory.detail, kDecoderMemoryText);

  const auto other = archive_decode_error("a.zip", std::string_view("bad local header"));
  EXPECT_EQ(other.kind, ErrorKind::DecodeFailed);
  EXPECT_EQ(other.detail, "bad local header");
  EXPECT_FALSE(other.io_kind.has_value());

  const auto io = error_from_reader_io("a.zip", core::IoError::from_errno(EIO));
  EXPECT_EQ(io.kind, ErrorKind::DecodeFailed);
  // Even a real read error such as EIO is reported as a decode failure with no I/O kind.
  EXPECT_FALSE(io.io_kind.has_value());

  core::ProcessFailure child;
  child.program = "/usr/bin/bsdtar";
  child.kind = core::ProcessFailureKind::Exit;
  child.stderr = "Frame requires too much memory for decoding\n";
  // The child's text lacks the "zstd:" prefix and ends in a newline, yet still counts as a memory
  // failure, so the phrase is recognised inside a longer text.
  EXPECT_EQ(archive_decode_error("a.rar", child).detail, kDecoderMemoryText);
  child.stderr = "Truncated input\n";
  const auto exit = archive_decode_error("a.rar", child);
  EXPECT_EQ(exit.kind, ErrorKind::DecodeFailed);
  EXPECT_NE(exit.detail.find("Truncated input"), std::string::npos);
}

TEST(ArchiveBudgetProgress, ReportsEachPercentOrAfterHalfASecond) {
  const ManualClock clock;
  std::vector<float> reports;
  // Maps 1000 units of work onto the part of the job from 0.10 to 0.45. At 10 units the report is
  // 0.10 + 0.01 x 0.35 = 0.1035.
  ProgressTracker tracker(core::JobStage::Decode, 1000, 0.10F, 0.45F,
                          [&](core::JobStage stage, float fraction) {
                            EXPECT_EQ(stage, core::JobStage::Decode);
                            reports.push_back(fraction);
                          },
                          clock.clock());
  tracker.advance(9);  // below the 1 % step of 10 bytes
  EXPECT_TRUE(reports.empty());
  tracker.advance(1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_FLOAT_EQ(reports.back(), 0.10F + 0.01F * 0.35F);
  tracker.advance(1);
  clock.advance(std::chrono::milliseconds(499));
  // Advancing by nothing lets elapsed time alone decide. The half second runs from the last
  // report: 499 ms stays silent and 500 ms reports.
  tracker.advance(0);
  EXPECT_EQ(reports.size(), 1u);
  clock.advance(std::chrono::milliseconds(1));
  tracker.advance(0);
  EXPECT_EQ(reports.size(), 2u);
  *clock.now -= std::chrono::seconds(10);  // a clock that went backwards reports nothing
  tracker.advance(1);
  EXPECT_EQ(reports.size(), 2u);
  // This brings the work to 5012 of 1000, and the fraction is held at the end of the range. The
  // step alone triggers the report, as the clock still stands before the last one.
  tracker.advance(5000);  // never beyond the range's end
  EXPECT_FLOAT_EQ(reports.back(), 0.45F);
  tracker.begin(core::JobStage::Encode, 0, 0.5F, 0.8F);
  // An empty stage gets a total of one, which keeps zero out of the division for the fraction.
  // Beginning a stage also clears the work done so far.
  EXPECT_EQ(tracker.total(), 1u);
  EXPECT_EQ(tracker.done(), 0u);
}

}  // namespace
}  // namespace quorvanta::engines::archive
