/*
 * Checks the comparison that orders offered actions on a ring, and the default lists that feed it.
 * An action's score adds a bonus for being featured to its learned use, and catalog position
 * settles equal scores. The tests build a context, sort the png conversions with it through
 * sorted_ids(), and compare the resulting ids. The last test looks at the default lists alone, by
 * source and ring.
 */
#include "core/ranking/offered_order.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/catalog/operation_catalog.h"
#include "core/format/format_table.h"
#include "core/ranking/default_ring.h"

namespace quorvanta::core {
namespace {

const SourceKey kPng = SourceKey::format(known_format_id("png"));

// For "convert.png.jpg" the target is "jpg". It is cut from the caller's text as a view, and
// png_conversions() passes the catalog's own ids.
OfferedAction conversion(std::string_view id) {
  const OperationRecord* row = find_operation(id);
  EXPECT_NE(row, nullptr) << id;
  // The target is the id's last component.
  return OfferedAction{row, id.substr(id.rfind('.') + 1)};
}

std::vector<std::string> sorted_ids(const OfferOrderContext& context,
                                    std::vector<OfferedAction> actions) {
  // A stable sort leaves ties in their incoming order. As png_conversions() hands over a reversed
  // list, a comparison that forgot the catalog tie-break would show up as a reversed result.
  std::stable_sort(actions.begin(), actions.end(), [&](const auto& a, const auto& b) {
    return offered_action_precedes(context, a, b);
  });
  std::vector<std::string> ids;
  for (const auto& a : actions) ids.emplace_back(a.record->id);
  return ids;
}

std::vector<OfferedAction> png_conversions() {
  std::vector<OfferedAction> actions;
  for (const OperationRecord* row : operations_where([](const OperationRecord& r) {
         return r.id.starts_with("convert.png.");
       })) {
    actions.push_back(conversion(row->id));
  }
  std::reverse(actions.begin(), actions.end());  // the incoming order must not matter
  return actions;
}

TEST(OfferedOrder, FeaturedFirstThenCatalogOrder) {
  // The featured list decides the scores, not the order among equals: heic is third in that list
  // but comes sixth in the result, because the targets scoring 1.0 fall back to catalog order.
  const auto featured = default_ring_operations(kPng, WheelRing::Convert);
  OfferOrderContext context{WheelRing::Convert, featured, nullptr, kPng, 0};
  // jpg (3.5), then the other featured targets (1.0) in catalog order, then
  // the rest (0.0) in catalog order.
  EXPECT_EQ(sorted_ids(context, png_conversions()),
            (std::vector<std::string>{"convert.png.jpg", "convert.png.webp", "convert.png.tiff",
                                      "convert.png.avif", "convert.png.bmp", "convert.png.heic",
                                      "convert.png.docx", "convert.png.pdf", "convert.png.svg",
                                      "convert.png.txt"}));
}

TEST(OfferedOrder, EmptyFeaturedListGivesCatalogOrder) {
  OfferOrderContext context{WheelRing::Convert, {}, nullptr, kPng, 0};
  const auto ids = sorted_ids(context, png_conversions());
  // Positions are dereferenced without a check because these ids were all taken from the catalog.
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end(), [](const auto& a, const auto& b) {
    return *operation_position(a) < *operation_position(b);
  }));
}

TEST(OfferedOrder, LearnedUseLiftsOnlyAboveAHigherTotal) {
  const auto featured = default_ring_operations(kPng, WheelRing::Convert);
  // One fresh use scores 2.0: above a featured 1.0, below the first entry's 3.5.
  LearnedOrder learned{{kPng, find_operation("convert.png.txt")->id, 1'000'000, 100,
                        WheelRing::Convert}};
  // The time equals the record's stamp, so nothing has decayed: txt scores 2 * 1.0 here, against
  // 0.0 without the record.
  OfferOrderContext context{WheelRing::Convert, featured, &learned, kPng, 100};
  auto ids = sorted_ids(context, png_conversions());
  EXPECT_EQ(ids[0], "convert.png.jpg");
  EXPECT_EQ(ids[1], "convert.png.txt");
  // The same record for another ring, or another source, adds nothing.
  learned[0].ring = WheelRing::Tools;
  // The context points at learned, so the edit above takes effect without rebuilding it. With its
  // bonus gone, txt falls back to 0.0 and to its last place in the catalog.
  EXPECT_EQ(sorted_ids(context, png_conversions()).back(), "convert.png.txt");
  learned[0].ring = WheelRing::Convert;
  // Just the source changes; the featured list is still the one for png, so the lost learned score
  // is the sole difference.
  context.source = SourceKey::format(known_format_id("jpg"));
  EXPECT_EQ(sorted_ids(context, png_conversions()).back(), "convert.png.txt");
}

TEST(OfferedOrder, IdsOutsideTheCatalogComeFirstOnEqualScores) {
  static const OperationRecord stray = [] {
    OperationRecord row;
    row.id = "convert.png.nowhere";
    return row;
  }();
  // With no featured entries and no learned list, both actions score zero and the order rests on
  // catalog position, which the stray id does not have.
  OfferOrderContext context{WheelRing::Tools, {}, nullptr, kPng, 0};
  const OfferedAction a{&stray, std::nullopt};
  const OfferedAction b{find_operation("tool.image.crop"), std::nullopt};
  EXPECT_TRUE(offered_action_precedes(context, a, b));
  EXPECT_FALSE(offered_action_precedes(context, b, a));
  // An action must not precede itself, since std::stable_sort requires a strict ordering.
  EXPECT_FALSE(offered_action_precedes(context, a, a));
}

TEST(DefaultRing, FeaturedEntriesBySourceAndRing) {
  struct Case {
    SourceKey source;
    WheelRing ring;
    std::vector<std::string_view> expected;
  };
  const Case cases[] = {
      {kPng, WheelRing::Convert, {"jpg", "webp", "heic", "tiff", "avif", "bmp", "pdf", "docx"}},
      {SourceKey::format(known_format_id("mp4")), WheelRing::Convert, {"mp3", "gif"}},
      {SourceKey::folder(), WheelRing::Convert, {"zip"}},
      {SourceKey::mixed(), WheelRing::Convert, {}},
      {SourceKey::format(known_format_id("jxl")), WheelRing::Tools,
       {"tool.image.crop", "tool.image.remove_background"}},
      {SourceKey::format(known_format_id("gif")), WheelRing::Tools, {}},  // GIF is video
      {SourceKey::format(known_format_id("pdf")), WheelRing::Tools,
       {"tool.pdf.compress", "tool.pdf.merge", "tool.pdf.edit_metadata", "tool.pdf.split_pages",
        "tool.pdf.organize_pages"}},
      {SourceKey::folder(), WheelRing::Tools, {}},
      {SourceKey::mixed(), WheelRing::Actions, {"action.move", "action.copy_path"}},
      {kPng, WheelRing::Recipes, {}},
  };
  for (const Case& c : cases) {
    const auto got = default_ring_operations(c.source, c.ring);
    // Convert entries are bare target names such as "jpg", whereas Tools and Actions entries are
    // full operation ids. The result is copied into a vector so that it can be compared, order
    // included.
    EXPECT_EQ(std::vector<std::string_view>(got.begin(), got.end()), c.expected)
        << c.source.text() << " " << wheel_ring_name(c.ring);
  }
}

}  // namespace
}  // namespace quorvanta::core
