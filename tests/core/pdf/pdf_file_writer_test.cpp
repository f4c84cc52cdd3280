/*
 * Checks a file writer that counts output bytes against a job's limit, and the functions that turn
 * write and library failures into PDF errors. The writer tests share a fixture that stages a real
 * file, takes a budget from the job context and writes through the file's descriptor. Refusals by
 * the budget reach the caller as I/O errors, and pdf_io_error turns them back into limit or
 * cancellation errors. The last two tests need no file: they feed made-up failures to the
 * conversion functions and compare the results.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/output/staging.h"
#include "core/pdf/pdf_errors.h"
#include "core/pdf/pdf_file_writer.h"
#include "tests/core/output/output_fixture.h"
#include "tests/core/pdf/pdf_test_support.h"
#include "tests/core/pdf/scripted_io.h"

namespace quorvanta::core {
namespace {

namespace fs = std::filesystem;
using pdf_testing::expect_pdf_error;
using pdf_testing::ScriptedIo;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A PDF job writing into a real staged file of its destination folder.
class BudgetedWriter : public testing::OutputFixture {
 protected:
  // Small enough that the tests can fill the file to the last byte; their sizes are derived from
  // it.
  static constexpr std::uint64_t kLimit = 5000;

  BudgetedWriter() {
    record_.id = "tool.pdf.compress";
    add_input("in.pdf", "%PDF-1.7");
    limits_ = default_engine_limits(EngineDomain::Pdf);
    limits_.max_output_bytes = kLimit;
  }

  // The EXPECT only records a failure, as fatal assertions cannot be used in a function that
  // returns a value; the result is then unwrapped regardless.
  StagedFile stage() {
    auto staged = stage_output_file(context(), "pdf");
    EXPECT_TRUE(staged) << error_text(staged.error());
    return std::move(*staged);
  }
};

// The limit covers the sum of all calls, not each call: 1234 + 3766 bytes reach 5000 exactly and
// pass, and one further byte is refused.
TEST_F(BudgetedWriter, ADocumentOfExactlyTheLimitIsWrittenAndOneByteMoreIsRefused) {
  StagedFile staged = stage();
  const PdfBudget budget = pdf_budget_from_job(context());
  const fs::path& path = staged.file.path();
  BudgetedPdfFileWriter writer(staged.file.fd(), budget, path);
  const std::string document(kLimit, 'p');
  // The object writer hands its bytes over in pieces.
  ASSERT_TRUE(writer.write_all(bytes_of(std::string_view(document).substr(0, 1234))));
  ASSERT_TRUE(writer.write_all(bytes_of(std::string_view(document).substr(1234))));
  EXPECT_EQ(writer.written(), kLimit);

  const auto more = writer.write_all(bytes_of("x"));
  ASSERT_FALSE(more);
  const Error error = pdf_io_error(more.error(), path);
  expect_pdf_error(Result<void>(std::unexpected(error)), ErrorKind::LimitsExceeded,
                   "PDF output byte limit exceeded", path);
  const auto single = writer.write(bytes_of("x"));
  ASSERT_FALSE(single);
  // write and write_all must refuse with the same error. The count and the file size below stay at
  // 5000, so a refused request is neither counted nor partly written.
  EXPECT_EQ(pdf_io_error(single.error(), path), error);
  EXPECT_EQ(writer.written(), kLimit);
  EXPECT_EQ(fs::file_size(path), kLimit);
}

TEST_F(BudgetedWriter, TheWholeRequestIsChargedBeforeAnyOfItIsWritten) {
  StagedFile staged = stage();
  const PdfBudget budget = pdf_budget_from_job(context());
  BudgetedPdfFileWriter writer(staged.file.fd(), budget, staged.file.path());
  // The temporary string lives until the end of the full expression, so the view that bytes_of
  // makes of it stays valid during the call.
  ASSERT_TRUE(writer.write_all(bytes_of(std::string(kLimit - 10, 'p'))));
  // 4990 + 11 is 5001, one over the limit. Ten of these bytes would still fit, but the file must
  // stay at 4990.
  EXPECT_FALSE(writer.write_all(bytes_of(std::string(11, 'q'))));
  EXPECT_EQ(fs::file_size(staged.file.path()), kLimit - 10);
}

TEST_F(BudgetedWriter, WriteAllRetriesInterruptionsAndShortWritesButWriteDoesNot) {
  StagedFile staged = stage();
  const PdfBudget budget = pdf_budget_from_job(context());
  BudgetedPdfFileWriter writer(staged.file.fd(), budget, staged.file.path());
  ScriptedIo io;
  io.interrupted_writes = 2;
  io.write_cap = 7;
  // Scripting starts after staging, so the interruptions and the cap of 7 bytes per write hit the
  // writer and not the creation of the file.
  platform::ScopedSyscalls scoped(io);
  ASSERT_TRUE(writer.write_all(bytes_of("%PDF-1.7\n%%EOF\n")));
  // The 15 bytes go out as 7, 7 and 1, after two interruptions that the caller does not see.
  EXPECT_EQ(writer.written(), 15U);

  io.interrupted_writes = 1;
  const auto interrupted = writer.write(bytes_of("abc"));
  ASSERT_FALSE(interrupted);
  EXPECT_EQ(interrupted.error().kind(), IoErrorKind::Interrupted);
  const auto short_write = writer.write(bytes_of("0123456789"));
  ASSERT_TRUE(short_write);
  EXPECT_EQ(*short_write, 7U);
  // 15 + 7: the interrupted call added nothing, and the short one counts the 7 bytes it wrote, not
  // the 10 it was asked for.
  EXPECT_EQ(writer.written(), 22U);

  // A write that accepts no bytes must end in an error; retrying it as a short write would loop
  // forever.
  io.write_nothing = true;
  const auto zero = writer.write_all(bytes_of("abc"));
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().message(), "failed to write whole buffer");
  EXPECT_EQ(testing::read_file(staged.file.path()), "%PDF-1.7\n%%EOF\n0123456");
}

TEST_F(BudgetedWriter, CancellationInsideTheSinkComesBackUnchanged) {
  StagedFile staged = stage();
  const PdfBudget budget = pdf_budget_from_job(context());
  BudgetedPdfFileWriter writer(staged.file.fd(), budget, staged.file.path());
  // The budget was made before this request and still has to notice it, so it must follow the
  // job's live cancel state.
  request_cancel(context().cancel);
  const auto written = writer.write_all(bytes_of("abc"));
  ASSERT_FALSE(written);
  expect_pdf_error(Result<void>(std::unexpected(pdf_io_error(written.error(), staged.file.path()))),
                   ErrorKind::Cancelled, "cancellation requested", staged.file.path());
}

TEST(PdfIoError, OtherWriteFailuresBecomeWritePdfErrors) {
  const fs::path path = "/out/x.pdf";
  const Error denied = pdf_io_error(IoError::from_errno(EACCES), path);
  EXPECT_EQ(denied.kind, ErrorKind::OutputNotWritable);
  EXPECT_EQ(denied.operation, "write PDF");
  EXPECT_EQ(denied.path, path);
  EXPECT_EQ(denied.io_kind, IoErrorKind::PermissionDenied);
  const Error full = pdf_io_error(IoError::from_errno(ENOSPC), path);
  EXPECT_EQ(full.kind, ErrorKind::StorageFull);
  EXPECT_EQ(full.operation, "write PDF");
}

TEST(PdfLibraryError, LimitsOfTheLibraryAreLimitsAndEverythingElseIsADecodeFailure) {
  const fs::path path = "/in/x.pdf";
  struct Case {
    PdfLibraryFailure failure;
    std::string description;
    ErrorKind kind;
  };
  // Each description must arrive unchanged as the detail of the error; only the kind depends on
  // the failure.
  const Case cases[] = {
      {PdfLibraryFailure::ReferenceLimit,
       "dereferencing object reached limit, may indicate a reference cycle", ErrorKind::LimitsExceeded},
      {PdfLibraryFailure::NestingLimit,
       "object graph traversal reached the nesting-depth limit, may indicate a reference cycle",
       ErrorKind::LimitsExceeded},
      {PdfLibraryFailure::DecompressionLimit, "stream would decode beyond its limit",
       ErrorKind::LimitsExceeded},
      {PdfLibraryFailure::Other, "missing dictionary key \"Kids\"", ErrorKind::DecodeFailed},
  };
  for (const Case& c : cases) {
    const Error error = pdf_library_error(PdfLibraryError{c.failure, c.description}, path);
    expect_pdf_error(Result<void>(std::unexpected(error)), c.kind, c.description, path);
    EXPECT_FALSE(error.io_kind);
  }
  // The same nesting failure that counts as a limit above is a decode failure when it comes from
  // reading a page box.
  const Error box = pdf_box_error(PdfLibraryError{PdfLibraryFailure::NestingLimit, "deep"}, path);
  EXPECT_EQ(box.kind, ErrorKind::DecodeFailed);
  EXPECT_EQ(box.detail, "deep");
  expect_pdf_error(Result<void>(std::unexpected(invalid_pdf_page_box_error(path))),
                   ErrorKind::DecodeFailed, "invalid PDF page box", path);
}

}  // namespace
}  // namespace quorvanta::core
