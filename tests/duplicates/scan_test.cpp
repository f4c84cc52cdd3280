#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

#include "core/hash/sha256.h"
#include "duplicates/exact.h"
#include "duplicates/photo_analysis.h"
#include "duplicates/scan.h"
#include "tests/duplicates/duplicates_fixture.h"

namespace quorvanta::duplicates {
namespace {

using testing::make_photo;
using testing::PhotoDir;

DuplicatesResult<DuplicateScanResult> run_scan(const std::vector<std::filesystem::path>& roots, bool exact_only = false) {
  return duplicates_scan_worker(roots, {4, 2147483648, exact_only}, {}, {}, core::new_cancel_flag());
}

std::vector<std::pair<std::string, DuplicateSkipReason>> skipped_names(const DuplicateScanResult& result) {
  std::vector<std::pair<std::string, DuplicateSkipReason>> out;
  for (const SkippedFile& s : result.skipped) out.emplace_back(std::filesystem::path(s.path).filename(), s.reason);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(DuplicateScan, EnumeratesPhotosOnceAndSuggestsTheCopyOutsideDownloads) {
  PhotoDir dir;
  const auto kept = dir / "Pictures" / "a.jpg";
  make_photo(kept, 800, 600, 31);
  std::filesystem::create_directories(dir / "Downloads");
  std::filesystem::copy_file(kept, dir / "Downloads" / "a.jpg");
  ASSERT_TRUE(testing::run_ok("convert " + testing::quoted(kept) + " -resize 50% " + testing::quoted(dir / "Pictures" / "small.jpg")));
  std::filesystem::copy_file(kept, dir / ".hidden.jpg");
  std::filesystem::create_symlink(kept, dir / "link.jpg");
  make_photo(dir / "Trip.photoslibrary" / "inside.jpg", 100, 100, 32);
  std::filesystem::create_hard_link(kept, dir / "Pictures" / "b_link.jpg");
  ASSERT_TRUE(testing::run_ok("convert -size 300x300 plasma:fractal jpg:" + testing::quoted(dir / "renamed.png")));
  dir.write("note.txt", "not a photo");
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0600), 0);

  // A folder and a photo inside it: the photo once.
  const auto result = run_scan({dir.path(), kept});
  ASSERT_TRUE(result.has_value()) << duplicates_error_text(result.error());
  EXPECT_EQ(result->found, 5U);  // a.jpg, Downloads/a.jpg, small.jpg, b_link.jpg, renamed.png
  EXPECT_EQ(result->photo_count, 4U);
  ASSERT_EQ(result->photos.size(), 4U);
  EXPECT_TRUE(std::is_sorted(result->photos.begin(), result->photos.end(),
                             [](const auto& a, const auto& b) { return path_less(a.path, b.path); }));
  const auto renamed = std::find_if(result->photos.begin(), result->photos.end(),
                                    [](const DuplicatePhoto& p) { return p.path.filename() == "renamed.png"; });
  ASSERT_NE(renamed, result->photos.end());
  EXPECT_EQ(renamed->format, "jpg");
  const auto linked = std::find_if(result->photos.begin(), result->photos.end(),
                                   [&](const DuplicatePhoto& p) { return p.path == kept; });
  ASSERT_NE(linked, result->photos.end());
  EXPECT_EQ(linked->same_file_paths, (std::vector<std::filesystem::path>{dir / "Pictures" / "b_link.jpg"}));

  ASSERT_EQ(result->exact_groups.size(), 1U);
  const DuplicateGroup& exact = result->exact_groups[0];
  EXPECT_EQ(exact.keeper, kept);
  EXPECT_EQ(exact.suggestion, kExactSuggestion);
  ASSERT_EQ(exact.members.size(), 2U);
  EXPECT_EQ(exact.members[0].path, dir / "Downloads" / "a.jpg");
  EXPECT_TRUE(exact.members[0].sha256.has_value());
  EXPECT_EQ(result->non_keeper_bytes, exact.members[0].size);

  ASSERT_EQ(result->similar_groups.size(), 1U);
  EXPECT_EQ(result->similar_groups[0].keeper, kept);

  EXPECT_EQ(skipped_names(*result),
            (std::vector<std::pair<std::string, DuplicateSkipReason>>{
                {".hidden.jpg", DuplicateSkipReason::Hidden},
                {"Trip.photoslibrary", DuplicateSkipReason::Package},
                {"link.jpg", DuplicateSkipReason::Link},
                {"note.txt", DuplicateSkipReason::Unsupported},
                {"pipe.jpg", DuplicateSkipReason::NotRegular}}));
  EXPECT_EQ(result->link_count, 1U);

  // Exact only: the same exact groups, no look-alikes, photos keep their sizes.
  const auto exact_only = run_scan({dir.path()}, true);
  ASSERT_TRUE(exact_only.has_value());
  EXPECT_TRUE(exact_only->similar_groups.empty());
  ASSERT_EQ(exact_only->exact_groups.size(), 1U);
  EXPECT_EQ(exact_only->exact_groups[0].keeper, kept);
  EXPECT_EQ(exact_only->exact_groups[0].members[0].dimensions, (PhotoDimensions{800, 600}));
  EXPECT_FALSE(exact_only->exact_groups[0].members[0].perceptual_hash.has_value());
}

TEST(DuplicateScan, TheKeepReasonNamesTheRuleThatChoseTheKeeper) {
  struct Case {
    std::vector<std::string> copies;  // the first is the expected keeper
    std::string_view reason;
  };
  const std::vector<Case> cases{
      {{"Pictures/a.jpg", "Downloads/a.jpg", "Desktop/b.jpg"}, kExactSuggestion},
      {{"Desktop/z.jpg", "Downloads/a.jpg", "tmp/a.jpg"}, kExactAllTransientSuggestion},
      {{"Downloads/a.jpg", "Downloads/b.jpg"}, kExactAllTransientSuggestion},
  };
  for (const Case& c : cases) {
    PhotoDir dir;
    make_photo(dir / c.copies[0], 64, 48, 7);
    for (std::size_t i = 1; i < c.copies.size(); ++i) {
      std::filesystem::create_directories((dir / c.copies[i]).parent_path());
      std::filesystem::copy_file(dir / c.copies[0], dir / c.copies[i]);
    }
    const auto result = run_scan({dir.path()}, true);
    ASSERT_TRUE(result.has_value()) << duplicates_error_text(result.error());
    ASSERT_EQ(result->exact_groups.size(), 1U) << c.copies[0];
    EXPECT_EQ(result->exact_groups[0].keeper, dir / c.copies[0]);
    EXPECT_EQ(result->exact_groups[0].suggestion, c.reason) << c.copies[0];
  }
}

TEST(DuplicateScan, OptionsAreChecked) {
  PhotoDir dir;
  for (const DuplicateScanOptions options : {DuplicateScanOptions{0, 2147483648, false},
                                             DuplicateScanOptions{4, 2097151, false}}) {
    const auto result = duplicates_scan_worker(std::vector{dir.path()}, options, {}, {}, core::new_cancel_flag());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(duplicates_error_text(result.error()),
              "scan options: positive workers and at least 2 MiB memory are required");
  }
  const auto missing = run_scan({dir / "missing"});
  ASSERT_TRUE(missing.has_value());
  ASSERT_EQ(missing->skipped.size(), 1U);
  EXPECT_EQ(missing->skipped[0].reason, DuplicateSkipReason::Unreadable);
}

TEST(DuplicateScan, MoreThanFiftyThousandPhotosIsRefused) {
  PhotoDir dir;
  const std::string gif_header = "GIF89a\x01\x00\x01\x00\x00\x00\x00";
  for (int i = 0; i <= 50000; ++i) {
    const std::string name = (dir / ("p" + std::to_string(i) + ".gif")).string();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, gif_header.data(), gif_header.size()), static_cast<ssize_t>(gif_header.size()));
    ::close(fd);
  }
  const auto result = run_scan({dir.path()});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(duplicates_error_text(result.error()), "This selection has more than 50,000 photos.");
}

TEST(DuplicateScan, FormatsToldAheadKeepTheWalkOrder) {
  // Photos, other files and skipped entries mixed in nested folders: the
  // records, candidates and progress reports come in the walk's order
  // whatever the number of threads telling formats.
  PhotoDir dir;
  const std::string gif = "GIF89a\x01\x00\x01\x00\x00\x00\x00";
  for (int i = 0; i < 300; ++i) {
    const std::string folder = "f" + std::to_string(i % 7) + "/g" + std::to_string(i % 3) + "/";
    switch (i % 5) {
      case 0: dir.write(folder + "note" + std::to_string(i) + ".txt", "text " + std::to_string(i)); break;
      case 1: dir.write(folder + ".hidden" + std::to_string(i) + ".gif", gif); break;
      default: dir.write(folder + "p" + std::to_string(i) + ".gif", gif + std::to_string(i)); break;
    }
  }
  std::filesystem::create_symlink(dir / "f1", dir / "f0" / "link");
  std::filesystem::create_hard_link(dir / "f2" / "g2" / "p2.gif", dir / "f3" / "again.gif");
  struct Walk {
    std::vector<std::pair<std::string, std::string>> candidates;
    std::vector<std::pair<std::string, DuplicateSkipReason>> skipped;
    std::vector<std::uint64_t> found;
    bool operator==(const Walk&) const = default;
  };
  const auto walk = [&](std::uint64_t workers) {
    Walk out;
    const DuplicatesProgressCallback progress = [&](const DuplicatesProgress& p) { out.found.push_back(p.found); };
    auto scan = scan_duplicates(std::vector{dir.path()}, {workers, 2147483648, false}, {}, progress,
                                core::new_cancel_flag());
    EXPECT_TRUE(scan.has_value());
    if (!scan) return out;
    for (const DuplicateCandidate& c : scan->candidates) out.candidates.emplace_back(c.photo.path, c.photo.format);
    for (const SkippedFile& f : scan->partial.skipped) out.skipped.emplace_back(f.path, f.reason);
    return out;
  };
  const Walk one = walk(1);
  EXPECT_EQ(one.candidates.size(), 180U);
  EXPECT_EQ(one.found.size(), 181U);
  EXPECT_EQ(one.skipped.size(), 121U);
  for (const std::uint64_t workers : {2, 4, 8}) EXPECT_EQ(walk(workers), one) << workers;
}

TEST(DuplicateScan, DigestsTakenWhileTellingFormatsMatchTheFinderAndAreChecked) {
  // Files of a size met before get their sample digest (and, read whole,
  // their full one) from the bytes read to tell the format; photos read
  // whole, unless copies met before, their sizes and dates.
  PhotoDir dir;
  make_photo(dir / "s0.jpg", 64, 48, 3);
  make_photo(dir / "u.jpg", 40, 30, 4);
  ASSERT_TRUE(testing::run_ok("exiftool -q -overwrite_original '-DateTimeOriginal=2021:02:03 04:05:06' " +
                              testing::quoted(dir / "s0.jpg") + " " + testing::quoted(dir / "u.jpg")));
  const auto read_photo = [&](const std::string& name) {
    std::ifstream in(dir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Another file of the same size: one byte near the end of the picture data.
  const auto other_of = [](std::string bytes) {
    bytes[bytes.size() - 3] = static_cast<char>(bytes[bytes.size() - 3] ^ 1);
    return bytes;
  };
  const std::string small = read_photo("s0.jpg");
  const std::string small_other = other_of(small);
  const std::string lone = read_photo("u.jpg");
  ASSERT_LE(small.size(), kSampleBytes);
  std::mt19937 generator(7);
  std::string wide = "GIF89a\x01\x00\x01\x00\x00\x00\x00";
  while (wide.size() < 200000) wide.push_back(static_cast<char>(generator() & 0xFF));  // samples apart
  std::string wide_other = wide;
  wide_other[100000] = static_cast<char>(wide_other[100000] ^ 1);
  for (int i = 0; i < 4; ++i) {
    dir.write("s" + std::to_string(i) + ".jpg", small);
    dir.write("w" + std::to_string(i) + ".gif", wide);
  }
  dir.write("s4.jpg", small_other);
  dir.write("w4.gif", wide_other);

  auto scan = scan_duplicates(std::vector{dir.path()}, {4, 2147483648, true}, {}, {}, core::new_cancel_flag());
  ASSERT_TRUE(scan.has_value());
  ASSERT_EQ(scan->candidates.size(), 11U);
  std::size_t samples = 0;
  std::size_t fulls = 0;
  std::size_t headers = 0;
  for (const DuplicateCandidate& c : scan->candidates) {
    SCOPED_TRACE(c.photo.path.string());
    if (c.early_header) {
      ++headers;
      const auto analysed = perceptual_hash(c, {4, 2147483648, true}, {}, core::new_cancel_flag());
      ASSERT_TRUE(analysed.has_value());
      EXPECT_EQ(c.early_header->dimensions, analysed->dimensions);
      EXPECT_EQ(c.early_header->bits_per_channel, analysed->bits_per_channel);
      EXPECT_EQ(c.early_header->date_taken, analysed->date_taken);
      EXPECT_EQ(c.early_header->dimensions.has_value(), c.photo.path.extension() == ".jpg");
    }
    if (c.early_sample) {
      ++samples;
      EXPECT_EQ(c.early_sample, sample_hash(c, HashMode::Sample, core::new_cancel_flag()));
    }
    if (c.early_full) {
      ++fulls;
      EXPECT_LE(c.snapshot.size, kSampleBytes);
      EXPECT_EQ(c.early_full, sample_hash(c, HashMode::Full, core::new_cancel_flag()));
    }
  }
  EXPECT_EQ(samples, 8U);  // all but the first file met of each size
  EXPECT_GE(fulls, 1U);
  EXPECT_EQ(headers, 6U - fulls);  // the files read whole but copies met before

  // Rewritten once the walk is over: skipped as changed, never grouped.
  const DuplicatesProgressCallback rewrite = [&](const DuplicatesProgress& now) {
    if (now.stage != 1) return;
    for (const std::string name : {"s1.jpg", "s2.jpg", "u.jpg", "w1.gif", "w2.gif"}) {
      const auto path = dir / name;
      const auto time = std::filesystem::last_write_time(path);
      dir.write(name, name[0] == 's' ? small_other : name[0] == 'u' ? other_of(lone) : wide_other);
      std::filesystem::last_write_time(path, time + std::chrono::seconds(5));
    }
  };
  const auto result = duplicates_scan_worker(std::vector{dir.path()}, {4, 2147483648, true}, {}, rewrite,
                                             core::new_cancel_flag());
  ASSERT_TRUE(result.has_value());
  std::vector<std::vector<std::string>> groups;
  for (const DuplicateGroup& g : result->exact_groups) {
    auto& names = groups.emplace_back();
    for (const DuplicatePhoto& m : g.members) {
      names.push_back(m.path.filename());
      EXPECT_EQ(m.sha256, core::sha256_hex(core::sha256(m.path.filename().string()[0] == 's' ? small : wide)));
    }
  }
  EXPECT_EQ(groups, (std::vector<std::vector<std::string>>{{"s0.jpg", "s3.jpg"}, {"w0.gif", "w3.gif"}}));
  // Sizes and dates for the pictures kept (copies from their
  // representative), none for the skipped ones.
  for (const DuplicatePhoto& p : result->photos) {
    const bool kept = p.path.extension() == ".jpg" &&
                      std::none_of(result->skipped.begin(), result->skipped.end(),
                                   [&](const SkippedFile& f) { return f.path == p.path.string(); });
    EXPECT_EQ(p.dimensions, kept ? std::optional(PhotoDimensions{64, 48}) : std::nullopt) << p.path;
    EXPECT_EQ(p.date_taken, kept ? std::optional<std::string>("2021:02:03 04:05:06") : std::nullopt) << p.path;
  }
  EXPECT_EQ(skipped_names(*result), (std::vector<std::pair<std::string, DuplicateSkipReason>>{
                                        {"s1.jpg", DuplicateSkipReason::Changed},
                                        {"s2.jpg", DuplicateSkipReason::Changed},
                                        {"u.jpg", DuplicateSkipReason::Changed},
                                        {"w1.gif", DuplicateSkipReason::Changed},
                                        {"w2.gif", DuplicateSkipReason::Changed}}));
}

TEST(DuplicateScan, CancelledBeforeStartEndsCancelled) {
  PhotoDir dir;
  make_photo(dir / "a.jpg", 50, 50, 1);
  const auto cancel = core::new_cancel_flag();
  core::request_cancel(cancel);
  const auto result = duplicates_scan_worker(std::vector{dir.path()}, {}, {}, {}, cancel);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, DuplicatesErrorKind::Cancelled);
}

}  // namespace
}  // namespace quorvanta::duplicates
