#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "duplicates/duplicate_types.h"

namespace quorvanta::duplicates {
namespace {

TEST(DuplicateScanRules, TransientLocationsCompareWholeComponents) {
  struct Case {
    const char* path;
    bool transient;
  };
  const Case cases[] = {
      {"/home/u/Downloads/IMG_1.jpg", true},  {"/home/u/DOWNLOADS/x.png", true},
      {"/media/TMP/a.jpg", true},             {"/home/u/downloads2/a.jpg", false},
      {"/home/u/Pictures/temporary/a.jpg", false}, {"/home/u/Desktop/a.jpg", true},
      {"/tmp/x.jpg", true},                   {"/tmpdata/x.jpg", false},
      {"/private/tmp/a.jpg", true},           {"/home/u/Temp/a.jpg", true},
  };
  for (const Case& c : cases) EXPECT_EQ(duplicates_is_transient_location(c.path), c.transient) << c.path;
}

TEST(DuplicateScanRules, ProcessTemporaryFolderCountsByComponent) {
  const char* previous = std::getenv("TMPDIR");
  const std::string saved = previous != nullptr ? previous : "";
  ::setenv("TMPDIR", "/var/scratch", 1);
  EXPECT_TRUE(duplicates_is_transient_location("/var/scratch/a.jpg"));
  EXPECT_FALSE(duplicates_is_transient_location("/var/scratchpad/a.jpg"));
  if (previous != nullptr) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

TEST(DuplicateScanRules, PackageNames) {
  struct Case {
    const char* path;
    bool package;
  };
  const Case cases[] = {{"/x/Trip.photoslibrary", true}, {"Song.BAND", true}, {"x.App", true},
                        {".app", false},                 {"app", false},       {"notes.txt", false},
                        {"a/..", false},                 {"", false},          {"x.", false}};
  for (const Case& c : cases) EXPECT_EQ(duplicates_is_package_name(c.path), c.package) << c.path;
}

TEST(DuplicateScanRules, PathOrderIsComponentOrder) {
  // Every pair, both ways, against the standard library's component order.
  const std::vector<std::string> paths = {
      "/a/b",    "/a-b",     "/a/b/",   "/a",      "/a/",      "/a/b/c",  "/a b/c", "/ab",    "/a.b",
      "/A/b",    "/a//b",    "//a/b",   "a/b",     "a-b",      "",        "/",      "/\xc3\xa9/x", "/z/x",
      "/a/./b",  "/a/../b",  "/a/b\x01", "/a/b\xff"};
  for (const std::string& x : paths) {
    for (const std::string& y : paths) {
      const std::filesystem::path a(x);
      const std::filesystem::path b(y);
      EXPECT_EQ(path_less(a, b), a.compare(b) < 0) << x << " | " << y;
    }
  }
  // Sorting through path_order: plain absolute paths alone, then all of them.
  for (const std::size_t count : {std::size_t{10}, paths.size()}) {
    std::vector<std::filesystem::path> list(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(count));
    std::vector<const std::filesystem::path*> pointers;
    for (const auto& p : list) pointers.push_back(&p);
    std::vector<std::filesystem::path> sorted;
    for (const std::size_t i : path_order(pointers)) sorted.push_back(list[i]);
    std::vector<std::filesystem::path> expected = list;
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.compare(b) < 0; });
    EXPECT_EQ(sorted, expected) << count;
  }
}

TEST(DuplicateScanRules, ErrorTexts) {
  EXPECT_EQ(duplicates_error_text(DuplicatesError::too_many_photos()), "This selection has more than 50,000 photos.");
  EXPECT_EQ(duplicates_error_text(DuplicatesError::cancelled()), "Duplicate scan canceled");
  EXPECT_EQ(duplicates_error_text(DuplicatesError::invalid_options("decoder allocation budget must be positive")),
            "scan options: decoder allocation budget must be positive");
  EXPECT_EQ(duplicates_error_text(DuplicatesError::io_failure("resolve scan roots", ".",
                                                              core::IoError(core::IoErrorKind::Other, "gone"))),
            "resolve scan roots .: gone");
  EXPECT_EQ(duplicates_error_text(DuplicatesError::worker_pool(core::IoError(core::IoErrorKind::Other, "no threads"))),
            "start duplicate scan workers: no threads");
}

}  // namespace
}  // namespace quorvanta::duplicates
