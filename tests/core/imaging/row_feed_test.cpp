#include "core/imaging/row_feed.h"

#include <gtest/gtest.h>

#include <thread>

namespace quorvanta::core {
namespace {

// The decoding side writes each row's index into the row, then publishes it;
// the encoding side must only ever see finished rows.
TEST(RowFeed, RowsArriveInOrderAndComplete) {
  constexpr std::uint32_t kWidth = 64;
  constexpr std::uint32_t kHeight = 300;
  RowFeed feed;
  std::jthread decoder([&] {
    PixelImage& image = feed.start(PixelLayout::L8, kWidth, kHeight, std::vector<std::uint8_t>{1, 2});
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      std::fill_n(image.bytes().begin() + std::ptrdiff_t{y} * kWidth, kWidth, static_cast<std::uint8_t>(y));
      feed.publish(y + 1);
    }
    feed.finish();
  });
  ASSERT_TRUE(feed.wait_started());
  EXPECT_EQ(feed.icc(), (std::vector<std::uint8_t>{1, 2}));
  const PixelImage& image = feed.pixels();
  ASSERT_EQ(image.height, kHeight);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    ASSERT_TRUE(feed.wait_rows(y + 1));
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      ASSERT_EQ(image.bytes()[std::size_t{y} * kWidth + x], static_cast<std::uint8_t>(y)) << y;
    }
  }
}

TEST(RowFeed, AFeedThatEndsEarlyReleasesTheWaiter) {
  RowFeed feed;
  std::jthread decoder([&] {
    feed.start(PixelLayout::Rgb8, 8, 100, std::nullopt);
    feed.publish(10);
    feed.finish();  // the decode failed after ten rows
  });
  ASSERT_TRUE(feed.wait_started());
  EXPECT_TRUE(feed.wait_rows(10));
  EXPECT_FALSE(feed.wait_rows(11));
  EXPECT_FALSE(feed.wait_rows(100));
}

TEST(RowFeed, ADecodeThatNeverStartedAnswersAtOnce) {
  RowFeed feed;
  std::jthread decoder([&] { feed.finish(); });  // refused at its header
  EXPECT_FALSE(feed.wait_started());
}

}  // namespace
}  // namespace quorvanta::core
