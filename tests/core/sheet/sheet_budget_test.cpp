/*
 * Checks the limits that sheet jobs run under: time, cancellation, cell counts, bytes read and
 * bytes written. The early tests build a budget, move its clock or set its cancel flag, and look
 * at which failure is reported when several apply. The read tests pass in-memory readers through
 * the bounded reader. The output tests write to an unnamed temporary file and then check both the
 * bytes that arrived and the error kept in the file's slot. That slot matters because a workbook
 * writer sees a plain I/O error, and take_sheet_output_error has to bring back the real cause
 * afterwards.
 */
#include "core/sheet/sheet_budget.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <limits>

#include "core/sheet/bounded_output_file.h"
#include "tests/core/sheet/sheet_test_support.h"

namespace quorvanta::core::sheet {
namespace {

using test_support::expect_failure;
using test_support::TestBudget;

const std::filesystem::path kPath = "book.xlsx";

TEST(SheetBudgetTest, BuiltFromTheJobWithItsRemainingTime) {
  // The clock reads through this shared pointer, so adding to *now moves time for the context and
  // for the budget built from it.
  auto now = std::make_shared<MonotonicInstant>();
  JobContext context;
  context.clock = [now] { return *now; };
  context.started = *now;
  context.engine_limits.wall_clock_limit = std::chrono::seconds(10);
  context.intake_limits.max_decode_alloc_bytes = 64 * kSheetCellShare;
  context.cancel = new_cancel_flag();
  *now += std::chrono::seconds(4);
  // The job began at 0 with 10 seconds and it is now second 4, so the budget's deadline must lie 6
  // seconds ahead. Counting a fresh 10 seconds from here would let the job overrun.
  const SheetBudget budget = sheet_budget_from_job(context);
  EXPECT_EQ(budget.deadline, *now + std::chrono::seconds(6));
  // An allocation limit of 64 cell shares gives 64 cells or 2048 bytes, which is 32 bytes of the
  // byte ceiling for one cell.
  EXPECT_EQ(budget.byte_ceiling(), 2048u);
  EXPECT_EQ(budget.cell_ceiling(), 64u);
  EXPECT_TRUE(check_sheet_deadline(budget, kPath));
  *now += std::chrono::seconds(6);
  // The clock now stands exactly on the deadline, and that instant already counts as passed.
  expect_failure(check_sheet_deadline(budget, kPath), ErrorKind::LimitsExceeded,
                 "job deadline exceeded");
  // The flag is raised after the budget was built, so this shows that the budget watches the job's
  // own flag. The deadline has passed too, yet cancellation is what gets reported.
  request_cancel(context.cancel);
  expect_failure(check_sheet_deadline(budget, kPath), ErrorKind::Cancelled,
                 "cancellation requested");
}

TEST(SheetBudgetTest, CancellationWinsOverThePassedDeadlineExceptForTheByteCharge) {
  TestBudget t;
  // This makes the byte ceiling exactly 100, the border between the two charges below.
  t.budget.intake_limits.max_decode_alloc_bytes = kSheetByteShare * 100;
  t.cancel();
  t.pass_deadline();
  std::uint64_t total = 0;
  expect_failure(check_sheet_deadline(t.budget, kPath), ErrorKind::Cancelled, "cancellation requested");
  expect_failure(check_sheet_cells(t.budget, 1, 1, total, kPath), ErrorKind::Cancelled,
                 "cancellation requested");
  expect_failure(charge_sheet_bytes(t.budget, 100, kPath), ErrorKind::Cancelled,
                 "cancellation requested");
  // A charge of 100 fits and goes on to the cancellation check, while 101 breaks the ceiling and
  // is refused for that first, although the job is cancelled as well.
  expect_failure(charge_sheet_bytes(t.budget, 101, kPath), ErrorKind::LimitsExceeded,
                 "spreadsheet byte allocation budget exceeded");
}

TEST(SheetBudgetTest, CellChecks) {
  // Besides the outcome, a case fixes the running total afterwards, because callers carry that
  // total from one sheet to the next.
  struct Case {
    std::uint64_t alloc;
    std::uint32_t rows, columns;
    std::uint64_t total_before;
    const char* failure;  // null: passes
    std::uint64_t total_after;
  };
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // A sheet with too many rows or columns is refused before it is counted, so a total of 7 stays
  // 7. A sheet over the cell ceiling is counted first: 4 cells plus 1 leaves 5 and then fails. One
  // byte less than a cell share gives a ceiling of zero cells, which still lets a sheet with no
  // rows or no columns pass. Adding 4 cells to a total one below the maximum stops at the maximum
  // and does not wrap round to a small number.
  const Case cases[] = {
      {kMax, 1'048'576, 16'384, 0, nullptr, 1'048'576ull * 16'384},
      {kMax, 1'048'577, 1, 0, "row or column limit exceeded", 0},
      {kMax, 1, 16'385, 7, "row or column limit exceeded", 7},
      {kSheetCellShare - 1, 1, 1, 0, "total cell allocation limit exceeded", 1},
      {kSheetCellShare - 1, 0, 16'384, 0, nullptr, 0},
      {kSheetCellShare - 1, 1'048'576, 0, 0, nullptr, 0},
      {kMax, 0, 0, kMax, "total cell allocation limit exceeded", kMax},
      {kMax, 2, 2, kMax - 1, "total cell allocation limit exceeded", kMax},
      {4 * kSheetCellShare, 2, 2, 0, nullptr, 4},
      {4 * kSheetCellShare, 1, 1, 4, "total cell allocation limit exceeded", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rows << "x" << c.columns << " alloc " << c.alloc);
    TestBudget t;
    t.budget.intake_limits.max_decode_alloc_bytes = c.alloc;
    std::uint64_t total = c.total_before;
    const auto checked = check_sheet_cells(t.budget, c.rows, c.columns, total, kPath);
    if (c.failure) {
      expect_failure(checked, ErrorKind::LimitsExceeded, c.failure);
    } else {
      EXPECT_TRUE(checked);
    }
    EXPECT_EQ(total, c.total_after);
  }
}

TEST(SheetBudgetTest, BoundedReadStopsAtTheCeiling) {
  struct Case {
    std::uint64_t input_limit, output_limit, alloc;
    bool reading_output;
    std::size_t size;
    bool passes;
  };
  // The limit in force is the smaller of the byte ceiling and the limit for the kind of file. An
  // output of 20000 bytes passes although the input limit is 100, and an output of 101 bytes fails
  // against an output limit of 100 although the input limit is huge.
  const Case cases[] = {
      {0, 0, 1 << 30, false, 0, true},                  // empty input
      {20000, 1 << 30, 1 << 30, false, 20000, true},    // exactly the input limit
      {20000, 1 << 30, 1 << 30, false, 20001, false},
      {1 << 30, 1 << 30, kSheetByteShare * 9000, false, 9000, true}, // exactly the byte ceiling
      {1 << 30, 1 << 30, kSheetByteShare * 9000, false, 9001, false},
      {100, 20000, 1 << 30, true, 20000, true},         // an output uses the output limit
      {1 << 30, 100, 1 << 30, true, 101, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    TestBudget t;
    t.budget.intake_limits.max_input_bytes = c.input_limit;
    t.budget.intake_limits.max_decode_alloc_bytes = c.alloc;
    t.budget.engine_limits.max_output_bytes = c.output_limit;
    const std::string data(c.size, 'x');
    MemoryByteReader reader(data);
    const auto read = read_spreadsheet_bounded(t.budget, reader, kPath, c.reading_output);
    if (c.passes) {
      ASSERT_TRUE(read) << error_text(read.error());
      EXPECT_EQ(*read, data);
    } else {
      expect_failure(read, ErrorKind::LimitsExceeded, "encoded spreadsheet byte limit exceeded");
    }
  }
}

TEST(SheetBudgetTest, BoundedReadReportsReadFailuresAndCancellation) {
  // Fails on its first read, so the bounded reader has no data to return and must pass the failure
  // on.
  struct FailingReader final : ByteReader {
    std::expected<std::size_t, IoError> read(std::span<char>) override {
      return std::unexpected(IoError(IoErrorKind::InputOutputError, "disk on fire"));
    }
  } failing;
  TestBudget t;
  const auto failed = read_spreadsheet_bounded(t.budget, failing, kPath, false);
  ASSERT_FALSE(failed);
  // expect_failure is not used here because it matches a detail text and kSheetOperation, while an
  // I/O failure is recognised by its own operation name and its io_kind.
  EXPECT_EQ(failed.error().operation, "read spreadsheet");
  EXPECT_EQ(failed.error().io_kind, IoErrorKind::InputOutputError);

  // One reader serves both calls below, since the outcome is decided by the budget's state and not
  // by the data.
  MemoryByteReader reader("abc");
  t.pass_deadline();
  expect_failure(read_spreadsheet_bounded(t.budget, reader, kPath, false),
                 ErrorKind::LimitsExceeded, "job deadline exceeded");
  t.cancel();
  expect_failure(read_spreadsheet_bounded(t.budget, reader, kPath, false), ErrorKind::Cancelled,
                 "cancellation requested");
}

// The fixture opens the descriptor and closes it in TearDown, so it stays valid for contents()
// after the output file has refused a write.
class BoundedOutputFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // O_TMPFILE creates a file without a name that vanishes when the descriptor is closed, so
    // there is nothing to delete. O_RDWR is needed because contents() reads back what was written.
    fd_ = ::open("/tmp", O_TMPFILE | O_RDWR, 0600);
    ASSERT_GE(fd_, 0);
    t_.budget.engine_limits.max_output_bytes = 10;
  }
  std::string contents() const {
    std::string out(64, '\0');
    // pread leaves the descriptor's offset alone, so looking at the contents does not move the
    // next write. The 64-byte buffer is larger than the 10-byte limit, so bytes written past the
    // limit would show up.
    const ssize_t n = ::pread(fd_, out.data(), out.size(), 0);
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
  }
  void TearDown() override { if (fd_ >= 0) ::close(fd_); }
  int fd_ = -1;
  TestBudget t_;
};

TEST_F(BoundedOutputFileTest, AWriteEndingAtTheLimitPassesAndOneByteMoreIsNeverWritten) {
  BoundedOutputFile file("out.xlsx", fd_, t_.budget);
  // Ten bytes against a limit of ten: the limit itself is still allowed.
  ASSERT_TRUE(file.write_all(std::string_view("0123456789")));
  EXPECT_EQ(file.position(), 10u);
  EXPECT_FALSE(file.error_slot());
  const auto over = file.write_all(std::string_view("!"));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind(), IoErrorKind::Other);
  EXPECT_EQ(contents(), "0123456789");
  // The writer turns the I/O error into its own failure; the slot wins.
  const Result<void> writer_result = std::unexpected(
      error_new(ErrorKind::EncodeFailed, "write workbook", "out.xlsx", over.error().message()));
  const auto job = take_sheet_output_error(file, writer_result);
  expect_failure(job, ErrorKind::LimitsExceeded, "output byte limit exceeded");
  // The I/O error carries the budget failure inside it, and the slot holds an equal copy. A writer
  // that drops the I/O error therefore does not lose the cause.
  EXPECT_EQ(error_in_io_error(over.error()), *file.error_slot());
}

TEST_F(BoundedOutputFileTest, ASeekPastTheLimitMovesThenFails) {
  BoundedOutputFile file("out.xlsx", fd_, t_.budget);
  ASSERT_TRUE(file.write_all(std::string_view("abc")));
  EXPECT_EQ(file.tell(), 3u);
  EXPECT_EQ(file.seek(SheetSeekFrom::Start, 1), 1u);
  // The end is the 3 bytes written so far, not the limit of 10.
  EXPECT_EQ(file.seek(SheetSeekFrom::End, 0), 3u);
  const auto past = file.seek(SheetSeekFrom::Current, 20);
  ASSERT_FALSE(past);
  // The position is 3 + 20 = 23 although the call returned an error.
  EXPECT_EQ(file.position(), 23u);
  // The writer claims success here, and the slot still turns the job's result into a failure.
  // Without this a writer that ignores a failed seek would hide it.
  expect_failure(take_sheet_output_error(file, Result<void>{}), ErrorKind::LimitsExceeded,
                 "output byte limit exceeded");
}

TEST_F(BoundedOutputFileTest, CancellationAndDeadlineStopWrites) {
  BoundedOutputFile file("out.xlsx", fd_, t_.budget);
  t_.pass_deadline();
  ASSERT_FALSE(file.write_all(std::string_view("a")));
  expect_failure(take_sheet_output_error(file, Result<void>{}), ErrorKind::LimitsExceeded,
                 "job deadline exceeded");
  t_.cancel();
  ASSERT_FALSE(file.write_all(std::string_view("a")));
  // The deadline failure was taken above, and this second write reports its own reason, so an
  // earlier failure does not stick to later ones.
  expect_failure(take_sheet_output_error(file, Result<void>{}), ErrorKind::Cancelled,
                 "cancellation requested");
  EXPECT_EQ(contents(), "");
}

}  // namespace
}  // namespace quorvanta::core::sheet
