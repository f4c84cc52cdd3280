/*
 * Drives ZipBoundedSource over a 1000-byte file of repeating digits and checks reads, seeks,
 * masking and cancellation. Each test builds its source with source_over, which turns the shared
 * mask on first, and then watches the counter, mask and file it still holds in SourceParts. Bytes
 * before the directory boundary read as zeros while the mask is on, and the bound acts as the end
 * of the data.
 */
#include "engines/archive/zip_bounded_source.h"

#include <string>

#include <gtest/gtest.h>

#include "engines/archive/archive_errors.h"
#include "tests/engines/archive/archive_fixture.h"
#include "tests/engines/archive/index_fixture.h"

namespace quorvanta::engines::archive {
namespace {

// The byte at offset n is the digit n % 10, so what was read shows where it came from.
std::string digits() {
  std::string out;
  for (int i = 0; i < 1000; ++i) out += static_cast<char>('0' + i % 10);
  return out;
}

// The test keeps these parts next to the source, so it can read the counter, flip the mask or ask
// the file for its position between calls. They must outlive the source.
struct SourceParts {
  CountingFile file{digits()};
  SharedCounter counter = new_shared_counter();
  SharedFlag mask = new_shared_flag();
};

ZipBoundedSource source_over(SourceParts& parts, std::uint64_t boundary, std::uint64_t bound,
                             ArchiveBudget budget = test_budget()) {
  parts.mask->store(true);
  return ZipBoundedSource(parts.counter, parts.file, parts.mask, std::move(budget), "in/a.zip",
                          boundary, bound);
}

TEST(ZipCentralDirectoryBoundedSource, ReadsAtMost256BytesAndMasksBeforeTheDirectory) {
  SourceParts parts;
  ZipBoundedSource source = source_over(parts, 300, 900);
  ASSERT_EQ(source.seek_to(250).value(), 250u);
  // The '?' filler differs from both zeros and digits, so a masked byte can't be confused with one
  // that was never written.
  std::string buffer(1000, '?');
  ASSERT_EQ(source.read(buffer).value(), 256u);
  EXPECT_EQ(buffer.substr(0, 50), std::string(50, '\0'));  // 250..299 lie before the directory
  // The read covers 250..505: 50 masked bytes, then 206 real ones from offset 300.
  EXPECT_EQ(buffer.substr(50, 206), digits().substr(300, 206));
  // Masked bytes count as read too; the later 10-byte read brings the total to 266.
  EXPECT_EQ(*parts.counter, 256u);

  parts.mask->store(false);  // the member pass turns the mask off
  ASSERT_EQ(source.seek_to(0).value(), 0u);
  ASSERT_EQ(source.read(std::span(buffer).first(10)).value(), 10u);
  EXPECT_EQ(buffer.substr(0, 10), "0123456789");
  EXPECT_EQ(*parts.counter, 266u);
}

TEST(ZipCentralDirectoryBoundedSource, TheLengthBoundIsTheEndOfData) {
  SourceParts parts;
  ZipBoundedSource source = source_over(parts, 0, 900);
  // The end is the bound 900 and not the file's 1000 bytes, so -4 lands on 896 and only 4 bytes
  // remain.
  ASSERT_EQ(source.seek(-4, SeekOrigin::End).value(), 896u);
  std::string buffer(100, '?');
  EXPECT_EQ(source.read(buffer).value(), 4u);
  EXPECT_EQ(buffer.substr(0, 4), digits().substr(896, 4));
  EXPECT_EQ(source.read(buffer).value(), 0u);
  EXPECT_EQ(source.seek_end().value(), 900u);
  EXPECT_EQ(source.report_position().value(), 900u);
  EXPECT_EQ(parts.file.position(), 900u);
}

TEST(ZipCentralDirectoryBoundedSource, SeeksOutsideTheBoundAreRefused) {
  SourceParts parts;
  ZipBoundedSource source = source_over(parts, 0, 900);
  ASSERT_EQ(source.seek(100, SeekOrigin::Start).value(), 100u);
  // From position 100 with bound 900, the targets are -1, 901, 901, -1 and a sum far below zero.
  for (auto [offset, origin] : {std::pair{-101LL, SeekOrigin::Current}, {1LL, SeekOrigin::End},
                                {901LL, SeekOrigin::Start}, {-901LL, SeekOrigin::End},
                                {INT64_MIN, SeekOrigin::Current}}) {
    auto moved = source.seek(offset, origin);
    ASSERT_FALSE(moved.has_value()) << offset;
    EXPECT_EQ(moved.error().kind(), core::IoErrorKind::InvalidInput);
    EXPECT_EQ(moved.error().message(), "ZIP seek outside bounded source");
  }
  EXPECT_FALSE(source.seek_to(901).has_value());
  EXPECT_EQ(source.report_position().value(), 100u);  // a refused seek moves nothing
  EXPECT_EQ(source.seek(-100, SeekOrigin::Current).value(), 0u);
}

TEST(ZipCentralDirectoryBoundedSource, CancellationTravelsAsTheEnginesError) {
  SourceParts parts;
  ArchiveBudget budget = test_budget();
  // Requested before the first read, so the read must fail without counting a byte.
  budget.cancel->store(core::CancelState::Requested);
  ZipBoundedSource source = source_over(parts, 0, 900, budget);
  std::string buffer(10, '?');
  auto got = source.read(buffer);
  ASSERT_FALSE(got.has_value());
  const core::Error error = error_from_reader_io("in/a.zip", got.error());
  EXPECT_EQ(error.kind, core::ErrorKind::Cancelled);
  EXPECT_EQ(error.detail, "cancellation requested");
  EXPECT_EQ(*parts.counter, 0u);
}

}  // namespace
}  // namespace quorvanta::engines::archive
