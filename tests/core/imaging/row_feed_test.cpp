#include "core/imaging/row_feed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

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

// Band encoders wait on one feed at once, each for its own rows: every one
// is woken while the decoder is still running, not only when it finishes
// (the waiter for the fewest rows, which is done first, comes last).
TEST(RowFeed, SeveralWaitersAreWokenForTheirRows) {
  constexpr std::uint32_t kHeight = 1000;
  RowFeed feed;
  std::atomic<bool> go = false;
  std::atomic<int> woken = 0;
  bool all_woken_before_the_end = false;
  std::jthread decoder([&] {
    feed.start(PixelLayout::L8, 4, kHeight, std::nullopt);
    while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (std::uint32_t y = 0; y < kHeight; ++y) {
      feed.publish(y + 1);
      if (y % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (woken.load() < 4 && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    all_woken_before_the_end = woken.load() == 4;
    feed.finish();
  });
  ASSERT_TRUE(feed.wait_started());
  {
    std::vector<std::jthread> waiters;
    for (const std::uint32_t rows : {kHeight, 401U, 400U, 100U}) {
      waiters.emplace_back([&feed, &woken, rows] {
        if (feed.wait_rows(rows)) woken.fetch_add(1);
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    go.store(true);
  }
  decoder.join();
  EXPECT_TRUE(all_woken_before_the_end);
  EXPECT_EQ(woken.load(), 4);
}

TEST(RowFeed, ADecodeThatNeverStartedAnswersAtOnce) {
  RowFeed feed;
  std::jthread decoder([&] { feed.finish(); });  // refused at its header
  EXPECT_FALSE(feed.wait_started());
}

}  // namespace
}  // namespace quorvanta::core
