/*
 * Drives a bounded file reader and a bounded file writer up to their byte limits, deadlines and
 * cancel flags, and checks which error comes back. Time comes from a fake clock that the tests
 * advance by hand or let tick on each reading, so a deadline falls at a chosen step. Errors raised
 * inside a read or write travel as I/O errors that carry the original Error, and the tests unwrap
 * them to compare kind, operation and detail. A FileGrowth links the two sides, letting a reader
 * follow a file while another thread still writes it. The parameterized tests at the end send the
 * same deadline error through real image decoders.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include "core/imaging/source_decoders.h"

#include <limits>
#include <numeric>
#include <thread>

#include "core/imaging/bounded_output.h"
#include "core/imaging/bounded_source.h"
#include "core/imaging/codec_error.h"
#include "core/imaging/encode_image.h"
#include "core/imaging/output_decoders.h"
#include "tests/core/imaging/imaging_fixture.h"

namespace quorvanta::core {
namespace {

using std::chrono::milliseconds;
using testing::FakeClock;
using testing::TempDir;

// Each call opens the file anew, so every source has its own descriptor and its own file offset,
// even when another descriptor is writing the same file.
platform::UniqueFd open_read(const std::filesystem::path& path) {
  return platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

class BoundedSourceTest : public ::testing::Test {
 protected:
  BoundedSource source(std::uint64_t limit, MonotonicInstant deadline) {
    return BoundedSource(file_, open_read(file_), deadline, flag_, limit, clock_.function());
  }
  // Counted from the fake clock, so this deadline cannot pass while a test waits in real time; it
  // passes only when the clock itself is moved.
  MonotonicInstant later() const { return clock_.now() + std::chrono::hours(1); }

  TempDir dir_;
  // Members are initialised in declaration order, so dir_ must stay above this line. The 100 bytes
  // exceed the limit of 60 used below, which separates the end of the bounded range from the end
  // of the file.
  std::filesystem::path file_ = dir_.write("source.bin", std::string(100, 'x'));
  FakeClock clock_;
  CancelFlag flag_ = new_cancel_flag();
};

TEST_F(BoundedSourceTest, ReadsExactlyTheLimitThenEndOfFile) {
  BufferedSource buffered = new_buffered_source(kImageIoBufferCapacity, source(60, later()));
  // 200 bytes leave room to spare even for the whole file. The last read therefore still gets a
  // non-empty span, and its zero means end of input, not a full buffer.
  std::vector<std::uint8_t> all(200);
  std::size_t total = 0;
  for (;;) {
    auto got = buffered.read(std::span(all).subspan(total));
    ASSERT_TRUE(got.has_value());
    if (*got == 0) break;
    total += *got;
  }
  EXPECT_EQ(total, 60U);
  EXPECT_EQ(buffered.source().position(), 60U);
}

TEST_F(BoundedSourceTest, SeeksStopAtTheLimitAndMeasureTheEndFromIt) {
  BoundedSource s = source(60, later());
  // The limit itself is a valid position, the end of the bounded input; one byte further is
  // refused.
  EXPECT_EQ(s.seek(SeekFrom::Start, 60).value(), 60U);
  auto beyond = s.seek(SeekFrom::Start, 61);
  ASSERT_FALSE(beyond.has_value());
  EXPECT_EQ(beyond.error().kind(), IoErrorKind::InvalidInput);
  EXPECT_EQ(beyond.error().message(), "seek exceeds bounded input");
  EXPECT_EQ(s.seek(SeekFrom::End, -10).value(), 50U);  // the file is 100 bytes long
  // The seek from the end left the position at 60 - 10 = 50, so -51 would land at -1. The next
  // line adds the largest signed offset to 50, which no longer fits in a signed 64-bit value.
  EXPECT_FALSE(s.seek(SeekFrom::Current, -51).has_value());
  EXPECT_FALSE(s.seek(SeekFrom::Current, std::numeric_limits<std::int64_t>::max()).has_value());
}

TEST_F(BoundedSourceTest, ADeadlineEqualToNowHasPassed) {
  // The deadline is the clock's present reading, so a check that used "later than" in place of "at
  // or later than" would let this read through.
  BoundedSource s = source(100, clock_.now());
  std::array<std::uint8_t, 4> bytes{};
  auto got = s.read(bytes);
  ASSERT_FALSE(got.has_value());
  // read() can return only an I/O error, so the full Error travels inside it. It has to come out
  // with its kind, texts and path intact.
  const auto carried = error_in_io_error(got.error());
  ASSERT_TRUE(carried.has_value());
  EXPECT_EQ(carried->kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(carried->operation, "read image source");
  EXPECT_EQ(carried->detail, "image decoder deadline exceeded");
  EXPECT_EQ(carried->path, file_);
  EXPECT_EQ(s.position(), 0U);
}

TEST_F(BoundedSourceTest, CancellationWinsOverThePassedDeadline) {
  // Both reasons to stop hold at once here, so the reported kind shows which check comes first.
  request_cancel(flag_);
  BoundedSource s = source(100, clock_.now());
  const auto checked = s.check_deadline();
  ASSERT_FALSE(checked.has_value());
  EXPECT_EQ(checked.error().kind, ErrorKind::Cancelled);
  EXPECT_EQ(checked.error().detail, "cancellation requested");
}

class BoundedOutputTest : public ::testing::Test {
 protected:
  BoundedOutput output(std::uint64_t limit, MonotonicInstant deadline) {
    // The output writes through the staged file's own descriptor, which the tests go on using to
    // inspect or change the file.
    return BoundedOutput(staged_.path(), staged_.fd(), limit, flag_, deadline, clock_.function());
  }
  MonotonicInstant later() const { return clock_.now() + std::chrono::hours(1); }

  TempDir dir_;
  testing::StagedTestFile staged_{dir_ / "out.bin"};
  FakeClock clock_;
  CancelFlag flag_ = new_cancel_flag();
};

TEST_F(BoundedOutputTest, AWritePastTheLimitWritesNothing) {
  BoundedOutput out = output(10, later());
  const std::vector<std::uint8_t> six(6, 1);
  ASSERT_TRUE(out.write_all(six).has_value());
  const std::vector<std::uint8_t> five(5, 2);
  // 6 + 5 = 11 exceeds 10. The write is refused as a whole and not cut down to the four bytes that
  // would still fit.
  auto refused = out.write(five);
  ASSERT_FALSE(refused.has_value());
  const auto error = encoded_write_error(refused.error(), staged_.path());
  EXPECT_EQ(error.kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(error.operation, "check image resources");
  EXPECT_EQ(error.detail, "encoded output byte limit exceeded");
  EXPECT_EQ(staged_.size(), 6U);
  // 6 + 4 = 10 lands exactly on the limit, so this passes only if the refused write used up none
  // of the allowance.
  const std::vector<std::uint8_t> four(4, 3);
  EXPECT_TRUE(out.write_all(four).has_value());
  EXPECT_EQ(staged_.size(), 10U);
}

TEST_F(BoundedOutputTest, AFollowingSourceReadsOnlyWrittenBytesAndEndsWithTheWriter) {
  FileGrowth growth;
  BoundedOutput out = output(1000, later());
  out.publish_growth(&growth);
  ASSERT_TRUE(out.write_all(std::vector<std::uint8_t>(40, 1)).has_value());
  // Bytes beyond the written extent exist in the file but are not read yet.
  ASSERT_EQ(::pwrite(staged_.fd(), "zz", 2, 200), 2);
  // The file is now 202 bytes long, since pwrite put two bytes at offset 200. pwrite does not move
  // the descriptor's offset, so the writer's position is undisturbed.
  BoundedSource follower(staged_.path(), open_read(staged_.path()), later(), flag_, 1000, clock_.function());
  follower.follow(&growth);
  std::vector<std::uint8_t> buffer(100);
  // The buffer has room for 100 bytes, and a reader that went by the file size would fill it.
  // Stopping at 40 shows that the published extent sets the bound.
  ASSERT_EQ(follower.read(buffer).value(), 40U);
  // The loop below may ask for more before this thread has written anything, so the follower has
  // to wait for the growth to pass 40 or be closed. Closing comes after the last write; otherwise
  // the reader could end early.
  std::thread writer([&] {
    ASSERT_TRUE(out.write_all(std::vector<std::uint8_t>(20, 2)).has_value());
    growth.close(true);
  });
  std::vector<std::uint8_t> rest;
  // The 20 bytes may arrive in one read or in several. Zero ends the loop, and it must not appear
  // while the growth is still open.
  for (;;) {
    const std::size_t got = follower.read(buffer).value();
    if (got == 0) break;
    rest.insert(rest.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
  }
  // The thread uses out and growth by reference, so it has to be joined before they go out of
  // scope.
  writer.join();
  EXPECT_EQ(rest, std::vector<std::uint8_t>(20, 2));
  EXPECT_TRUE(growth.whole());
}

TEST_F(BoundedOutputTest, ASeekOrAnUnfinishedWriterLeavesTheGrowthNotWhole) {
  FileGrowth moved;
  BoundedOutput out = output(1000, later());
  out.publish_growth(&moved);
  ASSERT_TRUE(out.write_all(std::vector<std::uint8_t>(10, 1)).has_value());
  // Going back to offset 2 means bytes a follower has already read may be overwritten. The growth
  // then stays not whole, even though it is closed with true.
  ASSERT_TRUE(out.seek(SeekFrom::Start, 2).has_value());
  moved.close(true);
  EXPECT_FALSE(moved.whole());
  FileGrowth failed;
  failed.advance(10);
  failed.close(false);
  EXPECT_FALSE(failed.whole());
  EXPECT_EQ(failed.wait_past(10), 10U);  // a closed growth never blocks
}

TEST_F(BoundedOutputTest, SeekOverflowIsReportedBeforeThePassedDeadline) {
  BoundedOutput out = output(100, clock_.now());
  const std::vector<std::uint8_t> none;
  // This target is valid, so the passed deadline is the one thing left to report.
  auto moved = out.seek(SeekFrom::Current, 1);
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(error_in_io_error(moved.error())->detail, "image encoder deadline exceeded");

  BoundedOutput fresh = output(100, later());
  ASSERT_TRUE(fresh.write_all(std::vector<std::uint8_t>(8, 0)).has_value());
  // Two hours pass a deadline set one hour ahead. With the position at 8, the next seek both
  // overflows and comes too late, and the overflow must win.
  clock_.advance(std::chrono::hours(2));
  auto overflow = fresh.seek(SeekFrom::Current, std::numeric_limits<std::int64_t>::max());
  ASSERT_FALSE(overflow.has_value());
  const auto error = error_in_io_error(overflow.error());
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->detail, "output seek overflow");
}

TEST_F(BoundedOutputTest, FlushFailsWhenTheDeadlinePassedDuringBufferedWrites) {
  BufferedOutput out(kImageIoBufferCapacity, output(1000, clock_.now() + milliseconds(5)));
  ASSERT_TRUE(out.write_all(std::vector<std::uint8_t>(100, 7)).has_value());
  // The 100 bytes were accepted into the buffer while time remained. The clock now stands exactly
  // on the deadline, which counts as passed, so flush() fails when it hands them to the bounded
  // output.
  clock_.advance(milliseconds(5));
  auto flushed = out.flush();
  ASSERT_FALSE(flushed.has_value());
  EXPECT_EQ(encoded_write_error(flushed.error(), staged_.path()).detail,
            "image encoder deadline exceeded");
}

// A decode that runs past its deadline part way through reports the source's
// deadline error, never a decoding failure.
class DecodePastDeadlineTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DecodePastDeadlineTest, SurfacesTheDeadlineError) {
  TempDir dir;
  testing::TestJob job;
  testing::StagedTestFile staged(dir / ("image." + GetParam()));
  PixelImage image = PixelImage::blank(PixelLayout::Rgb8, 300, 200);
  // A linear congruential generator whose top byte is used, because its low bits repeat with short
  // periods. Noise compresses poorly, so the encoded file stays long enough to need many reads.
  std::uint32_t noise = 1;
  for (auto& sample : image.bytes()) {
    noise = noise * 1664525U + 1013904223U;
    sample = static_cast<std::uint8_t>(noise >> 24);
  }
  ASSERT_TRUE(encode_image(image, std::nullopt, GetParam(), EncodeOptions{}, staged, job.context()));

  // A clock apart from the job's, so the encode above uses up none of this deadline.
  FakeClock clock;
  // The deadline passes after the second step check: inside the decode.
  BoundedSource source(staged.path(), open_read(staged.path()), clock.now() + milliseconds(2),
                       new_cancel_flag(), std::numeric_limits<std::uint64_t>::max(),
                       clock.ticking(milliseconds(1)));
  // A 16-byte buffer sends the decoder back to the source very often, and with it to the ticking
  // clock.
  BufferedSource buffered = new_buffered_source(16, std::move(source));
  const ValidationLimits limits{1 << 30, 16384};
  auto decoded = validation_codec_for_format(GetParam())(buffered, limits, DecodeScope::Full);
  ASSERT_FALSE(decoded.has_value());
  // DecodeFailed is what the caller offers for a plain codec failure. Getting LimitsExceeded back
  // shows that the carried error takes precedence.
  const Error error = error_from_codec(decoded.error(), ErrorKind::DecodeFailed, "decode", staged.path());
  EXPECT_EQ(error.kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(error.operation, "read image source");
  EXPECT_EQ(error.detail, "image decoder deadline exceeded");
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodePastDeadlineTest,
                         ::testing::Values("png", "jpg", "webp", "tiff", "bmp"));

// The source decoders stream from the file: a deadline met inside the decode
// comes back as the source's own Error.
class SourceDecodePastDeadlineTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SourceDecodePastDeadlineTest, SurfacesTheDeadlineError) {
  TempDir dir;
  testing::TestJob job;
  testing::StagedTestFile staged(dir / ("image." + GetParam()));
  PixelImage image = PixelImage::blank(PixelLayout::Rgb8, 300, 200);
  std::uint32_t noise = 7;
  for (auto& sample : image.bytes()) {
    noise = noise * 1664525U + 1013904223U;
    sample = static_cast<std::uint8_t>(noise >> 24);
  }
  ASSERT_TRUE(encode_image(image, std::nullopt, GetParam(), EncodeOptions{}, staged, job.context()));
  FakeClock clock;
  // The byte limit is the largest 64-bit value, so it cannot cut the file short and turn the
  // deadline case into a truncated image.
  BoundedSource source(staged.path(), open_read(staged.path()), clock.now() + milliseconds(3), new_cancel_flag(),
                       std::numeric_limits<std::uint64_t>::max(), clock.ticking(milliseconds(1)));
  BufferedSource buffered = new_buffered_source(kImageIoBufferCapacity, std::move(source));
  // The decoder's result already holds an Error, so no conversion step stands between it and the
  // checks below.
  auto decoded = open_image_decoder(buffered, GetParam(), IntakeLimits{}, staged.path());
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error().kind, ErrorKind::LimitsExceeded);
  EXPECT_EQ(decoded.error().operation, "read image source");
  EXPECT_EQ(decoded.error().detail, "image decoder deadline exceeded");
}

INSTANTIATE_TEST_SUITE_P(Formats, SourceDecodePastDeadlineTest,
                         ::testing::Values("png", "jpg", "webp", "tiff", "bmp"));

}  // namespace
}  // namespace quorvanta::core
