/*
 * Builds render trees from short SVG texts and checks the items, geometry, paints and errors that
 * come out. Most tests wrap a body with svg_text, build it with build_ok, then reach items by id
 * through find_group or as a flat list in drawing order through paths_of. Items that several
 * elements refer to are compared by pointer, because the tree is expected to share them instead of
 * copying. Tests that expect a failure call build_text_tree and look at the returned error. Found
 * items are pointers into the tree, so the tree has to stay alive while they are used.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "engines/vector/svg/build.h"
#include "model_support.h"

namespace quorvanta::vector::svg {
namespace {

using testing::build_ok;
using testing::build_text_tree;
using testing::find_group;
using testing::paths_of;
using testing::svg_text;
using V = PathVerb;

// Uses the enumerator's number as an index into the letters, so the string must follow the order
// of PathVerb. M and L take one point, Q two, C three and Z none, which is how the point indices
// in the cases are counted.
std::string verbs_of(const PathGeometry& g) {
  std::string s;
  for (const V v : g.verbs) s += "MLQCZ"[static_cast<int>(v)];
  return s;
}

// The result refers into the tree, so callers keep the tree in a variable. If there is no path,
// the static empty one keeps the reference valid after the failed check.
const Path& only_path(const Tree& tree) {
  const auto paths = paths_of(tree.root);
  EXPECT_EQ(paths.size(), 1u);
  static const Path empty;
  return paths.empty() ? empty : *paths.front();
}

struct ShapeCase {
  std::string element;
  std::string verbs;
  std::vector<Point> some_points;  // points that must appear, in order, at these indices
  // Entry i is the index in the geometry of some_points[i]. The test loops over this list, so
  // some_points needs at least as many entries.
  std::vector<std::size_t> at;
};

class ShapeGeometry : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeGeometry, BecomesPathVerbsInUserUnits) {
  const ShapeCase& c = GetParam();
  const Tree tree = build_ok(svg_text(c.element));
  const Path& p = only_path(tree);
  ASSERT_TRUE(p.geometry);
  EXPECT_EQ(verbs_of(*p.geometry), c.verbs);
  for (std::size_t i = 0; i < c.at.size(); ++i) {
    // Stops the test before a point past the end would be read.
    ASSERT_LT(c.at[i], p.geometry->points.size());
    EXPECT_NEAR(p.geometry->points[c.at[i]].x, c.some_points[i].x, 1e-3) << c.element << " point " << c.at[i];
    EXPECT_NEAR(p.geometry->points[c.at[i]].y, c.some_points[i].y, 1e-3) << c.element << " point " << c.at[i];
  }
}

// A single corner radius counts for both axes and is cut to half of each side: ry 9 on a 10 by 4
// rect becomes 5 and 2, so the outline starts at (5, 0). With verbs "MLCL", M is point 0, L point
// 1 and C points 2 to 4, so the first corner ends at index 4. After z, a relative m counts from
// the start of the closed subpath: (10, 10) plus (5, 5) is (15, 15). T and S mirror the previous
// control point: (10, 10) about (20, 0) gives (30, -10).
INSTANTIATE_TEST_SUITE_P(
    SvgRenderModel, ShapeGeometry,
    ::testing::Values(
        ShapeCase{"<rect x='10' y='20' width='40' height='30' rx='5'/>", "MLCLCLCLCZ",
                  {{15, 20}, {45, 20}, {50, 25}, {10, 25}}, {0, 1, 4, 13}},
        ShapeCase{"<rect x='1' y='2' width='3' height='4'/>", "MLLLZ", {{1, 2}, {4, 2}, {4, 6}, {1, 6}}, {0, 1, 2, 3}},
        ShapeCase{"<rect x='0' y='0' width='10' height='4' ry='9'/>", "MLCLCLCLCZ", {{5, 0}, {10, 2}}, {0, 4}},
        ShapeCase{"<circle cx='50' cy='40' r='10'/>", "MCCCCZ", {{60, 40}, {50, 50}, {40, 40}, {50, 30}, {60, 40}},
                  {0, 3, 6, 9, 12}},
        ShapeCase{"<ellipse cx='50' cy='40' rx='20' ry='10'/>", "MCCCCZ", {{70, 40}, {50, 50}, {30, 40}}, {0, 3, 6}},
        ShapeCase{"<line x1='1' y1='2' x2='30' y2='40' stroke='black'/>", "ML", {{1, 2}, {30, 40}}, {0, 1}},
        ShapeCase{"<polyline points='0,0 10,0 10 10 5' fill='none' stroke='red'/>", "MLL",
                  {{0, 0}, {10, 0}, {10, 10}}, {0, 1, 2}},
        ShapeCase{"<polygon points='0,0 10,0 10,10'/>", "MLLZ", {{10, 10}}, {2}},
        ShapeCase{"<path d='M10 10 h20 v5 H10 z m5 5 l1 1'/>", "MLLLZML", {{30, 10}, {30, 15}, {10, 15}, {15, 15}, {16, 16}},
                  {1, 2, 3, 4, 5}},
        // A half circle of radius 20 becomes two cubics ending exactly at the end point.
        ShapeCase{"<path d='M10 50 A20 20 0 0 1 50 50'/>", "MCC", {{10, 50}, {30, 30}, {50, 50}}, {0, 3, 6}},
        // Radii too small are scaled up; relative arcs from the current point.
        ShapeCase{"<path d='M0 0 a1 1 0 1 0 20 0'/>", "MCC", {{10, 10}, {20, 0}}, {3, 6}},
        ShapeCase{"<path d='M0 0 Q10 10 20 0 T40 0'/>", "MQQ", {{10, 10}, {20, 0}, {30, -10}, {40, 0}}, {1, 2, 3, 4}},
        ShapeCase{"<path d='M0 0 C0 10 10 10 10 0 S20 -10 20 0'/>", "MCC", {{10, 0}, {10, -10}, {20, 0}}, {3, 4, 6}},
        // Path data is used up to its first error.
        ShapeCase{"<path d='M0 0 L10 10 L20 x 30 30'/>", "ML", {{10, 10}}, {1}}));

// The elements fail for different reasons: a zero width, a negative radius, a zero rx, a move
// without a line, path data that does not begin with a move, and a single point. No empty path may
// be left behind for them.
TEST(SvgRenderModel, ShapesWithoutAreaOrDataDrawNothing) {
  const Tree tree = build_ok(svg_text(
      "<rect width='0' height='10'/><circle r='-1'/><ellipse rx='0' ry='3'/><path d='M1 1'/>"
      "<path d='L5 5'/><polyline points='1 1'/>"));
  EXPECT_TRUE(paths_of(tree.root).empty());
}

TEST(SvgRenderModel, UseWithXYTranslatesASharedGeometry) {
  const Tree tree = build_ok(svg_text(
      "<defs><path id='p' d='M0 0 L10 0 L10 10 Z' fill='red'/></defs>"
      "<use href='#p' x='5' y='7'/><use xlink:href='#p' x='20'/>"));
  // The path inside defs is not drawn by itself, so just the two uses appear.
  ASSERT_EQ(tree.root.children.size(), 2u);
  const Group* first = testing::as_group(tree.root.children[0]);
  const Group* second = testing::as_group(tree.root.children[1]);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->transform, Transform::translate(5, 7));
  // The missing y counts as 0.
  EXPECT_EQ(second->transform, Transform::translate(20, 0));
  const auto a = paths_of(*first), b = paths_of(*second);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  // Both uses must point at the same geometry object; equal copies would fail here.
  EXPECT_EQ(a[0]->geometry.get(), b[0]->geometry.get());
  EXPECT_EQ(std::get<Color>(a[0]->fill->paint), (Color{255, 0, 0}));
}

TEST(SvgRenderModel, UseOfASymbolWithViewBoxScalesAndClips) {
  const Tree tree = build_ok(svg_text(
      "<symbol id='s' viewBox='0 0 10 10'><rect width='10' height='10'/></symbol>"
      "<use id='u' href='#s' x='10' y='20' width='40' height='40'/>"));
  const Group* use = find_group(tree.root, "u");
  ASSERT_TRUE(use);
  // The use's place, the symbol's clip and the view box scale sit on three nested groups, checked
  // from the outside in.
  EXPECT_EQ(use->transform, Transform::translate(10, 20));
  // The symbol's viewport clips at the use's size, in the use's shifted space.
  const Group* symbol = testing::as_group(use->children.at(0));
  ASSERT_TRUE(symbol);
  ASSERT_TRUE(symbol->clip_path);
  const auto clip = paths_of(*symbol->clip_path->root);
  ASSERT_EQ(clip.size(), 1u);
  // A rect's points run from its top left corner clockwise, so index 2 is the far corner. It is
  // (40, 40) and not (50, 60), since the shift by (10, 20) is already on the group outside.
  EXPECT_EQ(clip[0]->geometry->points[2], (Point{40, 40}));
  const Group* content = testing::as_group(symbol->children.at(0));
  ASSERT_TRUE(content);
  // The view box is 10 units wide and the use asks for 40, so the scale is 40 / 10 = 4.
  EXPECT_EQ(content->transform, Transform::scale(4, 4));
}

TEST(SvgRenderModel, NestedSvgClipsToItsViewport) {
  const Tree tree = build_ok(svg_text(
      "<svg id='n' x='10' y='10' width='20' height='30'><circle r='50'/></svg>"
      "<svg id='v' overflow='visible' width='20' height='30'><circle r='50'/></svg>"));
  const Group* n = find_group(tree.root, "n");
  ASSERT_TRUE(n && n->clip_path);
  const auto clip = paths_of(*n->clip_path->root);
  ASSERT_EQ(clip.size(), 1u);
  // Here the clip is in the space outside the nested svg: it runs from (10, 10) to (10 + 20, 10 +
  // 30) = (30, 40). The shift therefore belongs to the inner group, or the clip would be moved
  // twice.
  EXPECT_EQ(clip[0]->geometry->points[0], (Point{10, 10}));
  EXPECT_EQ(clip[0]->geometry->points[2], (Point{30, 40}));
  const Group* inner = testing::as_group(n->children.at(0));
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->transform, Transform::translate(10, 10));
  const Group* v = find_group(tree.root, "v");
  ASSERT_TRUE(v);
  // The group is still there with overflow visible; just its clip is missing.
  EXPECT_FALSE(v->clip_path);
}

TEST(SvgRenderModel, GradientsAndPatternsInheritThroughHref) {
  const Tree tree = build_ok(svg_text(
      "<linearGradient id='a' x2='0.5' gradientUnits='objectBoundingBox'>"
      "<stop offset='0' stop-color='red'/><stop offset='50%' stop-color='#00f' stop-opacity='.5'/></linearGradient>"
      "<linearGradient id='b' href='#a' y2='1'/>"
      "<pattern id='p' width='10' height='12' patternUnits='userSpaceOnUse'><rect width='5' height='5'/></pattern>"
      "<pattern id='q' xlink:href='#p' x='3'/>"
      "<rect width='10' height='10' fill='url(#b)' stroke='url(#q)'/>"));
  const Path& p = only_path(tree);
  const auto& gradient = std::get<std::shared_ptr<const LinearGradient>>(p.fill->paint);
  // The paint keeps the id of the element that was referred to, while x2 and the stops come from
  // 'a' and y2 is its own.
  EXPECT_EQ(gradient->id, "b");
  EXPECT_FLOAT_EQ(gradient->x2, 0.5f);
  EXPECT_FLOAT_EQ(gradient->y2, 1.0f);
  ASSERT_EQ(gradient->stops->size(), 2u);
  EXPECT_EQ(gradient->stops->at(0).color, (Color{255, 0, 0}));
  EXPECT_FLOAT_EQ(gradient->stops->at(1).offset, 0.5f);
  EXPECT_FLOAT_EQ(gradient->stops->at(1).opacity, 0.5f);
  const auto& pattern = std::get<std::shared_ptr<const Pattern>>(p.stroke->paint);
  EXPECT_EQ(pattern->id, "q");
  EXPECT_EQ(pattern->units, Units::UserSpaceOnUse);
  // Its own x is 3 and the missing y counts as 0, while the size 10 by 12 comes from 'p'.
  EXPECT_EQ(pattern->rect, (Rect{3, 0, 10, 12}));
  // 'q' has no children, so the rect it draws is the content of 'p'.
  EXPECT_EQ(paths_of(*pattern->root).size(), 1u);
}

TEST(SvgRenderModel, GradientWithOneStopIsAColourAndWithoutStopsNoPaint) {
  const Tree tree = build_ok(svg_text(
      "<radialGradient id='one'><stop stop-color='lime'/></radialGradient>"
      "<radialGradient id='none'/>"
      "<rect id='a' width='1' height='1' fill='url(#one)'/>"
      "<rect id='b' width='1' height='1' fill='url(#none) green' stroke='url(#missing)'/>"));
  const auto paths = paths_of(tree.root);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(std::get<Color>(paths[0]->fill->paint), (Color{0, 255, 0}));
  // A gradient without stops gives no paint, so the colour written after the reference is used.
  // The stroke's missing reference names no such colour, which leaves the path without a stroke.
  EXPECT_EQ(std::get<Color>(paths[1]->fill->paint), (Color{0, 128, 0}));
  EXPECT_FALSE(paths[1]->stroke);
}

TEST(SvgRenderModel, ClipPathAndMaskChainsAreSharedItems) {
  const Tree tree = build_ok(svg_text(
      "<clipPath id='c2'><rect width='50' height='50'/></clipPath>"
      "<clipPath id='c1' clip-path='url(#c2)'><circle r='40'/></clipPath>"
      "<mask id='m2'><rect width='9' height='9' fill='white'/></mask>"
      "<mask id='m1' mask='url(#m2)'><rect width='20' height='20' fill='white'/></mask>"
      "<g id='a' clip-path='url(#c1)' mask='url(#m1)'><rect width='5' height='5'/></g>"
      "<g id='b' clip-path='url(#c1)'><rect width='5' height='5'/></g>"));
  const Group* a = find_group(tree.root, "a");
  const Group* b = find_group(tree.root, "b");
  ASSERT_TRUE(a && b && a->clip_path && a->mask);
  EXPECT_EQ(a->clip_path->id, "c1");
  ASSERT_TRUE(a->clip_path->clip_path);
  EXPECT_EQ(a->clip_path->clip_path->id, "c2");
  // Two groups that refer to 'c1' hold the same clip path object, and its own clip 'c2' hangs from
  // that object.
  EXPECT_EQ(a->clip_path.get(), b->clip_path.get());
  EXPECT_EQ(a->mask->id, "m1");
  ASSERT_TRUE(a->mask->mask);
  EXPECT_EQ(a->mask->mask->id, "m2");
  // The default mask region starts at -10% and is 120% wide and high. It stays in fractions of the
  // masked element's box, so the numbers do not depend on the 5 by 5 rect.
  EXPECT_EQ(a->mask->rect, (Rect{-0.1f, -0.1f, 1.2f, 1.2f}));
}

TEST(SvgRenderModel, ClipPathKeepsOnlyShapesTextAndUse) {
  const Tree tree = build_ok(svg_text(
      "<clipPath id='c'><rect width='5' height='5'/><g><rect width='9' height='9'/></g>"
      "<image href='data:image/png;base64,AA' width='3' height='3'/></clipPath>"
      "<rect width='10' height='10' clip-path='url(#c)'/>"));
  // The rect's clip-path needs a group to hold it, so the first child is a group and not a path.
  const Group* g = testing::as_group(tree.root.children.at(0));
  ASSERT_TRUE(g && g->clip_path);
  // Of the three children the rect alone stays; the g is dropped with its content, and so is the
  // image.
  EXPECT_EQ(g->clip_path->root->children.size(), 1u);
}

TEST(SvgRenderModel, FilterImageRefersToAnElement) {
  const Tree tree = build_ok(svg_text(
      "<circle id='dot' r='3' fill='blue'/>"
      "<filter id='f'><feImage href='#dot' result='img'/><feGaussianBlur stdDeviation='2'/></filter>"
      "<g id='g' filter='url(#f)'><rect width='5' height='5'/></g>"
      "<g id='gone' filter='url(#nothing)'><rect width='5' height='5'/></g>"));
  const Group* g = find_group(tree.root, "g");
  ASSERT_TRUE(g);
  ASSERT_EQ(g->filters.size(), 1u);
  const Filter& f = *g->filters[0];
  ASSERT_EQ(f.primitives.size(), 2u);
  EXPECT_EQ(f.primitives[0].kind, "feImage");
  EXPECT_EQ(f.primitives[0].result, "img");
  // The href names an element of the same document, so the primitive carries that element as a
  // built subtree.
  ASSERT_TRUE(f.primitives[0].subtree);
  EXPECT_EQ(paths_of(*f.primitives[0].subtree).size(), 1u);
  EXPECT_EQ(f.primitives[1].kind, "feGaussianBlur");
  // A filter reference that leads nowhere leaves the element out.
  EXPECT_EQ(find_group(tree.root, "gone"), nullptr);
}

// A marker's reference point is scaled before it is placed. The end marker has stroke width 2 and
// reference point (1, 2), so its origin lies at (90 - 2, 50 - 4) = (88, 46).
TEST(SvgRenderModel, MarkersAtStartMidAndEndVertices) {
  const Tree tree = build_ok(svg_text(
      "<marker id='s' markerWidth='4' markerHeight='4' overflow='visible'><rect width='1' height='1' fill='context-stroke'/></marker>"
      "<marker id='m' orient='auto' markerUnits='userSpaceOnUse'><circle r='1'/></marker>"
      "<marker id='e' refX='1' refY='2'><circle r='1'/></marker>"
      "<polyline points='10,10 50,10 50,50 90,50' fill='none' stroke='#f00' stroke-width='2' "
      "marker-start='url(#s)' marker-mid='url(#m)' marker-end='url(#e)'/>"));
  ASSERT_EQ(tree.root.children.size(), 5u);  // the line, then start, two mids, end
  std::vector<const Group*> markers;
  for (std::size_t i = 1; i < 5; ++i) markers.push_back(testing::as_group(tree.root.children[i]));
  // A child that is not a group stops the test here, before the pointers are used.
  for (const Group* m : markers) ASSERT_TRUE(m);
  // Start: scaled by the stroke width, not rotated, no clip (overflow visible),
  // drawn with the line's stroke.
  EXPECT_EQ(markers[0]->transform, (Transform{2, 0, 0, 2, 10, 10}));
  EXPECT_FALSE(markers[0]->clip_path);
  // The marker's fill is context-stroke, so it takes the red of the line it sits on.
  EXPECT_EQ(std::get<Color>(paths_of(*markers[0])[0]->fill->paint), (Color{255, 0, 0}));
  // Mid at (50,10), turning from east to south: the bisector is 45 degrees.
  const Transform mid = markers[1]->transform;
  EXPECT_NEAR(mid.e, 50, 1e-4);
  EXPECT_NEAR(mid.f, 10, 1e-4);
  // These entries are about 0.707 and not twice that, because userSpaceOnUse keeps the stroke
  // width of 2 out of the scale.
  EXPECT_NEAR(mid.a, std::cos(std::numbers::pi / 4), 1e-4);
  EXPECT_NEAR(mid.b, std::sin(std::numbers::pi / 4), 1e-4);
  EXPECT_NEAR(markers[2]->transform.e, 50, 1e-4);
  EXPECT_NEAR(markers[2]->transform.f, 50, 1e-4);
  // End: the reference point lands on the last vertex; the marker clips to its box.
  EXPECT_EQ(markers[3]->transform, (Transform{2, 0, 0, 2, 88, 46}));
  EXPECT_TRUE(markers[3]->clip_path);
}

TEST(SvgRenderModel, DisplayNoneAndVisibilityHideContent) {
  const Tree tree = build_ok(svg_text(
      "<g style='display:none'><rect id='gone' width='5' height='5'/></g>"
      "<g visibility='hidden'><rect width='5' height='5'/><rect id='shown' visibility='visible' width='6' height='6'/></g>"
      "<rect width='5' height='5' visibility='collapse'/>"
      "<switch><rect systemLanguage='fr' width='7' height='7'/><rect width='8' height='8'/><rect width='9' height='9'/></switch>"));
  const auto paths = paths_of(tree.root);
  // A child can turn visibility back on inside a hidden group, which gives 'shown'. Under display
  // none nothing can come back.
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0]->id, "shown");
  // The switch draws the first child whose conditions hold. The French rect fails its test, the
  // next has none and is taken, and the 9 wide one is not reached; the x of 8 tells which was
  // drawn.
  EXPECT_EQ(paths[1]->geometry->points[1], (Point{8, 0}));
}

struct SizeCase {
  std::string root_attributes;
  float width;
  float height;
};

class TreeSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(TreeSize, FollowsWidthHeightAndViewBox) {
  const Tree tree = build_ok(svg_text("", GetParam().root_attributes));
  EXPECT_NEAR(tree.width, GetParam().width, 1e-3) << GetParam().root_attributes;
  EXPECT_NEAR(tree.height, GetParam().height, 1e-3) << GetParam().root_attributes;
}

// Lengths use 96 units to the inch: 10cm is 10 / 2.54 * 96 = 377.9528, 12pt is 16 and 2pc is 32.
// An em is 16 here, so 3em is 48. Percentages do not shrink the view box size: 50% and 25% still
// give 200 by 100. A side that is missing takes the view box's number as it is, so a width of 60
// leaves the height at 40 and does not scale it to 80.
INSTANTIATE_TEST_SUITE_P(SvgRenderModel, TreeSize,
                         ::testing::Values(SizeCase{"width='10cm' height='1in'", 377.9528f, 96},
                                           SizeCase{"width='12pt' height='2pc'", 16, 32},
                                           SizeCase{"width='25.4mm' height='3em'", 96, 48},
                                           SizeCase{"width='50%' height='25%' viewBox='0 0 200 100'", 200, 100},
                                           SizeCase{"viewBox='0 0 30 40'", 30, 40},
                                           SizeCase{"width='60' viewBox='0 0 30 40'", 60, 40}));

// Without a view box and an absolute size the tree takes the size of the
// box around its drawing, which keeps its place (strokes widen the box);
// a drawing of nothing has no size.
TEST(SvgRenderModel, AnUnsizedTreeTakesTheSizeOfItsDrawing) {
  // The circle reaches from 10 to 30 on both axes and the rect ends at (250, 140). The box around
  // both is therefore 250 - 10 = 240 wide and 140 - 10 = 130 high.
  const std::string drawing = "<rect x='50' y='40' width='200' height='100'/><circle cx='20' cy='20' r='10'/>";
  // One absolute side is not enough, and neither is a percentage: without a view box the drawing
  // decides both sides.
  for (const char* root : {"", "width='300'", "height='50%'"}) {
    SCOPED_TRACE(root);
    const Tree tree = build_ok(svg_text(drawing, root));
    EXPECT_TRUE(tree.sized_by_content);
    EXPECT_NEAR(tree.width, 240, 1e-3);
    EXPECT_NEAR(tree.height, 130, 1e-3);
  }
  const Tree stroked = build_ok(svg_text("<rect x='10' y='10' width='20' height='20' stroke='black' stroke-width='4'/>", ""));
  // The 20 wide rect grows by half the stroke width, 2, on each side, which makes at least 24. The
  // check leaves room for a wider box.
  EXPECT_GE(stroked.width, 24);
  EXPECT_FALSE(build_ok(svg_text(drawing, "width='30' height='40'")).sized_by_content);
  const auto empty = build_text_tree("<svg xmlns='http://www.w3.org/2000/svg'/>");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().detail, "Cannot parse SVG: the SVG has no valid size");
}

TEST(SvgRenderModel, RootViewBoxAddsOneTransformGroup) {
  const Tree tree = build_ok(svg_text("<rect width='10' height='10'/>", "width='100' height='50' viewBox='10 0 20 10'"));
  ASSERT_EQ(tree.root.children.size(), 1u);
  const Group* view = testing::as_group(tree.root.children[0]);
  ASSERT_TRUE(view);
  // The scale is 100 / 20 = 50 / 10 = 5. The shift by -10 is in view box units, so the view box
  // corner (10, 0) lands on (0, 0).
  EXPECT_EQ(view->transform, (Transform{5, 0, 0, 5, 0, 0}.then(Transform::translate(-10, 0))));
}

TEST(SvgRenderModel, CascadeFollowsSpecificityInlineStyleAndImportance) {
  const Tree tree = build_ok(svg_text(
      "<style>#a { fill: blue } rect { fill: red; stroke: green !important } .c { fill: yellow }</style>"
      "<rect id='a' class='c' fill='black' width='1' height='1'/>"
      "<rect class='c' style='fill: #123456; stroke: black' width='1' height='1'/>"
      "<g fill='purple' stroke-width='3'><path d='M0 0 L1 1' stroke='currentColor' color='#0f0'/></g>"));
  const auto paths = paths_of(tree.root);
  ASSERT_EQ(paths.size(), 3u);
  // The id rule beats the class rule, the class rule beats the element rule, and all of them beat
  // the fill attribute, so blue wins over yellow, red and black.
  EXPECT_EQ(std::get<Color>(paths[0]->fill->paint), (Color{0, 0, 255}));
  EXPECT_EQ(std::get<Color>(paths[1]->fill->paint), (Color{0x12, 0x34, 0x56}));
  // The important rule wins even over the inline style, so the stroke is green and not black. The
  // fill has no important rule, and there the inline style wins.
  EXPECT_EQ(std::get<Color>(paths[1]->stroke->paint), (Color{0, 128, 0}));
  EXPECT_EQ(std::get<Color>(paths[2]->fill->paint), (Color{128, 0, 128}));
  // The stroke follows the path's own color property, while the fill and the stroke width are
  // inherited from the group.
  EXPECT_EQ(std::get<Color>(paths[2]->stroke->paint), (Color{0, 255, 0}));
  EXPECT_FLOAT_EQ(paths[2]->stroke->width, 3);
}

TEST(SvgRenderModel, StrokeDashesAreSharedAndOddListsDoubled) {
  const Tree tree = build_ok(svg_text(
      "<g stroke='black' stroke-dasharray='4 2 1' stroke-dashoffset='3'>"
      "<path d='M0 0 L9 9'/><path d='M1 1 L9 9'/></g>"
      "<path d='M0 0 L9 9' stroke='red' stroke-dasharray='0 0'/>"));
  const auto paths = paths_of(tree.root);
  ASSERT_EQ(paths.size(), 3u);
  ASSERT_TRUE(paths[0]->stroke->dashes);
  // Dashes and gaps have to alternate evenly, so a list with an odd count is written twice: three
  // values become six.
  EXPECT_EQ(*paths[0]->stroke->dashes, (std::vector<float>{4, 2, 1, 4, 2, 1}));
  EXPECT_FLOAT_EQ(paths[0]->stroke->dash_offset, 3);
  // Both paths inherit the list from one group and must hold the same object.
  EXPECT_EQ(paths[0]->stroke->dashes.get(), paths[1]->stroke->dashes.get());
  // A list of zeros means a solid line, which is stored as no list at all.
  EXPECT_FALSE(paths[2]->stroke->dashes);
}

TEST(SvgRenderModel, GroupsCarryOpacityTransformIsolationAndBlend) {
  const Tree tree = build_ok(svg_text(
      "<g id='g' opacity='50%' transform='translate(3 4) scale(2)' style='isolation:isolate;mix-blend-mode:multiply'>"
      "<rect id='r' opacity='0.25' width='1' height='1'/></g>"));
  const Group* g = find_group(tree.root, "g");
  ASSERT_TRUE(g);
  EXPECT_FLOAT_EQ(g->opacity, 0.5f);
  // The translation is applied outside the scale, so the offset stays (3, 4) and does not become
  // (6, 8).
  EXPECT_EQ(g->transform, (Transform{2, 0, 0, 2, 3, 4}));
  EXPECT_TRUE(g->isolate);
  EXPECT_EQ(g->blend, BlendMode::Multiply);
  const Group* r = find_group(*g, "r");
  ASSERT_TRUE(r);
  // Opacities are kept on their own groups and not multiplied: 0.25 stays, although the group
  // around it has 0.5.
  EXPECT_FLOAT_EQ(r->opacity, 0.25f);
}

TEST(SvgRenderModel, ImagesComeFromTheCallbacksOnly) {
  std::vector<std::string> external;
  TreeBuildOptions options;
  const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  // Both data images get the same bytes object back, which lets the test tell sharing from
  // copying.
  options.data_image = [&](std::string_view href) -> std::optional<LoadedImage> {
    EXPECT_TRUE(href.starts_with("data:"));
    return LoadedImage{bytes, 30, 20};
  };
  options.external_image = [&](std::string_view href) -> std::optional<LoadedImage> {
    external.emplace_back(href);
    return std::nullopt;
  };
  const Tree tree = build_ok(svg_text(
      "<image id='a' href='data:image/png;base64,AAAA' x='1' y='2'/>"
      "<image id='b' xlink:href='data:image/png;base64,AAAA' width='5' height='6'/>"
      "<image href='file:///etc/passwd' width='5' height='6'/>"),
                             options);
  // The third image is left out because its callback returned nothing.
  ASSERT_EQ(tree.root.children.size(), 2u);
  const Image* a = std::get_if<Image>(&tree.root.children[0].item);
  const Image* b = std::get_if<Image>(&tree.root.children[1].item);
  ASSERT_TRUE(a && b);
  // Without a width and height the image takes the loaded size, 30 by 20, at its own x and y. The
  // second image sets a size of 5 by 6, which wins over the loaded one.
  EXPECT_EQ(a->view, (Rect{1, 2, 30, 20}));
  EXPECT_EQ(b->view, (Rect{0, 0, 5, 6}));
  EXPECT_EQ(std::get<ImageBytes>(a->content).get(), std::get<ImageBytes>(b->content).get());
  // One entry shows that the data images did not go through the external callback.
  EXPECT_EQ(external, (std::vector<std::string>{"file:///etc/passwd"}));
}

TEST(SvgRenderModel, TextKeepsChunksAndAsksTheFontCallback) {
  std::vector<FontRequest> requests;
  TreeBuildOptions options;
  options.font = [&](const FontRequest& r) -> std::optional<std::uint32_t> {
    requests.push_back(r);
    // No font is found for any request, and the text must be kept all the same.
    return std::nullopt;
  };
  const std::string text = svg_text(
      "<text id='t' x='5' y='20' dx='1 2' font-family='\"DejaVu Sans\", sans-serif' font-size='20'>"
      "  Hello\n   <tspan font-weight='bold' fill='red'>big</tspan> <tspan x='5' y='40'>world </tspan></text>");
  const Tree tree = build_ok(text, options);
  ASSERT_EQ(tree.root.children.size(), 1u);
  const Text* t = std::get_if<Text>(&tree.root.children[0].item);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->id, "t");
  EXPECT_EQ(t->dx, (std::vector<float>{1, 2}));
  ASSERT_EQ(t->chunks.size(), 2u);
  // Spaces at the start go, and the line break with the spaces around it becomes one space. The
  // space between the two tspans stays with this chunk. The x and y of the last tspan start a new
  // chunk, whose trailing space is dropped.
  EXPECT_EQ(t->chunks[0].text, "Hello big ");
  EXPECT_EQ(t->chunks[0].x, 5);
  EXPECT_EQ(t->chunks[1].text, "world");
  EXPECT_EQ(t->chunks[1].y, 40);
  ASSERT_EQ(t->chunks[0].spans.size(), 3u);
  EXPECT_EQ(t->chunks[0].spans[1].text, "big");
  EXPECT_EQ(t->chunks[0].spans[1].font_weight, 700);
  EXPECT_EQ(std::get<Color>(t->chunks[0].spans[1].fill->paint), (Color{255, 0, 0}));
  // The three spans of the first chunk, "Hello ", "big" and the space after it, ask once each, and
  // "world" makes the fourth request.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].families, (std::vector<std::string>{"DejaVu Sans", "sans-serif"}));
  EXPECT_FLOAT_EQ(requests[0].size, 20);
  EXPECT_TRUE(tree_contains_text(tree));
  // A text of white space alone does not count as text.
  EXPECT_FALSE(tree_contains_text(build_ok(svg_text("<text> </text><rect width='1' height='1'/>"), options)));
}

TEST(SvgRenderModel, TextInsideAPatternCounts) {
  const Tree tree = build_ok(svg_text(
      "<pattern id='p' width='10' height='10' patternUnits='userSpaceOnUse'><text>x</text></pattern>"
      "<rect width='10' height='10' fill='url(#p)'/>"));
  // The text hangs from the rect's fill and not from the tree's children, so the search has to
  // follow paints as well.
  EXPECT_TRUE(tree_contains_text(tree));
}

TEST(SvgRenderModel, ReferenceLoopsEndWithoutExpanding) {
  const Tree tree = build_ok(svg_text(
      "<g id='a'><use href='#b'/><rect width='1' height='1'/></g><g id='b'><use href='#a'/></g>"
      "<use id='self' href='#self'/>"
      "<pattern id='p' href='#q' width='1' height='1'/><pattern id='q' href='#p'/>"
      "<rect width='2' height='2' fill='url(#p) blue'/>"
      "<linearGradient id='l1' href='#l2'/><linearGradient id='l2' href='#l1'/>"
      "<rect width='3' height='3' fill='url(#l1) green'/>"));
  const auto paths = paths_of(tree.root);
  // The three rects must each be drawn at least once. The test leaves open where a loop is cut:
  // 'a' reaches itself through 'b', so its rect may appear a few times more, but the count has to
  // stay small.
  EXPECT_GE(paths.size(), 3u);
  EXPECT_LE(paths.size(), 6u);
}

TEST(SvgRenderModel, FailuresNameTheBuilderDescription) {
  // The first text has the right namespace on a wrong element name, the second the right name in
  // another namespace. Both give the same error.
  for (const char* text : {"<html xmlns='http://www.w3.org/2000/svg'/>", "<svg xmlns='urn:other'/>"}) {
    const auto not_svg = build_text_tree(text);
    ASSERT_FALSE(not_svg);
    EXPECT_EQ(not_svg.error().kind, core::ErrorKind::DecodeFailed);
    EXPECT_EQ(not_svg.error().operation, kVectorOperation);
    EXPECT_EQ(not_svg.error().path, "in.svg");
    EXPECT_EQ(not_svg.error().detail, "Cannot parse SVG: the root element is not an svg element");
  }
  // A document without the xmlns declaration is read as SVG.
  EXPECT_EQ(paths_of(build_ok("<svg width='4' height='4'><rect width='1' height='1'/></svg>").root).size(), 1u);
  const auto zero = build_text_tree(svg_text("", "width='0' height='10'"));
  ASSERT_FALSE(zero);
  EXPECT_EQ(zero.error().detail, "Cannot parse SVG: the SVG has no valid size");
  TreeBuildOptions options;
  // Three nested groups and a rect make four elements, one more than the limit.
  options.item_limit = 3;
  const auto many = build_text_tree(svg_text("<g><g><g><rect width='1' height='1'/></g></g></g>"), options);
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().detail, "Cannot parse SVG: the SVG expands into too many items");
}

TEST(SvgRenderModel, ReferenceChainsNestOnlySoDeep) {
  // A chain the preflight would refuse for its depth: the builder stops too.
  std::string body;
  // The elements lie side by side in the text; depth arises when the references are followed, g0
  // to g1 and on to g300. Unlike a loop, a chain that is too long fails the whole build.
  for (int i = 0; i < 300; ++i) body += fmt::format("<g id='g{}'><use href='#g{}'/></g>", i, i + 1);
  body += "<rect id='g300' width='1' height='1'/>";
  const auto deep = build_text_tree(svg_text(body));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().detail, "Cannot parse SVG: the SVG nests its elements too deeply");
  std::string shallow;
  for (int i = 0; i < 60; ++i) shallow += fmt::format("<g id='g{}'><use href='#g{}'/></g>", i, i + 1);
  shallow += "<rect id='g60' width='1' height='1'/>";
  // Each of the 60 groups leads down the chain to the rect and draws it once, and the rect is
  // drawn once more by itself: 60 + 1 = 61.
  EXPECT_EQ(paths_of(build_ok(svg_text(shallow)).root).size(), 61u);
}

TEST(SvgRenderModel, JobCheckErrorIsReturnedUnchanged) {
  const core::Error stop = vector_error(core::ErrorKind::Cancelled, "x.svg", "stopped");
  int calls = 0;
  TreeBuildOptions options;
  // The check captures the counter and the error by reference, so both must live until the build
  // is done. Counting the calls puts the stop at a known place.
  options.job_check = [&]() -> core::Result<void> {
    if (++calls == 3) return std::unexpected(stop);
    return {};
  };
  // The third check falls inside a clip path's content.
  const auto tree = build_text_tree(
      svg_text("<clipPath id='c'><rect width='1' height='1'/><rect width='2' height='2'/></clipPath>"
               "<rect width='5' height='5' clip-path='url(#c)'/>"),
      options);
  ASSERT_FALSE(tree);
  // The whole error is compared, so the builder may not wrap it or put its own path or wording
  // into it.
  EXPECT_EQ(tree.error(), stop);
}

}  // namespace
}  // namespace quorvanta::vector::svg
