#include "core/ranking/wheel_layout.h"

#include <numbers>

#include <gtest/gtest.h>

#include "core/catalog/operation_catalog.h"

namespace quorvanta::core {
namespace {

std::vector<Offer> offers(std::size_t n) {
  std::vector<Offer> list(n);
  for (std::size_t i = 0; i < n; ++i) list[i].representative = &operation_catalog()[i];
  return list;
}

// The rank of the offer in a slot (its catalog row index here), or -1 / a
// control marker.
int rank_in(const WheelSlot& slot) {
  if (const auto* offer = std::get_if<Offer>(&slot)) {
    return static_cast<int>(offer->representative - operation_catalog().data());
  }
  return -1;
}

TEST(WheelLayout, AlternatesRightAndLeft) {
  const auto slots = place_offers_alternating(offers(5));
  // offers 0..4 -> slots 0, 1, 4, 2, 3
  EXPECT_EQ(rank_in(slots[0]), 0);
  EXPECT_EQ(rank_in(slots[1]), 1);
  EXPECT_EQ(rank_in(slots[4]), 2);
  EXPECT_EQ(rank_in(slots[2]), 3);
  EXPECT_EQ(rank_in(slots[3]), 4);
}

TEST(WheelLayout, EightOffersMakeOnePage) {
  const auto pages = layout_wheel_pages(offers(8));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].slot_count, 8u);
  EXPECT_EQ(pages[0].offset, 0.0);
  const auto odd = layout_wheel_pages(offers(5));
  EXPECT_EQ(odd[0].offset, 0.0);
}

TEST(WheelLayout, NineOffersMakeTwoPages) {
  const auto pages = layout_wheel_pages(offers(9));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].slot_count, 8u);
  EXPECT_EQ(pages[0].slots[4], WheelSlot(MoreSlot{2}));
  EXPECT_EQ(rank_in(pages[0].slots[0]), 0);
  EXPECT_EQ(pages[1].slot_count, 3u);
  EXPECT_DOUBLE_EQ(pages[1].offset, std::numbers::pi / 3);
  EXPECT_EQ(pages[1].slots[1], WheelSlot(BackSlot{2}));
  // Offset pi/3 puts slot 2 at 5pi/3 (distance pi/3) and slot 0 at pi/3: the
  // clockwise side wins the tie.
  EXPECT_EQ(rank_in(pages[1].slots[0]), 7);
  EXPECT_EQ(rank_in(pages[1].slots[2]), 8);
}

TEST(WheelLayout, TwentyOffersMakeThreePages) {
  const auto pages = layout_wheel_pages(offers(20));
  ASSERT_EQ(pages.size(), 3u);
  std::size_t offered[3] = {};
  for (std::size_t p = 0; p < 3; ++p) {
    for (const auto& slot : pages[p].slots) offered[p] += std::holds_alternative<Offer>(slot);
  }
  EXPECT_EQ(offered[0], 7u);
  EXPECT_EQ(offered[1], 6u);
  EXPECT_EQ(offered[2], 7u);
  EXPECT_EQ(pages[1].slot_count, 8u);
  EXPECT_EQ(pages[1].slots[4], WheelSlot(BackSlot{13}));
  EXPECT_EQ(pages[1].slots[5], WheelSlot(MoreSlot{7}));
  EXPECT_EQ(pages[0].slots[4], WheelSlot(MoreSlot{13}));
  EXPECT_EQ(rank_in(pages[1].slots[0]), 7);  // best of the page at the top
}

}  // namespace
}  // namespace quorvanta::core
