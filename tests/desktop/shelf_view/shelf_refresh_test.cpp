// The item refresh on real files: thumbnails of at most 64 px for the first
// 128 files and none for a file over 8 MiB, folders marked, a vanished file
// missing (keeping its old thumbnail), and a cancelled refresh changing
// nothing.
#include <gtest/gtest.h>

#include <QImage>

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "desktop/shelf_view/shelf_refresh.h"
#include "tests/desktop/inputs/tiny_png.h"
#include "tests/support/temp_dir.h"

namespace quorvanta::desktop::shelf {
namespace {

using quorvanta::testing::TempDir;

// Saves a plain one-colour PNG of exactly w by h pixels, so a test can work out the thumbnail's
// size beforehand. A failed save fails the test but does not stop it, and the path is returned
// either way.
std::filesystem::path write_picture(const TempDir& dir, const std::string& name, int w, int h) {
  QImage picture(w, h, QImage::Format_RGB32);
  picture.fill(qRgb(30, 120, 200));
  const std::filesystem::path path = dir / name;
  EXPECT_TRUE(picture.save(QString::fromStdString(path.string()), "PNG"));
  return path;
}

// The items carry a path and no preview, so a thumbnail or mark seen after a refresh was put there
// by that refresh.
std::vector<ShelfItem> items_of(const std::vector<std::filesystem::path>& paths) {
  std::vector<ShelfItem> items;
  for (const auto& p : paths) items.push_back(ShelfItem{std::nullopt, p});
  return items;
}

TEST(ShelfRefresh, ThumbnailsFoldersAndMissingFiles) {
  TempDir dir;
  std::vector<std::filesystem::path> paths;
  paths.push_back(write_picture(dir, "wide.png", 200, 100));
  // Over the 8 MiB input limit: a PNG signature and then padding.
  const std::filesystem::path big = dir / "big.png";
  {
    std::ofstream out(big, std::ios::binary);
    out << quorvanta::testing::tiny_png();
    // The padding alone is as long as the limit, so the signature before it takes the file just
    // past it. The enclosing block closes the stream, which flushes the file to disk before the
    // refresh looks at it.
    out << std::string(kThumbnailInputBytes, '\0');
  }
  paths.push_back(big);
  std::filesystem::create_directory(dir / "folder");
  paths.push_back(dir / "folder");
  paths.push_back(dir / "gone.png");
  // Places 0 to 3 are taken, so the loop fills 4 to 129 and leaves two files beyond the first 128.
  for (int i = static_cast<int>(paths.size()); i < 130; ++i) {
    paths.push_back(dir.write(fmt::format("tiny-{:03}.png", i), quorvanta::testing::tiny_png()));
  }

  std::atomic<bool> cancel{false};
  const std::vector<ShelfItem> out = shelf_refresh_items(items_of(paths), cancel);
  ASSERT_EQ(out.size(), 130u);
  ASSERT_TRUE(out[0].preview);
  // The longer side shrinks from 200 to 64 and the other in proportion: 100 × 64 / 200 = 32.
  EXPECT_EQ(out[0].preview->width, 64u);
  EXPECT_EQ(out[0].preview->height, 32u);
  EXPECT_FALSE(out[0].missing);
  EXPECT_FALSE(out[1].preview) << "a file over 8 MiB gets no thumbnail";
  EXPECT_FALSE(out[1].missing);
  EXPECT_TRUE(out[2].is_folder);
  EXPECT_FALSE(out[2].preview);
  EXPECT_TRUE(out[3].missing);
  // The limit goes by place in the list. The big file, the folder and the missing file got no
  // thumbnail but still used up three places, or 128 and 129 would have one too.
  EXPECT_TRUE(out[127].preview) << "the 128th file still gets one";
  EXPECT_FALSE(out[128].preview);
  EXPECT_FALSE(out[129].preview);
  EXPECT_FALSE(out[129].missing);
}

TEST(ShelfRefresh, AFileRemovedSinceIsMissingAndKeepsItsThumbnail) {
  TempDir dir;
  const auto path = write_picture(dir, "photo.png", 40, 30);
  std::atomic<bool> cancel{false};
  std::vector<ShelfItem> items = shelf_refresh_items(items_of({path}), cancel);
  ASSERT_TRUE(items[0].preview);
  // The id tells the kept thumbnail from a newly made one of the same size.
  const std::uint64_t id = items[0].preview->id;
  std::filesystem::remove(path);
  items = shelf_refresh_items(std::move(items), cancel);
  EXPECT_TRUE(items[0].missing);
  ASSERT_TRUE(items[0].preview);
  EXPECT_EQ(items[0].preview->id, id);
}

TEST(ShelfRefresh, ACancelledRefreshReturnsTheItemsUnchanged) {
  TempDir dir;
  // The flag is set before the call and the file was never created, so a refresh that looked at it
  // would have marked it missing.
  std::atomic<bool> cancel{true};
  const std::vector<ShelfItem> out = shelf_refresh_items(items_of({dir / "gone.png"}), cancel);
  EXPECT_FALSE(out[0].missing);
}

}  // namespace
}  // namespace quorvanta::desktop::shelf
