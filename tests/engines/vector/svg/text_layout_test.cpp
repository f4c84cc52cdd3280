/*
 * Lays out SVG text with known fonts and checks the chunks, glyph runs and flattened outlines of
 * the resulting tree. Most position tests set the same text twice, once plainly and once with the
 * feature under test, and compare the outlines point by point; this works because both have the
 * same points in the same order. The fixture provides a database with DejaVu Sans and the build
 * options that refer to it. The last test makes its own database to keep that font out.
 */
#include "engines/vector/svg/text_layout.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/fonts/embedded.h"
#include "engines/vector/svg/font_select.h"
#include "model_support.h"
#include "tests/core/fonts/private_fonts.h"

namespace quorvanta::vector::svg {
namespace {

using core::fonts::FontDatabase;
using core::fonts::GenericFamily;
using testing::build_ok;
using testing::svg_text;

// `options_` holds a pointer to `db_` and a callback made from it, so `db_` must outlive it. The
// order of the fields sees to that, as members are destroyed in reverse.
class SvgTextLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    // One face must be added. A fatal failure here keeps the test body from running without a
    // font.
    ASSERT_EQ(db_.add_font_file(quorvanta::testing::kDejaVuDir / "DejaVuSans.ttf"), 1u);
    options_.font_database = &db_;
    options_.font = svg_font_callback(db_);
  }

  // Returns a reference into `tree`, so a temporary tree is usable only within the same full
  // expression, as in points(only_text(build_ok(...))), which copies the points out. On failure it
  // returns a static empty Text, so the reference stays valid and the caller goes on.
  const Text& only_text(const Tree& tree) {
    static const Text kNone;
    if (tree.root.children.size() != 1 || !std::holds_alternative<Text>(tree.root.children[0].item)) {
      ADD_FAILURE() << "no single text";
      return kNone;
    }
    return std::get<Text>(tree.root.children[0].item);
  }

  // The points of every path of the text's flattened group, in order.
  static std::vector<Point> points(const Text& text) {
    std::vector<Point> out;
    // No flattened group gives an empty list. Two empty lists would compare as equal, so tests
    // check for points before they compare.
    if (!text.flattened) return out;
    for (const Node& n : text.flattened->children) {
      const Path* p = testing::as_path(n);
      if (p != nullptr) out.insert(out.end(), p->geometry->points.begin(), p->geometry->points.end());
    }
    return out;
  }

  FontDatabase db_;
  TreeBuildOptions options_;
};

TEST_F(SvgTextLayout, ThreeXValuesGiveThreeChunks) {
  const Tree tree = build_ok(svg_text("<text x='10 40 70' y='50' font-size='20'>abc</text>"), options_);
  const Text& t = only_text(tree);
  ASSERT_EQ(t.chunks.size(), 3u);
  const float xs[] = {10, 40, 70};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(t.chunks[i].x, xs[i]);
    EXPECT_EQ(t.chunks[i].text, std::string(1, "abc"[i]));
  }
  EXPECT_EQ(t.chunks[0].y, 50);
  // An absent y differs from a y of zero: it means that the chunk has no y of its own.
  EXPECT_FALSE(t.chunks[1].y);  // the line continues
  ASSERT_TRUE(t.flattened);
  ASSERT_EQ(t.flattened->children.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const Path* p = testing::as_path(t.flattened->children[i]);
    ASSERT_TRUE(p);
    // Start values beyond any coordinate here, so that the first point replaces both. As y grows
    // downwards, the largest y is the lowest point of the glyph.
    float min_x = 1e9f, max_y = -1e9f;
    for (const Point& q : p->geometry->points) {
      min_x = std::min(min_x, q.x);
      max_y = std::max(max_y, q.y);
    }
    // The middle value and the tolerance together accept a left edge from 0 to 3 units right of
    // the given x.
    EXPECT_NEAR(min_x, xs[i] + 1.5f, 1.5f) << i;  // the glyph's left side bearing
    EXPECT_NEAR(max_y, 50.0f, 0.5f) << i;         // on the baseline
  }
  ASSERT_EQ(t.runs.size(), 3u);
  EXPECT_EQ(t.runs[1].text, "b");
  EXPECT_EQ(t.runs[1].glyphs.size(), 1u);
}

TEST_F(SvgTextLayout, DxAndRotateMoveAndTurnSingleGlyphs) {
  // The number of points in "a" alone is the index at which the points of "b" start in the lists
  // below.
  const auto first_glyph = points(only_text(build_ok(svg_text("<text x='10' y='50'>a</text>"), options_))).size();
  const std::vector<Point> plain = points(only_text(build_ok(svg_text("<text x='10' y='50'>ab</text>"), options_)));
  const Tree moved_tree = build_ok(svg_text("<text x='10' y='50' dx='0 7' dy='0 -3'>ab</text>"), options_);
  const std::vector<Point> moved = points(only_text(moved_tree));
  // These checks make sure that both letters have outlines and that the lists can be indexed
  // together.
  ASSERT_GT(first_glyph, 0u);
  ASSERT_EQ(plain.size(), moved.size());
  ASSERT_GT(plain.size(), first_glyph);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // Only "b" moves: 7 to the right and, as y grows downwards, 3 up.
    const float dx = i < first_glyph ? 0.0f : 7.0f, dy = i < first_glyph ? 0.0f : -3.0f;
    EXPECT_NEAR(moved[i].x, plain[i].x + dx, 1e-3) << i;
    EXPECT_NEAR(moved[i].y, plain[i].y + dy, 1e-3) << i;
  }
  EXPECT_EQ(only_text(moved_tree).dx, (std::vector<float>{0, 7}));

  // A quarter turn of "b" about its origin: (x, y) - o becomes (-(y - oy), x - ox).
  const std::vector<Point> turned =
      points(only_text(build_ok(svg_text("<text x='10' y='50' rotate='0 90'>ab</text>"), options_)));
  ASSERT_EQ(turned.size(), plain.size());
  // The advance of "a" is 1255 of 2048 units per em, so 16 * 1255 / 2048 = 9.80 and "b" has its
  // origin at about (19.80, 50).
  const double advance_a = 16.0 * 1255 / 2048;  // DejaVu Sans "a" at 16px
  const Point origin{static_cast<float>(10 + advance_a), 50};
  for (std::size_t i = 0; i < plain.size(); ++i) {
    if (i < first_glyph) {
      EXPECT_NEAR(turned[i].x, plain[i].x, 1e-3);
      continue;
    }
    // A point of "b" at (21.8, 40) lies (2, -10) from the origin and lands at (29.8, 52).
    EXPECT_NEAR(turned[i].x, origin.x - (plain[i].y - origin.y), 1e-2) << i;
    EXPECT_NEAR(turned[i].y, origin.y + (plain[i].x - origin.x), 1e-2) << i;
  }
  // The last rotate value holds for the characters after it.
  EXPECT_EQ(only_text(build_ok(svg_text("<text rotate='5 10'>abcd</text>"), options_)).rotate,
            (std::vector<float>{5, 10, 10, 10}));
}

TEST_F(SvgTextLayout, AnchorsShiftTheChunkByItsAdvance) {
  const auto build = [&](std::string_view anchor) {
    return points(only_text(build_ok(
        svg_text(fmt::format("<text x='60' y='50' text-anchor='{}'>Wave</text>", anchor)), options_)));
  };
  const std::vector<Point> start = build("start"), middle = build("middle"), end = build("end");
  ASSERT_FALSE(start.empty());
  ASSERT_EQ(start.size(), end.size());
  // The distance between the start and end layouts is the whole advance of the text, so no font
  // metrics are needed.
  const float width = start[0].x - end[0].x;
  // Without this check, three layouts in the same place would pass the loop with a width of 0.
  EXPECT_GT(width, 30.0f);
  for (std::size_t i = 0; i < start.size(); ++i) {
    // If the width were 40, a point at 61 would lie at 41 for middle and at 21 for end.
    EXPECT_NEAR(middle[i].x, start[i].x - width / 2, 1e-3);
    EXPECT_NEAR(end[i].x, start[i].x - width, 1e-3);
  }
}

TEST_F(SvgTextLayout, TrefTakesTheReferencedText) {
  const Tree tree = build_ok(svg_text("<defs><text id='src'>Hello <tspan>there</tspan></text></defs>"
                                      "<text x='5' y='20'>Say: <tref xlink:href='#src' fill='red'/></text>"),
                             options_);
  const Text& t = only_text(tree);
  ASSERT_EQ(t.chunks.size(), 1u);
  EXPECT_EQ(t.chunks[0].text, "Say: Hello there");
  // The referenced text loses its own structure: "Hello " and the nested "there" form one span,
  // which takes the fill of the tref. The first span is "Say: ".
  ASSERT_EQ(t.chunks[0].spans.size(), 2u);
  EXPECT_EQ(t.chunks[0].spans[1].text, "Hello there");
  EXPECT_EQ(std::get<Color>(t.chunks[0].spans[1].fill->paint), (Color{255, 0, 0}));
}

TEST_F(SvgTextLayout, TextPathFollowsThePathAndDropsGlyphsPastItsEnd) {
  const auto layout = [&](std::string_view body) { return points(only_text(build_ok(svg_text(body), options_))); };
  const std::vector<Point> straight = layout("<text x='0' y='0'>Wave</text>");
  ASSERT_FALSE(straight.empty());
  // A horizontal path sets the text as if it started at the path's start.
  const std::vector<Point> along =
      layout("<defs><path id='h' d='M10 50 H190'/></defs><text><textPath href='#h' startOffset='5'>Wave</textPath></text>");
  ASSERT_EQ(along.size(), straight.size());
  for (std::size_t i = 0; i < straight.size(); ++i) {
    // The shift of 15 is the path's start at 10 plus the startOffset of 5.
    EXPECT_NEAR(along[i].x, straight[i].x + 15, 1e-3);
    EXPECT_NEAR(along[i].y, straight[i].y + 50, 1e-3);
  }
  // Downwards, every glyph is turned a quarter: (x, y) becomes (50 - y, 10 + x).
  const std::vector<Point> down =
      layout("<defs><path id='v' d='M50 10 V190'/></defs><text><textPath xlink:href='#v'>Wave</textPath></text>");
  ASSERT_EQ(down.size(), straight.size());
  for (std::size_t i = 0; i < straight.size(); ++i) {
    // A point at (3, -10) in the straight text lands at (60, 13).
    EXPECT_NEAR(down[i].x, 50 - straight[i].y, 1e-2);
    EXPECT_NEAR(down[i].y, 10 + straight[i].x, 1e-2);
  }
  // A path shorter than the text keeps only the glyphs whose middle is on it.
  const std::vector<Point> first = layout("<text x='0' y='0'>W</text>");
  // The path is 12 long. The middle of "W" is still on it and that of "a" is not, so as many
  // points remain as for "W" alone.
  EXPECT_EQ(layout("<defs><path id='s' d='M0 0 H12'/></defs><text><textPath href='#s'>Wave</textPath></text>").size(),
            first.size());
  // A reference to a missing path removes the whole text, so no node is left in the tree.
  EXPECT_TRUE(build_ok(svg_text("<text><textPath href='#missing'>Wave</textPath></text>"), options_).root.children.empty());
}

TEST_F(SvgTextLayout, WithoutADatabaseTextKeepsItsChunksOnly) {
  TreeBuildOptions options;
  // Only the callback is set and not the database pointer. Choosing a face still works, as the
  // last check shows, but runs and outlines are not made.
  options.font = options_.font;
  const Tree tree = build_ok(svg_text("<text>abc</text>"), options);
  const Text& t = only_text(tree);
  EXPECT_TRUE(t.runs.empty());
  EXPECT_FALSE(t.flattened);
  ASSERT_TRUE(t.chunks[0].spans[0].face);
}

TEST(SvgTextLayoutInter, AnInterOnlyDatabaseSetsEveryFamilyInInter) {
  // A database of its own instead of the fixture, so that DejaVu Sans cannot supply a glyph.
  FontDatabase db;
  ASSERT_EQ(db.add_static_font_bytes(core::fonts::embedded_face_bytes(assets::FontFace::InterRegular)), 1u);
  // Each generic family has to be pointed at Inter by name. "Nope" is not mapped, so the last span
  // tests the fallback for an unknown family.
  for (GenericFamily g : {GenericFamily::Serif, GenericFamily::SansSerif, GenericFamily::Monospace}) {
    db.set_generic_family(g, "Inter");
  }
  TreeBuildOptions options;
  options.font_database = &db;
  options.font = svg_font_callback(db);
  const Tree tree = build_ok(svg_text("<text y='20' font-family='serif'>A<tspan font-family='monospace'>B</tspan>"
                                      "<tspan font-family='sans-serif'>C</tspan><tspan font-family='Nope'>D</tspan></text>"),
                             options);
  const Text& t = std::get<Text>(tree.root.children.at(0).item);
  // Four runs, because the spans stay separate even though they end up with the same face, index
  // 0.
  ASSERT_EQ(t.runs.size(), 4u);
  for (const GlyphRun& run : t.runs) {
    EXPECT_EQ(run.face, 0u);
    ASSERT_EQ(run.glyphs.size(), 1u);
    EXPECT_NE(run.glyphs[0], 0u) << run.text;  // a real glyph, not .notdef
  }
  ASSERT_TRUE(t.flattened);
  EXPECT_EQ(t.flattened->children.size(), 4u);
}

}  // namespace
}  // namespace quorvanta::vector::svg
