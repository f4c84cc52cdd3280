/*
 * Checks how annotation items become the numbers and JSON handed to the image tool, and when they
 * may be saved. Presets turn into pixel sizes from the picture's longer side, and those sizes feed
 * both the JSON and an item's bounds. The expected JSON is compared as exact text, so key order
 * and number format are part of what is fixed here. One test passes the finished parameters to the
 * tool's own parser, which ties the editor's output to what the tool reads.
 */
#include "desktop/editor/annotate/annotate_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/error/error.h"
#include "engines/imagetools/annotate_items.h"
#include "engines/imagetools/annotate_render.h"

namespace quorvanta::desktop::editor {
namespace {

// Takes the kind first, although the item stores its geometry first. The default style uses the
// middle presets, which on a 1000 px picture give a stroke of 8 and a text size of 40.
AnnotationItem item_of(AnnotationKind kind, AnnotationGeometry g, AnnotationStyle style = {}) {
  return AnnotationItem{std::move(g), kind, style};
}

// Each array is indexed by preset, from 0 for small to 2 for large.
struct SizeCase {
  std::uint32_t width, height;
  std::array<double, 3> strokes, texts, badges;
};

// The height and width can be swapped without changing a size. On the 100 px picture the floors
// show: the strokes would be 0.4, 0.8 and 1.4 but stay at 2, text stops at 6 and badges at 12.
TEST(AnnotateItems, PresetSizesFollowTheLongerSide) {
  for (const SizeCase& c : {SizeCase{1000, 800, {4, 8, 14}, {25, 40, 60}, {25, 40, 60}},
                            SizeCase{100, 80, {2, 2, 2}, {6, 6, 6}, {12, 12, 12}},
                            SizeCase{800, 1000, {4, 8, 14}, {25, 40, 60}, {25, 40, 60}}}) {
    for (std::uint64_t p = 0; p < 3; ++p) {
      SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " preset " << p);
      EXPECT_DOUBLE_EQ(annotation_stroke_width(p, c.width, c.height), c.strokes[p]);
      EXPECT_DOUBLE_EQ(annotation_text_size(p, c.width, c.height), c.texts[p]);
      EXPECT_DOUBLE_EQ(annotation_badge_size(p, c.width, c.height), c.badges[p]);
    }
  }
  AnnotationStyle large;
  // The large text is 0.06 of the longer side. For 1920 that product is not exactly 115.2 in
  // binary, and the JSON keeps the unrounded value.
  large.text_size = 2;
  const std::string json =
      annotation_item_json(item_of(AnnotationKind::Text, geometry::Text{{10, 10}, "Hi"}, large), 1920, 1080);
  EXPECT_NE(json.find(R"("size":115.19999999999999)"), std::string::npos) << json;
}

TEST(AnnotateItems, AnArrowIsWrittenWithSortedKeysAndRoundTripNumbers) {
  // Whole numbers keep a ".0" and 0.1 stays short, so each number reads back as the same double.
  const auto arrow = item_of(AnnotationKind::Arrow, geometry::Segment{{16, 2.5}, {300, 0.1}});
  EXPECT_EQ(annotation_item_json(arrow, 1000, 800),
            R"({"color":"#FF3B30","from":[16.0,2.5],"to":[300.0,0.1],"type":"arrow","width":8.0})");
  // JSON has no NaN or infinity, so such a coordinate is written as null while the rest of the
  // item stays intact.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto broken = item_of(AnnotationKind::Line, geometry::Segment{{nan, 1}, {std::numeric_limits<double>::infinity(), 2}});
  EXPECT_EQ(annotation_item_json(broken, 1000, 800),
            R"({"color":"#FF3B30","from":[null,1.0],"to":[null,2.0],"type":"line","width":8.0})");
}

TEST(AnnotateItems, FillsHighlightsAndTextPlates) {
  const geometry::Box box{{1, 2, 30, 40}};
  struct FillCase { std::uint64_t fill; const char* json; };
  // Preset 0 writes no "fill" key at all; 1 and 2 write the item's colour with alpha FF or 40
  // appended. The stroke colour never carries an alpha here.
  for (const FillCase& c : {FillCase{0, R"({"color":"#FF3B30","rect":{"height":40.0,"width":30.0,"x":1.0,"y":2.0},"type":"rectangle","width":8.0})"},
                            FillCase{1, R"({"color":"#FF3B30","fill":"#FF3B30FF","rect":{"height":40.0,"width":30.0,"x":1.0,"y":2.0},"type":"ellipse","width":8.0})"},
                            FillCase{2, R"({"color":"#FF3B30","fill":"#FF3B3040","rect":{"height":40.0,"width":30.0,"x":1.0,"y":2.0},"type":"rectangle","width":8.0})"}}) {
    AnnotationStyle style;
    style.fill = c.fill;
    const AnnotationKind kind = c.fill == 1 ? AnnotationKind::Ellipse : AnnotationKind::Rectangle;
    EXPECT_EQ(annotation_item_json(item_of(kind, box, style), 1000, 800), c.json);
  }
  AnnotationStyle filled;
  // A highlight ignores the fill preset: its colour carries the fixed alpha 66, and it has neither
  // a "fill" nor a "width".
  filled.fill = 1;
  EXPECT_EQ(annotation_item_json(item_of(AnnotationKind::Highlight, box, filled), 1000, 800),
            R"({"color":"#FF3B3066","rect":{"height":40.0,"width":30.0,"x":1.0,"y":2.0},"type":"highlight"})");

  struct PlateCase { AnnotationColor color; bool background; const char* tail; };
  // The plate contrasts with the text: white behind black, black behind red or white, both with
  // alpha B3. In the last case "color" follows "at" directly, which shows that no background key
  // was written between them.
  for (const PlateCase& c : {PlateCase{{255, 59, 48}, true, R"("background":"#000000B3","color":"#FF3B30")"},
                             PlateCase{{0, 0, 0}, true, R"("background":"#FFFFFFB3","color":"#000000")"},
                             PlateCase{{255, 255, 255}, true, R"("background":"#000000B3","color":"#FFFFFF")"},
                             PlateCase{{0, 0, 0}, false, R"({"at":[5.0,6.0],"color":"#000000")"}}) {
    AnnotationStyle style;
    style.color = c.color;
    style.text_background = c.background;
    const std::string json = annotation_item_json(item_of(AnnotationKind::Text, geometry::Text{{5, 6}, "a\"b"}, style), 1000, 800);
    EXPECT_NE(json.find(c.tail), std::string::npos) << json;
    EXPECT_EQ(json.find("background") != std::string::npos, c.background) << json;
  }
  EXPECT_EQ(annotation_item_json(item_of(AnnotationKind::Text, geometry::Text{{5, 6}, "a\"b"}), 1000, 800),
            R"({"at":[5.0,6.0],"background":"#000000B3","color":"#FF3B30","size":40.0,"text":"a\"b","type":"text"})");
}

TEST(AnnotateItems, TheToolAcceptsWhatTheEditorWritesOfEveryKind) {
  AnnotateState state;
  AnnotationStyle style;
  style.fill = 2;
  // One item of each kind. The text holds a line feed on purpose, so that the check for compact
  // JSON also proves it was escaped.
  state.items = {
      item_of(AnnotationKind::Arrow, geometry::Segment{{10, 10}, {200, 150}}),
      item_of(AnnotationKind::Line, geometry::Segment{{0, 0}, {1000, 800}}, style),
      item_of(AnnotationKind::Rectangle, geometry::Box{{50, 60, 100, 80}}, style),
      item_of(AnnotationKind::Ellipse, geometry::Box{{500, 400, 100, 80}}),
      item_of(AnnotationKind::Highlight, geometry::Box{{10, 700, 300, 40}}),
      item_of(AnnotationKind::Text, geometry::Text{{100, 100}, "Look\nhere"}),
      item_of(AnnotationKind::Number, geometry::Badge{1, {900, 100}}),
      item_of(AnnotationKind::Magnifier, geometry::Loupe{50, {170, 50}, {10, 10, 100, 60}}),
  };
  const core::ParamMap params = annotate_build_params(state, 1000, 800);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(*params.at("format").as_any_text(), "source");
  const std::string& json = *params.at("annotations").as_text();
  EXPECT_EQ(json.find_first_of(" \n"), std::string::npos) << "compact, the line feed escaped";
  // The parser gets the same picture size that the sizes were worked out from.
  auto parsed = engines::imagetools::parse_annotations(params, 1000, 800, "/photos/a.png");
  ASSERT_TRUE(parsed.has_value()) << core::error_text(parsed.error());
  EXPECT_EQ(parsed->size(), 8u);
  // The parser keeps the order of the items, so the magnifier, last in the list, is also last in
  // the result.
  const auto* magnifier = std::get_if<engines::imagetools::MagnifierAnnotation>(&parsed->back());
  ASSERT_NE(magnifier, nullptr);
  EXPECT_DOUBLE_EQ(magnifier->magnification, 2.0);
  EXPECT_DOUBLE_EQ(magnifier->radius, 50);
}

TEST(AnnotateItems, CustomColourTexts) {
  struct HexCase { const char* text; std::optional<AnnotationColor> color; };
  // One leading "#" is optional, and exactly six bytes must follow, read as three pairs. "+F"
  // reads as 15, but "F+" fails. The accented letter takes two bytes, so that text has the right
  // length and fails on its digits.
  for (const HexCase& c : {HexCase{"#ff3b30", AnnotationColor{255, 59, 48}}, HexCase{"FF3B30", AnnotationColor{255, 59, 48}},
                           HexCase{"#+F+F+F", AnnotationColor{15, 15, 15}}, HexCase{"#FF3B3", std::nullopt},
                           HexCase{"#FF3B300", std::nullopt}, HexCase{"#GG0000", std::nullopt},
                           HexCase{"#FF3B\xc3\xa9", std::nullopt}, HexCase{"##FF3B30", std::nullopt},
                           HexCase{"#F+F+FF", std::nullopt}}) {
    EXPECT_EQ(annotate_parse_hex(c.text), c.color) << c.text;
  }
}

TEST(AnnotateItems, SaveReadiness) {
  // The smallest state that may be saved: one finished item. Each later case copies it and changes
  // one thing, so a refusal has a single cause.
  AnnotateState ready;
  ready.items.push_back(item_of(AnnotationKind::Arrow, geometry::Segment{{1, 1}, {9, 9}}));
  EXPECT_TRUE(annotate_ready_to_save(ready));
  EXPECT_FALSE(annotate_ready_to_save(AnnotateState{}));
  AnnotateState dragging = ready;
  dragging.drag = AnnotateDrag{};
  EXPECT_FALSE(annotate_ready_to_save(dragging));
  AnnotateState empty_text = ready;
  empty_text.items.push_back(item_of(AnnotationKind::Text, geometry::Text{{1, 1}, ""}));
  EXPECT_FALSE(annotate_ready_to_save(empty_text));
  AnnotateState field = ready;
  // A colour field left open blocks saving only while its text is not a full colour; "#123456"
  // passes.
  field.hex_field = "#12";
  EXPECT_FALSE(annotate_ready_to_save(field));
  field.hex_field = "#123456";
  EXPECT_TRUE(annotate_ready_to_save(field));
  AnnotateState typing = ready;
  // An open text entry does not block saving by itself, unlike a text item that is still empty.
  typing.text_edit = AnnotateTextEdit{};
  EXPECT_TRUE(annotate_ready_to_save(typing));
}

TEST(AnnotateItems, BoundsOfEachGeometry) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The ends may come in either order: x runs from 20 to 50 and y from 10 to 40, so width and
  // height are never negative.
  EXPECT_EQ(annotation_item_bounds(item_of(AnnotationKind::Arrow, geometry::Segment{{50, 10}, {20, 40}}), 1000, 800),
            (AnnotationRect{20, 10, 30, 30}));
  // A NaN end is ignored on its axis. The finite 20 serves as both ends, which leaves a width of
  // 0.
  EXPECT_EQ(annotation_item_bounds(item_of(AnnotationKind::Arrow, geometry::Segment{{nan, 10}, {20, 40}}), 1000, 800),
            (AnnotationRect{20, 10, 0, 30}));
  EXPECT_EQ(annotation_item_bounds(item_of(AnnotationKind::Number, geometry::Badge{1, {100, 100}}), 1000, 800),
            (AnnotationRect{80, 80, 40, 40}));
  // Only the lens counts, 50 px around (170, 50); the source rectangle has no part in the bounds.
  EXPECT_EQ(annotation_item_bounds(item_of(AnnotationKind::Magnifier, geometry::Loupe{50, {170, 50}, {10, 10, 100, 60}}), 1000, 800),
            (AnnotationRect{120, 0, 100, 100}));
  // Two lines and the empty one after the trailing line feed.
  const AnnotationRect text =
      annotation_item_bounds(item_of(AnnotationKind::Text, geometry::Text{{100, 200}, "a\nbb\n"}), 1000, 800);
  const double s = 40;
  const double widest = std::max(engines::imagetools::annotation_text_width("a", s),
                                 engines::imagetools::annotation_text_width("bb", s));
  EXPECT_DOUBLE_EQ(text.x, 100 - 0.3 * s);
  EXPECT_DOUBLE_EQ(text.y, 200 - 0.3 * s);
  EXPECT_DOUBLE_EQ(text.width, widest + 0.6 * s);
  // Three lines at 1.2 of the size plus 0.3 of padding above and below make 40 * 4.2 = 168.
  EXPECT_DOUBLE_EQ(text.height, s * (1.2 * 3 + 0.6));
  // If the text measured zero wide, the width check above would compare padding alone.
  EXPECT_GT(widest, 0);
}

}  // namespace
}  // namespace quorvanta::desktop::editor
