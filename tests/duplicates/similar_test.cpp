#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <unordered_map>

#include "duplicates/exact.h"
#include "duplicates/similar.h"
#include "tests/duplicates/duplicates_fixture.h"

namespace quorvanta::duplicates {
namespace {

using testing::candidate_for;
using testing::make_photo;
using testing::PhotoDir;

TEST(HammingTree, NearestEqualsBruteForce) {
  std::mt19937_64 generator(42);
  HammingTree tree;
  std::vector<std::uint64_t> stored;
  // Clustered hashes, so that many lie within the radius of each other.
  std::vector<std::uint64_t> centres(40);
  for (auto& c : centres) c = generator();
  auto near = [&](std::uint64_t centre) {
    std::uint64_t h = centre;
    const int flips = static_cast<int>(generator() % 12);
    for (int i = 0; i < flips; ++i) h ^= std::uint64_t{1} << (generator() % 64);
    return h;
  };
  for (int i = 0; i < 3000; ++i) {
    const std::uint64_t h = near(centres[generator() % centres.size()]);
    hamming_tree_insert(tree, h, stored.size());
    stored.push_back(h);
  }
  const auto cancel = core::new_cancel_flag();
  for (int q = 0; q < 2000; ++q) {
    const std::uint64_t query = q % 5 == 0 ? generator() : near(centres[generator() % centres.size()]);
    std::optional<HammingMatch> expected;
    for (std::size_t g = 0; g < stored.size(); ++g) {
      const std::uint32_t d = hamming_distance(stored[g], query);
      if (d <= 8 && (!expected || d < expected->distance)) expected = HammingMatch{d, g};
    }
    std::uint64_t comparisons = 0;
    const auto found = hamming_tree_nearest(tree, query, comparisons, cancel);
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(*found, expected) << q;
    EXPECT_GE(comparisons, 1U);
  }
  core::request_cancel(cancel);
  std::uint64_t comparisons = 0;
  EXPECT_FALSE(hamming_tree_nearest(tree, 1, comparisons, cancel).has_value());
}

TEST(HammingTree, DistanceLimitAndTies) {
  HammingTree tree;
  hamming_tree_insert(tree, 0, 0);
  hamming_tree_insert(tree, 0xFFFF, 1);  // distance 16 from group 0
  const auto cancel = core::new_cancel_flag();
  std::uint64_t n = 0;
  EXPECT_EQ(*hamming_tree_nearest(tree, 0xFF, n, cancel), (HammingMatch{8, 0}));  // 8 from both: the older group
  EXPECT_EQ(*hamming_tree_nearest(tree, 0xF, n, cancel), (HammingMatch{4, 0}));
  EXPECT_EQ(*hamming_tree_nearest(tree, 0x1FF, n, cancel), (HammingMatch{7, 1}));
  EXPECT_EQ(*hamming_tree_nearest(HammingTree{}, 0, n, cancel), std::nullopt);
  HammingTree lone;
  hamming_tree_insert(lone, 0, 0);
  EXPECT_EQ(*hamming_tree_nearest(lone, 0x1FF, n, cancel), std::nullopt);  // distance 9
}

// A candidate whose photo record alone matters: grouping never opens files,
// so every candidate stands on one placeholder file.
DuplicateCandidate hashed_photo(std::string path, std::uint32_t width, std::uint32_t height) {
  static const PhotoDir dir;
  static const std::filesystem::path placeholder = dir.write("placeholder", "x");
  DuplicateCandidate candidate = candidate_for(placeholder, "jpg");
  candidate.photo.path = std::move(path);
  candidate.photo.dimensions = PhotoDimensions{width, height};
  candidate.photo.bits_per_channel = 8;
  return candidate;
}

DuplicateScanResult group_hashes(const std::vector<DuplicateCandidate>& candidates,
                                 const std::unordered_map<std::size_t, std::uint64_t>& hashes) {
  DuplicateScanResult report;
  DuplicatesProgress progress;
  EXPECT_TRUE(duplicates_group_similar(candidates, hashes, report, progress, {}, core::new_cancel_flag()));
  EXPECT_GE(progress.compared, hashes.size() - 1);
  return report;
}

TEST(SimilarPhotoFinder, DistanceDecidesGroupAndSimilarity) {
  struct Case {
    std::uint64_t copy_hash;  // the original's hash is 0
    std::optional<std::uint8_t> similarity;
  };
  const Case cases[] = {{0xF, 1}, {0x1F, 2}, {0xFF, 2}, {0x1FF, std::nullopt}};
  for (const Case& c : cases) {
    // The copy sorts first by path; the larger original still anchors the group.
    const std::vector<DuplicateCandidate> candidates{hashed_photo("/p/a_copy.jpg", 1600, 1200),
                                                     hashed_photo("/p/z_original.jpg", 4000, 3000)};
    const DuplicateScanResult report = group_hashes(candidates, {{0, c.copy_hash}, {1, 0}});
    if (!c.similarity) {
      EXPECT_TRUE(report.similar_groups.empty()) << std::hex << c.copy_hash;
      continue;
    }
    ASSERT_EQ(report.similar_groups.size(), 1U) << std::hex << c.copy_hash;
    const DuplicateGroup& group = report.similar_groups[0];
    EXPECT_EQ(group.similarity, *c.similarity) << std::hex << c.copy_hash;
    EXPECT_EQ(group.distance, static_cast<std::uint32_t>(std::popcount(c.copy_hash)));
    EXPECT_EQ(group.keeper, "/p/z_original.jpg");
    ASSERT_EQ(group.members.size(), 2U);
    EXPECT_EQ(group.members[0].path, "/p/a_copy.jpg");
  }
}

TEST(SimilarPhotoFinder, MembersCompareWithTheAnchorOnly) {
  // left and right are 16 apart but each 8 from the anchor; far anchors a
  // group of its own and is dropped as a single. Equal pictures: the smaller
  // path anchors.
  const std::vector<DuplicateCandidate> candidates{
      hashed_photo("/p/c.jpg", 2000, 1000), hashed_photo("/p/a.jpg", 2000, 1000),
      hashed_photo("/p/left.jpg", 50, 50), hashed_photo("/p/right.jpg", 50, 50),
      hashed_photo("/p/far.jpg", 3000, 2000)};
  const DuplicateScanResult report = group_hashes(
      candidates, {{0, 0x3}, {1, 0}, {2, 0xFF00}, {3, 0xFF000000}, {4, 0xFFFFFFFF00000000}});
  ASSERT_EQ(report.similar_groups.size(), 1U);
  const DuplicateGroup& group = report.similar_groups[0];
  EXPECT_EQ(group.keeper, "/p/a.jpg");
  std::vector<std::filesystem::path> members;
  for (const DuplicatePhoto& m : group.members) members.push_back(m.path);
  EXPECT_EQ(members, (std::vector<std::filesystem::path>{"/p/a.jpg", "/p/c.jpg", "/p/left.jpg", "/p/right.jpg"}));
  EXPECT_EQ(group.distance, 8U);
  EXPECT_EQ(group.similarity, 2);
}

TEST(SimilarPhotoFinder, BudgetAndThreads) {
  const auto plan = similar_plan({4, 2147483648, false}, 1073741824, 8);
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->budget, 536870912U);
  EXPECT_EQ(plan->threads, 2U);
  EXPECT_EQ(similar_plan({4, 2147483648, false}, 1073741824, 1)->threads, 1U);
  // Sizes and dates only: nothing is decoded, so memory leaves the threads alone.
  EXPECT_EQ(similar_plan({4, 2147483648, true}, 1073741824, 8)->threads, 4U);
  EXPECT_EQ(similar_plan({4, 2147483648, true}, 1073741824, 3)->threads, 3U);
  EXPECT_EQ(similar_plan({4, 2147483648, true}, 1073741824, 8)->budget, 536870912U);
  EXPECT_FALSE(similar_plan({4, 2147483648, false}, 0, 8).has_value());

  DuplicateScanLimits limits;
  limits.max_decode_alloc_bytes = 0;
  DuplicateScanResult report;
  DuplicatesProgress progress;
  const auto refused = duplicates_scan_similar({}, {}, {4, 2147483648, false}, limits, report, progress, {},
                                               core::new_cancel_flag());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(duplicates_error_text(refused.error()), "scan options: decoder allocation budget must be positive");
}

struct Scan {
  std::vector<DuplicateCandidate> candidates;
  DuplicateScanResult report;
  DuplicatesProgress progress;
};

Scan scan_similar(const std::vector<std::pair<std::filesystem::path, std::string>>& files, bool metadata_only) {
  Scan scan;
  for (const auto& [p, f] : files) scan.candidates.push_back(candidate_for(p, f));
  const auto cancel = core::new_cancel_flag();
  const auto exact = duplicates_scan_exact(scan.candidates, scan.report, scan.progress, {}, cancel);
  EXPECT_TRUE(exact.has_value());
  DuplicateScanLimits limits;
  const auto done = duplicates_scan_similar(scan.candidates, *exact, {4, 2147483648, metadata_only}, limits,
                                            scan.report, scan.progress, {}, cancel);
  EXPECT_TRUE(done.has_value());
  EXPECT_EQ(limits.max_decode_alloc_bytes, 536870912U);
  return scan;
}

TEST(SimilarPhotoFinder, RescaledAndReencodedCopiesGroupAroundTheLargestPhoto) {
  PhotoDir dir;
  const auto big = dir / "z_original.jpg";
  make_photo(big, 4000, 3000, 21);
  const auto small = dir / "a_small.jpg";
  const auto q70 = dir / "zz_quality70.jpg";
  const auto other = dir / "b_other.jpg";
  ASSERT_TRUE(testing::run_ok("convert " + testing::quoted(big) + " -resize 40% " + testing::quoted(small)));
  ASSERT_TRUE(testing::run_ok("convert " + testing::quoted(big) + " -quality 70 " + testing::quoted(q70)));
  make_photo(other, 1200, 900, 99);
  const auto grey = dir / "grey.png";
  ASSERT_TRUE(testing::run_ok("convert -size 200x200 xc:gray50 " + testing::quoted(grey)));
  Scan scan = scan_similar({{small, "jpg"}, {other, "jpg"}, {grey, "png"}, {q70, "jpg"}, {big, "jpg"}}, false);
  ASSERT_EQ(scan.report.similar_groups.size(), 1U);
  const DuplicateGroup& group = scan.report.similar_groups[0];
  EXPECT_EQ(group.keeper, big);
  ASSERT_EQ(group.members.size(), 3U);
  EXPECT_EQ(group.members[0].path, small);
  EXPECT_EQ(group.members[0].dimensions, (PhotoDimensions{1600, 1200}));
  EXPECT_LE(group.distance, 8U);
  EXPECT_EQ(group.similarity, group.distance < 5 ? 1 : 2);
  EXPECT_EQ(group.suggestion, kSimilarSuggestion);
  // The unrelated photo lies beyond the radius; the grey one is flat, neither
  // grouped nor skipped.
  const auto hash_of = [&](const std::filesystem::path& p) {
    for (const auto& c : scan.candidates) {
      if (c.photo.path == p) return std::stoull(c.photo.perceptual_hash.value_or("0"), nullptr, 16);
    }
    return 0ULL;
  };
  EXPECT_GT(std::popcount(hash_of(other) ^ hash_of(big)), 8);
  EXPECT_LE(std::popcount(hash_of(small) ^ hash_of(big)), 8);
  EXPECT_LE(std::popcount(hash_of(q70) ^ hash_of(big)), 8);
  EXPECT_TRUE(scan.report.skipped.empty());
  EXPECT_TRUE(scan.candidates[2].photo.flat);
  EXPECT_FALSE(scan.candidates[2].photo.perceptual_hash.has_value());
}

TEST(SimilarPhotoFinder, OfLookAlikesOfOneSizeTheLosslessFileIsKept) {
  PhotoDir dir;
  // The JPEG's path sorts first, so only the format can make the PNG the keeper.
  const auto png = dir / "z_holiday.png";
  const auto jpeg = dir / "a_holiday.jpg";
  make_photo(png, 800, 600, 7, "-depth 8");  // 8 bits, as deep as the JPEG
  ASSERT_TRUE(testing::run_ok("convert " + testing::quoted(png) + " -quality 85 " + testing::quoted(jpeg)));
  Scan scan = scan_similar({{jpeg, "jpg"}, {png, "png"}}, false);
  ASSERT_EQ(scan.report.similar_groups.size(), 1U);
  EXPECT_EQ(scan.report.similar_groups[0].keeper, png);

  // Resolution and depth still come first; the path decides between two files
  // of one kind.
  struct Case {
    PhotoDimensions a_size, b_size;
    std::string a_format, b_format;
    bool a_first;
  };
  const Case cases[] = {
      {{800, 600}, {800, 600}, "jpg", "png", false}, {{800, 600}, {800, 600}, "heic", "tiff", false},
      {{800, 600}, {800, 600}, "bmp", "webp", true},  {{801, 600}, {800, 600}, "jpg", "png", true},
      {{800, 600}, {800, 600}, "jpg", "heic", true},  {{800, 600}, {800, 600}, "png", "png", true},
  };
  for (const Case& c : cases) {
    DuplicateCandidate a = candidate_for(jpeg, c.a_format);  // the smaller path
    DuplicateCandidate b = candidate_for(png, c.b_format);
    a.photo.dimensions = c.a_size;
    b.photo.dimensions = c.b_size;
    a.photo.format = c.a_format;
    b.photo.format = c.b_format;
    EXPECT_EQ(duplicates_similarity_order(a, b), c.a_first) << c.a_format << " against " << c.b_format;
    EXPECT_EQ(duplicates_similarity_order(b, a), !c.a_first) << c.b_format << " against " << c.a_format;
  }
}

TEST(SimilarPhotoFinder, CancellingDuringTheAnalysisStoresNothingAfterTheChunkInHand) {
  PhotoDir dir;
  std::vector<DuplicateCandidate> candidates;
  for (int i = 0; i < 8; ++i) {
    const auto path = dir / ("p" + std::to_string(i) + ".jpg");
    make_photo(path, 96, 64, 40 + i);
    candidates.push_back(candidate_for(path));
  }
  const auto cancel = core::new_cancel_flag();
  // The first stored hash asks for cancellation; the threads may have gone
  // on with later photos by then.
  const DuplicatesProgressCallback cancel_after_first = [&](const DuplicatesProgress& now) {
    if (now.hashed >= 1) core::request_cancel(cancel);
  };
  DuplicateScanResult report;
  DuplicatesProgress progress;
  DuplicateScanLimits limits;
  const auto done = duplicates_scan_similar(candidates, {}, {2, 2147483648, false}, limits, report, progress,
                                            cancel_after_first, cancel);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().kind, DuplicatesErrorKind::Cancelled);
  EXPECT_TRUE(candidates[0].photo.perceptual_hash.has_value());
  EXPECT_EQ(progress.hashed, 1U);
  // Two threads at most: nothing of a later chunk was stored or recorded.
  for (std::size_t i = 2; i < candidates.size(); ++i) {
    EXPECT_FALSE(candidates[i].photo.dimensions.has_value()) << i;
    EXPECT_FALSE(candidates[i].photo.perceptual_hash.has_value()) << i;
    for (const SkippedFile& skipped : report.skipped) EXPECT_NE(skipped.path, candidates[i].photo.path.string());
  }
}

TEST(SimilarPhotoFinder, PhotoChangedByAProgressCallbackIsReinspected) {
  // Both photos are analysed (and re-inspected on the pool) before the
  // first is stored; the callback after it rewrites the second, which must
  // still be re-inspected then and skipped, whatever the threads saw.
  for (const bool metadata_only : {true, false}) {
    SCOPED_TRACE(metadata_only);
    PhotoDir dir;
    std::vector<DuplicateCandidate> candidates;
    for (int i = 0; i < 2; ++i) {
      const auto path = dir / ("p" + std::to_string(i) + ".jpg");
      make_photo(path, 96, 64, 60 + i);
      candidates.push_back(candidate_for(path, "jpg", true));
    }
    const auto second = candidates[1].photo.path;
    bool rewritten = false;
    const DuplicatesProgressCallback rewrite_second = [&](const DuplicatesProgress&) {
      if (rewritten) return;
      rewritten = true;
      make_photo(second, 96, 64, 70);
      std::filesystem::last_write_time(second, std::filesystem::last_write_time(second) + std::chrono::seconds(5));
    };
    DuplicateScanResult report;
    DuplicatesProgress progress;
    DuplicateScanLimits limits;
    ASSERT_TRUE(duplicates_scan_similar(candidates, {}, {2, 2147483648, metadata_only}, limits, report, progress,
                                        rewrite_second, core::new_cancel_flag())
                    .has_value());
    EXPECT_TRUE(candidates[0].eligible);
    EXPECT_EQ(candidates[0].photo.dimensions, (PhotoDimensions{96, 64}));
    EXPECT_FALSE(candidates[1].eligible);
    EXPECT_FALSE(candidates[1].photo.dimensions.has_value());
    ASSERT_EQ(report.skipped.size(), 1U);
    EXPECT_EQ(report.skipped[0].path, second.string());
    EXPECT_EQ(report.skipped[0].reason, DuplicateSkipReason::Changed);
  }
}

TEST(SimilarPhotoFinder, ExactCopiesAreAnalysedOnceThroughTheirRepresentative) {
  PhotoDir dir;
  const auto downloads_a = dir / "Downloads" / "a.jpg";
  const auto pictures_b = dir / "Pictures" / "b.jpg";
  const auto pictures_a = dir / "Pictures" / "a.jpg";
  make_photo(pictures_a, 640, 480, 5);
  std::filesystem::create_directories(downloads_a.parent_path());
  std::filesystem::copy_file(pictures_a, downloads_a);
  std::filesystem::copy_file(pictures_a, pictures_b);
  ASSERT_TRUE(testing::run_ok("exiftool -overwrite_original '-DateTimeOriginal=2020:01:02 03:04:05' " +
                              testing::quoted(pictures_a) + " " + testing::quoted(pictures_b) + " " +
                              testing::quoted(downloads_a)));
  Scan scan = scan_similar({{downloads_a, "jpg"}, {pictures_a, "jpg"}, {pictures_b, "jpg"}}, false);
  // One photo was hashed: the two other copies took its results.
  EXPECT_EQ(scan.progress.hashed, 3U + 1U);
  for (const auto& c : scan.candidates) {
    EXPECT_EQ(c.photo.date_taken, "2020:01:02 03:04:05") << c.photo.path;
    EXPECT_EQ(c.photo.dimensions, (PhotoDimensions{640, 480}));
    EXPECT_EQ(c.photo.perceptual_hash, scan.candidates[1].photo.perceptual_hash);
  }
  EXPECT_TRUE(scan.report.similar_groups.empty());

  Scan metadata = scan_similar({{downloads_a, "jpg"}, {pictures_a, "jpg"}}, true);
  for (const auto& c : metadata.candidates) {
    EXPECT_FALSE(c.photo.perceptual_hash.has_value());
    EXPECT_EQ(c.photo.dimensions, (PhotoDimensions{640, 480}));
  }
  EXPECT_TRUE(metadata.report.similar_groups.empty());
}

}  // namespace
}  // namespace quorvanta::duplicates
