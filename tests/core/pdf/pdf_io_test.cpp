/*
 * Checks the descriptor-level input and output of PDF jobs: bounded reads, output writes, and
 * opening or mapping a source that was recorded at intake. Each test works on real files in a
 * temporary folder and passes a budget holding limits, clock and cancel state. Where a failure or
 * a call count matters, a ScriptedIo takes over the system calls for as long as its ScopedSyscalls
 * lives. It is therefore set up after the files are prepared, so that the preparation is neither
 * disturbed nor counted.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/intake/intake.h"
#include "core/pdf/pdf_io.h"
#include "platform/files/unique_fd.h"
#include "tests/core/pdf/pdf_test_support.h"
#include "tests/core/pdf/scripted_io.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::core {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pdf_testing::expect_pdf_error;
using pdf_testing::kPath;
using pdf_testing::ScriptedIo;
using pdf_testing::TestBudget;
using testing::TempDir;

// Only a view: the text must outlive every use of the returned span.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// A failed open is recorded but does not stop the test; the caller then holds an invalid
// descriptor.
platform::UniqueFd open_file(const fs::path& path, int flags = O_RDWR) {
  platform::UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC));
  EXPECT_TRUE(fd.valid()) << path;
  return fd;
}

void append(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << text;
}

// The letters repeat every 23 bytes, which does not divide the 3000-byte write cap used below. A
// piece lost or written 3000 bytes off would shift the pattern by 10 letters and so be seen.
std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + i % 23);
  return text;
}

// The record is returned as a copy, because the set of pinned inputs it was found in ends with
// this function.
IntakeRecord take_in(const fs::path& path) {
  PinnedInputs inputs = new_pinned_inputs_default();
  const auto id = inspect_input(inputs, path.native(), IntakeMode::Lenient);
  EXPECT_TRUE(id) << error_text(id.error());
  return *find_pinned_input(inputs, *id);
}

// Gives `path` exactly the modification time of `model`.
void copy_time(const fs::path& model, const fs::path& path) {
  struct stat status {};
  ASSERT_EQ(::stat(model.c_str(), &status), 0);
  // utimensat takes the access time first and the modification time second, both with nanoseconds,
  // so no rounding gives the copy away.
  const struct timespec times[2] = {status.st_atim, status.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::vector<std::string> staging_entries(const TempDir& dir) {
  std::vector<std::string> hidden;
  for (const auto& name : dir.listing()) {
    if (name.starts_with(".quorvanta-")) hidden.push_back(name);
  }
  return hidden;
}

// --- read_pdf_bounded -------------------------------------------------------

TEST(ReadPdfBounded, ReadsFromTheCurrentPositionUpToTheLimit) {
  TempDir dir;
  const std::string body = pattern(20000);
  const fs::path path = dir.write("a.pdf", "HEADER" + body);
  TestBudget t;
  {
    platform::UniqueFd fd = open_file(path);
    // Skips the six bytes of "HEADER". What remains is exactly as long as the limit, which is
    // still allowed.
    ASSERT_EQ(::lseek(fd.get(), 6, SEEK_SET), 6);
    const auto read = read_pdf_bounded(t.budget, fd.get(), body.size(), kPath);
    ASSERT_TRUE(read) << error_text(read.error());
    EXPECT_EQ(text_of(*read), body);
  }
  {
    platform::UniqueFd fd = open_file(path);
    // Read from the start, the file has 20006 bytes against a limit of 20005, so a single byte too
    // many is enough to fail.
    expect_pdf_error(read_pdf_bounded(t.budget, fd.get(), body.size() + 5, kPath),
                     ErrorKind::LimitsExceeded, "PDF input/output byte limit exceeded");
  }
}

TEST(ReadPdfBounded, AnInterruptedReadFailsWithoutRetrying) {
  TempDir dir;
  platform::UniqueFd fd = open_file(dir.write("a.pdf", "%PDF-1.7"));
  TestBudget t;
  ScriptedIo io;
  io.interrupted_reads = 1;
  platform::ScopedSyscalls scoped(io);
  const auto read = read_pdf_bounded(t.budget, fd.get(), 100, kPath);
  ASSERT_FALSE(read);
  // The error's own detail is given as the expected one because the system words it; only the
  // kind, path and operation are really compared here.
  expect_pdf_error(read, ErrorKind::Io, read.error().detail, kPath, "read PDF input/output");
  EXPECT_EQ(read.error().io_kind, IoErrorKind::Interrupted);
  // One read call in total proves that the interruption was passed on instead of being retried.
  EXPECT_EQ(io.reads, 1);
}

TEST(ReadPdfBounded, CancellationAndTheDeadlineStopTheRead) {
  TempDir dir;
  const fs::path path = dir.write("a.pdf", pattern(3 * kPdfIoStep));
  struct Case {
    const char* name;
    bool cancel_first;
    std::function<void(TestBudget&)> during;  // run before the first read
    ErrorKind kind;
    std::string_view detail;
    int reads;
  };
  // A request made beforehand is noticed before the first read, hence 0 reads. A cancel or a clock
  // jump during the first read is noticed before a second one, hence 1.
  const Case cases[] = {
      {"cancelled before", true, nullptr, ErrorKind::Cancelled, "cancellation requested", 0},
      {"cancelled during", false, [](TestBudget& t) { request_cancel(t.budget.cancel); },
       ErrorKind::Cancelled, "cancellation requested", 1},
      {"deadline during", false, [](TestBudget& t) { t.now += 301s; }, ErrorKind::LimitsExceeded,
       "PDF job deadline exceeded", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestBudget t;
    if (c.cancel_first) request_cancel(t.budget.cancel);
    platform::UniqueFd fd = open_file(path);
    ScriptedIo io;
    // The hook stays unset for the case without an action, since calling an empty std::function
    // would throw.
    if (c.during) io.before_read = [&] { c.during(t); };
    platform::ScopedSyscalls scoped(io);
    expect_pdf_error(read_pdf_bounded(t.budget, fd.get(), 1 << 20, kPath), c.kind, c.detail);
    EXPECT_EQ(io.reads, c.reads);
  }
}

// --- write_pdf_output -------------------------------------------------------

TEST(WritePdfOutput, WritesEverythingThroughInterruptionsAndShortWrites) {
  TempDir dir;
  const fs::path path = dir.write("out.pdf", "");
  const std::string data = pattern(3 * kPdfIoStep + 100);
  TestBudget t;
  {
    platform::UniqueFd fd = open_file(path);
    ScriptedIo io;
    io.interrupted_writes = 2;
    io.write_cap = 3000;
    platform::ScopedSyscalls scoped(io);
    const Result<void> written = write_pdf_output(t.budget, fd.get(), bytes_of(data), path);
    ASSERT_TRUE(written) << error_text(written.error());
  }
  // Read back after the block has ended, when the descriptor is closed and the real system calls
  // are in place again.
  EXPECT_EQ(testing::read_file(path), data);
}

TEST(WritePdfOutput, NothingToWriteStillRunsTheCharges) {
  TempDir dir;
  const fs::path path = dir.write("out.pdf", "");
  platform::UniqueFd fd = open_file(path);
  TestBudget t;
  // With no data the charge of four times its size is 0, which fits even a limit of 0. No write is
  // issued, yet the cancel state is still checked, as the second call shows.
  t.budget.output_byte_limit = 0;
  t.budget.allocation_limit = 0;
  ScriptedIo io;
  platform::ScopedSyscalls scoped(io);
  EXPECT_TRUE(write_pdf_output(t.budget, fd.get(), {}, path));
  EXPECT_EQ(io.writes, 0);
  request_cancel(t.budget.cancel);
  expect_pdf_error(write_pdf_output(t.budget, fd.get(), {}, path), ErrorKind::Cancelled,
                   "cancellation requested", path);
}

TEST(WritePdfOutput, FailuresLeaveWhatWasWrittenAndNameTheirCause) {
  TempDir dir;
  const std::string data = pattern(2 * kPdfIoStep);
  struct Case {
    const char* name;
    std::uint64_t allocation_limit;
    std::function<void(ScriptedIo&, TestBudget&)> script;
    ErrorKind kind;
    std::string_view detail;  // empty: the system's message
    std::optional<IoErrorKind> io_kind;
    std::string_view operation;
    std::size_t left_in_file;
  };
  // Budget refusals carry the general PDF operation and no I/O kind, while system failures carry
  // "write PDF output" and the matching kind. The first case lacks one byte of the required four
  // times the data size and must fail before anything is written.
  const Case cases[] = {
      {"allocation below four times", 4 * data.size() - 1, nullptr, ErrorKind::LimitsExceeded,
       "PDF allocation limit exceeded", std::nullopt, kPdfOperation, 0},
      {"permission", 4 * data.size(), [](ScriptedIo& io, TestBudget&) { io.write_errno = EACCES; },
       ErrorKind::OutputNotWritable, "", IoErrorKind::PermissionDenied, "write PDF output", 0},
      {"disk full", 4 * data.size(), [](ScriptedIo& io, TestBudget&) { io.write_errno = ENOSPC; },
       ErrorKind::StorageFull, "", IoErrorKind::StorageFull, "write PDF output", 0},
      {"nothing accepted", 4 * data.size(), [](ScriptedIo& io, TestBudget&) { io.write_nothing = true; },
       ErrorKind::Io, "failed to write whole buffer", IoErrorKind::WriteZero, "write PDF output", 0},
      {"cancelled between steps", 4 * data.size(),
       [](ScriptedIo& io, TestBudget& t) {
         // The request arrives once the first write is done. The check before the next step stops
         // the job, so exactly one step of the two stays in the file.
         io.after_write = [&t] { request_cancel(t.budget.cancel); };
       },
       ErrorKind::Cancelled, "cancellation requested", std::nullopt, kPdfOperation, kPdfIoStep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir.write("out.pdf", "");
    TestBudget t;
    t.budget.allocation_limit = c.allocation_limit;
    {
      platform::UniqueFd fd = open_file(path);
      ScriptedIo io;
      if (c.script) c.script(io, t);
      platform::ScopedSyscalls scoped(io);
      const Result<void> written = write_pdf_output(t.budget, fd.get(), bytes_of(data), path);
      ASSERT_FALSE(written);
      EXPECT_EQ(written.error().kind, c.kind);
      // An empty detail in the table means the text comes from the system, so it is not compared.
      if (!c.detail.empty()) {
        EXPECT_EQ(written.error().detail, c.detail);
      }
      EXPECT_EQ(written.error().io_kind, c.io_kind);
      EXPECT_EQ(written.error().operation, c.operation);
      EXPECT_EQ(written.error().path, path);
    }
    EXPECT_EQ(fs::file_size(path), c.left_in_file);
  }
}

// --- open_pdf_source --------------------------------------------------------

TEST(OpenPdfSource, TheSizeLimitIsCheckedBeforeAnyRead) {
  TempDir dir;
  TestBudget t;
  // A source far above the allocation limit's old bound of 1/32 is mapped,
  // never read into the job's memory.
  t.budget.allocation_limit = 32 * 1024;
  t.budget.input_byte_limit = 1 << 20;
  // 1048576 bytes is exactly the input limit and passes; one byte more is refused. Both are over
  // 32 times the allocation limit or equal to it, so that limit must not decide the outcome.
  for (const std::uint64_t size : {std::uint64_t{1} << 20, (std::uint64_t{1} << 20) + 1}) {
    SCOPED_TRACE(size);
    const fs::path path = dir.write("big.pdf", "%PDF-1.7\n");
    // Growing the file fills it with zero bytes, which the check on the last byte below relies on.
    fs::resize_file(path, size);
    const IntakeRecord record = take_in(path);
    ScriptedIo io;
    platform::ScopedSyscalls scoped(io);
    const auto read = open_pdf_source(t.budget, record);
    // Holds for both sizes: the accepted file is mapped and the other is refused by its size
    // alone.
    EXPECT_EQ(io.reads, 0);
    if (size == std::uint64_t{1} << 20) {
      ASSERT_TRUE(read) << error_text(read.error());
      EXPECT_TRUE((*read)->mapped());
      const std::span<const std::uint8_t> bytes = (*read)->bytes();
      EXPECT_EQ(bytes.size(), size);
      EXPECT_EQ(text_of({bytes.begin(), bytes.begin() + 9}), "%PDF-1.7\n");
      EXPECT_EQ(bytes.back(), 0);
    } else {
      expect_pdf_error(read, ErrorKind::LimitsExceeded, "PDF input byte/allocation limit exceeded",
                       path);
      EXPECT_EQ(io.reads, 0);
    }
  }
}

TEST(MapPdfBounded, AStagedFileIsMappedWithinItsLimitAndAnyOtherPositionIsRead) {
  TempDir dir;
  TestBudget t;
  const std::string body = pattern(1000);
  const fs::path path = dir.write("a.pdf", body);
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(fd.get(), 0);
  {
    const auto mapped = map_pdf_bounded(t.budget, fd.get(), 1000, kPath);
    ASSERT_TRUE(mapped) << error_text(mapped.error());
    EXPECT_TRUE((*mapped)->mapped());
    EXPECT_EQ(text_of({(*mapped)->bytes().begin(), (*mapped)->bytes().end()}), body);
  }
  // The file has 1000 bytes, so a limit of 999 must refuse it with the same message as a bounded
  // read.
  expect_pdf_error(map_pdf_bounded(t.budget, fd.get(), 999, kPath), ErrorKind::LimitsExceeded,
                   "PDF input/output byte limit exceeded");
  // From position 10 the content is no longer the whole file, so it is read into memory instead of
  // mapped, and the result holds the 990 bytes that are left.
  ASSERT_EQ(::lseek(fd.get(), 10, SEEK_SET), 10);
  const auto rest = map_pdf_bounded(t.budget, fd.get(), 1000, kPath);
  ASSERT_TRUE(rest) << error_text(rest.error());
  EXPECT_FALSE((*rest)->mapped());
  EXPECT_EQ(text_of({(*rest)->bytes().begin(), (*rest)->bytes().end()}), body.substr(10));
}

TEST(OpenPdfSource, ABudgetPastItsDeadlineFailsEvenOnAnEmptyFile) {
  TempDir dir;
  TestBudget t;
  // An empty file needs no reading, yet the deadline must still be checked before success is
  // reported.
  t.budget.time_left = 0s;
  const fs::path path = dir.write("empty.pdf", "");
  expect_pdf_error(open_pdf_source(t.budget, take_in(path)), ErrorKind::LimitsExceeded,
                   "PDF job deadline exceeded", path);
}

TEST(OpenPdfSource, ASourceChangedSinceIntakeIsNotRead) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&, const fs::path&)> change;
  };
  const Case cases[] = {
      {"another file of the same size and time",
       [](const TempDir& dir, const fs::path& path) {
         const fs::path other = dir.write("other.pdf", "%PDF-1.7 EVIL");
         // The time must be copied before the rename, while the original still exists under its
         // path. Both texts are 13 bytes long, so size and modification time agree and only the
         // identity of the file can reveal the swap.
         copy_time(path, other);
         fs::rename(other, path);
       }},
      {"a symbolic link to the same file",
       [](const TempDir& dir, const fs::path& path) {
         // The link leads to the very file that was recorded, but the path itself is now a link,
         // and that alone has to be refused.
         fs::rename(path, dir / "moved.pdf");
         fs::create_symlink(dir / "moved.pdf", path);
       }},
      {"the same file grown in place",
       [](const TempDir&, const fs::path& path) { append(path, " more"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = dir.write("a.pdf", "%PDF-1.7 good");
    const IntakeRecord record = take_in(path);
    // The change comes after intake, so the record describes the earlier state, and before the
    // scripted calls, so it is not counted among them.
    c.change(dir, path);
    TestBudget t;
    ScriptedIo io;
    platform::ScopedSyscalls scoped(io);
    expect_pdf_error(open_pdf_source(t.budget, record), ErrorKind::SourceChanged,
                     "source changed since intake", path, "check selected input identity");
    EXPECT_EQ(io.reads, 0);
    // A refused source must leave no hidden staging entry behind in its folder.
    EXPECT_TRUE(staging_entries(dir).empty());
  }
}

TEST(OpenPdfSource, OpenAndStatusFailuresNameTheirStep) {
  TempDir dir;
  const fs::path path = dir.write("a.pdf", "%PDF-1.7");
  const IntakeRecord record = take_in(path);
  TestBudget t;
  {
    ScriptedIo io;  // the pinned check opens the file once; the read opens it again
    io.open_name = "a.pdf";
    io.fail_open_at = 2;
    platform::ScopedSyscalls scoped(io);
    const auto read = open_pdf_source(t.budget, record);
    ASSERT_FALSE(read);
    expect_pdf_error(read, ErrorKind::Io, read.error().detail, path, "open PDF/image source");
    EXPECT_EQ(read.error().io_kind, IoErrorKind::PermissionDenied);
  }
  {
    ScriptedIo io;
    // The status query on the descriptor fails, which must be reported as the inspect step and not
    // the open step, with no content read.
    io.fstat_errno = EIO;
    platform::ScopedSyscalls scoped(io);
    const auto read = open_pdf_source(t.budget, record);
    ASSERT_FALSE(read);
    expect_pdf_error(read, ErrorKind::Io, read.error().detail, path, "inspect PDF/image source");
    EXPECT_EQ(read.error().io_kind, IoErrorKind::InputOutputError);
    EXPECT_EQ(io.reads, 0);
  }
}

}  // namespace
}  // namespace quorvanta::core
